#!/usr/bin/env bash
# Writes the tables of one run per width into docs/performance.md, between
# the lines "<!-- bench WIDTH begin -->" and "<!-- bench WIDTH end -->",
# with the comparison against the second run. tools/bench.sh --publish calls it.
# Usage: tools/bench/publish.sh doc md32 md64 compare32 compare64 cpu
set -euo pipefail
[ $# -eq 6 ] || { echo "usage: $0 doc md32 md64 compare32 compare64 cpu" >&2; exit 2; }
doc=$1 cpu=$6
stamp=$(date -u '+%Y-%m-%d %H:%M UTC')
tmp=$(mktemp)
trap 'rm -f "$tmp" "$tmp".*' EXIT
block() {   # block MD COMPARE: the text between one width's markers
  echo "Published by \`bash tools/bench.sh --publish\` on $stamp, pinned to CPU $cpu."
  echo
  cat "$1"
  echo "- a second run right after it: $(tail -n 1 "$2")"
  sed '$d' "$2" | sed 's/^  /  - /'
}
block "$2" "$4" > "$tmp.32"
block "$3" "$5" > "$tmp.64"
awk -v f32="$tmp.32" -v f64="$tmp.64" '
  /^<!-- bench (32|64) begin -->$/ {
    print
    file = ($3 == "32") ? f32 : f64
    while ((getline line < file) > 0) print line
    close(file)
    skipping = 1
    next
  }
  /^<!-- bench (32|64) end -->$/ { skipping = 0 }
  !skipping { print }' "$doc" > "$tmp"
grep -q '^<!-- bench 32 begin -->$' "$tmp" && grep -q '^<!-- bench 64 begin -->$' "$tmp" \
  || { echo "publish: $doc has no bench markers" >&2; exit 1; }
cp "$tmp" "$doc"
