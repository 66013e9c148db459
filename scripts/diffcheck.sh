#!/bin/sh
# Differential check of two builds of vorn-log-fmt: same input, every mode,
# byte-identical standard output and standard error, same exit status.
#
#   scripts/diffcheck.sh OLD_BINARY NEW_BINARY FILE...
set -eu
[ $# -ge 3 ] || { echo "usage: scripts/diffcheck.sh OLD NEW FILE..." >&2; exit 2; }
old=$1 new=$2
shift 2

# Prints the digests of standard output and standard error, and the status.
digest() {
    bin=$1 mode=$2 f=$3
    tmp=$(mktemp)
    # shellcheck disable=SC2086
    out=$("$bin" $mode <"$f" 2>"$tmp" | sha256sum) && st=0 || st=$?
    echo "${out%% *} $(sha256sum <"$tmp" | cut -c1-16) $st"
    rm -f "$tmp"
}

fail=0
for f in "$@"; do
    for mode in "" "-p" "-d" "-p -d"; do
        a=$(digest "$old" "$mode" "$f")
        b=$(digest "$new" "$mode" "$f")
        if [ "$a" = "$b" ]; then
            echo "same    ${mode:-none}  $f  $a"
        else
            echo "DIFFER  ${mode:-none}  $f  $a / $b"
            fail=1
        fi
    done
done
exit $fail
