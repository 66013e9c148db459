# shellcheck shell=bash
# The inputs of the instruction counts (bench/instructions.sh,
# bench/cross_instructions.sh), sourced: the real log files whole (from
# ../shared/testdata/real-logs beside the tree, or VORN_REAL_LOGS_DIR; a
# missing one is skipped, with a word on standard error) and gen_corpus's
# short (20,000 lines, payloads under 512 bytes), medium (2,000, 0.5-4 KiB)
# and long (100, 4-64 KiB) streams.
#
#   log_inputs NAME GEN_CORPUS DIR   sets the array `inputs`; the streams
#                                    are written into DIR; NAME heads the
#                                    skip messages
log_inputs() {
    local name=$1 gen=$2 dir=$3 logs=${VORN_REAL_LOGS_DIR:-$ROOT/../shared/testdata/real-logs} f set
    inputs=()
    for f in zeek-dns windows-events gharchive; do
        if [ -f "$logs/$f.log" ]; then
            inputs+=("$logs/$f.log")
        else
            echo "$name: $logs/$f.log not found, skipped" >&2
        fi
    done
    for set in short:20000 medium:2000 long:100; do
        "$gen" "${set%:*}" "${set#*:}" >"$dir/${set%:*}.log"
        inputs+=("$dir/${set%:*}.log")
    done
}
