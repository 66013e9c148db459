#!/bin/bash
# The uninstall (BUILD/uninstall.cmake) next to the Debian package installed
# on this machine: after the README's three kinds of install (a prefix, a
# prefix of one's own, DESTDIR staging into /usr) and one straight over the
# package, removing each takes exactly its own files and the folders it
# emptied, and leaves the package whole (dpkg -V) and the other installs
# complete.
#
# It installs the package from BUILD_DIR (cpack) and removes it again, so it
# runs only as root, only in a native build, and only where no vorn-log-fmt
# package is installed already (a user's own is left alone); otherwise it is
# skipped.
#
# usage: uninstall_test.sh BUILD_DIR SCRATCH_DIR
# CMAKE and CPACK in the environment name the programs to use.
set -u
build=$1 scratch=$2
cmake=${CMAKE:-cmake} cpack=${CPACK:-cpack}
status=0
fail() { echo "FAIL: $*"; status=1; }
die() { echo "FAIL: $*"; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

[ -z "${VORN_TOOL_EMULATOR:-}" ] || skip "the Debian package is installed in a native build only"
[ "$(id -u)" -eq 0 ] || skip "installing the Debian package needs root"
command -v dpkg-shlibdeps >/dev/null || die "dpkg-shlibdeps not installed (apt-get install dpkg-dev)"
# One run at a time on a machine: the package is the machine's.
exec 9>/run/lock/vorn-log-fmt-uninstall-test.lock && flock -w 600 9 ||
    die "another run holds /run/lock/vorn-log-fmt-uninstall-test.lock"
if dpkg-query -W -f='${Status}' vorn-log-fmt 2>/dev/null | grep -q 'ok installed'; then
    skip "the package vorn-log-fmt is installed on this machine; it is left alone"
fi

rm -rf "$scratch"
mkdir -p "$scratch"
log=$scratch/log
"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >>"$log" 2>&1 ||
    { cat "$log"; die "cpack failed"; }
debs=("$scratch"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || die "expected one .deb in $scratch/pkg"
apt() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@" >>"$log" 2>&1; }
trap 'apt purge vorn-log-fmt' EXIT
apt install --no-install-recommends "${debs[0]}" || { cat "$log"; die "the package does not install"; }
package_files=$(dpkg -L vorn-log-fmt | while read -r f; do [ -d "$f" ] || echo "$f"; done | LC_ALL=C sort)
[ -n "$package_files" ] || die "dpkg -L lists no files"

# What each install must hold, and how the uninstall is run (as the README
# shows it).
installs=("$scratch/usr/local" "$scratch/home/.local")
put() {
    "$cmake" --install "$build" --prefix "$@" >>"$log" 2>&1 || { cat "$log"; die "cmake --install $*"; }
}
uninstall() {
    "$cmake" -D PREFIX="$1" -P "$build/uninstall.cmake" >"$scratch/uninstall.out" 2>&1 ||
        { cat "$scratch/uninstall.out"; fail "uninstall from $1 failed"; }
}
# Nothing left below $1 but the prefix's empty top-level folders.
gone() {
    local left
    left=$(cd "$1" && find . -mindepth 1 ! -path ./bin ! -path ./share)
    [ -z "$left" ] || fail "uninstall from $1 left:"$'\n'"$left"
}
intact() {
    dpkg -V vorn-log-fmt >"$scratch/verify" 2>&1 || fail "$1: dpkg -V vorn-log-fmt:"$'\n'"$(cat "$scratch/verify")"
    local p
    for p in "${installs[@]}"; do
        [ "$(cd "$p" && find . -type f | sed 's|^\.|/usr|' | LC_ALL=C sort)" = "$package_files" ] ||
            fail "$1: the install into $p does not hold the package's files"
    done
}

put "${installs[0]}"
put "${installs[1]}"
DESTDIR=$scratch/stage put /usr
intact "after the installs"

# The staged one: its files go, /usr's stay.
DESTDIR=$scratch/stage uninstall /usr
gone "$scratch/stage/usr"
intact "after removing DESTDIR=$scratch/stage"
# Without DESTDIR there is no install into /usr on record.
if "$cmake" -D PREFIX=/usr -P "$build/uninstall.cmake" >"$scratch/none.out" 2>&1; then
    fail "uninstall from /usr, never installed there, succeeded"
fi
intact "after an uninstall from /usr with nothing on record"

# Straight over the package: its files are the package's, and stay.
put /usr
uninstall /usr
for f in $package_files; do
    [ -f "$f" ] || fail "uninstall from /usr removed the package's $f"
    grep -qxF -- "-- left: $f (it belongs to the package vorn-log-fmt)" "$scratch/uninstall.out" ||
        fail "uninstall from /usr does not say it left $f"
done

# The others, one by one.
for p in "${installs[@]}"; do
    uninstall "$p"
    gone "$p"
done
# The records of the installs removed go with them.
for where in "DESTDIR=$scratch/stage --prefix /usr" "DESTDIR= --prefix /usr" \
    "DESTDIR= --prefix ${installs[0]}" "DESTDIR= --prefix ${installs[1]}"; do
    ! grep -qxF "# cmake --install into $where" "$build"/install-manifests/*.txt ||
        fail "the record of the install into $where is left in $build/install-manifests"
done

[ "$status" -eq 0 ] && echo "uninstall beside the installed package: ok"
exit "$status"
