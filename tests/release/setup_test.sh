#!/bin/bash
# scripts/setup.sh keeps the package manager quiet: one line per step, its
# output in the log, and on a failure the log's path.  apt-get, dpkg-query
# and id are stand-ins here (first on PATH), so nothing is installed: the
# package manager writes 200 lines a step, and fails on the package
# "broken".
#
# usage: setup_test.sh SETUP_SH SCRATCH_DIR
set -u
setup=$(realpath "$1") scratch=$2
# shellcheck source=clean_env.sh
. "$(dirname "$0")/clean_env.sh"
status=0
fail() { echo "FAIL: $*"; status=1; }

rm -rf "$scratch"
mkdir -p "$scratch/bin"
cat >"$scratch/bin/apt-get" <<'EOF'
#!/bin/sh
for i in $(seq 200); do echo "apt-get $*: progress $i"; done
case " $* " in *" broken "*) echo "E: Unable to locate package broken"; exit 100 ;; esac
EOF
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/dpkg-query"   # nothing is installed
printf '#!/bin/sh\necho "${FAKE_UID:-0}"\n' >"$scratch/bin/id"
chmod +x "$scratch/bin"/*

# Runs "$@" in a shell that sourced setup.sh, in a clean environment with
# the stand-ins first on PATH; sets out (its standard output and error) and
# rc.
# shellcheck disable=SC2016 # expanded by the shell it starts
run() {
    out=$(cd "$scratch" && clean_env "$scratch" PATH="$scratch/bin:$system_path" \
        VORN_SETUP_LOG="$scratch/log/packages.log" FAKE_UID="${FAKE_UID:-0}" \
        bash --noprofile --norc -c '. "$0"; "$@"' "$setup" "$@" </dev/null 2>&1)
    rc=$?
}

# Each case: what is asked, the status, and the lines the user sees.
run need_packages foo bar
[ $rc -eq 0 ] || fail "need_packages foo bar: exit $rc"
[ "$out" = $'setup: updating the package lists\nsetup: installing foo bar' ] ||
    fail "need_packages foo bar shows:"$'\n'"$out"
[ "$(grep -c progress "$scratch/log/packages.log" 2>/dev/null)" = 400 ] ||
    fail "the log does not hold the package manager's output"

run need_packages foo broken
[ $rc -ne 0 ] || fail "need_packages with a package that fails to install: exit 0"
[[ $out == *"setup: failed: installing foo broken; the package manager's output is in $scratch/log/packages.log"* ]] ||
    fail "a failed install does not name the log:"$'\n'"$out"
[[ $out == *"E: Unable to locate package broken"* ]] || fail "a failed install does not show the log's end"
[ "$(wc -l <<<"$out")" -le 15 ] || fail "a failed install shows $(wc -l <<<"$out") lines"

# Without root: need_packages stops with the apt-get line, want_packages
# notes what is missing and goes on.
FAKE_UID=1000 run need_packages foo
[ $rc -eq 1 ] && [[ $out == *"apt-get update && apt-get install -y foo"* ]] ||
    fail "need_packages without root: exit $rc:"$'\n'"$out"
FAKE_UID=1000 run want_packages foo
[ $rc -eq 0 ] && [ "$out" = "missing packages (what needs them is skipped): foo" ] ||
    fail "want_packages without root: exit $rc:"$'\n'"$out"

[ "$status" -eq 0 ] && echo "setup: ok"
exit "$status"
