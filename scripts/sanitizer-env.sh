# The settings the sanitizer-built tests run with, sourced by
# scripts/sanitize.sh and scripts/stress-test.sh so that both passes of CI
# and of the stress test run them alike: any memory error, leak of our own
# or undefined behaviour fails the test that met it.
_sanitizer_supp="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/sanitizer"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$_sanitizer_supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
unset _sanitizer_supp
