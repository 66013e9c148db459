#!/usr/bin/env bash
# Runs every benchmark of vorn-log-fmt.  Writes its tables, results.md, and
# the plots bench-*.svg into build-bench/results/ (a full run) or
# build-bench/quick/ (--quick), never into the checkout: the reference
# figures in docs/benchmarks.md are taken from a run's tables by hand, with
# the run's date and commit, which results.md names.
#
#   bench/run.sh           full run: 1,000,000-line corpus (5-10 min on 2 cores)
#   bench/run.sh --quick   100,000 lines, fewer runs (under 1 min)
#   bench/run.sh --keep    keep the generated data in build-bench/data
#
# Installs what its steps need first (scripts/setup.sh: as root with
# apt-get; otherwise it stops, or skips the peers whose packages are
# missing) and builds into build-bench/ (setup.sh's build_tree).  Not part
# of the tests: figures on a shared machine are only comparable as ratios
# within one run.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
build=$ROOT/build-bench
data=$build/data
results=$build/results

lines=1000000 peer_lines=100000 reps=5 ratio_rounds=31 keep=0
for arg in "$@"; do
    case $arg in
    --quick)
        lines=100000 peer_lines=20000 reps=3 ratio_rounds=7
        results=$build/quick
        ;;
    --keep) keep=1 ;;
    *) echo "usage: bench/run.sh [--quick] [--keep]" >&2; exit 2 ;;
    esac
done
mkdir -p "$results"

. scripts/setup.sh
need_packages $packages_build $packages_bench
want_packages $packages_bench_peers

echo "build" >&2
build_tree "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON >/dev/null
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

echo "kernel next to simdjson's DOM parse" >&2
taskset_cmd=
command -v taskset >/dev/null && [ "$(nproc)" -gt 1 ] && taskset_cmd="taskset -c 1"
$taskset_cmd "$build/bench/kernel_bench" --rounds "$ratio_rounds" \
    --data "$data/json-files.dat" >"$data/json-files.md"

commit=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo "unknown commit")
git -C "$ROOT" diff --quiet HEAD -- 2>/dev/null || commit+=" with uncommitted changes"
python3 bench/whole.py --tool "$tool" --floor "$build/bench/bench_floor" --gen "$gen" \
    --data "$data" --lines "$lines" --peer-lines "$peer_lines" --reps "$reps" \
    --commit "$commit" --out "$results/results.md" --plot-data "$data"

if [ -s "$data/json-files.md" ]; then
    {
        echo
        echo "## The kernel as the tool runs it, next to simdjson's DOM parse (one process, interleaved)"
        echo
        cat "$data/json-files.md"
    } >>"$results/results.md"
fi

if command -v gnuplot >/dev/null; then
    gnuplot -e "data='$data'; outdir='$results'" bench/plot.gp
fi

[ "$keep" = 1 ] || rm -rf "$data"
echo "wrote $results/results.md and $results/bench-*.svg" >&2
