#!/usr/bin/env bash
# Builds the application and saves PNGs of its main states into screenshots/ under a virtual X
# server (the xcb platform renders the shadows that the offscreen one leaves out):
#   dashboard in demo mode after the first scan, during a scan, after a clean, the settings page,
#   and the light scheme.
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
