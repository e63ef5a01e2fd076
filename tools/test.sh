#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine.
# Usage: tools/test.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

bash tools/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw32.cmake >/dev/null
cmake --build "$build"

# One wineserver for the whole run, ended by its prefix when the run ends.
export WINEPREFIX="$PWD/$build/wine/wineprefix"
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true     # one may be running already; it is ended below all the same
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
"$build/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$(nproc)" </dev/null
