#!/bin/bash
# Runs the examples of a Markdown document (README.md, docs/alternatives.md)
# as shown.  Every ```console block is a session: lines starting with "$ "
# are commands, the lines after each command up to the next one are what a
# terminal shows (standard output and standard error together).  The
# commands run in order in one scratch folder holding a copy of examples/,
# with the built tool first on PATH.  Blocks marked ```sh (kubectl, docker,
# tail -f) are not run.
#
# usage: doc_examples_test.sh DOCUMENT TOOL EXAMPLES_DIR SCRATCH_DIR
set -u
readme=$1 tool=$(realpath "$2") examples=$3 scratch=$4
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
    got=$(cd "$scratch" && PATH="$scratch/bin:$PATH" bash -c "$cmd" 2>&1; echo x)
    got=${got%x}
    if [ "$got" != "$expected" ]; then
        echo "FAIL: $readme line $cmd_line: \$ $cmd"
        diff <(printf '%s' "$expected") <(printf '%s' "$got") | head -20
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
[ $status -eq 0 ] && echo "$readme: $commands commands ok"
exit $status
