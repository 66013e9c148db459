#!/bin/bash
# Checks the release artifacts made by scripts/release.sh: SHA256SUMS, the
# files and modes in each tarball and package, static tarball binaries, a
# Depends that fits each Debian package, the hardening of every binary,
# lintian and rpmlint, each RPM package installed into a scratch root and
# erased again, and every binary (arm64 through qemu-aarch64-static) giving
# the same bytes on stdout and stderr as the amd64 tarball's on the sample
# log, and the usage listing on -h.
#
# usage: artifacts_test.sh DIST_DIR VERSION FIXTURE_DIR BUILD_DIR
#   FIXTURE_DIR is tests/release (sample.log with its expected outputs);
#   the repository root is two levels above it.  BUILD_DIR is the folder
#   where scripts/release.sh built them (build-release/): each binary there
#   before it was stripped, whose symbols name the tool's own functions.
set -u
dist=$1 version=$2
fixtures=$(cd "$3" && pwd)
build=$(cd "$4" && pwd)
root=$(cd "$fixtures/../.." && pwd)
# The artifacts' time: the commit's, as scripts/release.sh sets it.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
status=0
fail() { echo "FAIL: $*"; status=1; }
die() { echo "FAIL: $*"; exit 1; }
for prog in file lintian dpkg-deb qemu-aarch64-static rpm rpmlint readelf objdump strip \
    aarch64-linux-gnu-objdump aarch64-linux-gnu-strip; do
    command -v "$prog" >/dev/null || die "$prog not installed"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$dist" || die "no folder $dist"

debs="vorn-log-fmt_${version}_amd64.deb vorn-log-fmt_${version}_arm64.deb"
rpms="vorn-log-fmt-$version-1.x86_64.rpm vorn-log-fmt-$version-1.aarch64.rpm"
tars="vorn-log-fmt-$version-linux-amd64.tar.gz vorn-log-fmt-$version-linux-arm64.tar.gz"
source_tar=vorn-log-fmt-$version.tar.gz
# shellcheck disable=SC2086 # one file name a word
expected=$(printf '%s\n' $debs $rpms $tars $source_tar | LC_ALL=C sort)
[ "$(awk '{ print $2 }' SHA256SUMS | LC_ALL=C sort)" = "$expected" ] ||
    fail "SHA256SUMS does not list exactly: $expected"
sha256sum --quiet --strict -c SHA256SUMS || fail "SHA256SUMS does not match"

# Runs "$@" (a binary, with any emulator in front) with argv[0] set to
# vorn-log-fmt, and checks it against the amd64 tarball's binary, which runs
# first: output on the sample log, one stream each and both in one file,
# and -h (status 2 and the usage listing).  Its first run, on the fixture, is
# also checked against the expected outputs.
run_tool() {
    local label=$1 dir=$scratch/run-$1
    shift
    mkdir -p "$dir"
    # A subshell each: the command may start with "exec -a".
    ("$@" -p -d) <"$fixtures/sample.log" >"$dir/fix.out" 2>"$dir/fix.err"
    ("$@" -p -d) <"$root/examples/sample.log" >"$dir/out" 2>"$dir/err" || fail "$label: exit $? on the sample log"
    ("$@" -d) <"$root/examples/sample.log" >"$dir/both" 2>&1
    ("$@" -h) </dev/null >"$dir/h.out" 2>"$dir/h.err"
    local rc=$?
    [ $rc -eq 2 ] || fail "$label: -h exited $rc"
    [ -s "$dir/h.out" ] && fail "$label: -h wrote to standard output"
    [ "$(cat "$dir/h.err")" = "$usage" ] || fail "$label: -h gives: $(cat "$dir/h.err")"
    cmp -s "$dir/fix.out" "$fixtures/sample.stdout" || fail "$label: stdout differs from sample.stdout"
    cmp -s "$dir/fix.err" "$fixtures/sample.stderr" || fail "$label: stderr differs from sample.stderr"
    local f
    for f in out err both h.err; do
        cmp -s "$dir/$f" "$scratch/run-amd64-tar/$f" ||
            fail "$label: $f differs from the amd64 tarball binary's"
    done
}
# The files below the prefix (/usr in a package), with their modes.
installed='drwxr-xr-x bin/
-rwxr-xr-x bin/vorn-log-fmt
drwxr-xr-x share/
drwxr-xr-x share/bash-completion/
drwxr-xr-x share/bash-completion/completions/
-rw-r--r-- share/bash-completion/completions/vorn-log-fmt
drwxr-xr-x share/doc/
drwxr-xr-x share/doc/vorn-log-fmt/
-rw-r--r-- share/doc/vorn-log-fmt/changelog.gz
-rw-r--r-- share/doc/vorn-log-fmt/copyright
drwxr-xr-x share/fish/
drwxr-xr-x share/fish/vendor_completions.d/
-rw-r--r-- share/fish/vendor_completions.d/vorn-log-fmt.fish
drwxr-xr-x share/man/
drwxr-xr-x share/man/man1/
-rw-r--r-- share/man/man1/vorn-log-fmt.1.gz
drwxr-xr-x share/zsh/
drwxr-xr-x share/zsh/vendor-completions/
-rw-r--r-- share/zsh/vendor-completions/_vorn-log-fmt'
# The RPM package's files: mode, owner, flags (d %doc, l %license) and path.
# It owns the completion folders, as no shell need be installed.
rpm_files='-rwxr-xr-x root/root - /usr/bin/vorn-log-fmt
drwxr-xr-x root/root - /usr/share/bash-completion
drwxr-xr-x root/root - /usr/share/bash-completion/completions
-rw-r--r-- root/root - /usr/share/bash-completion/completions/vorn-log-fmt
drwxr-xr-x root/root - /usr/share/doc/vorn-log-fmt
-rw-r--r-- root/root d /usr/share/doc/vorn-log-fmt/README.md
drwxr-xr-x root/root - /usr/share/fish
drwxr-xr-x root/root - /usr/share/fish/vendor_completions.d
-rw-r--r-- root/root - /usr/share/fish/vendor_completions.d/vorn-log-fmt.fish
drwxr-xr-x root/root - /usr/share/licenses/vorn-log-fmt
-rw-r--r-- root/root l /usr/share/licenses/vorn-log-fmt/LICENSE
-rw-r--r-- root/root d /usr/share/man/man1/vorn-log-fmt.1.gz
drwxr-xr-x root/root - /usr/share/zsh
drwxr-xr-x root/root - /usr/share/zsh/site-functions
-rw-r--r-- root/root - /usr/share/zsh/site-functions/_vorn-log-fmt'
# The hardening of one binary ($4; $1 names it, $2 is its architecture, $3
# dynamic or static), as cmake/hardening.cmake builds it.  From its headers:
# a position-independent executable (ELF type DYN with the PIE flag; a
# static one has no interpreter and needs no library), with a RELRO segment
# and bound now.  From the code of the tool's own functions, read in the
# same binary before it was stripped ($5, its build tree; the binary must be
# that one stripped): every function its objects export begins with a
# landing pad (amd64: endbr64, -fcf-protection; arm64: paciasp, which
# signs the return address and is a landing pad, or bti c:
# -mbranch-protection=standard), and main with paciasp on arm64; main sets
# a stack canary (-fstack-protector-strong); some function calls a
# fortified libc function __*_chk (-D_FORTIFY_SOURCE; __memcpy_chk,
# __memmove_chk and __memset_chk today); and some function probes the
# stack as its frame grows (-fstack-clash-protection: the line filter's
# 64 KiB buffer).  Only the tool's code is looked at: the C library linked
# into the static binaries is Debian's, built with its own flags.
#
# The binaries carry no GNU property note for IBT and SHSTK (amd64) or BTI
# and PAC (arm64): the linker writes one only when every object linked has
# it, and Debian 12's glibc start files (crt1.o, crti.o, crtn.o) are built
# without, so the code is checked instead (docs/packaging.md).
check_hardening() {
    local label=$1 arch=$2 kind=$3 bin=$4 tree=$5 objdump=objdump strip=strip
    [ "$arch" = arm64 ] && objdump=aarch64-linux-gnu-objdump strip=aarch64-linux-gnu-strip
    local header segments dynamic
    header=$(readelf -hW "$bin") segments=$(readelf -lW "$bin") dynamic=$(readelf -dW "$bin")
    [[ $header =~ Type:\ +DYN\  ]] ||
        fail "$label: not position-independent: $(sed -n 's/^ *Type: *//p' <<<"$header")"
    [[ $dynamic =~ \(FLAGS_1\)[^$'\n']*\ PIE ]] || fail "$label: no PIE flag (FLAGS_1)"
    case $kind in
    dynamic) [[ $segments == *" INTERP "* ]] || fail "$label: no program interpreter" ;;
    static) [[ $segments != *" INTERP "* && $dynamic != *"(NEEDED)"* ]] ||
        fail "$label: not a static PIE (it has an interpreter or needs a library)" ;;
    esac
    [[ $segments == *" GNU_RELRO "* ]] || fail "$label: no GNU_RELRO segment"
    [[ $dynamic =~ \(FLAGS\)[^$'\n']*\ BIND_NOW || $dynamic =~ \(FLAGS_1\)[^$'\n']*\ NOW ]] ||
        fail "$label: not bound now (no BIND_NOW)"

    local full=$tree/tools/vorn-log-fmt/vorn-log-fmt own
    "$strip" -o "$scratch/stripped" "$full" && cmp -s "$scratch/stripped" "$bin" ||
        { fail "$label: its binary is not $full stripped"; return; }
    # The tool's functions: those its objects define, but the inline ones
    # (weak: the linker may take another object's copy); G or L, the name.
    own=$(readelf -sW "$tree/tools/vorn-log-fmt/CMakeFiles/vorn-log-fmt.dir/main.cpp.o" \
        "$tree/tools/vorn-log-fmt/libvorn_log_fmt_units.a" |
        awk '$4 == "FUNC" && ($5 == "GLOBAL" || $5 == "LOCAL") && $7 != "UND" { print substr($5, 1, 1), $8 }' |
        LC_ALL=C sort -u)
    [ -n "$own" ] || { fail "$label: no functions of the tool's found in $tree"; return; }
    "$objdump" -d --no-show-raw-insn "$full" | awk -v own="$own" -v arch="$arch" -v label="$label" '
        BEGIN {
            n = split(own, lines, "\n")
            for (i = 1; i <= n; i++) {
                split(lines[i], w, " ")
                ours[w[2]] = 1
                if (w[1] == "G") exported[w[2]] = 1
            }
        }
        /^[0-9a-f]+ <.*>:$/ {
            name = substr($2, 2, length($2) - 3)
            mine = name in ours
            first = mine
            prev = ""
            next
        }
        !mine || !/^ +[0-9a-f]+:\t/ { next }
        {
            sub(/^ +[0-9a-f]+:\t/, "")
            if (first) { entry[name] = $0; first = 0 }
            if (/<__stack_chk_fail(@plt)?>/) canary[name] = 1
            if (match($0, /<__[a-z0-9_]+_chk(@plt)?>/)) {
                f = substr($0, RSTART + 1, RLENGTH - 2)
                sub(/@plt$/, "", f)
                if (f != "__stack_chk_fail") fortified[f] = 1
            }
            # amd64 ORs 0 into each page it takes; arm64 stores zero just
            # below the stack pointer it has lowered.
            if (arch == "amd64" && /^orq? +\$0x0,(0x[0-9a-f]+)?\(%rsp\)/) probes++
            if (arch == "arm64" && /^str\txzr, \[sp, #1024\]/ && prev ~ /^sub\tsp, sp, /) probes++
            prev = $0
        }
        END {
            for (f in exported) {
                e = entry[f]
                if (!(f in entry)) print "FAIL: " label ": the function " f " is not in the binary"
                else if (arch == "amd64" && e != "endbr64")
                    print "FAIL: " label ": " f " does not begin with endbr64 (-fcf-protection): " e
                else if (arch == "arm64" && e != "paciasp" && e != "bti\tc")
                    print "FAIL: " label ": " f " begins with neither paciasp nor bti c (-mbranch-protection=standard): " e
            }
            if (arch == "arm64" && entry["main"] != "paciasp")
                print "FAIL: " label ": main does not sign its return address (paciasp)"
            if (!("main" in canary)) print "FAIL: " label ": main has no stack canary (-fstack-protector-strong)"
            for (f in fortified) found = 1
            if (!found) print "FAIL: " label ": no call of a fortified __*_chk function (-D_FORTIFY_SOURCE)"
            if (!probes) print "FAIL: " label ": no stack probes (-fstack-clash-protection)"
        }' >"$scratch/hardening"
    [ ! -s "$scratch/hardening" ] || { cat "$scratch/hardening"; status=1; }
}

usage=$'Usage of vorn-log-fmt:\n  -d\tDivert log head to stderr\n  -p\tPretty print JSON output'

for arch in amd64 arm64; do
    case $arch in
    amd64) machine='x86-64' rpm_arch=x86_64 emulate=(exec -a vorn-log-fmt) ;;
    arm64) machine='ARM aarch64' rpm_arch=aarch64 emulate=(qemu-aarch64-static -0 vorn-log-fmt) ;;
    esac

    # The tarball: one top folder with LICENSE, README.md and the files
    # below the prefix; owner 0/0; each file the checkout's.
    name=vorn-log-fmt-$version-linux-$arch
    tar=$name.tar.gz
    got=$(tar --numeric-owner -tvzf "$tar" | awk '{ print $1, $2, $6 }' | LC_ALL=C sort -k3)
    want=$({ printf '%s\n' "drwxr-xr-x /" "-rw-r--r-- LICENSE" "-rw-r--r-- README.md"
        echo "$installed"; } | awk -v p="$name" '{ print $1, "0/0", p "/" substr($2, $2 == "/" ? 2 : 1) }' |
        LC_ALL=C sort -k3)
    [ "$got" = "$want" ] || fail "$tar holds:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
    mkdir -p "$scratch/$arch-tar"
    tar -xzf "$tar" -C "$scratch/$arch-tar" || die "$tar does not unpack"
    top=$scratch/$arch-tar/$name
    cmp -s "$top/LICENSE" "$root/LICENSE" || fail "$tar: LICENSE differs"
    cmp -s "$top/README.md" "$root/README.md" || fail "$tar: README.md differs"
    gzip -dc "$top/share/man/man1/vorn-log-fmt.1.gz" | cmp -s - "$root/tools/vorn-log-fmt/vorn-log-fmt.1" ||
        fail "$tar: the manual page differs"
    cmp -s "$top/share/doc/vorn-log-fmt/copyright" "$root/packaging/copyright" ||
        fail "$tar: copyright differs"
    cmp -s "$top/share/bash-completion/completions/vorn-log-fmt" \
        "$root/tools/vorn-log-fmt/completions/vorn-log-fmt.bash" || fail "$tar: bash completion differs"
    cmp -s "$top/share/zsh/vendor-completions/_vorn-log-fmt" \
        "$root/tools/vorn-log-fmt/completions/_vorn-log-fmt" || fail "$tar: zsh completion differs"
    cmp -s "$top/share/fish/vendor_completions.d/vorn-log-fmt.fish" \
        "$root/tools/vorn-log-fmt/completions/vorn-log-fmt.fish" || fail "$tar: fish completion differs"
    gzip -dc "$top/share/doc/vorn-log-fmt/changelog.gz" | cmp -s - "$root/packaging/changelog" ||
        fail "$tar: changelog.gz differs"
    bin=$top/bin/vorn-log-fmt
    desc=$(file -b "$bin")
    [[ $desc == *"pie executable, $machine"*"static-pie linked"* ]] || fail "$tar: binary is: $desc"
    check_hardening "$tar" "$arch" static "$bin" "$build/static-$arch"
    run_tool "$arch-tar" "${emulate[@]}" "$bin"

    # The RPM package: its fields, and no dependency (the binary is static)
    # but the rpm features it is built with; its files; then, installed into
    # a scratch root that holds the folders every system has, its files are
    # the tarball's (rpm -V, cmp), its binary runs, and erasing it leaves the
    # root as it was.
    rpm=vorn-log-fmt-$version-1.$rpm_arch.rpm
    got=$(rpm -qp --qf '%{NAME} %{VERSION}-%{RELEASE} %{ARCH} %{LICENSE} %{BUILDHOST} %{BUILDTIME}' "$rpm")
    [ "$got" = "vorn-log-fmt $version-1 $rpm_arch MIT reproducible $epoch" ] || fail "$rpm is: $got"
    got=$(rpm -qp --requires "$rpm" | grep -v '^rpmlib(')
    [ -z "$got" ] || fail "$rpm requires: $got"
    got=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILEUSERNAME}/%{FILEGROUPNAME} %{FILEFLAGS:fflags} %{FILENAMES}\n]' "$rpm" |
        sed 's/^\([^ ]* [^ ]*\)  /\1 - /')
    [ "$got" = "$rpm_files" ] || fail "$rpm holds:"$'\n'"$got"$'\n'"expected:"$'\n'"$rpm_files"
    got=$(rpm -qp --qf '[%{FILEMTIMES} %{FILENAMES}\n]' "$rpm" | grep -v "^$epoch ")
    [ -z "$got" ] || fail "$rpm: files not stamped with the commit's time:"$'\n'"$got"
    sysroot=$scratch/$arch-rpm
    rpm_root=(rpm --root "$sysroot" --dbpath /var/lib/rpm)
    mkdir -p "$sysroot"/usr/{bin,share/man/man1,share/doc,share/licenses}
    "${rpm_root[@]}" --initdb || die "rpm --initdb in $sysroot failed"
    before=$(cd "$sysroot" && find . -path ./var/lib/rpm -prune -o -print | LC_ALL=C sort)
    # Debian's rpm warns on every install and erase that it is not dpkg.
    "${rpm_root[@]}" -i --nodeps --ignorearch "$rpm" 2>&1 | grep -v '^rpm: \(RPM should not\|However\)'
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "$rpm does not install into $sysroot"
    "${rpm_root[@]}" -V vorn-log-fmt || fail "$rpm: rpm -V finds the installed files changed"
    cmp -s "$sysroot/usr/bin/vorn-log-fmt" "$bin" || fail "$rpm: the binary differs from the tarball's"
    for f in man/man1/vorn-log-fmt.1.gz bash-completion/completions/vorn-log-fmt \
        fish/vendor_completions.d/vorn-log-fmt.fish; do
        cmp -s "$sysroot/usr/share/$f" "$top/share/$f" || fail "$rpm: /usr/share/$f differs from the tarball's"
    done
    cmp -s "$sysroot/usr/share/zsh/site-functions/_vorn-log-fmt" "$top/share/zsh/vendor-completions/_vorn-log-fmt" ||
        fail "$rpm: the zsh completion differs from the tarball's"
    run_tool "$arch-rpm" "${emulate[@]}" "$sysroot/usr/bin/vorn-log-fmt"
    "${rpm_root[@]}" -e vorn-log-fmt 2>&1 | grep -v '^rpm: \(RPM should not\|However\)'
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "$rpm does not erase from $sysroot"
    after=$(cd "$sysroot" && find . -path ./var/lib/rpm -prune -o -print | LC_ALL=C sort)
    [ "$after" = "$before" ] || fail "$rpm: erasing it leaves:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
    [ -z "$("${rpm_root[@]}" -qa)" ] || fail "$rpm: still in the database after erasing it"

    # The package: fields, files and modes (the files as in the tarball), and
    # the binary it installs.
    deb=vorn-log-fmt_${version}_$arch.deb
    for field in Package=vorn-log-fmt Version="$version" Architecture="$arch"; do
        [ "$(dpkg-deb -f "$deb" "${field%%=*}")" = "${field#*=}" ] || fail "$deb: ${field%%=*} is not ${field#*=}"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    case $arch in
    amd64) [[ $depends =~ (^|, )libc6\ \(\>=\ [0-9.]+\).*libstdc\+\+6 ]] || fail "$deb: Depends: $depends" ;;
    arm64) [[ $depends =~ ^libc6\ \(\>=\ 2\.[0-9]+\)$ ]] || fail "$deb: Depends: $depends" ;;
    esac
    got=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | LC_ALL=C sort -k3)
    want=$({ echo "drwxr-xr-x"; echo "$installed"; } |
        awk '{ print $1, "root/root", "./usr/" $2 }' | LC_ALL=C sort -k3)
    [ "$got" = "$want" ] || fail "$deb holds:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
    dpkg-deb -x "$deb" "$scratch/$arch-deb" || die "$deb does not unpack"
    for f in share/man/man1/vorn-log-fmt.1.gz share/doc/vorn-log-fmt/copyright \
        share/doc/vorn-log-fmt/changelog.gz share/bash-completion/completions/vorn-log-fmt \
        share/zsh/vendor-completions/_vorn-log-fmt share/fish/vendor_completions.d/vorn-log-fmt.fish; do
        cmp -s "$scratch/$arch-deb/usr/$f" "$top/$f" || fail "$deb: /usr/$f differs from the tarball's"
    done
    bin=$scratch/$arch-deb/usr/bin/vorn-log-fmt
    desc=$(file -b "$bin")
    [[ $desc == *"pie executable, $machine"*"dynamically linked"* ]] || fail "$deb: binary is: $desc"
    check_hardening "$deb" "$arch" dynamic "$bin" "$build/deb-$arch"
    [ "$arch" = amd64 ] || emulate=(qemu-aarch64-static -0 vorn-log-fmt -L /usr/aarch64-linux-gnu)
    run_tool "$arch-deb" "${emulate[@]}" "$bin"
done

# The build-info file beside SHA256SUMS: the same checksums (and the
# sizes), and for each package it lists the version installed here, the C
# and C++ library packages whose code the static binaries hold among them.
info=vorn-log-fmt-$version.buildinfo
field() { awk -v f="$1:" '$1 == f { on = 1; next } /^[^ ]/ { on = 0 } on' "$info"; }
if [ -f "$info" ]; then
    [ "$(field Checksums-Sha256 | awk '{ print $1 "  " $3 }')" = "$(cat SHA256SUMS)" ] ||
        fail "$info: its checksums are not those of SHA256SUMS"
    field Checksums-Sha256 | while read -r _ size file; do
        [ "$(stat -c %s "$file")" = "$size" ] || echo "FAIL: $info: $file is not $size bytes"
    done | grep . && status=1
    listed=$(field Installed-Build-Depends | sed 's/^ //; s/,$//; s/:[a-z0-9]* (/ (/' | LC_ALL=C sort)
    # shellcheck disable=SC2046 # one package name a word
    here=$(dpkg-query -W -f='${Package} (= ${Version})\n' $(printf '%s\n' "$listed" | cut -d' ' -f1) 2>&1 |
        LC_ALL=C sort -u)
    [ "$listed" = "$here" ] || fail "$info lists other versions than those installed:"$'\n'"$(diff <(echo "$listed") <(echo "$here"))"
    for pkg in 'libc6-dev' 'libstdc\+\+-[0-9]+-dev' 'libc6-dev-arm64-cross' 'libstdc\+\+-[0-9]+-dev-arm64-cross' \
        'g\+\+-[0-9]+' 'g\+\+-[0-9]+-aarch64-linux-gnu' 'binutils' 'binutils-aarch64-linux-gnu'; do
        grep -Eq "^$pkg \(= " <<<"$listed" || fail "$info does not list the package $pkg"
    done
else
    fail "no $info"
fi

# The source tarball holds the commit's tree, every file under one folder
# named for the version, and nothing else.
if git -C "$root" rev-parse --verify -q HEAD >/dev/null; then
    tar -tzf "$source_tar" | grep -v '/$' | LC_ALL=C sort >"$scratch/source.list"
    git -C "$root" ls-tree -r --name-only HEAD | sed "s|^|vorn-log-fmt-$version/|" |
        LC_ALL=C sort >"$scratch/tree.list"
    cmp -s "$scratch/source.list" "$scratch/tree.list" ||
        fail "$source_tar does not hold the commit's tree: $(diff "$scratch/tree.list" "$scratch/source.list" | head -5)"
fi

# The README's lines for a static binary, run as written in a fresh home
# (no ~/.local yet) beside the tarballs: the tool and its manual page are
# found there by PATH and man.
readme_block=$(awk '/^To use a static binary/ { found = 1 }
    found && /^```sh$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$root/README.md")
[ -n "$readme_block" ] || fail "README.md: no block after \"To use a static binary\""
mkdir -p "$scratch/readme" "$scratch/home"
# shellcheck disable=SC2086 # one file name a word
cp -- $tars "$scratch/readme/"
if (cd "$scratch/readme" && HOME=$scratch/home bash -eu -c "$readme_block") >"$scratch/readme.log" 2>&1; then
    installed_bin=$(HOME=$scratch/home PATH=$scratch/home/.local/bin:$PATH command -v vorn-log-fmt)
    [ "$installed_bin" = "$scratch/home/.local/bin/vorn-log-fmt" ] ||
        fail "README's static install: vorn-log-fmt on PATH is '$installed_bin'"
    "$installed_bin" -h </dev/null 2>/dev/null
    [ $? -eq 2 ] || fail "README's static install: the binary does not run"
    if command -v man >/dev/null; then
        page=$(HOME=$scratch/home PATH=$scratch/home/.local/bin:$PATH man -w vorn-log-fmt 2>&1)
        [ "$page" = "$scratch/home/.local/share/man/man1/vorn-log-fmt.1.gz" ] ||
            fail "README's static install: man -w vorn-log-fmt gives $page"
    fi
else
    fail "README's static install fails:"$'\n'"$readme_block"$'\n'"$(cat "$scratch/readme.log")"
fi

# No errors or warnings; the info and pedantic tags left are explained in
# docs/packaging.md, and one that it does not name is noted: such tags come
# and go with the code (a spelling "error" read from machine code).
# shellcheck disable=SC2086 # one file name a word
lint=$(lintian --pedantic --display-info --fail-on error,warning $debs 2>&1)
rc=$?
printf '%s\n' "$lint" | grep -v '^running with root privileges'
[ $rc -eq 0 ] || fail "lintian reports errors or warnings"
for tag in $(printf '%s\n' "$lint" | sed -n 's/^[IP]: [^ ]* \([^ ]*\).*/\1/p' | sort -u); do
    grep -qF "\`$tag" "$root/docs/packaging.md" ||
        echo "note: lintian's tag $tag is not explained in docs/packaging.md"
done

# The size table of docs/packaging.md, within its tolerance.
"$root/scripts/size-table.sh" "$PWD" --check "$root/docs/packaging.md" || status=1

# No errors, with packaging/rpmlint.toml (where the settings and the two
# errors it filters are explained); no warnings but the two explained in
# docs/packaging.md.
# shellcheck disable=SC2086 # one file name a word
lint=$(rpmlint -c "$root/packaging/rpmlint.toml" $rpms 2>&1)
rc=$?
printf '%s\n' "$lint"
{ [ $rc -eq 0 ] && [[ $lint == *" 0 errors, "* ]]; } || fail "rpmlint reports errors"
warnings=$(printf '%s\n' "$lint" | sed -n 's/^[^ ]*: W: \([^ ]*\).*/\1/p' | LC_ALL=C sort -u | tr '\n' ' ')
[ "$warnings" = "no-manual-page-for-binary no-url-tag " ] ||
    fail "rpmlint's warnings are not those explained in docs/packaging.md: $warnings"

[ "$status" -eq 0 ] && echo "release artifacts in $dist: ok"
exit "$status"
