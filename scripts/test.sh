#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, runs every test, checks
# that the sources that need no framework compile for macOS, then builds the core again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The default generator (Unix Makefiles, what a packager types) makes no output folders by
# itself; the icon target is the one that needs them made, so it alone is built that way here
# (the whole project is built with it once in CI's package job).
if [[ "$(uname)" == Linux ]]; then
    cmake -S . -B build/makefiles -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_WERROR=ON
    cmake --build build/makefiles --target tarnwick_icon_pngs -j "$jobs"
fi

./scripts/check-macos.sh

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMERE_WERROR=ON \
      -DQUILLMERE_CORE_ONLY=ON -DQUILLMERE_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
