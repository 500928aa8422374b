#!/usr/bin/env bash
# Instructions a URL, counted by callgrind over `dornavik_parse_all` only (repeatable on a shared
# machine, where wall time is not), and heap allocations a URL.
#
#   bash bench/callgrind_urls.sh <build dir> [real-world list]
#
# The list defaults to $DORNAVIK_URL_LIST; without one, only the WHATWG URL test data is measured.
set -euo pipefail
build=${1:?usage: callgrind_urls.sh <build dir> [list]}
list=${2:-${DORNAVIK_URL_LIST:-}}
driver="$build/bench/url_parse_loop"
rounds=${ROUNDS:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

measure() {
  local name=$1
  shift
  local report
  report=$(valgrind --tool=callgrind --callgrind-out-file="$out/$name.out" \
    --toggle-collect=dornavik_parse_all "$driver" "$@" "$rounds" 2>/dev/null)
  local instructions
  instructions=$(awk '/^summary:/ {print $2}' "$out/$name.out")
  awk -v n="$name" -v i="$instructions" -v r="$report" -v rounds="$rounds" 'BEGIN {
    split(r, f, " ");
    printf "%-12s %6d URLs  %6.0f instructions a URL  %5.3f allocations a URL\n", n, f[2] / rounds, i / f[2], f[6]
  }'
}

if [[ -n $list ]]; then measure "$(basename "$list" .txt)" list "$list"; fi
measure urltestdata urltestdata
