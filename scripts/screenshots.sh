#!/usr/bin/env bash
# Builds the application and saves PNGs of its main states into screenshots/ under a virtual X
# server (the xcb platform renders the shadows that the offscreen one leaves out), each in the dark
# and the light scheme: the launch with its first scan running, the dashboard after it, the list
# scrolled with its header kept, a row's tip, keyboard focus on the clean button and on switches,
# a row expanded into its items with one unchecked, an item's menu, after a dry run, after a clean
# (with the disk's change), the settings page with its exclusions and the Trash switch, and
# keyboard focus on one of its steppers; then a rescan and the start-up problems in one scheme.
# Usage: scripts/screenshots.sh [build folder] [demo scale]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/screenshots}"
scale="${2:-40}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tarnwick_screenshots
mkdir -p screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
    "$build/app/test/tarnwick_screenshots" "$PWD/screenshots" "$scale"
