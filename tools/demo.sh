#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), builds, and runs the demo.
# With a display (DISPLAY set) the demo opens in a window; close it to end.
# Without one it plays a short scripted session on a private X server (Xvfb),
# writes a screenshot into the build folder and says where.
# Usage: tools/demo.sh [--script] [build-dir]   (--script: the scripted session on your display)
set -euo pipefail
cd "$(dirname "$0")/.."
script=0
if [ "${1:-}" = --script ]; then script=1; shift; fi
build="${1:-build}"

bash tools/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw32.cmake >/dev/null
cmake --build "$build" --target keybar_demo

if [ -z "${DISPLAY:-}" ]; then
  exec sh demo/headless.sh "$build" "$build/demo.png"
fi

# On the user's display, in the build's own X11 prefix; its wineserver ends with the demo.
trap 'WINEPREFIX="$PWD/$build/wine/wineprefix-x11" wineserver -k >/dev/null 2>&1 || true' EXIT
args=()
if [ "$script" = 1 ]; then
  args=(--script --shot "Z:$PWD/$build/demo.png")
fi
KEYBAR_DISPLAY=1 "$build/wine-run.sh" "$build/bin/keybar_demo.exe" "${args[@]}"
if [ "$script" = 1 ]; then echo "Screenshot of the demo: $PWD/$build/demo.png"; fi
