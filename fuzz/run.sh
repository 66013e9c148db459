#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them.
#
#   fuzz/run.sh TARGET SECONDS    one target for SECONDS
#   fuzz/run.sh all SECONDS       each target in turn for SECONDS
#
# Targets: reindent_json, command_line, line_filter.  The seeds in
# fuzz/corpus/TARGET are copied into build-fuzz/corpus/TARGET, which keeps
# what the runs find between runs; a crashing input is saved in
# build-fuzz/artifacts/ and the script fails.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
need_packages clang-14 libclang-rt-14-dev

target=${1:?usage: fuzz/run.sh TARGET|all SECONDS}
seconds=${2:?usage: fuzz/run.sh TARGET|all SECONDS}
targets=(reindent_json command_line line_filter)
[ "$target" = all ] || targets=("$target")

OUT=$ROOT/build-fuzz
mkdir -p "$OUT/artifacts"
UNITS=(byte_io.cpp command_line.cpp reindent_json.cpp json/dispatch.cpp json/portable.cpp json/sse2.cpp
    json/avx2.cpp json/avx512.cpp json/neon.cpp vorn-log-fmt.cpp)

for t in "${targets[@]}"; do
    src=$ROOT/fuzz/${t}_fuzz.cpp
    [ -f "$src" ] || { echo "no such target: $t" >&2; exit 2; }
    bin=$OUT/${t}_fuzz
    # The line filter runs in-process, its system calls scripted.
    extra=()
    [ "$t" = line_filter ] &&
        extra=(-DVORN_SCRIPTED_IO "$ROOT/tests/scripted_io.cpp")
    clang++-14 -std=c++20 -O1 -g -fno-omit-frame-pointer \
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I"$ROOT/tools/vorn-log-fmt" "${extra[@]}" \
        "$src" "${UNITS[@]/#/$ROOT/tools/vorn-log-fmt/}" -o "$bin" \
        2> >(sed "s/^/$t: /" >&2)
done

for t in "${targets[@]}"; do
    corpus=$OUT/corpus/$t
    mkdir -p "$corpus"
    cp -n "$ROOT/fuzz/corpus/$t/"* "$corpus/" 2>/dev/null || true
    echo "fuzzing $t for ${seconds}s" >&2
    # Long enough for line_filter's buffer edges and for reindent_json's
    # second 4096-byte index window.
    max_len=4096
    [ "$t" = command_line ] || max_len=8192
    log=$OUT/$t.log
    status=0
    "$OUT/${t}_fuzz" "$corpus" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 \
        -artifact_prefix="$OUT/artifacts/${t}-" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log" >&2
        echo "fuzz target $t failed (log: $log)" >&2
        exit 1
    fi
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" |
        sed "s/^/$t: /" >&2
    echo "$t: corpus: $(find "$corpus" -type f | wc -l) inputs," \
        "$(find "$corpus" -type f -exec cat {} + | wc -c) bytes" >&2
done
