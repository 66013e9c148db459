#!/bin/bash
# Installs the tool into a scratch root, the way a user or a package would,
# and runs what was installed: the binary on the sample log and man(1) on
# the manual page; then uninstalls what cmake --install put there.
#
# usage: installed_test.sh plain|destdir|prefix|deb BUILD_DIR SCRATCH_DIR FIXTURE_DIR
#   plain    the README's install steps on a machine without GoogleTest: a
#            fresh build tree in SCRATCH (GTest hidden from find_package),
#            then DESTDIR=SCRATCH/root cmake --install into /usr/local;
#            BUILD_DIR is not used ("-"); VORN_CCACHE_DIR, when set, is the
#            test build's compile cache, which the build takes objects from
#   destdir  DESTDIR=SCRATCH/root cmake --install BUILD_DIR --prefix /opt/vorn
#   prefix   cmake --install BUILD_DIR --prefix SCRATCH/root/opt/vorn
#   deb      cpack -G DEB from BUILD_DIR, then dpkg-deb -x into SCRATCH/root
# CMAKE and CPACK in the environment name the programs to use, VORN_VERSION
# the project's version.  Each step runs in a clean environment
# (clean_env.sh), as on a machine without a set-up of its own.
set -u
mode=$1 build=$2 scratch=$3 fixtures=$4
cmake=${CMAKE:-cmake} cpack=${CPACK:-cpack}
# shellcheck source=clean_env.sh
. "$(dirname "$0")/clean_env.sh"
status=0
fail() { echo "FAIL: $*"; status=1; }
die() { echo "FAIL: $*"; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/root" "$scratch/home"
root=$scratch/root
home=$scratch/home

case $mode in
plain)
    # The README's steps build for this machine, even in a cross build's
    # tests: the tool they install runs without the emulator.
    VORN_TOOL_EMULATOR=
    prefix=/usr/local
    tree=$scratch/build
    # The steps as given, but that a compiler takes an object of the same
    # source and options from the test build's cache, when it has one.
    cache=()
    if [ -n "${VORN_CCACHE_DIR:-}" ] && ccache=$(command -v ccache); then
        cache=(CMAKE_CXX_COMPILER_LAUNCHER="$ccache" CCACHE_DIR="$VORN_CCACHE_DIR"
            CCACHE_IGNOREOPTIONS=-Werror CCACHE_SLOPPINESS=locale CCACHE_MAXSIZE=500M)
    fi
    { clean_env "$home" "${cache[@]}" "$cmake" -S "$fixtures/../.." -B "$tree" \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON &&
        clean_env "$home" "${cache[@]}" "$cmake" --build "$tree" -j 2 &&
        clean_env "$home" DESTDIR="$root" "$cmake" --install "$tree"; } \
        >"$scratch/install.log" 2>&1 ||
        { cat "$scratch/install.log"; die "configure, build or install failed"; }
    ;;
destdir)
    prefix=/opt/vorn
    clean_env "$home" DESTDIR="$root" "$cmake" --install "$build" --prefix "$prefix" \
        >"$scratch/install.log" 2>&1 ||
        { cat "$scratch/install.log"; die "cmake --install failed"; }
    ;;
prefix)
    prefix=/opt/vorn
    clean_env "$home" "$cmake" --install "$build" --prefix "$root$prefix" \
        >"$scratch/install.log" 2>&1 ||
        { cat "$scratch/install.log"; die "cmake --install failed"; }
    ;;
deb)
    if [ -n "${VORN_TOOL_EMULATOR:-}" ]; then
        echo "SKIP: the Debian package is checked in a native build (its architecture and dependencies are the build machine's)"
        exit 77
    fi
    prefix=/usr
    command -v dpkg-shlibdeps >/dev/null || die "dpkg-shlibdeps not installed (apt-get install dpkg-dev)"
    clean_env "$home" "$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/pkg" \
        >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log"; die "cpack failed"; }
    debs=("$scratch"/pkg/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || die "expected one .deb in $scratch/pkg"
    deb=${debs[0]}
    arch=$(dpkg --print-architecture)
    version=${VORN_VERSION:?the project version}
    [ "$(basename "$deb")" = "vorn-log-fmt_${version}_${arch}.deb" ] ||
        fail "package file is named $(basename "$deb")"
    [ "$(dpkg-deb -f "$deb" Package)" = vorn-log-fmt ] || fail "Package field"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture field"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libc6 libstdc++6; do
        [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] ||
            fail "Depends ($depends) lacks $lib"
    done
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer field"
    [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no Description field"
    dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x failed"
    ;;
*)
    die "unknown mode $mode"
    ;;
esac

# Exactly these files, with these modes, and nothing else.
p=$root$prefix
expected="$(printf '%s\n' \
    "755 $prefix/bin/vorn-log-fmt" \
    "644 $prefix/share/bash-completion/completions/vorn-log-fmt" \
    "644 $prefix/share/doc/vorn-log-fmt/changelog.gz" \
    "644 $prefix/share/doc/vorn-log-fmt/copyright" \
    "644 $prefix/share/fish/vendor_completions.d/vorn-log-fmt.fish" \
    "644 $prefix/share/man/man1/vorn-log-fmt.1.gz" \
    "644 $prefix/share/zsh/vendor-completions/_vorn-log-fmt" | LC_ALL=C sort -k2)"
got=$(cd "$root" && find . -type f -printf '%m /%P\n' | LC_ALL=C sort -k2)
[ "$got" = "$expected" ] || fail "installed files:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"

# The installed binary on the sample log: payloads, heads, and both streams
# into one file with each head directly before its payload.
# shellcheck disable=SC2206 # the emulator's words, if any
tool=(clean_env "$home" ${VORN_TOOL_EMULATOR:-} "$p/bin/vorn-log-fmt")
"${tool[@]}" -p -d <"$fixtures/sample.log" >"$scratch/out" 2>"$scratch/err"
rc=$?
[ $rc -eq 0 ] || fail "installed tool exited $rc on the sample log"
cmp -s "$scratch/out" "$fixtures/sample.stdout" || fail "standard output differs from sample.stdout"
cmp -s "$scratch/err" "$fixtures/sample.stderr" || fail "standard error differs from sample.stderr"
"${tool[@]}" -p -d <"$fixtures/sample.log" >"$scratch/both" 2>&1
cmp -s "$scratch/both" "$fixtures/sample.combined" || fail "one file for both streams differs from sample.combined"
"${tool[@]}" -h 2>"$scratch/usage" </dev/null
rc=$?
[ $rc -eq 2 ] || fail "installed tool -h exited $rc"
grep -q $'^  -p\tPretty print JSON output$' "$scratch/usage" || fail "installed tool -h: no usage listing"

# man(1) on the installed, compressed page.
page=$p/share/man/man1/vorn-log-fmt.1.gz
command -v man >/dev/null || die "man not installed (apt-get install man-db)"
clean_env "$home" LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat -l "$page" \
    >"$scratch/man.txt" 2>"$scratch/man.err"
rc=$?
[ $rc -eq 0 ] || fail "man -l exited $rc: $(cat "$scratch/man.err")"
[ -s "$scratch/man.err" ] && fail "man -l warned: $(cat "$scratch/man.err")"
[ -s "$scratch/man.txt" ] || fail "man -l printed nothing"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' EXAMPLES LIMITS 'REPORTING BUGS' \
    'SEE ALSO'; do
    grep -qx "$heading" "$scratch/man.txt" || fail "rendered page has no $heading section"
done

# The README's uninstall, with the DESTDIR and prefix of the install: no
# file left, and no folder but the prefix's top-level ones.
uninstall=()
case $mode in
plain) uninstall=(DESTDIR="$root" "$cmake" -P "$tree/uninstall.cmake") ;;
destdir) uninstall=(DESTDIR="$root" "$cmake" -D PREFIX="$prefix" -P "$build/uninstall.cmake") ;;
prefix) uninstall=("$cmake" -D PREFIX="$root$prefix" -P "$build/uninstall.cmake") ;;
esac
if [ ${#uninstall[@]} -gt 0 ]; then
    clean_env "$home" "${uninstall[@]}" >"$scratch/uninstall.log" 2>&1 ||
        fail "uninstall failed:"$'\n'"$(cat "$scratch/uninstall.log")"
    left=$(cd "$p" && find . -mindepth 1 ! -path ./bin ! -path ./share)
    [ -z "$left" ] || fail "uninstall left in $p:"$'\n'"$left"
fi

[ "$status" -eq 0 ] && echo "$mode install into $root: ok"
exit "$status"
