#!/usr/bin/env bash
# Formats the C and C++ sources under src/, include/, tests/, tools/, demo/
# and kit/ in place, as .clang-format says (clang-format 14).
# Usage: tools/format.sh [--check]   --check changes nothing, names every file
#                                    the formatter would change, fails if any
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
  echo "format: $format not found (bash tools/setup.sh installs it)" >&2
  exit 2
fi
case $("$format" --version) in
  *"version 14."*) ;;
  *) echo "format: $("$format" --version) is not clang-format 14; its layout may differ" >&2 ;;
esac
mapfile -d '' files < <(find src include tests tools demo kit -type f \
                          \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0 | sort -z)

if [ "${1:-}" = --check ]; then
  # One formatter per file, side by side; each file it would change is named.
  bad=$(printf '%s\0' "${files[@]}" |
        xargs -0 -P "$(nproc)" -n 1 sh -c '"$0" --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' "$format" | sort)
  if [ -n "$bad" ]; then
    echo "format: not formatted (run bash tools/format.sh):" >&2
    echo "$bad" | sed 's/^/  /' >&2
    exit 1
  fi
  echo "format: ${#files[@]} files formatted"
else
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 4 "$format" -i
fi
