#!/usr/bin/env bash
# Runs the test suites again and again on a machine whose every core is kept
# busy by another job (stress-ng), to show that they hold under load: the
# test command (scripts/test.sh) LOADED_RUNS times in a row, then each cross
# test (scripts/cross-test.sh ARCH) LOADED_CROSS_RUNS times.  Stops at the
# first run that fails and keeps its log, which holds the failing test's
# output (CTest prints it); prints how many runs of each suite passed.
# A suite's first run builds its tree if that is not built yet; the runs
# after it only run the tests again.
#
#   scripts/loaded.sh [test|aarch64|s390x]...    (default: all three)
#
# Environment:
#   LOADED_RUNS        runs of the test command (10)
#   LOADED_CROSS_RUNS  runs of each cross test (3)
#   LOADED_HOGS        busy workers beside the tests (one per core)
#   LOADED_LOCK        a file to hold flock(1) on while the load runs; it is
#                      taken before a run and released after it, or after
#                      the first run that ends LOADED_HOLD seconds (0) or
#                      more after it was taken, so a hold spans whole runs
#                      of a few minutes at most and others may take it
#   LOADED_LOGS        where the logs go (build-loaded/)
#
# Exit status: 0 when every run passed, 1 when one failed, 2 on misuse.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
need_packages stress-ng

suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(test aarch64 s390x)
for s in "${suites[@]}"; do
    case $s in
    test | aarch64 | s390x) ;;
    *) echo "usage: scripts/loaded.sh [test|aarch64|s390x]..." >&2; exit 2 ;;
    esac
done
hogs=${LOADED_HOGS:-$(nproc)}
logs=${LOADED_LOGS:-$ROOT/build-loaded}
mkdir -p "$logs"
if [ -n "${LOADED_LOCK:-}" ]; then
    exec {lock_fd}>>"$LOADED_LOCK"
fi

hog_pid='' held_since=''
stop_hogs() {
    if [ -n "$hog_pid" ]; then
        kill -TERM "$hog_pid" 2>/dev/null || true
        wait "$hog_pid" 2>/dev/null || true
        hog_pid=
    fi
}
trap stop_hogs EXIT

# The load (and the lock, if any) from before a run until after it; kept
# across runs while the hold is younger than LOADED_HOLD seconds.
take_load() {
    [ -z "$held_since" ] || return 0
    [ -z "${lock_fd:-}" ] || flock "$lock_fd"
    held_since=$SECONDS
    # The time limit only guards against a load that outlives this script.
    stress-ng --cpu "$hogs" --timeout 2h --quiet &
    hog_pid=$!
}
drop_load() {
    [ "${1:-}" = now ] || [ $((SECONDS - held_since)) -ge "${LOADED_HOLD:-0}" ] || return 0
    stop_hogs
    [ -z "${lock_fd:-}" ] || flock -u "$lock_fd"
    held_since=
}

# One run of a suite under load, its output in $1.
loaded_run() {
    local log=$1 status=0
    shift
    take_load
    started=$SECONDS
    "$@" >"$log" 2>&1 || status=$?
    took=$((SECONDS - started)) load=$(cut -d' ' -f1 /proc/loadavg)
    return $status
}

summary=()
report() {
    echo "loaded runs ($hogs busy workers beside the tests): ${summary[*]}" >&2
}
for s in "${suites[@]}"; do
    if [ "$s" = test ]; then
        runs=${LOADED_RUNS:-10} command=("$ROOT/scripts/test.sh")
    else
        runs=${LOADED_CROSS_RUNS:-3} command=("$ROOT/scripts/cross-test.sh" "$s")
    fi
    for ((i = 1; i <= runs; i++)); do
        log=$logs/$s-$i.log
        if ! loaded_run "$log" "${command[@]}"; then
            drop_load now
            echo "$s run $i of $runs FAILED after $took s (load $load); its log: $log" >&2
            grep -E '\*\*\*|FAIL|Failed' "$log" | head -20 >&2 || true
            summary+=("$s $((i - 1)) passed, run $i failed;")
            report
            exit 1
        fi
        drop_load
        echo "$s run $i of $runs passed in $took s (load $load at its end)" >&2
    done
    summary+=("$s $runs of $runs passed;")
done
report
