#!/usr/bin/env bash
# Builds the tool and its tests (warnings are errors) in build-test/ and runs
# every test; then shows what passing tests noted (build-test/test-notes/).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
# mandoc and man-db (with groff): the manual page checks; dpkg-dev and file:
# cpack's Debian package; zsh, fish and python3 (a terminal for bash and
# fish): the completion checks; jq, yajl-tools and python3: the examples in
# the docs; ccache: the plain install's check reuses the test build's objects.
need_packages cmake g++ make libgtest-dev mandoc man-db dpkg-dev file zsh fish python3 \
    jq yajl-tools ccache
build_tree "$ROOT/build-test" -DVORN_TESTS=ON
cd "$ROOT/build-test"
status=0
ctest --no-tests=error --output-on-failure -j "$(nproc)" || status=$?
for note in test-notes/*.txt; do
    [ -f "$note" ] && cat "$note" >&2
done
exit $status
