#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quillstane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec "${BUILD_DIR:-build}/app/Quillstane" "$@"
