#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), builds the benchmark, runs
# it under Wine and writes its table as CSV to <build-dir>/bench.csv.
# Usage: tools/bench.sh [--quick] [--pin[=CPU]] [--width 32|64] [build-dir]
#   (default: 32 bits in build; the 64-bit tree is build64)
#   --pin runs the program and its wineserver on one CPU (default: the last
#   one), as published figures are taken: unpinned, Wine's server round trips
#   vary several times over within one run.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/width.sh
quick=()
pin=""
width=32
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick); shift ;;
    --pin) pin=$(( $(nproc) - 1 )); shift ;;
    --pin=*) pin="${1#--pin=}"; shift ;;
    --width) width=$2; shift 2 ;;
    *) break ;;
  esac
done
width_check bench "$width"
build="${1:-$(width_tree "$width" build)}"

bash tools/setup.sh
width_build "$build" "$width" kbbench

# One wineserver for the run, ended by its prefix when the run ends. Pinned,
# the server is started under the same CPU mask as the program, so both stay
# on that CPU.
export WINEPREFIX="$PWD/$build/wine/wineprefix"
mkdir -p "$WINEPREFIX"
run=()
if [ -n "$pin" ]; then
  run=(taskset -c "$pin")
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  echo "pinned to CPU $pin"
fi
"${run[@]}" "$build/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
"${run[@]}" wineserver -p 2>/dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
"${run[@]}" "$build/wine-run.sh" "$build/bin/kbbench.exe" "${quick[@]}" --csv "Z:$PWD/$build/bench.csv" </dev/null
