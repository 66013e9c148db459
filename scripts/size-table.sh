#!/usr/bin/env bash
# The sizes in docs/packaging.md's table of release artifacts, from a folder
# that scripts/release.sh filled: for each artifact in its SHA256SUMS, the
# file's size and the size of the binary inside it, in KiB.
#
#   scripts/size-table.sh DIST                 prints the sizes
#   scripts/size-table.sh DIST --update DOC    writes them into DOC's table
#   scripts/size-table.sh DIST --check DOC     fails if a row is missing or a
#                                              size is off by more than 10 %
#
# The table's rows start with the artifact's name in backticks, then the
# two sizes ("64 KiB"); other cells are left as they are.  --check lets the
# sizes drift by a few percent, so that not every small change to the code
# stops the release checks; it notes the drift and the command to update.
set -euo pipefail
dist=$1 mode=${2:-} doc=${3:-}
export LC_ALL=C

# Bytes of the binary inside artifact $1, or nothing if it cannot be read.
binary_bytes() {
    case $1 in
    *.deb) dpkg-deb --fsys-tarfile "$1" | tar -xOf - ./usr/bin/vorn-log-fmt | wc -c ;;
    *.tar.gz) tar -xzOf "$1" --wildcards '*/bin/vorn-log-fmt' | wc -c ;;
    *.rpm) command -v rpm2cpio >/dev/null &&
        rpm2cpio "$1" | cpio --quiet -i --to-stdout ./usr/bin/vorn-log-fmt | wc -c ;;
    esac
}
kib() { [ -n "$1" ] && echo "$(( ($1 + 512) / 1024 )) KiB"; }

# name, file KiB, binary KiB: one artifact a line, tab-separated.
table=$(while read -r _ file; do
    printf '%s\t%s\t%s\n' "$file" "$(kib "$(stat -c %s "$dist/$file")")" \
        "$(kib "$(binary_bytes "$dist/$file" 2>/dev/null || true)")"
done <"$dist/SHA256SUMS")

case $mode in
'') printf '%s\n' "$table" ;;
--update | --check)
    [ -f "$doc" ] || { echo "size-table: no document $doc" >&2; exit 2; }
    program='
        function num(s) { gsub(/[^0-9]/, "", s); return s + 0 }
        # How far the documented cell is off the built figure, as a fraction.
        function off(doc_cell, built) {
            if (num(doc_cell) == num(built)) return 0
            return (num(doc_cell) - num(built)) / (num(built) > 0 ? num(built) : 1)
        }
        BEGIN {
            n = split(table, rows, "\n")
            for (i = 1; i <= n; i++) {
                split(rows[i], c, "\t")
                size[c[1]] = c[2]; binary[c[1]] = c[3]
            }
        }
        {
            name = $2
            gsub(/^ *`|` *$/, "", name)
            if (!(name in size) || NF < 5) {
                if (mode == "--update") print
                next
            }
            seen[name] = 1
            if (mode == "--update") {
                $3 = " " size[name] " "
                $4 = " " binary[name] " "
                print
                next
            }
            for (k = 3; k <= 4; k++) {
                built = k == 3 ? size[name] : binary[name]
                d = off($k, built)
                if (d > 0.10 || d < -0.10) {
                    what = k == 3 ? "file" : "binary"
                    printf "FAIL: %s documents %s at%s(%s), built %s\n", doc, name, $k, what, built
                    failed = 1
                } else if (d != 0)
                    drift = 1
            }
        }
        END {
            if (mode == "--update") exit
            for (name in size)
                if (!(name in seen)) {
                    printf "FAIL: %s has no row for %s\n", doc, name
                    failed = 1
                }
            if (failed || drift)
                printf "%s: the sizes differ from those built; to update: scripts/size-table.sh %s --update %s\n", \
                    failed ? "FAIL" : "note", dist, doc
            exit failed
        }'
    run() { awk -F '|' -v OFS='|' -v mode="$mode" -v doc="$doc" -v dist="$dist" -v table="$table" "$program" "$doc"; }
    if [ "$mode" = --check ]; then
        run
    else
        updated=$(run)
        printf '%s\n' "$updated" >"$doc"
    fi
    ;;
*) echo "usage: scripts/size-table.sh DIST [--update|--check DOC]" >&2; exit 2 ;;
esac
