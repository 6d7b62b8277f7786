#!/usr/bin/env bash
# Runs a repository's .ci/run the way CI does, on a fresh Debian 12 root.
#
#   bash scripts/fresh-ci.sh [REPO] [BRANCH]   (as root; needs mmdebstrap)
#     REPO    a git repository path (default: this checkout)
#     BRANCH  the branch to clone (default main)
#
# Environment knobs:
#   FRESH_ROOT=DIR    the Debian root (default ../fresh-ci/root beside this
#                     checkout); made with
#                     mmdebstrap --variant=apt when missing
#   FRESH_REMAKE=1    throw the root away first and make it anew, so that
#                     scripts/deps.sh installs everything again
#   FRESH_KEEP=1      keep the clone inside the root after the run (default:
#                     removed when the run passes, kept when it fails)
#   FRESH_LOGDIR=DIR  where the run's log goes (default ../fresh-ci/logs)
#
# Nothing but apt is in the root (the --variant=apt base): the clone is made
# from outside with the host's git, as CI's own clone is, so the root needs no
# git, and .ci/run runs as root, so it needs no sudo. Package lists come over
# plain http, so it needs no ca-certificates either.
#
# The run happens in a private mount namespace: /proc, /sys and /dev (with
# /dev/pts and /dev/shm) are bound into the root there and vanish with it,
# so an interrupted run leaves no mount behind on the host.
#
# Prints: the commit, pass/fail and exit code, wall time, /proc/loadavg at the
# start and at the end, ctest's closing lines of each pass and the failing
# tests, and the log's path.
set -euo pipefail

# The whole script is one function, read in full before it starts, so that
# editing this file while a run goes on cannot change what the run does.
main() {

REPO=${1:-$(cd "$(dirname "$0")/.." && pwd)}
BRANCH=${2:-main}
ROOT=${FRESH_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)/fresh-ci/root}
LOGDIR=${FRESH_LOGDIR:-$(dirname "$ROOT")/logs}
MIRRORS=("deb http://deb.debian.org/debian bookworm main"
         "deb http://deb.debian.org/debian bookworm-updates main"
         "deb http://deb.debian.org/debian-security bookworm-security main")

[ "$(id -u)" -eq 0 ] || { echo "fresh-ci: must run as root (chroot, mounts)" >&2; exit 2; }
command -v mmdebstrap >/dev/null || { echo "fresh-ci: mmdebstrap is missing (apt-get install mmdebstrap)" >&2; exit 2; }
REPO=$(cd "$REPO" && pwd)
mkdir -p "$LOGDIR"

if [ "${FRESH_REMAKE:-0}" = 1 ] && [ -d "$ROOT" ]; then
  # Refuse to delete a root that still has something mounted inside it.
  if grep -q " $ROOT/" /proc/mounts; then
    echo "fresh-ci: $ROOT still has mounts; not removing it" >&2; exit 2
  fi
  echo "fresh-ci: removing $ROOT"
  rm -rf --one-file-system "$ROOT"
fi

roots_new=no
if [ ! -x "$ROOT/usr/bin/apt-get" ]; then
  echo "fresh-ci: making a Debian 12 root at $ROOT"
  mkdir -p "$(dirname "$ROOT")"
  mmdebstrap --variant=apt bookworm "$ROOT" "${MIRRORS[@]}" >"$LOGDIR/mmdebstrap.log" 2>&1 \
    || { echo "fresh-ci: mmdebstrap failed, see $LOGDIR/mmdebstrap.log" >&2; exit 2; }
  roots_new=yes
fi
# Whatever the root already holds beyond its base (from earlier runs).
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
echo "root        $ROOT (made this run: $roots_new; packages installed before the run: $installed)"
echo "result      $([ $rc -eq 0 ] && echo PASS || echo FAIL) (exit $rc)"
printf 'wall time   %d s (%dm%02ds)\n' "$wall" $((wall / 60)) $((wall % 60))
echo "load start  $load_start"
echo "load end    $load_end"
echo "nproc       $(nproc)"
echo "ctest       (first: scripts/test.sh, second: scripts/sanitize.sh)"
grep -E "tests passed|tests failed" "$log" | sed 's/^/            /' || echo "            no ctest summary in the log"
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
if [ $rc -eq 0 ] && [ "${FRESH_KEEP:-0}" != 1 ]; then
  rm -rf --one-file-system "${ROOT:?}$work"
else
  echo "clone kept  $ROOT$work"
fi
exit $rc
}

main "$@"
