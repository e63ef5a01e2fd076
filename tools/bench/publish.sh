#!/usr/bin/env bash
# Writes text into docs/performance.md between the lines "<!-- bench NAME
# begin -->" and "<!-- bench NAME end -->", one file per NAME; every NAME
# given must have its markers. tools/bench.sh --publish calls it.
# Usage: tools/bench/publish.sh doc NAME=file [NAME=file ...]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 doc NAME=file [NAME=file ...]" >&2; exit 2; }
doc=$1
shift
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
cp "$doc" "$tmp"
for pair in "$@"; do
  name=${pair%%=*} file=${pair#*=}
  grep -qx "<!-- bench $name begin -->" "$tmp" && grep -qx "<!-- bench $name end -->" "$tmp" \
    || { echo "publish: $doc has no markers for $name" >&2; exit 1; }
  awk -v begin="<!-- bench $name begin -->" -v end="<!-- bench $name end -->" -v file="$file" '
    $0 == begin { print; while ((getline line < file) > 0) print line; close(file); skipping = 1; next }
    $0 == end { skipping = 0 }
    !skipping { print }' "$tmp" > "$tmp.new"
  mv "$tmp.new" "$tmp"
done
cp "$tmp" "$doc"
