#!/usr/bin/env bash
# Takes one picture of the main window per screen, state and page (unpowered,
# with divider 7, powered with each model, with every warning lit, during a
# sounding of one and of two pulses, after a sweep), one of every dialog (with
# each tab) and one of Tidewell per screen, on X servers of the sizes of the layout tests' table of screens,
# with the X11 platform plugin the programs use on a laptop. 125 % reaches the
# programs as a 120-dpi font resolution, 150 % as 144 dpi, as a desktop's
# scaling gives it. When
# a window manager (openbox) is installed, the windows get their frames and
# can open maximised, as on a desktop. The layout checks run at the same
# time, against each real screen. Not part of CI: look at the pictures.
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
if ! command -v openbox >/dev/null; then
    echo "no window manager (openbox) installed: windows open without frames and cannot be maximised" >&2
fi

# The screens of the table, by name: WIDTHxHEIGHT, then _NNpt for a desktop
# font size, _125pc and _150pc for 125 % and 150 % scaling.
screens=$(QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tests/viewer_test_main" --gtest_list_tests \
    --gtest_filter='Screens/ViewerOnScreen.*' | sed -n 's/^  OpensWithinTheScreen\/\([^ ]*\).*/\1/p')

status=0
for name in $screens; do
    size="${name%%_*}"
    dpi=96
    case "$name" in *_125pc*) dpi=120 ;; *_150pc*) dpi=144 ;; esac
    echo "== $name"
    HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config" QT_QPA_PLATFORM=xcb QT_FONT_DPI="$dpi" \
        QUILLSTANE_TEST_SCREEN="$name" QUILLSTANE_LAYOUT_SHOTS="$OUT" BUILD_DIR="$BUILD_DIR" \
        xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
            wm=""
            if command -v openbox >/dev/null; then
                openbox >/dev/null 2>&1 &
                wm=$!
                sleep 1
            fi
            rc=0
            "$BUILD_DIR/tests/app_test_layoutstates" --gtest_filter="OnScreen/*:WindowRig.Banner*" || rc=$?
            "$BUILD_DIR/tests/viewer_test_main" --gtest_filter="Child/*" || rc=$?
            [ -n "$wm" ] && kill "$wm"
            exit $rc' || status=$?
done
ls "$OUT"
exit $status
