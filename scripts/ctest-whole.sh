#!/usr/bin/env bash
# Runs the whole test suite of one build folder with ctest and passes only
# when every test that ctest lists ran and passed. The test programs list
# their tests when ctest starts, so a program that cannot list them (killed
# at its listing limit, crashed, not built) leaves its tests out of the run;
# a program that lists no test, a run that ends early, finds no tests,
# leaves out tests or runs fewer than `ctest -N` lists fails here even
# where ctest itself would have said "100% tests passed".
#
#     bash scripts/ctest-whole.sh BUILD_DIR [CTEST_ARGS...]
#
# ctest's output goes to standard output as it comes; the last line is the
# verdict, either
#     whole suite: N of N listed tests ran, F failed[, S skipped]
# or
#     not the whole suite: REASON
# Exit status: ctest's own when it failed, 1 when it passed without running
# the whole suite, 0 when every listed test ran and passed.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CTEST_ARGS...]" >&2; exit 2; }
dir=$1
shift
cd "$dir" || exit 2
# A test filter from the environment would shrink the listing and the run
# alike, and the two counts would still agree.
unset GTEST_FILTER GTEST_ALSO_RUN_DISABLED_TESTS

verdict() {
    echo "$1"
    exit "$2"
}

listing=$(ctest -N 2>&1)
listed_rc=$?
listed=$(sed -n 's/^Total Tests: \([0-9][0-9]*\)$/\1/p' <<<"$listing")
if [ $listed_rc -ne 0 ] || [ -z "$listed" ] || [ "$listed" -eq 0 ]; then
    echo "$listing" | tail -20
    verdict "not the whole suite: ctest -N listed ${listed:-no} tests (exit $listed_rc)" 1
fi

# Every test program must list at least one test: its tests carry its name
# as their label (tests/CMakeLists.txt writes the programs' names to
# tests/test-programs.txt).
if [ -f tests/test-programs.txt ]; then
    labels=$(ctest --print-labels 2>&1 | sed -n 's/^  //p')
    missing=$(grep -vxF -f <(printf '%s\n' "$labels") tests/test-programs.txt || true)
    if [ -n "$missing" ]; then
        echo "test programs that listed no test:" $missing
        verdict "not the whole suite: $(wc -w <<<"$missing") test programs listed no test" 1
    fi
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --no-tests=error --no-label-summary "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}

# "100% tests passed, 0 tests failed out of 812"
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$' "$log" | tail -1)
if grep -q '^No tests were found' "$log"; then
    verdict "not the whole suite: ctest ran no test (exit $rc)" $((rc ? rc : 1))
fi
if [ -z "$summary" ]; then
    verdict "not the whole suite: ctest did not finish (exit $rc)" $((rc ? rc : 1))
fi
failed=$(sed -E 's/^.* ([0-9]+) tests? failed out of.*$/\1/' <<<"$summary")
ran=$(sed -E 's/^.* out of ([0-9]+)$/\1/' <<<"$summary")
if [ "$ran" -ne "$listed" ]; then
    verdict "not the whole suite: ctest ran $ran of the $listed tests it lists (exit $rc)" $((rc ? rc : 1))
fi
# Skipped and disabled tests count as passed in the summary line. A test that
# ran and skipped itself (GTEST_SKIP: the two serial-line tests that need root
# to make a device node) is told but passes; one that did not run at all
# (disabled, or whose fixture was never reached) fails the pass.
notrun=$(sed -n '/^The following tests did not run:/,/^$/p' "$log" | sed -n '2,$p' | grep -v '^$' || true)
skipped=$(grep -c '(Skipped)$' <<<"$notrun" || true)
others=$(grep -v '(Skipped)$' <<<"$notrun" | grep -c . || true)
if [ "$others" -gt 0 ]; then
    verdict "not the whole suite: $others of the $listed tests did not run (see \"The following tests did not run\")" \
        $((rc ? rc : 1))
fi
if [ $rc -ne 0 ] && [ "$failed" -eq 0 ]; then
    verdict "not the whole suite: ctest failed (exit $rc) with no failing test" $rc
fi
verdict "whole suite: $ran of $listed listed tests ran, $failed failed$([ "$skipped" -gt 0 ] && echo ", $skipped skipped")" $rc
