#!/usr/bin/env bash
# Builds the tree with clang (cmake/clang32.cmake, clang64.cmake) and runs
# every test under Wine, as tools/test.sh does with gcc; --ubsan builds with
# the undefined-behaviour sanitizer in trap mode (cmake/clang-ubsan*.cmake);
# --long also runs the long modes: test_random --long (its 40 seeds as two
# halves side by side, each in a Wine prefix of its own) and test_soak --long.
# Trees: build-clang, build-clang64; with --ubsan build-ubsan, build-ubsan64.
# Usage: tools/clang.sh [--ubsan] [--long] [--width 32|64]
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/width.sh
kind=clang widths=(32 64) long=0
while [ $# -gt 0 ]; do
  case $1 in
    --ubsan) kind=ubsan; shift ;;
    --long) long=1; shift ;;
    --width) width_check clang "$2"; widths=("$2"); shift 2 ;;
    *) echo "clang: unknown option $1" >&2; exit 2 ;;
  esac
done
toolchain() { if [ $kind = ubsan ]; then echo "cmake/clang-ubsan$1.cmake"; else echo "cmake/clang$1.cmake"; fi; }
tree() { width_tree "$1" "build-$kind"; }

bash tools/setup.sh
for w in "${widths[@]}"; do
  cmake -S . -B "$(tree "$w")" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(toolchain "$w")" >/dev/null
  cmake --build "$(tree "$w")" -j 8
done

# Every program runs in a prefix of its own width; a crash (a sanitizer's
# trap is an illegal instruction) ends its test with a failure.
servers=()
stop() { for p in "${servers[@]}"; do WINEPREFIX="$p" wineserver -k >/dev/null 2>&1 || true; done; }
trap stop EXIT
run_width() {
  local w=$1 b status=0
  b=$(tree "$w")
  for p in wineprefix wineprefix-b; do
    servers+=("$PWD/$b/wine/$p")
    KEYBAR_WINE_PREFIX=$p "$b/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
  done
  ctest --test-dir "$b" --output-on-failure --timeout 900 -j "$(nproc)" </dev/null >"$b/ctest.log" 2>&1 || status=1
  sed "s/^/[$kind $w-bit] /" "$b/ctest.log" | tail -n 40
  if [ $long = 1 ]; then
    local r1 r2 soak
    # With Wine's heap checking, as ctest runs them.
    export WINEDEBUG=warn+heap
    KEYBAR_WINE_PREFIX=wineprefix "$b/wine-run.sh" "$b/bin/test_random.exe" --long --seeds=1-20 \
      </dev/null >"$b/long-random-1-20.log" 2>&1 & r1=$!
    KEYBAR_WINE_PREFIX=wineprefix-b "$b/wine-run.sh" "$b/bin/test_random.exe" --long --seeds=21-40 \
      </dev/null >"$b/long-random-21-40.log" 2>&1 & r2=$!
    wait $r1 || status=1
    wait $r2 || status=1
    "$b/wine-run.sh" "$b/bin/test_soak.exe" --long </dev/null >"$b/long-soak.log" 2>&1 || status=1
    unset WINEDEBUG
    for f in "$b"/long-*.log; do
      ! grep -qE 'err:heap|warn:heap' "$f" || { echo "[$kind $w-bit] $f: heap checker reports" >&2; status=1; }
      echo "[$kind $w-bit] $f: $(grep -E '^\[  (PASSED|FAILED)  \]' "$f" | head -n 1)"
    done
  fi
  return $status
}
status=0
pids=()
for w in "${widths[@]}"; do run_width "$w" & pids+=($!); done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then echo "clang: $kind ${widths[$i]}-bit: passed"
  else echo "clang: $kind ${widths[$i]}-bit: FAILED" >&2; status=1; fi
done
exit $status
