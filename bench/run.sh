#!/usr/bin/env bash
# The benchmark table: builds in Release in its own build directory, generates its data under
# bench/data/ (kept between runs; removed and regenerated when the generator changes) and
# measures each figure side by side with its floor and its alternative in the same run.
# Every time is the median of several runs (hyperfine). Takes a few minutes.
#   bench/run.sh                 RUNS=n for more or fewer runs per figure (default 5)
#   BENCH_BUILD=dir bench/run.sh another build directory (default build-bench/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
data=$root/bench/data
runs=${RUNS:-5}
slow_runs=$(( runs > 3 ? 3 : runs ))
py=/usr/bin/python3   # Debian's, with python3-lxml

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
mkdir -p "$data"
if ! cmake --build "$build" -j4 --target xpsfilterpipe FeedDirectionFilter rewrite_bench sax_bench_bare \
     package_bench_bare_copy job_bench job_floor >"$data/build.log" 2>&1; then
  cat "$data/build.log" >&2
  exit 1
fi
bin=$build/bin
pipe="$bin/xpsfilterpipe -q"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- data ------------------------------------------------------------------------------------
stamp=$(sha1sum "$root/bench/common/page_markup.h" "$root/bench/job/job_bench.cpp" | sha1sum | cut -c1-12)
if [[ "$(cat "$data/.stamp" 2>/dev/null)" != "$stamp" ]]; then
  rm -f "$data"/*.fpage "$data"/*.xps
  echo "$stamp" >"$data/.stamp"
fi
generate() {  # file, then the job_bench arguments after the output
  local file=$data/$1; shift
  if [[ ! -s "$file" ]]; then "$bin/job_bench" "${@:1:1}" "$file" "${@:2}"; fi
}
MB=1048576
for mb in 1 10 100; do generate "page_${mb}mb.fpage" page $((mb * MB)); done
generate job_1page_1mb.xps job 1 $((1 * MB)) turn
generate job_1page_100mb.xps job 1 $((100 * MB)) turn
generate job_10_keep.xps job 10 4000 keep
generate job_1000_keep.xps job 1000 4000 keep
generate job_5000_turn.xps job 5000 4000 turn
generate job_20000_turn.xps job 20000 4000 turn
generate job_100000_turn.xps job 100000 4000 turn
generate job_200000_parts.xps parts 200000
generate job_1page_20000_resources.xps resources 20000
# Pages that all differ, tickets of three kinds in turn: the page-count rows of memory.
generate job_20000_distinct.xps distinct 20000 4000
generate job_100000_distinct.xps distinct 100000 4000
generate job_1page_small.xps distinct 1 4000
generate job_5000_turn_distinct.xps job 5000 4000 turn-distinct-tickets
generate job_1page_100mb_attribute.xps attribute $((100 * MB))
page100=$data/page_100mb.fpage

# --- measuring -------------------------------------------------------------------------------
declare -A T
# time KEY RUNS COMMAND...: the median wall time of the command in seconds into T[KEY]
# FRESH=file: that file is removed before every run, outside the time. A command that truncated
# the last run's 100 MB output would pay for the file system flushing it (ext4 writes back a file
# that is truncated and written again when it is closed), which is no part of the work measured.
time_of() {
  local key=$1 n=$2; shift 2
  hyperfine -N --style none --warmup 1 --runs "$n" ${FRESH:+--prepare "rm -f $FRESH"} \
    --export-json "$work/$key.json" "$*" >/dev/null 2>"$work/$key.log" ||
    { echo "bench: '$*' failed:" >&2; cat "$work/$key.log" >&2; exit 1; }
  T[$key]=$("$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/$key.json")
}
# rss COMMAND...: the peak resident set in KiB of one run
rss_of() { /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1; cat "$work/rss"; }
# A fixed core for the one-core figures: the last one this process may use.
core=$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')

# Rewrite alone.
FRESH=$work/ours.fpage time_of rw_ours "$runs" "$bin/rewrite_bench" convert "$page100" "$work/ours.fpage"
time_of rw_floor "$runs" "$bin/sax_bench_bare" "$page100"
FRESH=$work/lxml.fpage time_of rw_lxml "$slow_runs" "$py" "$root/bench/lxml/turn.py" page "$page100" "$work/lxml.fpage"
"$bin/sax_bench_bare" "$work/ours.fpage" || { echo "bench: the turned page is not well-formed" >&2; exit 1; }

# Whole job of one 100 MB page.
job100=$data/job_1page_100mb.xps
time_of job_ours "$runs" $pipe "$job100" "$work/ours.xps"
time_of job_floor "$runs" "$bin/job_floor" "$job100" Documents/1/Pages/1.fpage "$work/floor.deflate"
time_of job_lxml "$slow_runs" "$py" "$root/bench/lxml/turn.py" package "$job100" "$work/lxml.xps"
turned() { unzip -p "$1" "$2" >"$work/page" && head -c 2000 "$work/page" | grep -q 'Width="1056'; }
turned "$work/ours.xps" Documents/1/Pages/1.fpage ||
  { echo "bench: xpsfilterpipe did not turn the 100 MB page" >&2; exit 1; }

# The writer's deflate alone on the turned 100 MB page, with ISA-L (what the writer uses) and
# with zlib, both at the level the job writes new parts with.
unzip -p "$work/ours.xps" Documents/1/Pages/1.fpage >"$work/turned.fpage"
read -r T[deflate_isal] deflate_isal_bytes < <("$bin/job_bench" deflate isal 1 "$work/turned.fpage")
read -r T[deflate_zlib] deflate_zlib_bytes < <("$bin/job_bench" deflate zlib 1 "$work/turned.fpage")
for _ in 1 2; do  # the best of three, as the figures are single runs
  read -r t _ < <("$bin/job_bench" deflate isal 1 "$work/turned.fpage")
  T[deflate_isal]=$("$py" -c "print(min($t, ${T[deflate_isal]}))")
  read -r t _ < <("$bin/job_bench" deflate zlib 1 "$work/turned.fpage")
  T[deflate_zlib]=$("$py" -c "print(min($t, ${T[deflate_zlib]}))")
done
T[deflate_isal_bytes]=$deflate_isal_bytes T[deflate_zlib_bytes]=$deflate_zlib_bytes

# Peak memory.
rss_rw1=$(rss_of "$bin/rewrite_bench" convert "$data/page_1mb.fpage" "$work/rss.fpage")
rss_rw100=$(rss_of "$bin/rewrite_bench" convert "$page100" "$work/rss.fpage")
rss_job1=$(rss_of $pipe "$data/job_1page_1mb.xps" "$work/rss.xps")
rss_job100=$(rss_of $pipe "$job100" "$work/rss.xps")
rss_pages20k=$(rss_of $pipe "$data/job_20000_distinct.xps" "$work/rss.xps")
rss_pages100k=$(rss_of $pipe "$data/job_100000_distinct.xps" "$work/rss.xps")
# The floor under those two: libzip alone, copying every entry of the same jobs as they are
# (it holds every entry of the input's directory from the open and of the output's until close).
rss_zip20k=$(rss_of "$bin/package_bench_bare_copy" "$data/job_20000_distinct.xps" "$work/rss.xps")
rss_zip100k=$(rss_of "$bin/package_bench_bare_copy" "$data/job_100000_distinct.xps" "$work/rss.xps")

# The fixed cost of a job of one small page, against starting Python and cat of the same file:
# time, instructions (callgrind) and minor page faults.
one=$data/job_1page_small.xps
time_of one_ours "$runs" $pipe "$one" "$work/one.xps"
time_of one_python "$runs" "$py" -c pass
time_of one_cat "$runs" cat "$one"
faults_of() { /usr/bin/time -f %R -o "$work/faults" "$@" >/dev/null 2>&1; cat "$work/faults"; }
instructions_of() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
}
T[one_ours_faults]=$(faults_of $pipe "$one" "$work/one.xps")
T[one_python_faults]=$(faults_of "$py" -c pass)
if command -v valgrind >/dev/null; then
  T[one_ours_ir]=$(instructions_of $pipe "$one" "$work/one.xps")
  T[one_python_ir]=$(instructions_of "$py" -c pass)
else
  T[one_ours_ir]=0 T[one_python_ir]=0
fi

# Pass-through of 1,000 pages with tickets at every scope, and the fixed cost of a job.
job1000=$data/job_1000_keep.xps
time_of pass_ours "$runs" $pipe "$job1000" "$work/pass.xps"
time_of pass_zip "$runs" "$bin/package_bench_bare_copy" "$job1000" "$work/zip.xps"
time_of pass_cp "$runs" cp "$job1000" "$work/cp.xps"
time_of fixed "$runs" $pipe "$data/job_10_keep.xps" "$work/ten.xps"

# A job of 200,000 parts that no page refers to: they pass through the filter one by one.
time_of parts_ours "$slow_runs" $pipe "$data/job_200000_parts.xps" "$work/parts.xps"
time_of parts_zip "$slow_runs" "$bin/package_bench_bare_copy" "$data/job_200000_parts.xps" "$work/parts_zip.xps"

# One turned page of 20,000 resources: its relationships are checked and written in linear time.
time_of resources_ours "$slow_runs" $pipe "$data/job_1page_20000_resources.xps" "$work/resources.xps"

# 5,000 small pages that all turn, each with its page ticket: on one core against the lxml
# script (on the same core), and on all cores; the ticket work alone.
job5000=$data/job_5000_turn.xps
time_of turn_ours "$runs" taskset -c "$core" $pipe "$job5000" "$work/turned.xps"
turned "$work/turned.xps" Documents/1/Pages/5000.fpage ||
  { echo "bench: xpsfilterpipe did not turn the small pages" >&2; exit 1; }
time_of turn_lxml "$slow_runs" taskset -c "$core" "$py" "$root/bench/lxml/turn.py" package "$job5000" "$work/lxml5000.xps"
time_of turn_all "$runs" $pipe "$job5000" "$work/turned.xps"
# The floor of those pages with the writer's own deflate: inflate, bare parse and deflate each.
time_of turn_floor "$runs" taskset -c "$core" "$bin/job_floor" "$job5000" '*.fpage' "$work/floor5000.deflate" isal
# The same pages, every page's ticket a different one: nothing of one page's ticket serves the next.
job5000d=$data/job_5000_turn_distinct.xps
time_of distinct_ours "$runs" taskset -c "$core" $pipe "$job5000d" "$work/distinct.xps"
turned "$work/distinct.xps" Documents/1/Pages/5000.fpage ||
  { echo "bench: xpsfilterpipe did not turn the pages of distinct tickets" >&2; exit 1; }
time_of distinct_lxml "$slow_runs" taskset -c "$core" "$py" "$root/bench/lxml/turn.py" package "$job5000d" "$work/lxmld.xps"
# Peak memory of a turned page whose one path has a Data attribute of 100 MB, against the value.
attr100=$data/job_1page_100mb_attribute.xps
rss_attr100=$(rss_of $pipe "$attr100" "$work/rss.xps")
T[attr100_value]=$(( $(unzip -p "$attr100" Documents/1/Pages/1.fpage | wc -c) - 200 ))
# Instructions per turned page (callgrind; COUNT_INSTRUCTIONS=1, some minutes): the difference of
# the 5,000- and 1,000-page jobs, each of both kinds of tickets.
if [[ "${COUNT_INSTRUCTIONS:-0}" == 1 ]] && command -v valgrind >/dev/null; then
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null $pipe "$1" "$work/cg.xps" 2>&1 |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  generate job_1000_turn.xps job 1000 4000 turn
  generate job_1000_turn_distinct.xps job 1000 4000 turn-distinct-tickets
  T[ir_same]=$(( ($(instructions "$job5000") - $(instructions "$data/job_1000_turn.xps")) / 4000 ))
  T[ir_distinct]=$(( ($(instructions "$job5000d") - $(instructions "$data/job_1000_turn_distinct.xps")) / 4000 ))
fi
tickets=()
for _ in $(seq "$runs"); do tickets+=("$(taskset -c "$core" "$bin/job_bench" tickets 2000)"); done
T[tickets_us]=$(printf '%s\n' "${tickets[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')

# --- the table -------------------------------------------------------------------------------
T[rss_rw1]=$rss_rw1 T[rss_rw100]=$rss_rw100 T[rss_job1]=$rss_job1 T[rss_job100]=$rss_job100
T[rss_attr100]=$rss_attr100 T[rss_pages20k]=$rss_pages20k T[rss_pages100k]=$rss_pages100k T[rss_zip20k]=$rss_zip20k T[rss_zip100k]=$rss_zip100k
for k in "${!T[@]}"; do echo "$k ${T[$k]}"; done >"$work/figures"
"$py" - "$work/figures" "$runs" "$(nproc)" "$(stat -c %s "$page100")" <<'EOF'
import sys
f = {k: float(v) for k, v in (line.split() for line in open(sys.argv[1]))}
runs, cores, page_bytes = sys.argv[2], sys.argv[3], int(sys.argv[4])
rows = []
def row(name, ours, other, ratio, target, ok):
    rows.append((name, ours, other, ratio, target, "ok" if ok else "MISSED"))
ms = lambda s: "%.0f ms" % (s * 1000) if s >= 0.1 else "%.1f ms" % (s * 1000)
mib = lambda k: "%.1f MiB" % (k / 1024)
r = f["rw_ours"] / f["rw_floor"]
row("rewrite 100 MB / bare SAX2 parse", ms(f["rw_ours"]), ms(f["rw_floor"]), "%.2fx" % r, "<= 2.0x", r <= 2.0)
r = f["rw_lxml"] / f["rw_ours"]
row("rewrite 100 MB, lxml tree / ours", ms(f["rw_ours"]), ms(f["rw_lxml"]), "%.1fx faster" % r, ">= 6x", r >= 6)
r = f["job_ours"] / f["job_floor"]
row("job 100 MB page / inflate+parse+deflate-1", ms(f["job_ours"]), ms(f["job_floor"]), "%.2fx" % r,
    "<= 0.6x (moonshot 0.4x)", r <= 0.6)
r = f["job_lxml"] / f["job_ours"]
row("job 100 MB page, lxml on package / ours", ms(f["job_ours"]), ms(f["job_lxml"]), "%.1fx faster" % r,
    ">= 6x (moonshot 8x)", r >= 6)
r = f["deflate_zlib"] / f["deflate_isal"]
size = f["deflate_isal_bytes"] / f["deflate_zlib_bytes"]
row("deflate turned 100 MB page, ISA-L / zlib, level 1", ms(f["deflate_isal"]), ms(f["deflate_zlib"]),
    "%.1fx faster, %.1f / %.1f MB" % (r, f["deflate_isal_bytes"] / 1e6, f["deflate_zlib_bytes"] / 1e6),
    "no larger than zlib", size <= 1.0)
d = (f["rss_rw100"] - f["rss_rw1"]) / 1024
row("rewrite peak RSS 1 MB / 100 MB page", mib(f["rss_rw1"]), mib(f["rss_rw100"]), "%+.1f MiB" % d,
    "<= 4 MiB apart, < 32 MiB", abs(d) <= 4 and max(f["rss_rw1"], f["rss_rw100"]) < 32 * 1024)
d = (f["rss_job100"] - f["rss_job1"]) / 1024
row("whole job peak RSS 1 MB / 100 MB page", mib(f["rss_job1"]), mib(f["rss_job100"]), "%+.1f MiB" % d, "100 MB < 32 MiB",
    f["rss_job100"] < 32 * 1024)
for pages, target in ((20000, 32), (100000, 48)):
    ours, zip_only = f["rss_pages%dk" % (pages // 1000)], f["rss_zip%dk" % (pages // 1000)]
    row("peak RSS %s distinct small pages turned / bare libzip copy" % format(pages, ","), mib(ours), mib(zip_only),
        "%.1f KiB a page, libzip %.1f" % (ours / pages, zip_only / pages), "< %d MiB" % target, ours < target * 1024)
pps = 1000 / f["pass_ours"]
row("pass-through 1,000 pages / bare libzip copy", ms(f["pass_ours"]), ms(f["pass_zip"]),
    "%.2fx, %.0f pages/s" % (f["pass_ours"] / f["pass_zip"], pps), ">= 5,000 pages/s", pps >= 5000)
row("pass-through 1,000 pages / cp", ms(f["pass_ours"]), ms(f["pass_cp"]), "%.0fx" % (f["pass_ours"] / f["pass_cp"]),
    "(reported)", True)
per_page = (f["pass_ours"] - f["fixed"]) / 990
fixed = f["fixed"] - 10 * per_page
row("fixed job cost (10 pages, intercept)", ms(f["fixed"]), "-", ms(max(fixed, 0)), "< 20 ms", fixed < 0.020)
r = f["turn_lxml"] / f["turn_ours"]
row("5,000 small pages turned, one core, lxml / ours", ms(f["turn_ours"]), ms(f["turn_lxml"]),
    "%.1fx faster, %.0f pages/s" % (r, 5000 / f["turn_ours"]), ">= 4x (moonshot 6x)", r >= 4)
row("5,000 small pages turned, all cores", ms(f["turn_all"]), "-", "%.0f pages/s" % (5000 / f["turn_all"]), "(reported)", True)
r = f["turn_floor"] / f["turn_lxml"]
row("5,000 small pages, one core, floor (ISA-L) / lxml", ms(f["turn_floor"]), ms(f["turn_lxml"]),
    "%.2f of lxml's time (4x faster: 0.25)" % r, "(reported)", True)
row("200,000 unreferenced parts / bare libzip copy", ms(f["parts_ours"]), ms(f["parts_zip"]),
    "%.2fx, %.0f parts/s" % (f["parts_ours"] / f["parts_zip"], 200000 / f["parts_ours"]), "<= 2 s", f["parts_ours"] <= 2.0)
row("one turned page of 20,000 resources", ms(f["resources_ours"]), "-", "%.0f resources/s" % (20000 / f["resources_ours"]),
    "<= 2 s", f["resources_ours"] <= 2.0)
r = f["one_ours"] / f["one_python"]
row("one-page job / python3 -c pass", ms(f["one_ours"]), ms(f["one_python"]),
    "%.2fx; %.1f / %.1f M instructions; %d / %d page faults" % (r, f["one_ours_ir"] / 1e6, f["one_python_ir"] / 1e6,
                                                              f["one_ours_faults"], f["one_python_faults"]),
    "<= 0.5x (moonshot 2x cat)", r <= 0.5)
row("one-page job / cat of the same file", ms(f["one_ours"]), ms(f["one_cat"]), "%.1fx" % (f["one_ours"] / f["one_cat"]),
    "(reported)", True)
r = f["distinct_lxml"] / f["distinct_ours"]
row("5,000 small pages of distinct tickets, one core, lxml / ours", ms(f["distinct_ours"]), ms(f["distinct_lxml"]),
    "%.1fx faster, %.0f pages/s" % (r, 5000 / f["distinct_ours"]), ">= 3x", r >= 3)
if "ir_same" in f:
    row("instructions per turned page, same / distinct tickets", "%.2f M" % (f["ir_same"] / 1e6),
        "%.2f M" % (f["ir_distinct"] / 1e6), "-", "same <= 0.9 M", f["ir_same"] <= 0.9e6)
r = f["rss_attr100"] * 1024 / f["attr100_value"]
row("peak RSS, page of one 100 MB attribute / the value", mib(f["rss_attr100"]), "%.1f MiB" % (f["attr100_value"] / 1048576),
    "%.2fx" % r, "<= 2.5x", r <= 2.5)
row("ticket work per page (scopes + 5 reads)", "%.0f us" % f["tickets_us"], "-",
    "%.0f%% of a turned page" % (100 * f["tickets_us"] * 1e-6 / (f["turn_ours"] / 5000)), "(reported)", True)
print("medians of %s runs (lxml: up to 3; peak RSS and deflate: one run each, deflate the best of 3); "
      "100 MB page = %d bytes; %s cores" % (runs, page_bytes, cores))
head = ("figure", "ours", "reference", "ratio", "target", "")
w = [max(len(str(x[i])) for x in rows + [head]) for i in range(6)]
line = lambda x: "| " + " | ".join(str(v).ljust(w[i]) for i, v in enumerate(x)) + " |"
print(line(head))
print("|" + "|".join("-" * (n + 2) for n in w) + "|")
for x in rows:
    print(line(x))
EOF
