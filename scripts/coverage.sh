#!/usr/bin/env bash
# Line and branch coverage of tools/ by the test suite: builds the tool and
# its tests with gcov's counters, unoptimised, in build-coverage/, runs every
# tier there but release (its scripts check files, packages and documents,
# and run no code the process tier does not), and prints gcovr's table of
# tools/ with its totals; build-coverage/coverage/index.html has every line.
# Not run by CI: it is a second build and a slower run of the suite.
#
#   scripts/coverage.sh [CTEST-ARGUMENT...]   (e.g. -L kernel for one tier)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
# shellcheck disable=SC2086 # one package name a word
need_packages $packages_build $packages_tests gcovr
dir=$ROOT/build-coverage
build_tree "$dir" -DVORN_TESTS=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage
find "$dir" -name '*.gcda' -delete
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(-LE release)
status=0
(cd "$dir" && ctest --no-tests=error --output-on-failure -j "$(nproc)" "${args[@]}") || status=$?
mkdir -p "$dir/coverage"
# Lines run only to throw, and branches the compiler adds for exceptions,
# are counted too: each is a failure the tests must reach.
gcovr --root "$ROOT" --filter "$ROOT/tools/" --object-directory "$dir" \
    --txt - --html-details "$dir/coverage/index.html" --print-summary "$dir"
# The branches of the program alone, the figure docs/reliability.md keeps:
# without the edges the compiler adds for exceptions, for the calls of the
# vector intrinsics in an unoptimised build (an edge a call, which no
# branch of the program makes), and for the window checks' failing arm,
# which runs only in a process that then aborts and so writes no counters
# (WindowChecksNameTheBrokenRule runs it in a child).
echo "program branches (docs/reliability.md, \"Branch coverage\"):"
gcovr --root "$ROOT" --filter "$ROOT/tools/" --object-directory "$dir" \
    --exclude-throw-branches \
    --exclude-branches-by-pattern '.*(_mm_|vld1q|vceqq|vorrq|vpaddq|\bwithin\(|\bkept\(|if \(width > |if \(static_cast<std::size_t>\(end - next\) < json_out_margin\))' \
    --branches --txt - --print-summary "$dir" | tail -n 3
exit $status
