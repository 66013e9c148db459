#!/bin/bash
# The source tarball is the tree a packager builds from: unpacked alone in a
# scratch folder, with no git history and nothing beside it, it builds and
# passes the suite with Debian's and Fedora's flags
# (scripts/distro-flags-test.sh, run from the unpacked tree).
#
# usage: source_test.sh DIST      (DIST: where scripts/release.sh put it)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 1 ] || { echo "usage: source_test.sh DIST" >&2; exit 2; }
dist=$(cd "$1" && pwd)
version=$(sed -n 's/^project(vorn-log-fmt VERSION \([0-9.]*\) .*/\1/p' "$repo/CMakeLists.txt")
tarball=$dist/vorn-log-fmt-$version.tar.gz
[ -f "$tarball" ] || { echo "FAIL: no $tarball" >&2; exit 1; }

work=$(mktemp -d /tmp/vorn-source.XXXXXX)
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"
cd "$work/vorn-log-fmt-$version"
scripts/distro-flags-test.sh
echo "source tarball: vorn-log-fmt-$version.tar.gz builds and passes with Debian's and Fedora's flags"
