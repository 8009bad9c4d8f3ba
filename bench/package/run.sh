#!/usr/bin/env bash
# Package benchmark: an unchanged copy of a 1,000-page job through the reader and writer
# against a bare libzip copy (target: no more than 2x), and the peak memory when a 100 MB
# page is read as a stream (target: flat, about what a 1 MB page needs).
# Usage: bench/package/run.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target package_bench package_bench_bare_copy >/dev/null
bench=$build/bin/package_bench
bare=$build/bin/package_bench_bare_copy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" generate "$work"
entries=$(unzip -Z1 "$work/job.xps" | wc -l)
echo "job: $entries zip entries, $(du -k "$work/job.xps" | cut -f1) KiB; big page package $(du -m "$work/big.xps" | cut -f1) MiB"

# Alternate the two so that load from elsewhere on the machine falls on both alike.
runs=11
ours=(); base=()
for _ in $(seq $runs); do
  ours+=("$("$bench" copy "$work/job.xps" "$work/ours.xps")")
  base+=("$("$bare" "$work/job.xps" "$work/bare.xps")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
fastest() { printf '%s\n' "$@" | sort -g | head -1; }
awk -v o="$(median "${ours[@]}")" -v b="$(median "${base[@]}")" \
    -v fo="$(fastest "${ours[@]}")" -v fb="$(fastest "${base[@]}")" 'BEGIN {
  printf "unchanged copy (median of %d): ours %.1f ms, bare libzip %.1f ms, ratio %.2f (target <= 2.00)\n", '"$runs"', o*1000, b*1000, o/b
  printf "unchanged copy (fastest):      ours %.1f ms, bare libzip %.1f ms, ratio %.2f\n", fo*1000, fb*1000, fo/fb }'

read -r big_bytes big_s big_rss < <("$bench" stream "$work/big.xps")
read -r small_bytes small_s small_rss < <("$bench" stream "$work/small.xps")
echo "stream: $((big_bytes / 1048576)) MiB page in ${big_s} s, peak RSS ${big_rss} KiB;" \
     "$((small_bytes / 1024)) KiB page: peak RSS ${small_rss} KiB (target: flat)"
