#!/usr/bin/env bash
# Page rewrite benchmark: a generated fixed page of 1 MB and of 100 MB, each turned by
# FixedPageSaxConvertor with file-backed pipeline streams and parsed by a bare libxml2 SAX2
# parser. Prints the times, their ratio and the peak memory of each run.
# Targets: conversion of the 100 MB page within twice the bare parse; peak memory of the two
# conversions within 2 MB of each other.
#   bench/rewrite/run.sh [build dir]      (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
repeats="${REPEATS:-5}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if ! log="$(cmake --build "$build" --target rewrite_bench -j4 2>&1)"; then
  echo "$log" >&2
  exit 1
fi
bench="$build/bin/rewrite_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
min() { awk "BEGIN{print ($1 < $2) ? $1 : $2}"; }
max() { awk "BEGIN{print ($1 > $2) ? $1 : $2}"; }
# Runs the bare parse and the conversion of one page alternately, $repeats times each, so that
# both meet the same machine load; keeps the best time and the largest peak memory of each.
# Prints: sax_seconds sax_peak_kb convert_seconds convert_peak_kb
measure_pair() {
  local page="$1" out="$2" sax_s="" sax_kb=0 conv_s="" conv_kb=0 line
  for _ in $(seq "$repeats"); do
    line="$("$bench" sax "$page")"
    sax_s="$(min "${sax_s:-1e9}" "$(echo "$line" | field seconds)")"
    sax_kb="$(max "$sax_kb" "$(echo "$line" | field peak_kb)")"
    line="$("$bench" convert "$page" "$out")"
    conv_s="$(min "${conv_s:-1e9}" "$(echo "$line" | field seconds)")"
    conv_kb="$(max "$conv_kb" "$(echo "$line" | field peak_kb)")"
  done
  echo "$sax_s $sax_kb $conv_s $conv_kb"
}

status=0
declare -A convert_peak
printf '%-8s %12s %12s %8s %14s %14s\n' page sax_s convert_s ratio sax_peak_kb convert_peak_kb
for mb in 1 100; do
  page="$work/page_${mb}mb.fpage"
  "$bench" generate "$page" "$mb"
  read -r sax_s sax_kb conv_s conv_kb < <(measure_pair "$page" "$work/out.fpage")
  if ! "$bench" sax "$work/out.fpage" >/dev/null; then
    echo "FAIL: the turned ${mb} MB page is not well-formed"
    status=1
  fi
  ratio="$(awk "BEGIN{printf \"%.2f\", $conv_s / $sax_s}")"
  printf '%-8s %12s %12s %8s %14s %14s\n' "${mb}MB" "$sax_s" "$conv_s" "$ratio" "$sax_kb" "$conv_kb"
  convert_peak[$mb]="$conv_kb"
  if [ "$mb" = 100 ] && awk "BEGIN{exit !($ratio > 2.0)}"; then
    echo "FAIL: the 100 MB conversion takes more than twice the bare parse"
    status=1
  fi
done
diff_kb=$(( ${convert_peak[100]} - ${convert_peak[1]} ))
echo "peak memory, 100 MB page minus 1 MB page: ${diff_kb} KB"
if [ "${diff_kb#-}" -gt 2048 ]; then
  echo "FAIL: peak memory depends on the page size"
  status=1
fi
[ "$status" = 0 ] && echo "PASS"
exit "$status"
