#!/usr/bin/env bash
# Builds the tool and runs it with -p -d on the bundled sample log: payloads
# re-indented on standard output, heads on standard error.  Builds in
# build-sample/ (build/ is left to the user).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
# shellcheck disable=SC2086 # one package name a word
need_packages $packages_build
build_tree "$ROOT/build-sample" -DVORN_TESTS=OFF >/dev/null
exec "$ROOT/build-sample/tools/vorn-log-fmt/vorn-log-fmt" -p -d < "$ROOT/examples/sample.log"
