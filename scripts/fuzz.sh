#!/usr/bin/env bash
# Fuzzes one file reader with libFuzzer (clang), under AddressSanitizer and
# UndefinedBehaviorSanitizer:
#
#   bash scripts/fuzz.sh TARGET SECONDS      e.g. scripts/fuzz.sh fuzz_soundingfile 600
#
# TARGET is one of the programs of tests/fuzz (fuzz_soundingfile,
# fuzz_proton_rawfile, fuzz_viewer_rawfile, fuzz_proton_setup,
# fuzz_settings_list, fuzz_config_file, fuzz_lastconfig). It starts from the
# seed corpus tests/fuzz/corpus/TARGET; an input that crashes, trips a
# sanitizer, leaks or runs too long is written into that folder (crash-*,
# leak-*, timeout-*), where the corpus replay of the tests then finds it until
# the reader is mended. New inputs that only add coverage go to
# build-fuzz/fuzz-work/TARGET and are not checked in.
#
# Needs clang-14 with its runtime libraries (Debian: clang-14,
# libclang-rt-14-dev); CI does not fuzz, so scripts/deps.sh leaves them out.
# FUZZ_CXX names another clang++.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: $0 TARGET SECONDS" >&2
  exit 2
fi
target=$1
seconds=$2
corpus=tests/fuzz/corpus/$target
if [ ! -d "$corpus" ]; then
  echo "no seed corpus $corpus" >&2
  exit 2
fi
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
CXX_FUZZ=${FUZZ_CXX:-clang++-14}
SAN="-fsanitize=address,undefined -fno-sanitize-recover=all"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Everything gets coverage instrumentation; the targets link libFuzzer.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_CXX_COMPILER="$CXX_FUZZ" -DCMAKE_BUILD_TYPE=Fuzz "${launcher[@]}" \
      -DCMAKE_CXX_FLAGS_FUZZ="-O1 -g -fno-omit-frame-pointer $SAN -fsanitize=fuzzer-no-link" \
      -DCMAKE_EXE_LINKER_FLAGS_FUZZ="$SAN" \
      -DQUILLSTANE_FUZZ=ON -DQUILLSTANE_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "$target"

work="$BUILD_DIR/fuzz-work/$target"
mkdir -p "$work"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The corpus replay of the tests allows 300 s for the whole corpus; one input
# that needs more than 10 s counts as a fault.
exec "$BUILD_DIR/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
     -artifact_prefix="$corpus/" -print_final_stats=1 "$work" "$corpus"
