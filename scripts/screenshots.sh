#!/usr/bin/env bash
# Takes one picture of the main window per state and page (unpowered, with
# divider 7, powered with each model, with every warning lit, during a
# sounding, after a sweep) and of Tidewell, on a 1366 x 768 X server with
# the X11 platform plugin the programs use on a laptop. The layout tests run
# at the same time, with the fonts of this machine. Not part of CI: look at
# the pictures.
#
#     scripts/screenshots.sh [folder]     (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
OUT="$(realpath -m "${1:-$BUILD_DIR/screenshots}")"
for tool in xvfb-run:xvfb xauth:xauth; do
    command -v "${tool%%:*}" >/dev/null || {
        echo "${tool%%:*} is missing: install the Debian package ${tool#*:}" >&2
        exit 1
    }
done
cmake --build "$BUILD_DIR" --target app_test_layoutstates viewer_test_main >/dev/null
rm -rf "$OUT"
mkdir -p "$OUT"
# A private home, so no settings of the developer's own take part.
HOME_DIR="$(mktemp -d)"
trap 'rm -rf "$HOME_DIR"' EXIT
run() {
    HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config" QT_QPA_PLATFORM=xcb QUILLSTANE_LAYOUT_SHOTS="$OUT" \
        xvfb-run -a -s "-screen 0 1366x768x24" "$@"
}
status=0
run "$BUILD_DIR/tests/app_test_layoutstates" || status=$?
run "$BUILD_DIR/tests/viewer_test_main" --gtest_filter='*Layout*' || status=$?
ls "$OUT"
exit $status
