#!/usr/bin/env bash
# Runs a repository's .ci/run the way CI does, on a fresh Debian 12 root.
#
#   bash scripts/fresh-ci.sh [REPO] [BRANCH]   (as root; needs mmdebstrap)
#     REPO    a git repository path (default: this checkout)
#     BRANCH  the branch to clone (default main)
#
# Every run makes a new root (mmdebstrap --variant=apt) in a folder of its
# own under ../fresh-ci beside this checkout and removes it at the end, so
# that scripts/deps.sh installs everything, every time. The root takes the
# package sources this machine's apt uses (the files apt reads,
# /etc/apt/sources.list and /etc/apt/sources.list.d/*.list and *.sources),
# so the script works wherever this machine's apt does, behind its mirror
# or proxy included; they must name Debian 12 (bookworm).
#
# Environment knobs:
#   FRESH_KEEP=1      keep the root, with the clone inside it, after the run
#                     (its path is printed; a later run still makes its own)
#   FRESH_LOGDIR=DIR  where the run's log goes (default ../fresh-ci/logs)
#
# Nothing but apt is in the root (the --variant=apt base): the clone is made
# from outside with the host's git, as CI's own clone is, so the root needs no
# git, and .ci/run runs as root, so it needs no sudo.
#
# The run happens in a private mount namespace: /proc, /sys and /dev (with
# /dev/pts and /dev/shm) are bound into the root there and vanish with it,
# so an interrupted run leaves no mount behind on the host.
#
# Prints: the commit, pass/fail and exit code, wall time, /proc/loadavg at the
# start and at the end, ctest's closing lines and the whole-suite verdict of
# each pass, the failing tests, and the log's path.
set -euo pipefail

# The whole script is one function, read in full before it starts, so that
# editing this file while a run goes on cannot change what the run does.
main() {

REPO=${1:-$(cd "$(dirname "$0")/.." && pwd)}
BRANCH=${2:-main}
BASE=$(cd "$(dirname "$0")/../.." && pwd)/fresh-ci
LOGDIR=${FRESH_LOGDIR:-$BASE/logs}

[ "$(id -u)" -eq 0 ] || { echo "fresh-ci: must run as root (chroot, mounts)" >&2; exit 2; }
command -v mmdebstrap >/dev/null || { echo "fresh-ci: mmdebstrap is missing (apt-get install mmdebstrap)" >&2; exit 2; }
REPO=$(cd "$REPO" && pwd)
mkdir -p "$LOGDIR" "$BASE"

# The machine's own package sources, as apt reads them.
SOURCES=()
[ -s /etc/apt/sources.list ] && SOURCES+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$f" ] && SOURCES+=("$f")
done
((${#SOURCES[@]} > 0)) || { echo "fresh-ci: this machine's apt has no package sources" >&2; exit 2; }

ROOT=$(mktemp -d "$BASE/root.XXXXXX")
chmod 755 "$ROOT"  # a root folder, open to every user as / is
# The root goes at the end, however the run ends; the mounts inside it live
# in the run's own mount namespace and are gone by then, and a root that
# still has one is left alone.
remove_root() {
  if [ "${FRESH_KEEP:-0}" = 1 ]; then
    echo "root kept   $ROOT"
  elif grep -q " $ROOT/" /proc/mounts; then
    echo "fresh-ci: $ROOT still has mounts; not removing it" >&2
  else
    rm -rf --one-file-system "$ROOT"
  fi
}
trap remove_root EXIT

echo "fresh-ci: making a Debian 12 root at $ROOT from ${SOURCES[*]}"
mmdebstrap --variant=apt bookworm "$ROOT" "${SOURCES[@]}" >"$LOGDIR/mmdebstrap.log" 2>&1 \
  || { echo "fresh-ci: mmdebstrap failed, see $LOGDIR/mmdebstrap.log" >&2; exit 2; }
# The root's base, before deps.sh installs what the project needs.
installed=$(chroot "$ROOT" dpkg-query -W -f='${Status} ${Package}\n' 2>/dev/null | grep -c "install ok installed" || true)

stamp=$(date -u +%Y%m%dT%H%M%SZ)
work=/ci/src-$stamp
git clone -q --branch "$BRANCH" --single-branch "$REPO" "$ROOT$work"
commit=$(git -C "$ROOT$work" rev-parse HEAD)
log="$LOGDIR/ci-$stamp.log"

# Each line of the log starts with the seconds since the run began, so the
# phases (installing, building, testing, the sanitizer pass) can be timed.
stamp_lines() {
  local start=$SECONDS line
  while IFS= read -r line || [ -n "$line" ]; do printf '[%5d] %s\n' $((SECONDS - start)) "$line"; done
}

load_start=$(cat /proc/loadavg)
t0=$(date +%s)
set +e
unshare --mount --propagation private bash -s "$ROOT" "$work" 2>&1 <<'INNER' | stamp_lines >"$log"
set -e
ROOT=$1; work=$2
mount -t proc proc "$ROOT/proc"
mount -t sysfs sysfs "$ROOT/sys"
mount --rbind /dev "$ROOT/dev"
cp -L /etc/resolv.conf "$ROOT/etc/resolv.conf" 2>/dev/null || true
set +e
# CI's environment: as root, CI=true, no standard input, the machine's
# language setting, nothing of the host's tool paths.
chroot "$ROOT" /usr/bin/env -i HOME=/root USER=root LOGNAME=root \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=${LANG:-C.UTF-8} TERM=${TERM:-xterm} CI=true \
  /bin/bash -c "cd '$work' && exec bash .ci/run" </dev/null
INNER
rc=${PIPESTATUS[0]}
set -e
t1=$(date +%s)
load_end=$(cat /proc/loadavg)
wall=$((t1 - t0))

echo "================ fresh-ci summary ================"
echo "repo        $REPO ($BRANCH)"
echo "commit      $commit"
echo "root        $ROOT (made for this run, $installed packages before the run)"
echo "result      $([ $rc -eq 0 ] && echo PASS || echo FAIL) (exit $rc)"
printf 'wall time   %d s (%dm%02ds)\n' "$wall" $((wall / 60)) $((wall % 60))
echo "load start  $load_start"
echo "load end    $load_end"
echo "nproc       $(nproc)"
echo "ctest       (first: scripts/test.sh, second: scripts/sanitize.sh)"
grep -E "tests passed|tests failed|whole suite" "$log" | sed 's/^/            /' || echo "            no ctest summary in the log"
if grep -q "The following tests FAILED" "$log"; then
  echo "failed tests:"
  sed -E 's/^\[ *[0-9]+\] //' "$log" |
    awk '/The following tests FAILED/{f=1;next} f&&/^[[:space:]]+[0-9]+ - /{print "            "$0; next} f{f=0}'
fi
# When each phase began: package install, the first build and its ctest,
# then the sanitizer build and its ctest (seconds from the start of the run).
echo "phases:"
grep -E '^\[ *[0-9]+\] (Installing: |\[1/[0-9]+\] |Test project |Total Test time)' "$log" \
  | cut -c1-100 | sed 's/^/            /' || true
echo "log         $log"
exit $rc
}

main "$@"
