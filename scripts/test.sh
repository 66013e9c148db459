#!/usr/bin/env bash
# Builds the tool and its tests (warnings are errors) and runs every test.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
need_packages cmake g++ make libgtest-dev
build_tree "$ROOT/build"
cd "$ROOT/build"
ctest --output-on-failure -j "$(nproc)"
