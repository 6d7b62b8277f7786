#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# Passes only when every test that ctest lists ran and passed.
bash scripts/ctest-whole.sh "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" --timeout 300
