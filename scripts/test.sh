#!/usr/bin/env bash
# Builds the tool and its tests (warnings are errors) in build-test/ and runs
# every test; then shows what passing tests noted (build-test/test-notes/).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
# shellcheck disable=SC2086 # one package name a word
need_packages $packages_suite
build_tree "$ROOT/build-test" -DVORN_TESTS=ON
cd "$ROOT/build-test"
status=0
ctest --no-tests=error --output-on-failure -j "$(nproc)" || status=$?
for note in test-notes/*.txt; do
    [ -f "$note" ] && cat "$note" >&2
done
exit $status
