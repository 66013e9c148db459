#!/bin/bash
# The repository stands on its own: a fresh clone of this checkout's commit,
# in a scratch folder with nothing beside it, passes the test command
# (scripts/test.sh), which leaves build/ to the user and the checkout
# unchanged.  Given DIST, the folder where scripts/release.sh put
# this commit's artifacts, the clone builds them again and every one must
# have the same bytes: the build depends on neither its path nor its time.
#
# Where the system allows a private mount namespace, the folder that holds
# this checkout (and whatever lies beside it, such as data of other projects) is hidden
# under an empty tmpfs while the clone is tested, so a path that leads out
# of the clone fails the run.  Only committed work is tested.
#
# usage: clone_test.sh [DIST]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
dist=${1:+$(cd "$1" && pwd)}
commit=$(git -C "$repo" rev-parse HEAD)
git -C "$repo" diff --quiet HEAD -- || echo "clone test: uncommitted changes are not tested" >&2

work=$(mktemp -d /tmp/vorn-clone.XXXXXX)
trap 'rm -rf "$work"' EXIT
git clone -q --no-checkout --no-hardlinks "$repo" "$work/vorn-log-fmt"
git -C "$work/vorn-log-fmt" checkout -q --detach "$commit"

steps='scripts/test.sh'
[ -z "$dist" ] || steps+=' && scripts/release.sh "$0/dist"'
# The scripts build in folders of their own and change no file of the
# checkout: build/ is the user's, and git sees nothing new or changed.
steps+=' && { [ ! -e build ] || { echo "FAIL: the scripts made build/" >&2; exit 1; }; }'
steps+=' && { [ -z "$(git status --porcelain)" ] || { echo "FAIL: the scripts changed the checkout:" >&2; git status --porcelain >&2; exit 1; }; }'
hide=$(dirname "$repo")
case $work/ in "$hide"/*) hide=/ ;; esac
if [ "$hide" != / ] && unshare --mount true 2>/dev/null; then
    echo "clone test: $work/vorn-log-fmt, with $hide hidden" >&2
    unshare --mount bash -c 'mount -t tmpfs -o size=1m,mode=0755 none "$1" && cd "$0/vorn-log-fmt" && '"$steps" \
        "$work" "$hide"
else
    echo "clone test: $work/vorn-log-fmt (no mount namespace: $hide stays visible)" >&2
    (cd "$work/vorn-log-fmt" && bash -c "$steps" "$work")
fi

if [ -n "$dist" ]; then
    if cmp -s "$dist/SHA256SUMS" "$work/dist/SHA256SUMS"; then
        echo "clone test: artifacts rebuilt in the clone are byte-identical" >&2
    else
        echo "FAIL: artifacts rebuilt in the clone differ:" >&2
        diff "$dist/SHA256SUMS" "$work/dist/SHA256SUMS" >&2
        exit 1
    fi
fi
echo "clone test: ok" >&2
