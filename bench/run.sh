#!/usr/bin/env bash
# Runs every benchmark of vorn-log-fmt.  A full run writes the published
# results, docs/bench-results.md and the plots docs/bench-*.svg; a quick
# run writes the same files into build-bench/quick/ and leaves the checkout
# as it was.
#
#   bench/run.sh           full run: 1,000,000-line corpus (5-10 min on 2 cores)
#   bench/run.sh --quick   100,000 lines, fewer runs (under 1 min)
#   bench/run.sh --keep    keep the generated data in build-bench/data
#
# When run as root, installs the packages it needs with apt-get first;
# otherwise peers whose packages are missing are skipped.  Not part of the
# tests: figures on a shared machine are only comparable as ratios within
# one run.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
build=$ROOT/build-bench
data=$build/data
results=$ROOT/docs

lines=1000000 peer_lines=100000 reps=5 min_time=0.5 ratio_rounds=31 keep=0
for arg in "$@"; do
    case $arg in
    --quick)
        lines=100000 peer_lines=20000 reps=3 min_time=0.1 ratio_rounds=7
        results=$build/quick
        ;;
    --keep) keep=1 ;;
    *) echo "usage: bench/run.sh [--quick] [--keep]" >&2; exit 2 ;;
    esac
done
mkdir -p "$results"

# Packages: the build; the kernel peers, the whole-process peers, the plot.
. scripts/setup.sh
need_packages cmake g++ make
want_packages libbenchmark-dev rapidjson-dev nlohmann-json3-dev libsimdjson-dev \
    jq yajl-tools python3 sed time gnuplot-nox

echo "build" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON >/dev/null
cmake --build "$build" -j2 >/dev/null
tool=$build/tools/vorn-log-fmt/vorn-log-fmt
gen=$build/bench/gen_corpus

echo "generate" >&2
mkdir -p "$data"
"$gen" corpus "$lines" >"$data/corpus.log"
for n in $((lines / 16)) $((lines / 4)); do
    head -n "$n" "$data/corpus.log" >"$data/corpus-$n.log"
done
"$gen" payloads "$peer_lines" >"$data/payloads.jsonl"
"$gen" headed "$peer_lines" >"$data/headed.log"
"$gen" array "$peer_lines" >"$data/array.json"
for depth in 2000 4000 8000 16000 32000; do
    "$gen" nested $depth >"$data/nested-$depth.log"
done
"$gen" nolf 100 >"$data/nolf-100.log"

if [ -x "$build/bench/kernel_bench" ]; then
    echo "kernel benchmark" >&2
    "$build/bench/kernel_bench" --benchmark_min_time=$min_time --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true \
        --benchmark_out="$data/kernel.json" --benchmark_out_format=json >&2
fi

if [ -x "$build/bench/kernel_ratio" ]; then
    echo "kernel next to simdjson on the standard JSON files" >&2
    taskset_cmd=
    command -v taskset >/dev/null && [ "$(nproc)" -gt 1 ] && taskset_cmd="taskset -c 1"
    $taskset_cmd "$build/bench/kernel_ratio" --rounds "$ratio_rounds" \
        --data "$data/json-files.dat" >"$data/json-files.md"
fi

python3 bench/whole.py --tool "$tool" --floor "$build/bench/bench_floor" --gen "$gen" \
    --data "$data" --lines "$lines" --peer-lines "$peer_lines" --reps "$reps" \
    --kernel-json "$data/kernel.json" --out "$results/bench-results.md" --plot-data "$data"

if [ -s "$data/json-files.md" ]; then
    {
        echo
        echo "## Kernel next to simdjson's DOM parse (one process, interleaved, medians)"
        echo
        cat "$data/json-files.md"
    } >>"$results/bench-results.md"
fi

if command -v gnuplot >/dev/null; then
    gnuplot -e "data='$data'; outdir='$results'" bench/plot.gp
fi

[ "$keep" = 1 ] || rm -rf "$data"
echo "wrote $results/bench-results.md and $results/bench-*.svg" >&2
