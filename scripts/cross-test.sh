#!/usr/bin/env bash
# Cross-builds the tool and its whole test suite with Debian's cross
# compilers and runs every test under qemu's user-mode emulator, which also
# starts the tool for the process tests:
#   aarch64  64-bit Arm: the NEON block scanner, where SSE2 is not there
#   s390x    IBM Z: big-endian byte order and the portable scanner
# GoogleTest is built for the target from the sources libgtest-dev ships.
# A test that cannot run under the emulator is skipped, and its reason is
# printed at the end.
#
#   scripts/cross-test.sh aarch64|s390x      (builds in build-cross-ARCH/)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"

arch=${1:-}
case $arch in
aarch64 | s390x) triple=$arch-linux-gnu ;;
*) echo "usage: scripts/cross-test.sh aarch64|s390x" >&2; exit 2 ;;
esac
# The cross compiler and the emulator, and all the suite uses (as
# scripts/test.sh: the plain-install check builds natively).
# shellcheck disable=SC2086,SC2046 # one package name a word
need_packages $packages_suite $(packages_cross "$arch")

build=$ROOT/build-cross-$arch
build_tree "$build" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain/$triple.cmake" \
    -DVORN_TESTS=ON >/dev/null
file -b "$build/tools/vorn-log-fmt/vorn-log-fmt" | cut -d, -f1-2
cd "$build"
status=0
ctest --no-tests=error --output-on-failure -j "$(nproc)" || status=$?

# Every skip with its reason, from CTest's log: GoogleTest's skip message,
# or a script's "SKIP:" lines.
awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
     /: Skipped$/ { reason = 1; next }
     /^\[  SKIPPED \]/ { reason = 0 }
     reason || sub(/^SKIP: /, "") { print "skipped " name ": " $0 }' \
    Testing/Temporary/LastTest.log | sort -u >&2
exit $status
