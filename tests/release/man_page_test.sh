#!/bin/bash
# The manual page renders without warnings in both formatters Debian users
# meet (mandoc, and groff behind man-db), with the header of Linux's other
# section 1 pages and the project's version, and its OPTIONS section carries
# the usage texts that the tool itself prints.  VORN_VERSION in the
# environment is the project's version.
#
# usage: man_page_test.sh PAGE TOOL
# A missing formatter is a failure, not a skip: the set-up installs mandoc
# and man-db (which brings groff).  The formatters run in a clean
# environment (clean_env.sh): no settings of the user's for man or groff.
set -u
page=$1 tool=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
# shellcheck source=clean_env.sh
. "$(dirname "$0")/clean_env.sh"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

for prog in mandoc groff man; do
    command -v "$prog" >/dev/null || { echo "FAIL: $prog not installed (apt-get install mandoc man-db)"; exit 1; }
done

# -W warning, not the lint default of style: style also reports SEE ALSO
# pages that are not installed on this machine, which is no fault of ours.
if ! out=$(clean_env "$home" mandoc -Tlint -W warning "$page" 2>&1) || [ -n "$out" ]; then
    fail "mandoc -Tlint -W warning:"$'\n'"$out"
fi
if ! out=$(clean_env "$home" groff -mandoc -ww -z "$page" 2>&1) || [ -n "$out" ]; then
    fail "groff -mandoc -ww -z:"$'\n'"$out"
fi
header=$(clean_env "$home" LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat -l "$page" 2>/dev/null | head -n 1)
[[ $header =~ ^VORN-LOG-FMT\(1\)\ +User\ Commands\ +VORN-LOG-FMT\(1\)$ ]] ||
    fail "rendered header: $header"
footer=$(clean_env "$home" LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat -l "$page" 2>/dev/null | tail -n 1)
[[ $footer == "vorn-log-fmt ${VORN_VERSION:?the project version} "* ]] ||
    fail "rendered footer: $footer"

# Each option line of the usage listing is "  -X<TAB>text"; the page must
# describe option X with that text.
# shellcheck disable=SC2086 # the emulator's words, if any
usage=$(${VORN_TOOL_EMULATOR:-} "$tool" -h 2>&1 >/dev/null)
n=0
while IFS=$'\t' read -r flag text; do
    flag=${flag#  -}
    n=$((n + 1))
    grep -A1 -x "\.B \\\\-$flag" "$page" | grep -qxF "$text." ||
        fail "the page does not give -$flag the usage text \"$text\""
done < <(printf '%s\n' "$usage" | grep $'^  -.\t')
[ "$n" -eq 2 ] || fail "expected two options in the usage listing, found $n"

[ "$status" -eq 0 ] && echo "man page: ok"
exit "$status"
