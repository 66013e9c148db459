#!/usr/bin/env bash
# What one write per line costs through a pipe on short lines: the tool next
# to sed with its output block-buffered (the default into a pipe), line-
# buffered (stdbuf -oL: one write per line, as the tool) and unbuffered
# (sed -u), each with its output drained by cat, and the tool to /dev/null
# for the cost without a pipe.  The input is LINES lines of 79 bytes (78 and
# LF), each a timestamped head and a small JSON payload.
#
#   bench/pipe_cost.sh [LINES]     (default 300000 lines, 23.7 MB)
#
# Builds the tool into build-bench/ (setup.sh's build_tree, as bench/run.sh
# does) unless VORN_TOOL names one; installs what its steps need first.
# Contenders run interleaved, ROUNDS times (3); the table gives the median
# wall time of each and its ratio to the tool through a pipe, then the read
# and write requests per line, counted with strace on the first 10,000
# lines (left out when strace is not installed).  On a shared machine, keep
# other measurements off it while it runs (flock on a lock file of your own).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
. scripts/setup.sh
lines=${1:-300000}
rounds=${ROUNDS:-3}
build=$ROOT/build-bench
data=$build/pipe-cost
tool=${VORN_TOOL:-}
if [ -z "$tool" ]; then
    need_packages $packages_build
    build_tree "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON >/dev/null
    tool=$build/tools/vorn-log-fmt/vorn-log-fmt
fi
want_packages $packages_pipe_cost
mkdir -p "$data"
input=$data/short-lines.log
awk -v n="$lines" 'BEGIN {
    for (i = 0; i < n; i++)
        printf "2026-12-15T02:16:09Z [info] {\"svc\":\"api\",\"id\":\"%06d\",\"msg\":\"request served\"}\n", i % 1000000
}' >"$input"
awk 'length($0) != 78 { print "bad line length: " length($0); exit 1 }' "$input"
export LC_ALL=C

names=("tool | cat" "tool >/dev/null" "sed | cat" "stdbuf -oL sed | cat" "sed -u | cat")
# Runs contender $1 on file $2, its command behind the words that follow (a
# tracer), cat's draining not.
run() {
    local i=$1 in=$2
    shift 2
    case $i in
    0) "$@" "$tool" <"$in" | cat >/dev/null ;;
    1) "$@" "$tool" <"$in" >/dev/null ;;
    2) "$@" sed '' <"$in" | cat >/dev/null ;;
    3) "$@" stdbuf -oL sed '' <"$in" | cat >/dev/null ;;
    4) "$@" sed -u '' <"$in" | cat >/dev/null ;;
    esac
}

declare -A times
TIMEFORMAT=%R
for ((r = 0; r < rounds; r++)); do
    for i in "${!names[@]}"; do
        t=$({ time run "$i" "$input"; } 2>&1)
        times[$i]+="$t "
        echo "round $((r + 1)): ${names[$i]}: $t s" >&2
    done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
base=$(median <<<"${times[0]}")

# Requests per line on a sample, as the contender makes them (cat's reads
# are left out).
count=
if command -v strace >/dev/null; then
    head -n 10000 "$input" >"$data/sample.log"
    count=1
fi
per_line() {
    local out=$data/strace.txt
    run "$1" "$data/sample.log" strace -f -qq -c -o "$out" -e trace=read,write
    awk '$NF == "read" { r = $4 } $NF == "write" { w = $4 }
         END { printf "%.3f | %.3f", r / 10000, w / 10000 }' "$out"
}

size=$(stat -c %s "$input")
echo "$lines lines of 79 bytes ($(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1e6 }') MB), median of $rounds interleaved rounds, $(nproc) CPUs ($(lscpu | sed -n 's/^Model name: *//p' | head -n 1)), $(uname -sr)"
echo
if [ -n "$count" ]; then
    echo "| command | wall time (s) | vs tool \\| cat | reads per line | writes per line |"
    echo "|---|---|---|---|---|"
else
    echo "| command | wall time (s) | vs tool \\| cat |"
    echo "|---|---|---|"
fi
for i in "${!names[@]}"; do
    m=$(median <<<"${times[$i]}")
    row="| \`${names[$i]//|/\\|}\` | $m | $(awk -v a="$m" -v b="$base" 'BEGIN { printf "%.2f", a / b }')"
    [ -z "$count" ] || row+=" | $(per_line "$i")"
    echo "$row |"
done
rm -rf "$data"
