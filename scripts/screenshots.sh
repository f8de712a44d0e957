#!/usr/bin/env bash
# Builds the application and saves PNGs of its main states into screenshots/ under a virtual X
# server (the xcb platform renders the shadows that the offscreen one leaves out), each in the dark
# and the light scheme: the launch with its first scan running, the dashboard after it, the list
# scrolled with its header kept, a row's tip, keyboard focus on the clean button and on switches,
# a row expanded into its items with one unchecked, an item's menu, after a dry run, after a clean
# (with the disk's change), the settings page with its exclusions and the Trash switch, and
# keyboard focus on one of its steppers; then a rescan and the start-up problems in one scheme.
# Also: the clean button as "Preview Clean" with the dry-run notice and the settings' dry-run
# switch, the Rescan focus ring, a row's details under keyboard focus, partial row figures, the
# items of a switched-off rule, a row folded after its last item went, the message of a refused
# clean and the page after the next scan, and the focus resting on the gauge after a clean.
# And the progress of the first scan and of a clean with Cancel, and the history page after it.
# Usage: scripts/screenshots.sh [build folder] [demo scale] [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/screenshots}"
scale="${2:-40}"
out="${3:-$PWD/screenshots}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tarnwick_screenshots
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
    "$build/app/test/tarnwick_screenshots" "$out" "$scale"
