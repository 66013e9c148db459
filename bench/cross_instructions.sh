#!/usr/bin/env bash
# The instructions the re-indentation executes a payload byte on the other
# processors' builds, as bench/instructions.sh counts them on x86-64: an
# older commit's tool against the work tree's, cross-built and counted
# under qemu's user-mode emulator.
#
#   bench/cross_instructions.sh [aarch64|s390x|all] [OLD_COMMIT]
#
#   aarch64  64-bit Arm: the NEON block scanner
#   s390x    IBM Z, big-endian: the portable scanner, eight bytes a word
#   all      both, one after the other (the default)
#
# Each build is a static Release build with Debian's cross compiler
# (cmake/toolchain/), run by the dynamically linked qemu-ARCH with the
# plugin bench/qemu_insn_count.c, which counts every guest instruction the
# process executes.  The rest is bench/instructions.sh's method, through
# bench/instructions.py --counter qemu:ARCH:PLUGIN: each build counted with
# -p and without on the same inputs, the difference over the payload
# bytes; each build run as a copy at one path; the real log files whole
# (../shared/testdata/real-logs beside the tree, or VORN_REAL_LOGS_DIR) and
# gen_corpus's short (20,000 lines), medium (2,000) and long (100) streams,
# made by the native build in build-bench/.
#
# A count is qemu's execution of the guest's instructions, the same on
# every run; it says nothing of a real processor's time on them, and glibc
# takes the string functions that the emulated processor's features select
# (qemu's default model of each).  The figures of one architecture compare
# with each other, not with another architecture's.
#
# OLD_COMMIT defaults to HEAD; its tree comes from git into
# build-bench/cross-instructions/old-src/ and is built afresh each run into
# build-bench/cross-instructions/ARCH/old/; the work tree's builds in
# ARCH/new/ are kept from run to run.  The builds run at -j "$(nproc)".
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
. scripts/setup.sh

usage() {
    echo "usage: bench/cross_instructions.sh [aarch64|s390x|all] [OLD_COMMIT]" >&2
    exit 2
}
arches=(aarch64 s390x)
case ${1:-} in
aarch64 | s390x) arches=("$1"); shift ;;
all) shift ;;
-*) usage ;;
esac
[ $# -le 1 ] || usage
old=${1:-HEAD}

# shellcheck disable=SC2086,SC2046 # one package name a word
need_packages $packages_build $packages_bench $packages_cross_instructions git \
    $(for arch in "${arches[@]}"; do packages_cross "$arch"; done)
old_rev=$(git rev-parse --verify --short "$old^{commit}")

build=$ROOT/build-bench
data=$build/cross-instructions
mkdir -p "$data"

# The generator of the streams, natively (bench/instructions.sh's tree).
configure_tree "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON
cmake --build "$build" -j "$(nproc)" --target gen_corpus >/dev/null

. "$ROOT/bench/log_inputs.sh"
log_inputs cross_instructions.sh "$build/bench/gen_corpus" "$data"

plugin=$data/qemu_insn_count.so
cc -shared -fPIC -O2 -Wall -Wextra -Werror -o "$plugin" bench/qemu_insn_count.c

rm -rf "$data/old-src"
mkdir -p "$data/old-src"
git archive "$old" | tar -x -C "$data/old-src"

new_rev=$(git rev-parse --short HEAD)
git diff --quiet HEAD -- || new_rev="$new_rev with changes"
for arch in "${arches[@]}"; do
    # Both trees with the work tree's toolchain file, so that only the
    # sources differ.
    cross=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain/$arch-linux-gnu.cmake"
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-static)
    rm -rf "$data/$arch/old"
    cmake -S "$data/old-src" -B "$data/$arch/old" "${cross[@]}" >/dev/null
    cmake --build "$data/$arch/old" -j "$(nproc)" --target vorn-log-fmt >/dev/null
    configure_tree "$data/$arch/new" "${cross[@]}" -DVORN_TESTS=OFF
    cmake --build "$data/$arch/new" -j "$(nproc)" --target vorn-log-fmt >/dev/null

    echo "$(qemu-"$arch" --version | head -n 1), $("$arch-linux-gnu-g++" --version | head -n 1)," \
        "static; old: $old_rev, new: the work tree ($new_rev)"
    python3 bench/instructions.py --counter "qemu:$arch:$plugin" \
        --tool "old=$data/$arch/old/tools/vorn-log-fmt/vorn-log-fmt" \
        --tool "new=$data/$arch/new/tools/vorn-log-fmt/vorn-log-fmt" "${inputs[@]}"
    [ "$arch" = "${arches[-1]}" ] || echo
done
