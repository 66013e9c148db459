#!/usr/bin/env bash
# vorn-log-fmt -p against its one-write-per-line floor, whole process, and
# what the ratio is made of: the bytes -p writes (the floor fed the corpus
# already re-indented), the line filter on those bytes, and the
# re-indentation itself.  Through a pipe drained by cat and to /dev/null;
# rounds interleaved, medians of per-round ratios, an A/A run beside them
# (bench/floor_ratio.py).
#
#   bench/floor_ratio.sh [LINES]     (default 300000 corpus lines, 85 MB)
#
# Builds the tool, the floor and the generator into build-bench/
# (setup.sh's build_tree, as bench/run.sh does) unless VORN_TOOL names a
# tool (then build-bench/ must hold the floor and the generator already).
# VORN_OLD_TOOL names an older build to compare against (A/B); ROUNDS sets
# the rounds (15).  Every contender and its cat run on one core when there
# are several (taskset), as bench/run.sh runs the kernel's timing: the
# writer and its reader then share that core.  On a shared machine, keep
# other measurements off it while it runs (flock on a lock file of your
# own); a run takes about 15 s a round at 300,000 lines.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
. scripts/setup.sh
lines=${1:-300000}
build=$ROOT/build-bench
data=$build/floor-ratio
tool=${VORN_TOOL:-}
need_packages $packages_bench
if [ -z "$tool" ]; then
    need_packages $packages_build
    build_tree "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON >/dev/null
    tool=$build/tools/vorn-log-fmt/vorn-log-fmt
fi
mkdir -p "$data"
"$build/bench/gen_corpus" corpus "$lines" >"$data/corpus.log"
"$build/bench/gen_corpus" reindented "$lines" >"$data/reindented.log"

pin=()
command -v taskset >/dev/null && [ "$(nproc)" -gt 1 ] && pin=(taskset -c 1)
old=()
[ -z "${VORN_OLD_TOOL:-}" ] || old=(--old "$VORN_OLD_TOOL")
echo "$lines corpus lines ($(stat -c %s "$data/corpus.log") bytes; -p writes $("$tool" -p <"$data/corpus.log" | wc -c)), $(nproc) CPUs ($(lscpu | sed -n 's/^Model name: *//p' | head -n 1)), $(uname -sr)${pin:+, on one core}"
"${pin[@]}" python3 bench/floor_ratio.py --tool "$tool" "${old[@]}" --floor "$build/bench/bench_floor" \
    --corpus "$data/corpus.log" --reindented "$data/reindented.log" --rounds "${ROUNDS:-15}"
rm -rf "$data"
