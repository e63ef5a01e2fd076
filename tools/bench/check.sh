#!/usr/bin/env bash
# Checks that the benchmark's pieces fit together, not its figures: a quick
# 32-bit run (every row there, both rounds, the cold row, the verdict), its
# tables, compare.sh on a run against itself, publish.sh on a copy of the
# docs. Usage: tools/bench/check.sh [--pin[=CPU]]
set -uo pipefail
cd "$(dirname "$0")/../.."
fail() { echo "CHECK FAILED: $*"; exit 1; }
out=$(timeout 120 bash tools/bench.sh --quick "$@" 2>&1) || fail "quick run exit/timeout"
echo "$out" | grep -q '^verdict:' || fail "no verdict"
echo "$out" | grep -Eq '^10 +repaint cold +[0-9.]+ us' || fail "no cold row"
echo "$out" | grep -Eq "^10 +its writes' floor +[0-9.]+ us" || fail "no row of the key step's writes"
echo "$out" | grep -Eq "^10 +key step / writes +[0-9.]+ us" || fail "no row of the key step against its writes"
for op in repaint 'key step' 'thumb step'; do
  echo "$out" | grep -E "^(10|100) +$op +[0-9]" | awk '{ if ($0 !~ / 6  /) bad = 1 } END { exit bad }' || fail "$op reps not 2 x 3"
done
grep -q 'verdict' build/bench.md || fail "no verdict in tables"
bash tools/bench/compare.sh build/bench.csv build/bench.csv | grep -q 'agree within 10 % on all' || fail "compare of a run with itself"
tmp=$(mktemp); cp docs/performance.md "$tmp"
printf 'x\n' > "$tmp.blk"
bash tools/bench/publish.sh "$tmp" 32="$tmp.blk" 64="$tmp.blk" || fail "publish"
after() { sed -n '/<!-- bench 64 end -->/,$p' "$1" | wc -l; }
[ "$(after "$tmp")" = "$(after docs/performance.md)" ] || fail "publish lost the text after the markers"
grep -c '^x$' "$tmp" | grep -qx 2 || fail "publish did not write both blocks"
rm -f "$tmp" "$tmp.blk"
echo "checks passed"
