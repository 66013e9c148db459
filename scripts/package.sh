#!/bin/bash
# Builds the Debian package from this checkout:
#   build-package/package/vorn-log-fmt_<version>_<arch>.deb
# Install it with: apt-get install ./build-package/package/vorn-log-fmt_*.deb
#
# Missing build packages are installed with apt-get when run as root;
# otherwise the apt-get line is printed and nothing is built.  The release
# artifacts (packages for amd64 and arm64, static binaries) come from
# scripts/release.sh.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
. scripts/setup.sh
need_packages cmake g++ make gzip file dpkg-dev

cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF
cmake --build build-package -j2
(cd build-package && cpack -G DEB)
ls build-package/package/*.deb
