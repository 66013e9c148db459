#!/bin/bash
# The bash completion offers the options only where an option may stand, and
# the zsh completion parses and registers itself for the command.
#
# usage: completions_test.sh BASH_FILE ZSH_FILE
set -u
bash_file=$1 zsh_file=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

# shellcheck source=/dev/null
source "$bash_file"
[ "$(complete -p vorn-log-fmt)" = "complete -F _vorn_log_fmt vorn-log-fmt" ] ||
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

if command -v zsh >/dev/null; then
    zsh -n "$zsh_file" || fail "zsh: syntax error in $zsh_file"
    dir=$(mktemp -d)
    cp "$zsh_file" "$dir/"
    got=$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -D; print -r -- ${_comps[vorn-log-fmt]}' zsh "$dir")
    rm -r "$dir"
    [ "$got" = "_vorn-log-fmt" ] || fail "zsh: compinit registers '$got' for vorn-log-fmt"
else
    fail "zsh not installed (apt-get install zsh)"
fi

[ "$status" -eq 0 ] && echo "completions: ok"
exit "$status"
