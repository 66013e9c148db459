#!/usr/bin/env bash
# Soak run: streams SIZE bytes of generated log lines through
# `vorn-log-fmt -p -d` without touching the disk (generator | tool | digest)
# and checks both output streams against the digests of the output the
# generator's own model expects.  Reports the tool's peak RSS and the
# throughput.  Not part of CI.
#
#   scripts/soak.sh [SIZE [SEED]]    SIZE in bytes, or with K, M or G (default 10G)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
# shellcheck disable=SC2086 # one package name a word
need_packages $packages_build time coreutils

size=${1:-10G}
seed=${2:-1}
case $size in
*K) bytes=$(( ${size%K} << 10 )) ;;
*M) bytes=$(( ${size%M} << 20 )) ;;
*G) bytes=$(( ${size%G} << 30 )) ;;
*) bytes=$size ;;
esac

build_tree "$ROOT/build-soak" -DVORN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$ROOT/build-soak" --target soak_gen >/dev/null
TOOL=$ROOT/build-soak/tools/vorn-log-fmt/vorn-log-fmt
GEN=$ROOT/build-soak/tests/soak/soak_gen

# Only FIFOs and digests live here; the streams never reach the disk.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/exp_out" "$work/exp_err" "$work/got_err"
b2sum <"$work/exp_out" >"$work/exp_out.sum" & p1=$!
b2sum <"$work/exp_err" >"$work/exp_err.sum" & p2=$!
b2sum <"$work/got_err" >"$work/got_err.sum" & p3=$!

echo "soak: $bytes bytes, seed $seed" >&2
start=$(date +%s.%N)
"$GEN" "$bytes" "$seed" 3>"$work/exp_out" 4>"$work/exp_err" |
    /usr/bin/time -v -o "$work/time" "$TOOL" -p -d 2>"$work/got_err" |
    b2sum >"$work/got_out.sum"
end=$(date +%s.%N)
wait "$p1" "$p2" "$p3"

rss_kb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time")
cpu=$(awk -F': ' '/User time|System time/ { t += $2 } END { print t }' "$work/time")
status=$(sed -n 's/^[[:space:]]*Exit status: //p' "$work/time")
secs=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
echo "tool exit status: $status"
echo "stdout digest:   $(cut -c1-32 "$work/got_out.sum")...  expected $(cut -c1-32 "$work/exp_out.sum")..."
echo "stderr digest:   $(cut -c1-32 "$work/got_err.sum")...  expected $(cut -c1-32 "$work/exp_err.sum")..."
echo "peak RSS:        ${rss_kb} KiB"
awk -v s="$secs" -v n="$bytes" 'BEGIN { printf "elapsed:         %.1f s, %.0f MB/s of input\n", s, n / s / 1e6 }'
awk -v s="$cpu" -v n="$bytes" 'BEGIN { printf "tool CPU time:   %.1f s, %.0f MB/s of input per CPU second\n", s, n / s / 1e6 }'
if [ "$status" = 0 ] && cmp -s "$work/got_out.sum" "$work/exp_out.sum" &&
    cmp -s "$work/got_err.sum" "$work/exp_err.sum"; then
    echo "soak: PASS"
else
    echo "soak: FAIL"
    exit 1
fi
