#!/usr/bin/env bash
# Installs what is missing, builds, and runs Quillmere on a demo tree (never on your own files).
# With a display: the window, in demo mode. Without one: the command line scans the demo tree and
# then cleans it. Extra arguments are passed to the window (for example --demo is added anyway).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target Tarnwick quillmere

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/app/Tarnwick" --demo "$@"
fi

echo "No display found: running the command line on a demo tree instead of the window."
echo "(Start the window on a desktop with: $build/app/Tarnwick --demo)"
echo
echo "\$ quillmere scan --demo"
"$build/cli/quillmere" scan --demo
echo
echo "\$ quillmere clean --demo --yes"
"$build/cli/quillmere" clean --demo --yes
