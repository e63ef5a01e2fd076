#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), builds the benchmark, runs
# it under Wine and writes its table as CSV to <build-dir>/bench.csv.
# Usage: tools/bench.sh [--quick] [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=()
if [ "${1:-}" = --quick ]; then quick=(--quick); shift; fi
build="${1:-build}"

bash tools/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw32.cmake >/dev/null
cmake --build "$build" --target kbbench

# One wineserver for the run, ended by its prefix when the run ends.
export WINEPREFIX="$PWD/$build/wine/wineprefix"
mkdir -p "$WINEPREFIX"
"$build/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
wineserver -p 2>/dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
"$build/wine-run.sh" "$build/bin/kbbench.exe" "${quick[@]}" --csv "Z:$PWD/$build/bench.csv" </dev/null
