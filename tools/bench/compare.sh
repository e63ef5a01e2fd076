#!/usr/bin/env bash
# Compares two runs of kbbench (their CSV files) on every ratio to a
# platform floor: the done-when of a benchmark run is that two runs back to
# back agree within 10 % on each. Prints each ratio that does not, then one
# summary line. Usage: tools/bench/compare.sh first.csv second.csv
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 first.csv second.csv" >&2; exit 2; }
awk -v limit=0.10 '
  # Splits one CSV line into f[1..n], quotes and doubled quotes understood.
  function split_csv(line, f,    n, i, c, field, quoted) {
    n = 0; field = ""; quoted = 0
    for (i = 1; i <= length(line); i++) {
      c = substr(line, i, 1)
      if (quoted) {
        if (c == "\"") {
          if (substr(line, i + 1, 1) == "\"") { field = field "\""; i++ } else quoted = 0
        } else field = field c
      } else if (c == "\"") quoted = 1
      else if (c == ",") { f[++n] = field; field = "" }
      else field = field c
    }
    f[++n] = field
    return n
  }
  FNR == 1 { file++; for (k in col) delete col[k]; split_csv($0, h); for (i in h) col[h[i]] = i; next }
  {
    split_csv($0, f)
    r = f[col["ratio_platform_floor"]]
    if (r == "") next
    key = f[col["n"]] " " f[col["operation"]]
    if (file == 1) { first[key] = r; floor1[key] = f[col["platform_floor"]]; order[++count] = key }
    else { second[key] = r; floor2[key] = f[col["platform_floor"]] }
  }
  END {
    apart = 0; compared = 0
    for (i = 1; i <= count; i++) {
      key = order[i]
      if (!(key in second)) continue
      compared++
      a = first[key]; b = second[key]
      d = (a > b ? a - b : b - a) / (a < b ? a : b)
      if (d > limit) {
        apart++
        printf "  N=%s: floor ratio %.2f then %.2f (%.0f %% apart; floors %.1f and %.1f us)\n", key, a, b, d * 100, floor1[key], floor2[key]
      }
    }
    if (apart == 0)
      printf "two runs agree within %.0f %% on all %d floor ratios\n", limit * 100, compared
    else
      printf "two runs differ by more than %.0f %% on %d of %d floor ratios\n", limit * 100, apart, compared
  }' "$1" "$2"
