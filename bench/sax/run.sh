#!/usr/bin/env bash
# SAX reader benchmark: SAXXMLReader60 with a do-nothing handler against a bare libxml2 SAX2
# push parse of the same generated fixed page, for 1 MiB and 100 MiB pages.
# Targets: our speed >= 70% of bare libxml2's; peak RSS the same within 2 MiB for both sizes.
# Usage: bench/sax/run.sh [release-build-dir]   (configured and built in Release if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-release}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cmake --build "$build" --target sax_bench_generate sax_bench_reader sax_bench_bare >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
bin=$build/bin
runs=${SAX_BENCH_RUNS:-7}

median_of() {  # hyperfine CSV: command,mean,stddev,median,... ; the median of one command
  awk -F, -v row="$2" 'NR == row + 1 { print $4 }' "$1"
}

for size in 1 100; do
  page=$work/page_$size.fpage
  "$bin/sax_bench_generate" "$page" "$size"
  bytes=$(stat -c %s "$page")
  hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$work/times_$size.csv" \
    "$bin/sax_bench_reader $page" "$bin/sax_bench_bare $page" \
    "$bin/sax_bench_reader $page --attributes" >/dev/null 2>"$work/hyperfine_$size.log"
  ours=$(median_of "$work/times_$size.csv" 1)
  bare=$(median_of "$work/times_$size.csv" 2)
  touched=$(median_of "$work/times_$size.csv" 3)
  rss_ours=$("$bin/sax_bench_reader" "$page" --rss)
  rss_bare=$("$bin/sax_bench_bare" "$page" --rss)
  echo "$size $bytes $ours $bare $touched $rss_ours $rss_bare" >>"$work/results"
  awk -v s="$size" -v b="$bytes" -v o="$ours" -v l="$bare" -v t="$touched" -v ro="$rss_ours" -v rl="$rss_bare" 'BEGIN {
    printf "%3d MiB page (%d bytes): SAXXMLReader60 %.1f ms (%.0f MB/s), bare libxml2 %.1f ms (%.0f MB/s), " \
           "speed ratio %.2f (target >= 0.70); reading every attribute too: %.1f ms, ratio %.2f\n",
           s, b, o * 1000, b / o / 1e6, l * 1000, b / l / 1e6, l / o, t * 1000, l / t
    printf "            peak RSS: SAXXMLReader60 %d KiB, bare libxml2 %d KiB\n", ro, rl }'
done
awk '{ rss[$1] = $6 } END {
  d = rss[100] - rss[1]; if (d < 0) d = -d
  printf "peak RSS of SAXXMLReader60, 100 MiB page against 1 MiB page: %+d KiB (target: within 2048 KiB) %s\n",
         rss[100] - rss[1], d <= 2048 ? "ok" : "MISSED" }' "$work/results"
