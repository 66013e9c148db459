#!/usr/bin/env bash
# The kernel of an older commit against the work tree's, in one process,
# interleaved (bench/kernel_bench.cpp --ab), with an A/A run of the work
# tree's kernel loaded twice beside it.  Each build is timed through the
# tool's destination (tools/vorn-log-fmt/reindent_payload.cpp, called
# payload_layout.cpp before), or through the string form in a tree from
# before that unit, which kernel_bench says.
# Each kernel is built from its own sources with the release flags into a
# shared object; the older one from git into a temporary folder, so no copy
# of it is kept in the tree.
#
#   bench/kernel_ab.sh [OLD_COMMIT [KERNEL_BENCH_ARGS...]]
#
# OLD_COMMIT defaults to HEAD (the last commit against the work tree); without
# a --path among the arguments, --path auto: each build as it runs by itself.  Older
# builds, which had several paths, also take "--path like:avx2_list" (the
# route an AVX2-only processor took; the work tree's one walk runs for it)
# and a path's name.  Hold the machine's measurement lock around it where
# others measure too.
#
# KERNEL_AB_OLD_FLAGS and KERNEL_AB_NEW_FLAGS add compiler flags to the older
# build and to the work tree's (both kernels of the A/A): the same commit on
# both sides then measures what the flags cost, e.g. the hardening
# (docs/packaging.md).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
need_packages $packages_build git
old=${1:-HEAD}
shift || true
# KERNEL_AB_KEEP=DIR builds into DIR and keeps it (to rerun its kernel_bench).
if [ -n "${KERNEL_AB_KEEP:-}" ]; then
    tmp=$KERNEL_AB_KEEP
    mkdir -p "$tmp"
else
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
fi
CXX=${CXX:-g++}

# The shared object of the kernel in the source tree $1 (its tools folder),
# built with the extra flags $3 (one a word).
kernel_so() {
    local src=$1/tools/vorn-log-fmt out=$2 objs=() f std extra
    read -r -a extra <<<"${3:-}"
    for f in "$src"/reindent_json*.cpp "$src"/reindent_payload.cpp "$src"/payload_layout.cpp \
        "$src"/json/*.cpp \
        "$ROOT/bench/kernel_ab_shim.cpp"; do
        [ -f "$f" ] || continue
        # Older trees built their string sink as C++23, as their tool did.
        std=-std=c++20
        [ "$(basename "$f")" = reindent_json.cpp ] && std=-std=c++2b
        "$CXX" $std -O3 -DNDEBUG -fPIC -fvisibility=hidden "${extra[@]}" -I"$src" -c "$f" \
            -o "$tmp/$(basename "$out").$(basename "$f").o"
        objs+=("$tmp/$(basename "$out").$(basename "$f").o")
    done
    "$CXX" -shared -Wl,-Bsymbolic -o "$out" "${objs[@]}"
}

rm -rf "$tmp/old"
mkdir -p "$tmp/old"
git -C "$ROOT" archive "$old" tools/vorn-log-fmt | tar -x -C "$tmp/old"
kernel_so "$tmp/old" "$tmp/before.so" "${KERNEL_AB_OLD_FLAGS:-}"
kernel_so "$ROOT" "$tmp/after.so" "${KERNEL_AB_NEW_FLAGS:-}"
cp "$tmp/after.so" "$tmp/after-again.so"
# The timing program itself, built against the work tree's kernel (which
# its --ab mode does not time).
objs=()
for f in "$ROOT"/tools/vorn-log-fmt/{reindent_json,reindent_payload}.cpp "$ROOT/bench/kernel_bench.cpp"; do
    "$CXX" -std=c++20 -O2 -DVORN_SOURCE_DIR="\"$ROOT\"" -I"$ROOT/tools/vorn-log-fmt" \
        -I"$ROOT/test_support" -c "$f" -o "$tmp/bench.$(basename "$f").o"
    objs+=("$tmp/bench.$(basename "$f").o")
done
"$CXX" -o "$tmp/kernel_bench" "${objs[@]}" -ldl

args=("$@")
case " $* " in *" --path "*) ;; *) args+=(--path auto) ;; esac
cd "$ROOT"
"$tmp/kernel_bench" --ab "${args[@]}" -- before="$tmp/before.so" after="$tmp/after.so" \
    after-again="$tmp/after-again.so"
