#!/bin/bash
# The bash completion offers the options only where an option may stand and
# leaves redirections to bash's own completion of file names, both as its
# function answers and as a user sees it on a terminal (shell_line.py); the
# zsh completion parses, registers itself for the command and answers on a
# terminal too; the fish completion, found where packages install it, does
# on a terminal what the bash one does.
#
# usage: completions_test.sh BASH_FILE ZSH_FILE FISH_FILE
set -u
bash_file=$1 zsh_file=$2 fish_file=$3
# shellcheck source=clean_env.sh
. "$(dirname "$0")/clean_env.sh"
status=0
fail() { echo "FAIL: $*"; status=1; }

# shellcheck source=/dev/null
source "$bash_file"
[ "$(complete -p vorn-log-fmt)" = "complete -o bashdefault -o default -F _vorn_log_fmt vorn-log-fmt" ] ||
    fail "bash: the completion is not registered for vorn-log-fmt"

# Each case: the words on the line, the last one being completed, then the
# expected replies.  Bash splits "-p=true" into "-p", "=", "true".
check() {
    local expected=$1
    shift
    COMP_WORDS=(vorn-log-fmt "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _vorn_log_fmt
    local got="${COMPREPLY[*]}"
    [ "$got" = "$expected" ] || fail "bash: completing '$*': got '$got', expected '$expected'"
}
check '-d -p -h --help' -
check '--help' --
check '-p' -p
check '-d -p -h --help' -p -
check '-d -p -h --help' -p = true -
check '' ''
check '' -- -
check '' - -
check '' app.log -
check '-d -p -h --help' '<' app.log -
check '-d -p -h --help' -p 2 '>' err.log -
check '' '<' ex

# On a terminal: TAB, or C-x i to insert every completion (the line as
# readline holds it afterwards).  Typed in a folder holding examples/ and
# app.log.
dir=$(mktemp -d)
mkdir "$dir/examples"
: >"$dir/app.log"
# One session per shell: pairs of the line expected and the keys typed.
terminal() {
    local shell=$1 file=$2 expected=() keys=() shown=() i
    shift 2
    while [ $# -gt 0 ]; do
        expected+=("$1") keys+=("$2")
        shift 2
    done
    mapfile -t shown < <(clean_env "$dir" python3 "$(dirname "$0")/shell_line.py" "$shell" \
        "$(realpath "$file")" "$dir" "${keys[@]}" 2>&1)
    for i in "${!keys[@]}"; do
        [ "${shown[i]-}" = "${expected[i]}" ] ||
            fail "$shell: typing '${keys[i]}' gives '${shown[i]-}', expected '${expected[i]}'"
    done
    [ ${#shown[@]} -eq ${#keys[@]} ] || fail "$shell: the session printed:"$'\n'"$(printf '%s\n' "${shown[@]}")"
}
if command -v python3 >/dev/null; then
    terminal bash "$bash_file" \
        'vorn-log-fmt -p <examples/' $'vorn-log-fmt -p <exa\t' \
        'vorn-log-fmt -d 2>app.log ' $'vorn-log-fmt -d 2>ap\t' \
        'vorn-log-fmt --help -d -h -p ' $'vorn-log-fmt -\x18i' \
        'vorn-log-fmt <app.log -p ' $'vorn-log-fmt <app.log -p\t' \
        'vorn-log-fmt ap' $'vorn-log-fmt ap\t' \
        'vorn-log-fmt <app.log examples ' $'vorn-log-fmt <\x18i' \
        'vorn-log-fmt -p <app.log examples ' $'vorn-log-fmt -p <\x18i' \
        'vorn-log-fmt -d 2>app.log examples ' $'vorn-log-fmt -d 2>\x18i' \
        'vorn-log-fmt -p >>app.log examples ' $'vorn-log-fmt -p >>\x18i'
    # The last four: right after a bare operator bash hands the operator over
    # as the word being completed; the files must still be listed.
else
    fail "python3 not installed (apt-get install python3)"
fi
rm -r "$dir"

# fish: TAB after a dash lists the options with their usage texts; nothing
# is offered for a positional word or once the options have ended; after a
# redirection fish completes file names.
dir=$(mktemp -d)
mkdir "$dir/examples"
: >"$dir/app.log"
options='-d +\(Divert log head to stderr\) +-p +\(Pretty print JSON output\)\s+-h +--help +\(Show the usage listing and exit\)'
if ! command -v fish >/dev/null; then
    fail "fish not installed (apt-get install fish)"
elif ! fish -n "$fish_file"; then
    fail "fish: syntax error in $fish_file"
elif command -v python3 >/dev/null; then
    got=$(clean_env "$dir" python3 "$(dirname "$0")/shell_line.py" fish "$fish_file" "$dir" \
        --screen "$options" $'vorn-log-fmt -\t' $'vorn-log-fmt <exa\t' $'vorn-log-fmt -d 2>ap\t' \
        $'vorn-log-fmt ap\t' $'vorn-log-fmt ap --h\t' $'vorn-log-fmt -- --h\t' \
        $'vorn-log-fmt <app.log -p 2>err.log --h\t' 2>&1)
    expected='vorn-log-fmt -
vorn-log-fmt <examples/
vorn-log-fmt -d 2>app.log 
vorn-log-fmt ap
vorn-log-fmt ap --h
vorn-log-fmt -- --h
vorn-log-fmt <app.log -p 2>err.log --help '
    [ "$got" = "$expected" ] || fail "fish: the lines typed give:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
fi
rm -r "$dir"

if command -v zsh >/dev/null; then
    zsh -n "$zsh_file" || fail "zsh: syntax error in $zsh_file"
    dir=$(mktemp -d)
    cp "$zsh_file" "$dir/"
    # shellcheck disable=SC2016 # expanded by zsh
    got=$(clean_env "$dir" zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -D;
        print -r -- ${_comps[vorn-log-fmt]}' zsh "$dir")
    rm -r "$dir"
    [ "$got" = "_vorn-log-fmt" ] || fail "zsh: compinit registers '$got' for vorn-log-fmt"
    # On a terminal, in a folder holding one file, so that TAB inserts it.
    # zsh completes a redirection's target itself, also right after a bare
    # operator; an option given leaves the others (-h excludes them).
    dir=$(mktemp -d)
    : >"$dir/app.log"
    if command -v python3 >/dev/null; then
        terminal zsh "$zsh_file" \
            'vorn-log-fmt <app.log ' $'vorn-log-fmt <\t' \
            'vorn-log-fmt -d 2>app.log ' $'vorn-log-fmt -d 2>\t' \
            'vorn-log-fmt -p -d ' $'vorn-log-fmt -p -\t'
    fi
    rm -r "$dir"
else
    fail "zsh not installed (apt-get install zsh)"
fi

[ "$status" -eq 0 ] && echo "completions: ok"
exit "$status"
