#!/usr/bin/env bash
# The test suite, every tier but release (which builds and installs the
# tool again with the project's own flags), built as distributions build
# their packages of the tool, and run:
#
#   debian  Debian's default flags: dpkg-buildflags with every hardening
#           feature (DEB_BUILD_MAINT_OPTIONS=hardening=+all), passed as
#           debhelper's cmake build passes them: CPPFLAGS (where
#           _FORTIFY_SOURCE is) added to CXXFLAGS, and the build type None,
#           so that no flags of CMake's own are added
#   fedora  Fedora's (below): LTO, FORTIFY 3 and the C++ library's
#           assertions (_GLIBCXX_ASSERTIONS), passed as its %cmake passes
#           them: its flags, and those of the Release build type cut to
#           -DNDEBUG
#
# Each in its own build folder (build-distro-debian/, build-distro-fedora/),
# with warnings as errors as in every build of the project.  The project's
# hardening (cmake/hardening.cmake) stays on, as in a packager's build; it
# leaves a _FORTIFY_SOURCE given in the flags as it is.
#
#   scripts/distro-flags-test.sh [debian|fedora]...   (default: both)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
# shellcheck disable=SC2086 # one package name a word
need_packages $packages_suite

# Fedora's %optflags and %build_ldflags (redhat-rpm-config, Fedora 40), less
# what only Fedora has: the -specs files (redhat-hardened-cc1 and -ld, which
# add -fPIE and -pie, as this build does anyway; the annobin plugin; the
# package notes).  -flto=auto reaches the link through CXXFLAGS, which CMake
# passes to the linker.
fedora_cxxflags=(
    -O2 -flto=auto -ffat-lto-objects -fexceptions -g -grecord-gcc-switches -pipe
    -Wall -Werror=format-security
    -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS
    -fstack-protector-strong -fasynchronous-unwind-tables -fstack-clash-protection
    -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer
)
case $(uname -m) in
x86_64) fedora_cxxflags+=(-m64 -march=x86-64 -mtune=generic -fcf-protection) ;;
aarch64) fedora_cxxflags+=(-mbranch-protection=standard) ;;
esac
fedora_ldflags=(-Wl,-z,relro -Wl,--as-needed -Wl,-z,pack-relative-relocs -Wl,-z,now -Wl,--build-id=sha1)

# Builds the suite in build-distro-$1 with the CMake arguments that follow,
# runs it, and says how long each took.
run_suite() {
    local name=$1 dir=$ROOT/build-distro-$1 start built
    shift
    echo "== $name" >&2
    start=$(date +%s)
    build_tree "$dir" -DVORN_TESTS=ON "$@" >/dev/null
    built=$(date +%s)
    (cd "$dir" && ctest --no-tests=error --output-on-failure -j "$(nproc)" -LE '^release$')
    echo "$name: built in $((built - start)) s, tested in $(($(date +%s) - built)) s" >&2
}

suite_debian() {
    local CPPFLAGS CXXFLAGS LDFLAGS
    # The exports, as dpkg-buildflags quotes them.
    eval "$(cd "$ROOT" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh |
        sed -n 's/^export \(CPPFLAGS\|CXXFLAGS\|LDFLAGS\)=/\1=/p')"
    echo "debian: CXXFLAGS=$CXXFLAGS $CPPFLAGS LDFLAGS=$LDFLAGS" >&2
    run_suite debian -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
        -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS"
}

suite_fedora() {
    echo "fedora: CXXFLAGS=${fedora_cxxflags[*]} LDFLAGS=${fedora_ldflags[*]}" >&2
    run_suite fedora -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
        -DCMAKE_CXX_FLAGS="${fedora_cxxflags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${fedora_ldflags[*]}"
}

suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(debian fedora)
for s in "${suites[@]}"; do
    case $s in
    debian | fedora) ;;
    *) echo "unknown suite: $s (debian or fedora)" >&2; exit 2 ;;
    esac
done
for s in "${suites[@]}"; do
    "suite_$s"
done
