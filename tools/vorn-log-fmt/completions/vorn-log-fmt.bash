# bash completion for vorn-log-fmt                         -*- shell-script -*-
#
# Offers the options while the word being typed starts with a dash and the
# options have not ended.  The tool reads only standard input, so no file
# names are offered.

_vorn_log_fmt()
{
    local cur=${COMP_WORDS[COMP_CWORD]} i w
    COMPREPLY=()

    # Options end at "--", a lone "-" or the first word without a dash.
    # Bash splits "-p=true" into "-p", "=", "true": skip "=" and its value.
    for ((i = 1; i < COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        case $w in
        =) ((i++)) ;;
        -- | - | [!-]*) return 0 ;;
        esac
    done

    case $cur in
    -*) COMPREPLY=($(compgen -W '-d -p -h --help' -- "$cur")) ;;
    esac
    return 0
} &&
    complete -F _vorn_log_fmt vorn-log-fmt

# ex: filetype=sh
