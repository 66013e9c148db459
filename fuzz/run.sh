#!/usr/bin/env bash
# Builds the fuzz targets through CMake (VORN_FUZZ: clang's libFuzzer, with
# AddressSanitizer and UndefinedBehaviorSanitizer on every unit) and runs
# them.
#
#   fuzz/run.sh TARGET SECONDS    one target for SECONDS
#   fuzz/run.sh all SECONDS       each target in turn for SECONDS
#
# Targets: reindent_json, command_line, line_filter.  The seeds in
# fuzz/corpus/TARGET, and for reindent_json and line_filter 200 more made by
# the shared generator (fuzz/seed_gen.cpp), go into build-fuzz/corpus/TARGET,
# which keeps what the runs find between runs.  A crashing input is saved in
# build-fuzz/artifacts/ and the script fails.  Each run prints one summary
# line and appends it, with the date and commit, to build-fuzz/runs.tsv:
# what a campaign's record needs.  Runs of different targets may go on at
# once (their builds take turns); nice and the machine's CPU lock are the
# caller's.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
need_packages cmake make clang-14 libclang-rt-14-dev

usage="usage: fuzz/run.sh reindent_json|command_line|line_filter|all SECONDS"
target=${1:?$usage}
seconds=${2:?$usage}
targets=(reindent_json command_line line_filter)
if [ "$target" != all ]; then
    [ -f "$ROOT/fuzz/${target}_fuzz.cpp" ] || { echo "no such target: $target" >&2; exit 2; }
    targets=("$target")
fi

OUT=$ROOT/build-fuzz
mkdir -p "$OUT/artifacts"
(
    flock 9
    configure_tree "$OUT" -DCMAKE_CXX_COMPILER=clang++-14 -DVORN_FUZZ=ON
    cmake --build "$OUT" -j "$(nproc)" --target "${targets[@]/%/_fuzz}" seed_gen >/dev/null
) 9>"$OUT/.build-lock"

count_inputs() { find "$1" -type f | wc -l; }
count_findings() { find "$OUT/artifacts" -type f -name "$1-*" | wc -l; }
count_bytes() { find "$1" -type f -exec cat {} + | wc -c; }
commit=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)

for t in "${targets[@]}"; do
    corpus=$OUT/corpus/$t
    mkdir -p "$corpus"
    cp -n "$ROOT/fuzz/corpus/$t/"* "$corpus/" 2>/dev/null || true
    [ "$t" = command_line ] || "$OUT/fuzz/seed_gen" "$t" "$corpus" 200
    inputs_before=$(count_inputs "$corpus")
    findings_before=$(count_findings "$t")
    echo "fuzzing $t for ${seconds}s from $inputs_before inputs" >&2
    # Long enough for line_filter's buffer edges and for reindent_json's
    # second 4096-byte index window.
    max_len=4096
    [ "$t" = command_line ] || max_len=8192
    log=$OUT/$t.log
    status=0
    "$OUT/fuzz/${t}_fuzz" "$corpus" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 \
        -artifact_prefix="$OUT/artifacts/${t}-" >"$log" 2>&1 || status=$?

    final_stat() { sed -n "s/^stat::$1: *//p" "$log"; }
    line="$t: ${seconds} s, $(final_stat number_of_executed_units) runs,"
    line+=" $(final_stat average_exec_per_sec) runs/s,"
    line+=" corpus $inputs_before -> $(count_inputs "$corpus") inputs ($(count_bytes "$corpus") bytes),"
    line+=" peak RSS $(final_stat peak_rss_mb) MB,"
    line+=" findings $(($(count_findings "$t") - findings_before))"
    echo "$line" >&2
    printf '%s\t%s\t%s\n' "$(date -u +%Y-%m-%dT%H:%MZ)" "$commit" "$line" >>"$OUT/runs.tsv"
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log" >&2
        echo "fuzz target $t failed (log: $log; the input: $OUT/artifacts/${t}-*)" >&2
        exit 1
    fi
done
