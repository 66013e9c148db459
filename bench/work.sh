#!/usr/bin/env bash
# The tool's own work, whole process: an older commit's tool against the
# work tree's, in every mode, through a pipe and to /dev/null, on the real
# log files and on generated streams of short, medium and long payloads
# (bench/work.py: interleaved rounds, medians of per-round ratios, the older
# build run twice for the A/A).
#
#   bench/work.sh [OLD_COMMIT [WORK_PY_ARGS...]]
#
# OLD_COMMIT defaults to HEAD.  Its tool is built from git with the release
# flags into build-bench/old/; the work tree's into build-bench/ (setup.sh's
# build_tree).  Where the older tree still chose its kernel path at run time
# (it has reindent_json_paths.h), a third build runs it as a processor with
# AVX2 and no AVX-512 did ("old-avx2only", its "avx2_list" route).
# The streams go to build-bench/work/: the real log files (from
# ../shared/testdata/real-logs beside the tree, or VORN_REAL_LOGS_DIR; each
# repeated to about 30 MB; zeek-dns also with blanks between its tokens),
# and gen_corpus's short (200,000 lines, payloads
# under 512 bytes), medium (20,000, 0.5-4 KiB) and long (1,000, 4-64 KiB).
# ROUNDS sets the rounds (11).  About 5 min at 11 rounds on 2 cores; hold the
# machine's measurement lock around it where others measure too.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
. scripts/setup.sh
need_packages $packages_build $packages_bench git time
old=${1:-HEAD}
shift || true
build=$ROOT/build-bench
data=$build/work
build_tree "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON >/dev/null
tool=$build/tools/vorn-log-fmt/vorn-log-fmt

# The older tree, built as a plain release.
rm -rf "$build/old"
mkdir -p "$build/old/src"
git archive "$old" | tar -x -C "$build/old/src"
cmake -S "$build/old/src" -B "$build/old/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/old/build" -j "$(nproc)" --target vorn-log-fmt >/dev/null
tools=(--tool "old=$build/old/build/tools/vorn-log-fmt/vorn-log-fmt" --tool "new=$tool")
src=$build/old/src/tools/vorn-log-fmt
if [ -f "$src/reindent_json_paths.h" ]; then
    # Its entry, renamed, behind one that routes the kernel first.
    sed 's/^int main(/int tool_main(/' "$src/main.cpp" >"$build/old/tool_main.cpp"
    printf '%s\n' '#include "reindent_json_paths.h"' 'int tool_main(int, char**);' \
        'int main(int c, char** v) { return reindent_json_route_like("avx2_list") ? tool_main(c, v) : 99; }' \
        >"$build/old/route_main.cpp"
    g++ -std=c++20 -O2 -I"$src" "$build/old/route_main.cpp" "$build/old/tool_main.cpp" \
        "$build/old/build/tools/vorn-log-fmt/libvorn_log_fmt_units.a" -o "$build/old/avx2only"
    tools+=(--tool "old-avx2only=$build/old/avx2only")
fi

mkdir -p "$data"
logs=${VORN_REAL_LOGS_DIR:-$ROOT/../shared/testdata/real-logs}
streams=()
for f in zeek-dns windows-events gharchive; do
    [ -f "$logs/$f.log" ] || { echo "work.sh: $logs/$f.log not found, skipped" >&2; continue; }
    n=$(( 30000000 / $(stat -c %s "$logs/$f.log") + 1 ))
    for _ in $(seq "$n"); do cat "$logs/$f.log"; done >"$data/$f.log"
    streams+=("$data/$f.log")
done
# The same zeek-dns records written with a blank after each ':' and ',', as
# many JSON writers do by default (Python's json.dumps among them).
if [ -f "$data/zeek-dns.log" ]; then
    python3 -c '
import json, sys
for line in sys.stdin:
    i = line.index("{")
    sys.stdout.write(line[:i] + json.dumps(json.loads(line[i:]), ensure_ascii=False) + "\n")
' <"$data/zeek-dns.log" >"$data/zeek-dns-spaced.log"
    streams+=("$data/zeek-dns-spaced.log")
fi
"$build/bench/gen_corpus" short 200000 >"$data/short.log"
"$build/bench/gen_corpus" medium 20000 >"$data/medium.log"
"$build/bench/gen_corpus" long 1000 >"$data/long.log"
streams+=("$data/short.log" "$data/medium.log" "$data/long.log")

echo "$(nproc) CPUs ($(lscpu | sed -n 's/^Model name: *//p' | head -n 1)), $(uname -sr); old: $(git rev-parse --short "$old"), new: the work tree"
python3 bench/work.py --rounds "${ROUNDS:-11}" "${tools[@]}" "$@" "${streams[@]}"
