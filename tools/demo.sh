#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), builds, and runs the demo.
# With a display (DISPLAY set) the demo opens in a window; close it to end.
# Without one it plays a short scripted session on a private X server (Xvfb),
# writes a screenshot into the build folder and says where.
# Usage: tools/demo.sh [--script] [--width 32|64] [--dpi N] [build-dir]
#   --script: the scripted session on your display
#   --width:  the DLL and demo of that width (default 32; the 64-bit tree is build64)
#   --dpi:    a screen of N DPI (a Wine prefix of that DPI; 96 by default): the
#             demo sizes its windows for it and the key bars draw at its scale
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/width.sh
script=0
width=32
dpi=96
while [ $# -gt 0 ]; do
  case $1 in
    --script) script=1; shift ;;
    --width) width=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    *) break ;;
  esac
done
width_check demo "$width"
build="${1:-$(width_tree "$width" build)}"

bash tools/setup.sh
width_build "$build" "$width" keybar_demo

if [ -z "${DISPLAY:-}" ]; then
  if [ "$dpi" = 96 ]; then exec sh demo/headless.sh "$build" "$build/demo.png"; fi
  KEYBAR_DPI=$dpi exec sh demo/headless.sh "$build" "$build/demo-dpi$dpi.png"
fi

# On the user's display, in the build's own X11 prefix; its wineserver ends with the demo.
prefix="$PWD/$build/wine/wineprefix-x11"
[ "$dpi" = 96 ] || prefix="$prefix-dpi$dpi"
trap 'WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true' EXIT
args=()
if [ "$script" = 1 ]; then
  args=(--script --shot "Z:$PWD/$build/demo.png")
fi
KEYBAR_DISPLAY=1 KEYBAR_DPI=$dpi "$build/wine-run.sh" "$build/bin/keybar_demo.exe" "${args[@]}"
if [ "$script" = 1 ]; then echo "Screenshot of the demo: $PWD/$build/demo.png"; fi
