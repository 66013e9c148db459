#!/usr/bin/env bash
# The instructions the re-indentation executes a payload byte: an older
# commit's tool against the work tree's, counted with valgrind's callgrind.
#
#   bench/instructions.sh [--branches] [OLD_COMMIT]
#
# With --branches, also the conditional branches a payload byte and
# cachegrind's simulated mispredictions a payload KB, old against new, and
# the source lines of the new build that mispredict most on the first input
# (built again with -g for that, into build-bench/instructions/new-g/).
# cachegrind's predictor is far simpler than a processor's: the figures say
# where the branches depend on the data, not what they cost.
#
# A count of executed instructions is the same on every run, where time on
# a shared machine moves by tens of percent: it shows a change of a few
# percent in one run, so a change to the walk is steered by it, and
# bench/kernel_ab.sh and bench/work.sh then confirm it in time (an
# instruction is not a cycle: a mispredicted branch or a cache miss costs
# more than it counts).
#
# For each input and each build, callgrind counts `vorn-log-fmt -p` and
# `vorn-log-fmt` (stdin from the file, stdout and stderr to /dev/null); the
# difference is what the re-indentation costs (checking, re-indenting and
# writing the longer output), everything else (start-up, reading, finding
# the '{', writing) cancelling out.  It is divided by the payload bytes:
# from the first '{' to the end of each line whose first '{' is not its
# first byte, without the LF and one CR before it (bench/instructions.py).
#
# OLD_COMMIT defaults to HEAD.  Its tool is built from git with the release
# flags into build-bench/instructions/old/; the work tree's into build-bench/
# (setup.sh's build_tree, with the generator).  Inputs: the real log files
# whole (from ../shared/testdata/real-logs beside the tree, or
# VORN_REAL_LOGS_DIR) and gen_corpus's short (20,000 lines, payloads under
# 512 bytes), medium (2,000, 0.5-4 KiB) and long (100, 4-64 KiB) streams,
# written to build-bench/instructions/.  Each build runs as a copy at one
# path, so that equal builds count the same to the instruction: HEAD
# against the unchanged work tree gives 1.000 everywhere.  Under valgrind,
# glibc takes its AVX2 string functions whatever the processor has
# (valgrind runs no AVX-512), and the tool its one scanner of the build.
# One process at a time, each about 50 times slower than natively: 30-75 s
# on 2 cores with the builds.  The counts do not depend on the load,
# so it needs no measurement lock.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
. scripts/setup.sh
# shellcheck disable=SC2086 # one package name a word
need_packages $packages_build $packages_bench $packages_instructions git
branches=()
if [ "${1:-}" = --branches ]; then
    branches=(--branches)
    shift
fi
old=${1:-HEAD}
build=$ROOT/build-bench
data=$build/instructions
build_tree "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON >/dev/null

# The older tree, built as a plain release.
rm -rf "$data"
mkdir -p "$data/old/src"
git archive "$old" | tar -x -C "$data/old/src"
cmake -S "$data/old/src" -B "$data/old/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$data/old/build" -j "$(nproc)" --target vorn-log-fmt >/dev/null

. "$ROOT/bench/log_inputs.sh"
log_inputs instructions.sh "$build/bench/gen_corpus" "$data"

new_rev=$(git rev-parse --short HEAD)
git diff --quiet HEAD -- || new_rev="$new_rev with changes"
echo "$(valgrind --version), $(uname -m); old: $(git rev-parse --short "$old"), new: the work tree ($new_rev)"
if [ ${#branches[@]} -gt 0 ]; then
    cmake -S "$ROOT" -B "$data/new-g" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g >/dev/null
    cmake --build "$data/new-g" -j "$(nproc)" --target vorn-log-fmt >/dev/null
    branches+=(--sites "$data/new-g/tools/vorn-log-fmt/vorn-log-fmt")
fi
python3 bench/instructions.py "${branches[@]}" \
    --tool "old=$data/old/build/tools/vorn-log-fmt/vorn-log-fmt" \
    --tool "new=$build/tools/vorn-log-fmt/vorn-log-fmt" "${inputs[@]}"
