#!/bin/bash
# Runs the examples of a Markdown document (README.md, docs/alternatives.md)
# as shown.  Every ```console block is a session: lines starting with "$ "
# are commands, the lines after each command up to the next one are what a
# terminal shows (standard output and standard error together).  The
# commands run in order in one scratch folder holding a copy of examples/,
# each in its own bash in a clean environment (clean_env.sh): the built tool
# first on a PATH of the system's programs, the scratch folder as HOME, the
# C locale, standard input from /dev/null.  Blocks marked ```sh (kubectl,
# docker, tail -f) are not run.
#
# A document that names the versions of the packages it was observed with,
# in a table headed "| package | version |", has them compared with the
# packages installed.  A version that changed while every session still
# gives what is shown does not fail the test: it is noted (on standard
# output, and in VORN_TEST_NOTES/<document>.txt when VORN_TEST_NOTES is set,
# which scripts/test.sh shows after the run) with the versions to write.  If
# a session fails, the changed versions are named with the failure.
#
# usage: doc_examples_test.sh DOCUMENT TOOL EXAMPLES_DIR SCRATCH_DIR
set -u
readme=$1 tool=$(realpath "$2") examples=$3 scratch=$4
# shellcheck source=clean_env.sh
. "$(dirname "$0")/clean_env.sh"
status=0 commands=0

rm -rf "$scratch"
mkdir -p "$scratch/bin"
cp -r "$examples" "$scratch/examples"
if [ -n "${VORN_TOOL_EMULATOR:-}" ]; then
    # Started by the name the examples use, as the shell would.
    printf '#!/bin/sh\nexec %s -0 vorn-log-fmt %s "$@"\n' "$VORN_TOOL_EMULATOR" "$tool" \
        >"$scratch/bin/vorn-log-fmt"
    chmod +x "$scratch/bin/vorn-log-fmt"
else
    ln -s "$tool" "$scratch/bin/vorn-log-fmt"
fi

# Runs one command and compares what it shows with the expected text.
check() {
    local cmd=$1 expected=$2 got
    [ -n "$cmd" ] || return 0
    commands=$((commands + 1))
    got=$(cd "$scratch" && clean_env "$scratch" PATH="$scratch/bin:$system_path" \
        bash --noprofile --norc -c "$cmd" </dev/null 2>&1; echo x)
    got=${got%x}
    if [ "$got" != "$expected" ]; then
        echo "FAIL: $readme line $cmd_line: \$ $cmd"
        diff <(printf '%s' "$expected") <(printf '%s' "$got") | head -20
        null_device || echo "  /dev/null is not the null device here but a" \
            "$(stat -c %F /dev/null): what the command read from it, other programs threw away"
        status=1
    fi
}

in_block=0 cmd= expected= line_no=0 cmd_line=0
while IFS= read -r line || [ -n "$line" ]; do
    line_no=$((line_no + 1))
    if [ $in_block -eq 0 ]; then
        [ "$line" = '```console' ] && in_block=1 cmd= expected=
    elif [ "$line" = '```' ]; then
        check "$cmd" "$expected"
        in_block=0
    elif [[ $line == '$ '* ]]; then
        check "$cmd" "$expected"
        cmd=${line#\$ } expected= cmd_line=$line_no
    else
        expected+=$line$'\n'
    fi
done <"$readme"

[ $commands -gt 0 ] || { echo "FAIL: no console examples found in $readme"; exit 1; }

# The versions the document names against those installed.
changed=
while IFS='|' read -r _ package version when _; do
    read -r package _ <<<"$package"
    read -r version <<<"$version"
    read -r when <<<"$when"
    installed=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null) || installed="(not installed)"
    [ "$installed" = "$version" ] ||
        changed+="  $package: $version (observed on $when), installed here: $installed"$'\n'
done < <(awk '/^\| package \| version \|/ { table = 1; getline; next }
    table && !/^\|/ { exit } table' "$readme")
notes=${VORN_TEST_NOTES:+$VORN_TEST_NOTES/$(basename "$readme" .md).txt}
[ -z "$notes" ] || rm -f "$notes"
if [ -n "$changed" ]; then
    if [ $status -eq 0 ]; then
        note="note: $readme: every session still gives what is shown, with other package"
        note+=" versions than its table names; write these there, with the date:"$'\n'"$changed"
    else
        note="$readme: the sessions ran with other package versions than its table names:"$'\n'"$changed"
    fi
    printf '%s' "$note"
    [ -z "$notes" ] || { mkdir -p "$VORN_TEST_NOTES" && printf '%s' "$note" >"$notes"; }
fi
[ $status -eq 0 ] && echo "$readme: $commands commands ok"
exit $status
