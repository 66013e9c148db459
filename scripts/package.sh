#!/bin/bash
# Builds the Debian package for this machine, as scripts/release.sh builds
# it for a release:
#   build-package/package/vorn-log-fmt_<version>_<arch>.deb
# Install it with: apt-get install ./build-package/package/vorn-log-fmt_*.deb
#
# Missing build packages are installed with apt-get when run as root;
# otherwise the apt-get line is printed and nothing is built.  The release
# artifacts (packages for amd64 and arm64, static binaries) come from
# scripts/release.sh.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
exec "$ROOT/scripts/release.sh" --deb "$ROOT/build-package/package"
