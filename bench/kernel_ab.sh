#!/usr/bin/env bash
# The kernel of an older commit against the work tree's, in one process,
# interleaved (bench/kernel_ab.cpp), with an A/A run of the work tree's
# kernel loaded twice beside it.  Each kernel is built from its own sources
# with the release flags into a shared object; the older one from git into
# a temporary folder, so no copy of it is kept in the tree.
#
#   bench/kernel_ab.sh [OLD_COMMIT [KERNEL_AB_ARGS...]]
#
# OLD_COMMIT defaults to HEAD (the last commit against the work tree); the
# arguments default to every scanning path this processor has, the route of
# an AVX2-only processor ("like:avx2_list") where both builds have it, and
# the processor's route ("auto"), which on an AVX-512 processor is the token
# list with its hand-overs.  The list alone is not compared: an older build
# that handed over inside the path itself runs the list only on what it
# keeps.  Hold the machine's measurement lock around it where others measure
# too.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
old=${1:-HEAD}
shift || true
# KERNEL_AB_KEEP=DIR builds into DIR and keeps it (to rerun its kernel_ab).
if [ -n "${KERNEL_AB_KEEP:-}" ]; then
    tmp=$KERNEL_AB_KEEP
    mkdir -p "$tmp"
else
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
fi
CXX=${CXX:-g++}

# The shared object of the kernel in the source tree $1 (its tools folder).
kernel_so() {
    local src=$1/tools/vorn-log-fmt out=$2 objs=() f std
    for f in "$src"/reindent_json*.cpp "$src"/json/*.cpp "$ROOT/bench/kernel_ab_shim.cpp"; do
        [ -f "$f" ] || continue
        # The string sink is built as C++23 where it can be, as the tool's is.
        std=-std=c++20
        [ "$(basename "$f")" = reindent_json.cpp ] && std=-std=c++2b
        "$CXX" $std -O3 -DNDEBUG -fPIC -fvisibility=hidden -I"$src" -c "$f" \
            -o "$tmp/$(basename "$out").$(basename "$f").o"
        objs+=("$tmp/$(basename "$out").$(basename "$f").o")
    done
    "$CXX" -shared -Wl,-Bsymbolic -o "$out" "${objs[@]}"
}

rm -rf "$tmp/old"
mkdir -p "$tmp/old"
git -C "$ROOT" archive "$old" tools/vorn-log-fmt | tar -x -C "$tmp/old"
kernel_so "$tmp/old" "$tmp/before.so"
kernel_so "$ROOT" "$tmp/after.so"
cp "$tmp/after.so" "$tmp/after-again.so"
"$CXX" -std=c++20 -O2 -I"$ROOT/bench" "$ROOT/bench/kernel_ab.cpp" -o "$tmp/kernel_ab" -ldl

args=("$@")
if [ ${#args[@]} -eq 0 ]; then
    for p in portable sse2 avx2 neon; do
        "$tmp/kernel_ab" --probe "$p" -- a="$tmp/after.so" b="$tmp/after.so" 2>/dev/null &&
            args+=(--path "$p")
    done
    # What an AVX2-only processor runs, where both builds can route so.
    "$tmp/kernel_ab" --probe like:avx2_list -- a="$tmp/before.so" b="$tmp/after.so" 2>/dev/null &&
        args+=(--path like:avx2_list)
    args+=(--path auto)
fi
cd "$ROOT"
"$tmp/kernel_ab" "${args[@]}" -- before="$tmp/before.so" after="$tmp/after.so" \
    after-again="$tmp/after-again.so"
