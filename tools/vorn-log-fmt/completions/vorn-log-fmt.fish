# fish completion for vorn-log-fmt
#
# Offers the options while an option may stand.  The options cannot be
# combined in one word (-pd is an unknown option), so they are old-style
# options to fish.  The tool reads only standard input and ignores any other
# argument, so nothing is offered for such words (-f); after a redirection
# (<, >, 2>, ...) fish completes file names itself.

# True while the options have not ended: they end at "--", a lone "-" or the
# first word without a dash.  A redirection and its target do not end them.
function __vorn_log_fmt_options_open
    # The words before the cursor, as fish splits them: a redirection is a
    # word of its own ("<", "2>", "2>&"), its target the word after it.
    commandline -pc | read -lat words
    set -l current (commandline -ct)
    test -n "$current"; and set -e words[-1]
    set -e words[1]
    set -l target 0
    for w in $words
        if test $target = 1
            set target 0
        else if string match -qr '^[0-9]*[<>&|?]+$' -- $w
            set target 1
        else if string match -qr '^(--|-|[^-].*)$' -- $w
            return 1
        end
    end
    return 0
end

complete -c vorn-log-fmt -f
complete -c vorn-log-fmt -n __vorn_log_fmt_options_open -o d -d 'Divert log head to stderr'
complete -c vorn-log-fmt -n __vorn_log_fmt_options_open -o p -d 'Pretty print JSON output'
complete -c vorn-log-fmt -n __vorn_log_fmt_options_open -o h -d 'Show the usage listing and exit'
complete -c vorn-log-fmt -n __vorn_log_fmt_options_open -l help -d 'Show the usage listing and exit'
