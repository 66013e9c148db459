# Sourced by the other scripts: makes sure the build packages are present.
# As root a missing package is installed with apt-get; otherwise the exact
# apt-get line is printed and the script stops.
#
#   need_packages PKG...   (Debian package names)

# Prints those of PKG... that are not installed, one per line.
missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            echo "$p"
    done
}

# Installs PKG... with apt-get (as root), updating the lists once a run.
install_packages() {
    echo "installing: $*" >&2
    if [ -z "${VORN_APT_UPDATED:-}" ]; then
        apt-get update -qq >&2 || return 1
        VORN_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        -o DPkg::Lock::Timeout=600 "$@" >&2
}

need_packages() {
    local missing
    missing=$(missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        # shellcheck disable=SC2086 # one package name a word
        install_packages $missing
    else
        echo "missing packages; run as root:" >&2
        echo "  apt-get update && apt-get install -y" $missing >&2
        exit 1
    fi
}

# Configures and builds into $1 (a build folder) with the CMake arguments
# that follow.
build_tree() {
    local dir=$1
    shift
    cmake -S "$ROOT" -B "$dir" -DVORN_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}
