#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), builds the benchmark, runs
# it under Wine and writes its table as CSV to <build-dir>/bench.csv.
# Usage: tools/bench.sh [--quick] [--pin[=CPU]] [--width 32|64] [--dpi N] [--ubsan] [build-dir]
#        tools/bench.sh --publish [--pin[=CPU]]
#   (default: 32 bits in build; the 64-bit tree is build64)
#   --pin runs the program and its wineserver on one CPU (default: the last
#   one), as published figures are taken: unpinned, Wine's server round trips
#   vary several times over within one run.
#   --dpi N runs in a Wine prefix of its own whose LogPixels is N, on an Xvfb
#   screen of its own (Wine's null driver has a 1024 x 768 screen, too small
#   for the key bars at 192 DPI); the sizes scale with N.
#   --ubsan runs a clang build of the benchmark with the undefined-behaviour
#   sanitizer in trap mode (a trap ends the run with an illegal instruction).
#   --publish runs both widths pinned, twice each and once at 192 DPI,
#   compares the two runs' floor ratios, and writes the first run's tables
#   and the DPI run's into docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/width.sh
quick=()
pin=""
width=32
dpi=""
ubsan=0
publish=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick); shift ;;
    --pin) pin=$(( $(nproc) - 1 )); shift ;;
    --pin=*) pin="${1#--pin=}"; shift ;;
    --width) width=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --ubsan) ubsan=1; shift ;;
    --publish) publish=1; shift ;;
    *) break ;;
  esac
done
width_check bench "$width"
case "$dpi" in ''|[0-9]*) ;; *) echo "bench: --dpi takes a number" >&2; exit 2 ;; esac

if [ "$publish" = 1 ]; then
  # Per width: two runs back to back, the first published and the second
  # checking it, then one at 192 DPI. Every run's CSV and tables stay in the
  # build folders (bench-run1.*, bench-run2.*, bench-dpi192.*).
  [ -n "$pin" ] || pin=$(( $(nproc) - 1 ))
  stamp=$(date -u '+%Y-%m-%d %H:%M UTC')
  blocks=()
  for w in 32 64; do
    tree=$(width_tree "$w" build)
    for run in run1 run2 dpi192; do
      if [ "$run" = dpi192 ]; then
        bash tools/bench.sh --pin="$pin" --width "$w" --dpi 192 "$tree"
      else
        bash tools/bench.sh --pin="$pin" --width "$w" "$tree"
      fi
      cp "$tree/bench.csv" "$tree/bench-$run.csv"
      cp "$tree/bench.md" "$tree/bench-$run.md"
    done
    bash tools/bench/compare.sh "$tree/bench-run1.csv" "$tree/bench-run2.csv" > "$tree/bench-compare.txt"
    {
      echo "Published by \`bash tools/bench.sh --publish\` on $stamp, pinned to CPU $pin."
      echo
      cat "$tree/bench-run1.md"
      echo "- a second run right after it: $(tail -n 1 "$tree/bench-compare.txt")"
      sed '$d' "$tree/bench-compare.txt" | sed 's/^  /  - /'
    } > "$tree/bench-block.md"
    { echo "Published by \`bash tools/bench.sh --publish\` on $stamp, pinned to CPU $pin."
      echo; cat "$tree/bench-dpi192.md"; } > "$tree/bench-block-dpi192.md"
    blocks+=("$w=$tree/bench-block.md" "$w-dpi192=$tree/bench-block-dpi192.md")
  done
  bash tools/bench/publish.sh docs/performance.md "${blocks[@]}"
  cat build/bench-compare.txt build64/bench-compare.txt
  echo "bench: docs/performance.md rewritten from the runs in build and build64"
  exit 0
fi

build="${1:-$(width_tree "$width" build)}"

bash tools/setup.sh
width_build "$build" "$width" kbbench
program="$build/bin/kbbench.exe"
if [ "$ubsan" = 1 ]; then
  program="$build/bin/kbbench-ubsan.exe"
  bash tools/bench/ubsan.sh "$width" "$build" "$program"
fi

. "$build/wine/arch.sh"
unset WINEPREFIX
xvfb=""
cleanup() {
  [ -z "${WINEPREFIX:-}" ] || wineserver -k >/dev/null 2>&1 || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
dpiArgs=()
if [ -n "$dpi" ]; then
  # A prefix per DPI, drawing on an X screen of its own that holds the
  # parent window at that DPI.
  export WINEPREFIX="$PWD/$build/wine/wineprefix-bench-dpi$dpi" WINEARCH
  runner=("$KEYBAR_WINE")
  screen="$(( 1200 * dpi / 96 ))x$(( 400 * dpi / 96 ))x24"
  exec 8< <(${pin:+taskset -c "$pin"} Xvfb -displayfd 1 -screen 0 "$screen" -nolisten tcp 2>/dev/null)
  xvfb=$!
  read -r -t 20 display <&8 || { echo "bench: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$display"
  if [ ! -f "$WINEPREFIX/.keybar-ready-dpi" ]; then
    mkdir -p "$WINEPREFIX"
    "$KEYBAR_WINE" wineboot --init >/dev/null 2>&1 </dev/null
    "$KEYBAR_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 </dev/null
    # Without it the X11 driver grabs the X pointer at each ClipCursor, a
    # round trip to the X server of about 0.6 ms that the null driver and
    # Windows do not make; the confinement itself stays Wine's.
    "$KEYBAR_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v GrabPointer /d N /f >/dev/null 2>&1 </dev/null
    for key in 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
               'HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug'; do
      "$KEYBAR_WINE" reg add "$key" /v Debugger /d keybar-no-debugger.exe /f >/dev/null 2>&1 </dev/null || true
    done
    # The desktop started before these settings: a fresh server reads them.
    wineserver -k >/dev/null 2>&1 || true
    touch "$WINEPREFIX/.keybar-ready-dpi"
  fi
  dpiArgs=(--dpi "$dpi")
  echo "DPI $dpi: prefix $WINEPREFIX, Xvfb $DISPLAY ($screen)"
else
  export WINEPREFIX="$PWD/$build/wine/wineprefix"
  runner=("$build/wine-run.sh")
fi

# One wineserver for the run, ended by its prefix when the run ends. Pinned,
# the server is started under the same CPU mask as the program, so both stay
# on that CPU.
mkdir -p "$WINEPREFIX"
run=()
if [ -n "$pin" ]; then
  run=(taskset -c "$pin")
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  echo "pinned to CPU $pin"
fi
"${run[@]}" "${runner[@]}" cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
"${run[@]}" wineserver -p 2>/dev/null || true
"${run[@]}" "${runner[@]}" "$program" "${quick[@]}" "${dpiArgs[@]}" --csv "Z:$PWD/$build/bench.csv" \
  --markdown "Z:$PWD/$build/bench.md" </dev/null
