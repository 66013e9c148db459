#!/usr/bin/env bash
# Writes OUTDIR/vorn-log-fmt-VERSION.buildinfo: what the artifacts listed in
# OUTDIR/SHA256SUMS were built from and with, in the manner of Debian's
# .buildinfo files, so that anyone can set up the same build and get the
# same bytes:
#
#   the commit, SOURCE_DATE_EPOCH, the build machine's architecture and
#   system; every artifact's SHA-256 and size; and the exact version of
#   every installed Debian package that PACKAGE... depend on, those
#   included (their closure over Depends and Pre-Depends): compilers,
#   binutils, and the C and C++ libraries whose code the static binaries
#   hold (libc6-dev, libstdc++-*-dev and their cross counterparts).
#
#   scripts/buildinfo.sh OUTDIR VERSION PACKAGE...      (run by scripts/release.sh)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
out=$1 version=$2
shift 2
[ -f "$out/SHA256SUMS" ] || { echo "buildinfo: no $out/SHA256SUMS" >&2; exit 1; }
export LC_ALL=C

commit=$(git -C "$ROOT" rev-parse HEAD)
git -C "$ROOT" diff --quiet HEAD -- || commit+=" (with uncommitted changes)"
native=$(dpkg --print-architecture)
system=$(. /etc/os-release && echo "$PRETTY_NAME")

# Installed packages: status, name, architecture, version, provides, and
# dependencies; the closure of the packages given, taking of each choice
# (a | b) the first that is installed, directly or as a virtual package.
closure() {
    dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
        awk -F '\t' -v roots="$*" -v native="$native" '
        function bare(s) { gsub(/\(.*\)|:any|:native|[ \t]/, "", s); return s }
        $1 == "ii " {
            name = $2
            version[name] = $4
            arch[name] = $3
            deps[name] = $6
            provided[name] = name
            n = split($5, p, ",")
            for (i = 1; i <= n; i++)
                if (!(bare(p[i]) in provided)) provided[bare(p[i])] = name
        }
        END {
            n = split(roots, queue, " ")
            for (head = 1; head <= n; head++) {
                name = queue[head]
                if (!(name in version)) {
                    print "buildinfo: package " name " is not installed" > "/dev/stderr"
                    failed = 1
                    continue
                }
                if (name in seen) continue
                seen[name] = 1
                groups = split(deps[name], group, ",")
                for (g = 1; g <= groups; g++) {
                    alts = split(group[g], alt, "|")
                    for (a = 1; a <= alts; a++)
                        if (bare(alt[a]) in provided) {
                            queue[++n] = provided[bare(alt[a])]
                            break
                        }
                }
            }
            for (name in seen)
                printf " %s%s (= %s)\n", name,
                    arch[name] == "all" || arch[name] == native ? "" : ":" arch[name], version[name]
            exit failed
        }' | sort
}
packages=$(closure "$@")

{
    echo "Format: 1.0"
    echo "Source: vorn-log-fmt"
    echo "Version: $version"
    echo "Commit: $commit"
    echo "Source-Date-Epoch: ${SOURCE_DATE_EPOCH:-}"
    echo "Build-Architecture: $native"
    echo "Build-System: $system"
    echo "Build-Command: scripts/release.sh"
    echo "Checksums-Sha256:"
    while read -r sum file; do
        echo " $sum $(stat -c %s "$out/$file") $file"
    done <"$out/SHA256SUMS"
    echo "Installed-Build-Depends:"
    printf '%s\n' "$packages" | sed '$!s/$/,/'
} >"$out/vorn-log-fmt-$version.buildinfo"
