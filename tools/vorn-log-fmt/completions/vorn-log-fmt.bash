# bash completion for vorn-log-fmt                         -*- shell-script -*-
#
# Offers the options while the word being typed starts with a dash and the
# options have not ended.  After a redirection (<, >, 2>, ...), with or
# without a blank before its target, bash's own completion of file names
# takes over (-o default).  Other words are arguments that the tool ignores,
# since it reads only standard input, so nothing is offered for them.

_vorn_log_fmt()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} i w
    COMPREPLY=()

    # A redirection's target: leave it to bash (file names, variables, ~),
    # also right after the operator, when bash hands it over as the word
    # being completed ("<", ">>", the ">" of "2>").
    case $prev in
    *[\<\>]*) return 0 ;;
    esac
    case $cur in
    *[\<\>]) return 0 ;;
    esac

    # Options end at "--", a lone "-" or the first word without a dash.
    # Bash splits "-p=true" into "-p", "=", "true", and "2>err" into "2",
    # ">", "err"; neither a value nor a redirection ends the options.
    for ((i = 1; i < COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        case $w in
        = | *[\<\>]*) ((i++)) ;;
        -- | - | [!-]*)
            [[ $w =~ ^[0-9]+$ && ${COMP_WORDS[i + 1]} == [\<\>]* ]] && continue
            compopt +o default +o bashdefault 2>/dev/null
            return 0
            ;;
        esac
    done

    case $cur in
    -*) COMPREPLY=($(compgen -W '-d -p -h --help' -- "$cur")) ;;
    *) compopt +o default +o bashdefault 2>/dev/null ;;
    esac
    return 0
} &&
    complete -o bashdefault -o default -F _vorn_log_fmt vorn-log-fmt

# ex: filetype=sh
