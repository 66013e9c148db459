#!/bin/bash
# Builds the Debian package from this checkout:
#   build-package/package/vorn-log-fmt_<version>_<arch>.deb
# Install it with: apt-get install ./build-package/package/vorn-log-fmt_*.deb
#
# Missing build packages are installed with apt-get when run as root;
# otherwise the apt-get line is printed and nothing is built.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for pair in cmake:cmake g++:g++ make:make gzip:gzip file:file dpkg-shlibdeps:dpkg-dev; do
    command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -q && apt-get install -y -q "${missing[@]}"
    else
        echo "missing packages; install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
fi

cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF
cmake --build build-package -j2
(cd build-package && cpack -G DEB)
ls build-package/package/*.deb
