#!/usr/bin/env bash
# Runs both passes of CI ROUNDS times (default 20) on a busy machine, to see
# a test whose verdict depends on the machine's speed before it fails at
# random elsewhere: in each round the plain suite (build/) and then the
# sanitizer-built suite (build-sanitize/, run with the settings of
# scripts/sanitize.sh) each run with ctest running twice as many tests at
# once as there are cores, while a busy loop runs on every core and a rebuild
# of the sanitizer tree from scratch (without ccache, in build-stress/ so
# that build-sanitize/ stays as it is) keeps the compilers and the disk busy.
# Prints each round's verdict (how many of the listed tests ran), failures
# and load per pass, then each failing test with the number of rounds it
# failed in, per pass; a round that did not run the whole suite counts as
# failed. The logs of failing rounds are kept in build/stress-test/. Exit
# status 1 when any round failed.
#
#     scripts/stress-test.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-20}
[[ "$ROUNDS" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [ROUNDS]" >&2; exit 2; }
BUILD_DIR=${BUILD_DIR:-build}
SANITIZE_DIR=${SANITIZE_BUILD_DIR:-build-sanitize}
cores=$(nproc)

bash scripts/build.sh
SANITIZE_BUILD_DIR="$SANITIZE_DIR" bash scripts/sanitize.sh --build-only

# The load, each in a process group of its own so that it ends whole.
load=()
stop_load() {
    for pgid in "${load[@]}"; do kill -- "-$pgid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap stop_load EXIT
for ((i = 0; i < cores; i++)); do
    setsid bash -c 'while :; do :; done' &
    load+=($!)
done
setsid bash -c 'while :; do
    CCACHE_DISABLE=1 SANITIZE_BUILD_DIR=build-stress bash scripts/sanitize.sh --build-only >/dev/null 2>&1
    cmake --build build-stress --target clean >/dev/null 2>&1
done' &
load+=($!)

logs="$BUILD_DIR/stress-test"
rm -rf "$logs"
mkdir -p "$logs"
declare -A failures=()
declare -A failed_rounds=([plain]=0 [sanitize]=0)

# One pass of one round: pass name, build folder, round. A round of a pass
# counts only when it ran the whole suite (scripts/ctest-whole.sh): one that
# ended early, found no tests or ran fewer than ctest lists counts as failed,
# under the name "(not the whole suite)".
run_pass() {
    local pass=$1 dir=$2 r=$3 start log verdict status=0
    local -a names
    start=$(date +%s)
    log="$logs/$pass-round-$r.log"
    (
        if [ "$pass" = sanitize ]; then source scripts/sanitizer-env.sh; fi
        QT_QPA_PLATFORM=offscreen bash scripts/ctest-whole.sh "$dir" -j $((2 * cores)) --timeout 300 --output-on-failure
    ) >"$log" 2>&1 || status=$?
    # ctest lists the failures as "  123 - Suite.Name (Failed)".
    mapfile -t names < <(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]\+ - \(.*\) ([^)]*)$/\1/p' "$log")
    verdict=$(tail -1 "$log")
    case $verdict in
        "whole suite: "* | "not the whole suite: "*) ;;
        *) verdict="not the whole suite: the run ended without a verdict (exit $status)" ;;
    esac
    if [ $status -ne 0 ] && [[ $verdict == "not the whole suite: "* ]]; then names+=("(not the whole suite)"); fi
    if [ $status -ne 0 ] && ((${#names[@]} == 0)); then names=("(ctest failed, exit $status)"); fi
    echo "round $r/$ROUNDS $pass: $verdict; $(($(date +%s) - start)) s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    if ((${#names[@]} > 0)); then
        failed_rounds[$pass]=$((${failed_rounds[$pass]} + 1))
        for n in "${names[@]}"; do
            echo "    failed: $n"
            failures["$pass: $n"]=$((${failures["$pass: $n"]:-0} + 1))
        done
    else
        rm -f "$log"
    fi
}

began=$(date +%s)
for ((r = 1; r <= ROUNDS; r++)); do
    run_pass plain "$BUILD_DIR" "$r"
    run_pass sanitize "$SANITIZE_DIR" "$r"
done
echo "$ROUNDS rounds of each pass in $(($(date +%s) - began)) s; rounds with failures:" \
     "plain ${failed_rounds[plain]}, sanitize ${failed_rounds[sanitize]}"
if ((${#failures[@]} > 0)); then
    echo "failing tests (rounds failed), per pass:"
    for n in "${!failures[@]}"; do printf '%6d  %s\n' "${failures[$n]}" "$n"; done | sort -k2,2 -k1,1rn
    exit 1
fi
