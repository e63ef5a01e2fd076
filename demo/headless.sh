#!/bin/sh
# Runs the demo's scripted session on a private X server (Xvfb) and writes a
# screenshot. Usage: headless.sh <build-dir> <png>
# The wine prefix is the build's own for this purpose (build/wine/wineprefix-xvfb),
# so that its wineserver can be ended without touching any other run.
set -eu
build=$(cd "$1" && pwd)
png=$2
case $png in /*) ;; *) png="$PWD/$png" ;; esac
menupng="${png%.png}-menu.png"
logfile="${png%.png}-log.txt"
exe="$build/bin/keybar_demo.exe"
prefix="$build/wine/wineprefix-xvfb"
# KEYBAR_DPI=N: a prefix of its own whose screen has N DPI, on a larger screen.
dpi="${KEYBAR_DPI:-96}"
screen=1024x768x24
if [ "$dpi" != 96 ]; then
  prefix="$prefix-dpi$dpi"
  screen="$((1024 * dpi / 96))x$((768 * dpi / 96))x24"
fi

command -v Xvfb >/dev/null || { echo "headless: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }
[ -f "$exe" ] || { echo "headless: $exe is not built" >&2; exit 1; }

# The Wine of the build's width (win32 or win64), written by its configure.
WINEARCH=win32 KEYBAR_WINE=wine
[ -f "$build/wine/arch.sh" ] && . "$build/wine/arch.sh"
export WINEPREFIX="$prefix" WINEARCH WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=""
fifo=$(mktemp -u "${TMPDIR:-/tmp}/keybar-xvfb.XXXXXX")
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -f "$fifo"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display number itself and writes it to the pipe.
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
display=$(timeout 20 head -n 1 "$fifo") || { echo "headless: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

mkdir -p "$build/wine"
if [ ! -f "$prefix/.keybar-ready" ]; then
  (
    flock 9
    if [ ! -f "$prefix/.keybar-ready" ]; then
      timeout 110 "$KEYBAR_WINE" wineboot --init >/dev/null 2>&1 </dev/null
      # No window manager runs here: Wine draws the window frames itself.
      "$KEYBAR_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 </dev/null
      if [ "$dpi" != 96 ]; then
        "$KEYBAR_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 </dev/null
      fi
      wineserver -w
      touch "$prefix/.keybar-ready"
    fi
  ) 9>"$prefix.lock"
fi

rm -f "$png" "$menupng"
status=0
timeout 150 "$KEYBAR_WINE" "$exe" --script --shot "Z:$png" --menu-shot "Z:$menupng" --log "Z:$logfile" </dev/null || status=$?
if [ "$status" -ne 0 ]; then
  echo "headless: the demo's script failed (exit $status)" >&2
  exit 1
fi
[ -s "$png" ] || { echo "headless: no screenshot at $png" >&2; exit 1; }
echo "Screenshot of the demo: $png"
[ -s "$menupng" ] && echo "With its context menu open: $menupng"
[ -s "$logfile" ] && echo "Its log of notifications: $logfile"
exit 0
