# Sourced by the other scripts: makes sure the build packages are present.
# As root a missing package is installed with apt-get; otherwise the exact
# apt-get line is printed and the script stops.
#
#   need_packages PKG...   (Debian package names)
#   want_packages PKG...   the same, but without root only noted: for what a
#                          script can do without (the benchmarks' peers)
#
# Each script asks for the lists of its own steps below, so that any script
# works alone on a fresh machine: one that runs the test suite asks for
# packages_suite, whatever built the suite before it.
#
# Each step of the package manager prints one line; its output goes to
# VORN_SETUP_LOG (default build-setup/packages.log in the checkout), whose
# path and last lines are printed when the step fails.

VORN_SETUP_LOG=${VORN_SETUP_LOG:-${ROOT:-.}/build-setup/packages.log}

# One list per purpose (one package name a word).
# shellcheck disable=SC2034 # used by the scripts that source this file
{
# The tool, natively.
packages_build="cmake g++ make"
# The tests: GoogleTest, built for the target from its sources in a cross
# build; ccache, whose cache in a test build's tree gives the plain-install
# check its objects; simdjson, the outside oracle of the differential test
# and of the kernel's fuzz target (native builds only).
packages_tests="libgtest-dev ccache libsimdjson-dev"
# The manual page checks (mandoc, man-db with groff) and the examples run
# from the docs (jq, yajl-tools' json_reformat, python3).
packages_docs="mandoc man-db jq yajl-tools python3"
# The completion checks: zsh and fish, and python3 for a terminal to drive
# bash and fish.
packages_completions="zsh fish python3"
# cpack's Debian package and the install checks.
packages_packaging="dpkg-dev file"
# Everything the whole test suite uses, natively or in a cross build (the
# plain-install check builds the tool natively there too).
packages_suite="$packages_build $packages_tests $packages_docs $packages_completions $packages_packaging"
# A cross build for ARCH: packages_cross ARCH prints its list.
packages_cross() { echo "g++-$1-linux-gnu qemu-user-static"; }
# The sanitizer build, valgrind, static checks and fuzz targets (the
# kernel's with simdjson's verdicts beside its own).
packages_reliability="clang-14 clang-tidy-14 clang-format-14 libclang-rt-14-dev cppcheck valgrind libsimdjson-dev"
# The benchmarks: python3 drives bench/run.sh's whole-process runs; the peers
# are timed when present (simdjson's DOM parse in kernel_bench, jq and
# json_reformat whole-process), with GNU time and the plots; strace counts
# the requests of bench/pipe_cost.sh, valgrind's callgrind the instructions
# of bench/instructions.sh.
packages_bench="python3"
packages_bench_peers="libsimdjson-dev jq yajl-tools time gnuplot-nox"
packages_pipe_cost="strace"
packages_instructions="valgrind"
# bench/cross_instructions.sh, beside packages_cross: the dynamically linked
# emulators, which load its instruction-counting plugin (the static ones
# cannot), and the C compiler that builds the plugin.
packages_cross_instructions="qemu-user gcc"
# Mutation testing (scripts/mutants.py): its trees are built with Ninja.
packages_mutants="ninja-build python3"
}

# Prints those of PKG... that are not installed, one per line.
missing_packages() {
    local p
    # shellcheck disable=SC2046 # one package name a word
    for p in $(printf '%s\n' "$@" | awk '!seen[$0]++'); do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            echo "$p"
    done
}

# Runs one step of the package manager: $1 says what it does, the rest is
# the command, whose output is appended to the log.
package_step() {
    local what=$1
    shift
    echo "setup: $what" >&2
    mkdir -p "$(dirname "$VORN_SETUP_LOG")" &&
        printf '\n== %s: %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$*" >>"$VORN_SETUP_LOG" || return 1
    if ! "$@" </dev/null >>"$VORN_SETUP_LOG" 2>&1; then
        echo "setup: failed: $what; the package manager's output is in $VORN_SETUP_LOG, ending:" >&2
        tail -n 10 "$VORN_SETUP_LOG" | sed 's/^/  /' >&2
        return 1
    fi
}

# Installs PKG... with apt-get (as root), updating the lists once a run.
install_packages() {
    if [ -z "${VORN_APT_UPDATED:-}" ]; then
        package_step "updating the package lists" apt-get update || return 1
        VORN_APT_UPDATED=1
    fi
    package_step "installing $*" env DEBIAN_FRONTEND=noninteractive apt-get install -y \
        --no-install-recommends -o DPkg::Lock::Timeout=600 "$@"
}

# $1: what to do without root when packages are missing (stop or note).
ensure_packages() {
    local without_root=$1 missing
    shift
    missing=$(missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        # shellcheck disable=SC2086 # one package name a word
        install_packages $missing
    elif [ "$without_root" = note ]; then
        echo "missing packages (what needs them is skipped):" $missing >&2
    else
        echo "missing packages; run as root:" >&2
        echo "  apt-get update && apt-get install -y" $missing >&2
        exit 1
    fi
}
need_packages() { ensure_packages stop "$@"; }
want_packages() { ensure_packages note "$@"; }

# Configures $1 (a build folder) with the CMake arguments that follow; for
# a script that builds some targets only, or none (compile commands).
configure_tree() {
    local dir=$1
    shift
    cmake -S "$ROOT" -B "$dir" -DVORN_WERROR=ON "$@" >/dev/null
}

# Configures and builds into $1 (a build folder) with the CMake arguments
# that follow.
build_tree() {
    configure_tree "$@"
    cmake --build "$1" -j "$(nproc)"
}
