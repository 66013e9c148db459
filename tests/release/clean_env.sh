# shellcheck shell=bash
# Sourced by the release tests that run what the documents show and compare
# what it prints: each such command runs in a clean, known environment, so
# that nothing of the machine's own set-up reaches the output.  env -i drops
# all that is inherited: BASH_ENV and ENV (a file that a non-interactive
# bash, or sh, sources before its command), a version manager's shims put
# ahead of the system's programs on PATH, the user's locale and the
# settings of pagers, formatters and compilers.
#
#   clean_env HOME_DIR [NAME=VALUE]... COMMAND [ARG]...
# runs COMMAND with PATH=$system_path, HOME=HOME_DIR and LC_ALL=C, and each
# NAME=VALUE given (a later one replaces an earlier, PATH and LC_ALL too).
# A bash run this way is given --noprofile --norc as well: no start-up file
# at all, whatever it takes itself for.
system_path=/usr/local/bin:/usr/bin:/bin
clean_env() {
    local home=$1
    shift
    env -i PATH="$system_path" HOME="$home" LC_ALL=C "$@"
}

# True when /dev/null is the null device.  A command of a document that
# reads </dev/null gets what other programs threw away once it is a regular
# file (a root process can replace it), so a test names that before it
# blames the document.
null_device() {
    [ -c /dev/null ] && [ "$(stat -c %t:%T /dev/null)" = 1:3 ]
}
