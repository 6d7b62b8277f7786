#!/usr/bin/env bash
# Second CI pass: builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ (or $SANITIZE_BUILD_DIR) and
# runs them, the fuzz corpus replays included. Any memory error, leak of our
# own or undefined behaviour fails the run. With --build-only it builds them
# and stops there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=${SANITIZE_BUILD_DIR:-build-sanitize}
# GCC's undefined-behaviour set leaves out float-to-integer overflow; it is
# asked for by name, as values read from files reach such conversions.
SAN="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# -O1 and line tables only: fast enough to build and run, readable reports.
# The tests' hang bound is five times the plain build's (tests/CMakeLists.txt);
# the limits that follow it (a program's listing of its tests, the waits of
# a test on the programs it starts) scale with it.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize "${launcher[@]}" \
      -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1 -fno-omit-frame-pointer $SAN" \
      -DCMAKE_EXE_LINKER_FLAGS_SANITIZE="$SAN" \
      -DQUILLSTANE_TEST_TIMEOUT=600 -DQUILLSTANE_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
[ "${1:-}" = "--build-only" ] && exit 0

source scripts/sanitizer-env.sh
# Passes only when every test that ctest lists ran and passed.
bash scripts/ctest-whole.sh "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 300
