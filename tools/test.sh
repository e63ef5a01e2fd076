#!/usr/bin/env bash
# Installs what is missing, builds both widths and runs every test under Wine:
# the 32-bit tree in <build-dir>, the 64-bit one in <build-dir>64, each with a
# Wine prefix of its own width inside it.
# Usage: tools/test.sh [--width 32|64] [build-dir]   (default: both widths, build)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/width.sh
widths=(32 64)
if [ "${1:-}" = --width ]; then widths=("$2"); shift 2; fi
build="${1:-build}"

tree() { width_tree "$1" "$build"; }

bash tools/setup.sh
# The sources' layout, one check of the tree counted in the closing line.
format_failed=0
bash tools/format.sh --check || format_failed=1
for w in "${widths[@]}"; do
  width_check test "$w"
  width_build "$(tree "$w")" "$w"
done

# One wineserver per prefix for the whole run, ended by its prefix when the run
# ends. Tests of one width share a desktop and run one at a time; the two
# widths have separate prefixes and servers, so they run side by side.
servers=()
stop() { for p in "${servers[@]}"; do WINEPREFIX="$p" wineserver -k >/dev/null 2>&1 || true; done; }
trap stop EXIT
pids=()
for w in "${widths[@]}"; do
  b=$(tree "$w")
  prefix="$PWD/$b/wine/wineprefix"
  mkdir -p "$prefix"
  servers+=("$prefix")
  (
    export WINEPREFIX="$prefix"
    wineserver -p 2>/dev/null || true   # one may be running already; it is ended below all the same
    "$b/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
    ctest --test-dir "$b" --output-on-failure --timeout 900 -j "$(nproc)" </dev/null 2>&1 |
      tee "$b/ctest.log" | sed -u "s/^/[$w-bit] /"
    exit "${PIPESTATUS[0]}"
  ) &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "test: ${widths[$i]}-bit: all tests passed"
  else
    echo "test: ${widths[$i]}-bit: FAILED" >&2
    status=1
  fi
done
# One closing line over both widths, from each run's own summary.
passed=0 failed=0
for w in "${widths[@]}"; do
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$(tree "$w")/ctest.log" | tail -1 || true)
  if [ -n "$summary" ]; then
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
    n=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
    passed=$((passed + n - f)); failed=$((failed + f))
  else
    failed=$((failed + 1))   # a run that printed no summary
  fi
done
if [ $format_failed = 0 ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); status=1
  echo "test: format check FAILED" >&2
fi
echo "test: $passed passed, $failed failed"
exit $status
