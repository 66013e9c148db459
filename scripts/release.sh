#!/usr/bin/env bash
# Builds the release artifacts of this commit into one folder (default dist/):
#
#   vorn-log-fmt_<version>_amd64.deb, vorn-log-fmt_<version>_arm64.deb
#   vorn-log-fmt-<version>-1.x86_64.rpm, vorn-log-fmt-<version>-1.aarch64.rpm
#   vorn-log-fmt-<version>-linux-amd64.tar.gz, ...-linux-arm64.tar.gz
#   vorn-log-fmt-<version>.tar.gz      the source, as git holds the commit
#   SHA256SUMS
#   vorn-log-fmt-<version>.buildinfo
#
# then checks them (tests/release/artifacts_test.sh).  The tarballs hold a
# static binary, the manual page, the completions, LICENSE and README.md;
# the .rpms hold the same static binary (packaging/vorn-log-fmt.spec).
# arm64 is built with Debian's cross compiler and run under qemu-user-static.
# As root, missing build packages are installed with apt-get.
#
# Every artifact is reproducible: built again from the same commit, in any
# folder at any time, it has the same bytes (time stamps are the commit's
# time, build paths are kept out) -- given the same versions of the Debian
# packages that build it.  Those are listed in the .buildinfo file: the
# compilers and binutils, and the C and C++ libraries, whose code the static
# binaries hold (libc6-dev, libstdc++-12-dev and their arm64 cross
# counterparts: a libc6-dev one point release apart changes the amd64 static
# binary).  The packages link those libraries dynamically and depend less on
# them, but the compilers' versions count there too.
#
#   scripts/release.sh [OUTDIR]
#   scripts/release.sh --deb OUTDIR    only the Debian package for this
#                                      machine, as released
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
# What builds the artifacts (their versions go into the .buildinfo file),
# and what only checks them.  rpm and xz-utils: rpmbuild, and the library
# that compresses the .rpm's payload.
build_packages="cmake g++ make gzip tar dpkg-dev g++-aarch64-linux-gnu rpm xz-utils"
native=$(dpkg --print-architecture)
only_deb=
if [ "${1:-}" = --deb ]; then
    shift
    [ $# -eq 1 ] || { echo "usage: release.sh --deb OUTDIR" >&2; exit 2; }
    only_deb=1 arches=$native
    # shellcheck disable=SC2086 # one package name a word
    need_packages $packages_build $packages_packaging gzip git
else
    [ "$native" = amd64 ] || { echo "release: the artifacts are built on amd64" >&2; exit 1; }
    arches='amd64 arm64'
    # shellcheck disable=SC2086 # one package name a word
    need_packages $build_packages git file qemu-user-static lintian rpmlint cpio
fi

out=$(mkdir -p "${1:-$ROOT/dist}" && cd "${1:-$ROOT/dist}" && pwd)
build=$ROOT/build-release
version=$(sed -n 's/^project(vorn-log-fmt VERSION \([^ ]*\) .*/\1/p' "$ROOT/CMakeLists.txt")
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
# The time stamp of every file in the artifacts: the commit's, unless given.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
umask 022
export LC_ALL=C

# Builds one tree: $1 folder, $2 Debian architecture, $3 linker flags.
# Every binary is hardened as the default build is (cmake/hardening.cmake:
# PIE, relro and now, canaries, FORTIFY 3, stack clash protection, landing
# pads); tests/release/artifacts_test.sh checks each property on each.
configure_and_build() {
    local dir=$1 arch=$2 ldflags=$3 cross=()
    [ "$arch" = "$native" ] || cross=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain/aarch64-linux-gnu.cmake")
    cmake -S "$ROOT" -B "$dir" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF \
        -DVORN_INSTALL_DOCS=ON -DVORN_WERROR=ON -DVORN_HARDENING=ON \
        -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$ROOT=." -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
    cmake --build "$dir" -j "$(nproc)" >/dev/null
}

# The Debian package: dynamically linked as Debian's binaries are.  A cross
# build carries its C++ runtime inside (cmake/debian-cross-depends.cmake
# says why).
build_deb() {
    local arch=$1 ldflags=
    [ "$arch" = "$native" ] || ldflags="-static-libstdc++ -static-libgcc"
    configure_and_build "$build/deb-$arch" "$arch" "$ldflags"
    rm -rf "$build/deb-$arch/package"
    (cd "$build/deb-$arch" && cpack -G DEB -B "$build/deb-$arch/package" >/dev/null)
    cp "$build/deb-$arch/package/vorn-log-fmt_${version}_$arch.deb" "$out/"
}

# The tarball: one static binary and its files, in a folder laid out like a
# prefix (bin/, share/), plus LICENSE and README.md at its top.  The binary
# is a static PIE: it relocates itself at start, so its code is placed at a
# random address as a dynamic PIE's is.
build_tarball() {
    local arch=$1 name=vorn-log-fmt-$version-linux-$1
    configure_and_build "$build/static-$arch" "$arch" -static-pie
    rm -rf "$build/stage-$arch"
    DESTDIR="$build/stage-$arch/$name" cmake --install "$build/static-$arch" --prefix / \
        --strip >/dev/null
    cp "$ROOT/LICENSE" "$ROOT/README.md" "$build/stage-$arch/$name/"
    tar -C "$build/stage-$arch" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" --mode=u+w,go-w,a+rX -cf - "$name" |
        gzip -9n >"$out/$name.tar.gz"
}

# The source tarball: the tree of the commit checked out, as git holds it,
# in one folder named for the version; what a packager builds from.  git
# archive gives every file the commit's time, so the same commit gives the
# same bytes.  Uncommitted changes are not in it (the binaries have them,
# and the .buildinfo says so): a release is made from a clean checkout.
build_source() {
    local name=vorn-log-fmt-$version
    git -C "$ROOT" diff --quiet HEAD -- ||
        echo "release: warning: uncommitted changes are in the binaries, not in $name.tar.gz" >&2
    git -C "$ROOT" archive --format=tar --prefix="$name/" HEAD | gzip -9n >"$out/$name.tar.gz"
}

# The RPM package, from the static build tree of build_tarball.  HOME is the
# package's own folder, so that no ~/.rpmmacros changes what is built.
build_rpm() {
    local arch=$1 rpm_arch dir=$build/rpm-$1
    case $arch in amd64) rpm_arch=x86_64 ;; arm64) rpm_arch=aarch64 ;; esac
    rm -rf "$dir"
    mkdir -p "$dir"
    HOME=$dir rpmbuild -bb --quiet --target "$rpm_arch" --define "_topdir $dir" \
        --define "vorn_version $version" --define "vorn_source_dir $ROOT" \
        --define "vorn_build_dir $build/static-$arch" "$ROOT/packaging/vorn-log-fmt.spec" >/dev/null
    cp "$dir/RPMS/$rpm_arch/vorn-log-fmt-$version-1.$rpm_arch.rpm" "$out/"
}

if [ -n "$only_deb" ]; then
    rm -f "$out"/vorn-log-fmt_*.deb
    build_deb "$native"
    ls -l "$out"/vorn-log-fmt_*.deb
    exit 0
fi

rm -f "$out"/vorn-log-fmt_*.deb "$out"/vorn-log-fmt-*.rpm "$out"/vorn-log-fmt-*.tar.gz "$out/SHA256SUMS" "$out"/*.buildinfo
echo "release: source" >&2
build_source
for arch in $arches; do
    echo "release: $arch" >&2
    build_deb "$arch"
    build_tarball "$arch"
    build_rpm "$arch"
done
(cd "$out" && sha256sum vorn-log-fmt_*.deb vorn-log-fmt-*.rpm vorn-log-fmt-*.tar.gz >SHA256SUMS)
# Not in SHA256SUMS: it records this build's machine, which a rebuild that
# gives the same artifacts need not share; it lists their checksums itself.
# shellcheck disable=SC2086 # one package name a word
"$ROOT/scripts/buildinfo.sh" "$out" "$version" $build_packages

"$ROOT/tests/release/artifacts_test.sh" "$out" "$version" "$ROOT/tests/release" "$build"
echo "release: artifacts in $out" >&2
(cd "$out" && ls -l vorn-log-fmt_*.deb vorn-log-fmt-*.rpm vorn-log-fmt-*.tar.gz SHA256SUMS ./*.buildinfo)
