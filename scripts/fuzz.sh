#!/usr/bin/env bash
# Builds the libFuzzer harnesses with Clang (build-fuzz/) and runs each for a bounded time.
#   scripts/fuzz.sh [seconds-per-harness] [harness...]
# Seconds default to $FDF_FUZZ_SECONDS or 60. Inputs the fuzzer finds are kept in
# build-fuzz/corpus/<harness>/ (the seeds in tests/fuzz/corpus/ stay as they are); a crash is
# written to build-fuzz/artifacts/ and ends the script with failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${FDF_FUZZ_SECONDS:-60}}
shift || true
build=${FDF_FUZZ_BUILD_DIR:-$root/build-fuzz}
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(page_rewrite box_value print_ticket dom_reload package_reader zip_reader)

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFDF_WERROR=ON -DFDF_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
fi
targets=()
for h in "${harnesses[@]}"; do targets+=("${h}_fuzzer"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/cmake/lsan.supp:print_suppressions=0"
mkdir -p "$build/artifacts"
# Harnesses that start from another's seeds (the zip reader from the packages').
declare -A seeds=([zip_reader]=package_reader)
# The harnesses run side by side, as many at a time as there are processors (FDF_FUZZ_JOBS),
# each one process on a processor of its own for its whole time; the results follow in order.
parallel=${FDF_FUZZ_JOBS:-$(nproc)}
run_harness() {
  local h=$1 status=0
  "$build/bin/${h}_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$h-" \
      "$build/corpus/$h" "$root/tests/fuzz/corpus/${seeds[$h]:-$h}" >"$build/artifacts/$h.log" 2>&1 || status=$?
  echo "$status" >"$build/artifacts/$h.status"
}
running=0
for h in "${harnesses[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  mkdir -p "$build/corpus/$h"
  rm -f "$build/artifacts/$h.status"
  echo "fuzz: $h for ${seconds}s"
  run_harness "$h" &
  running=$((running + 1))
done
wait
status=0
for h in "${harnesses[@]}"; do
  log="$build/artifacts/$h.log"
  if [ "$(cat "$build/artifacts/$h.status" 2>/dev/null)" = 0 ]; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $h clean, ${execs:-?} executions"
  else
    echo "fuzz: $h FOUND A FAULT (log: $log)" >&2
    grep -E "ERROR|SUMMARY|runtime error|==[0-9]+==" "$log" | head -20 >&2 || true
    status=1
  fi
done
exit $status
