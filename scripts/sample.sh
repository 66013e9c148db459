#!/usr/bin/env bash
# Builds the tool and runs it with -p -d on the bundled sample log: payloads
# re-indented on standard output, heads on standard error.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
need_packages cmake g++ make
build_tree "$ROOT/build" -DVORN_TESTS=OFF >/dev/null
exec "$ROOT/build/tools/vorn-log-fmt/vorn-log-fmt" -p -d < "$ROOT/examples/sample.log"
