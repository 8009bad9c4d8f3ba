#!/usr/bin/env bash
# Sets everything up, then runs the whole test suite through ctest: once as built for use
# (build/), once under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/), the tests
# that run threads once more under ThreadSanitizer (build-tsan/), the fuzz harnesses for a
# bounded time each (build-fuzz/, Clang), and the Windows DLL built with MinGW-w64 and run under
# Wine against the Linux build (build-windows/). Each stage builds only what it runs (no
# benchmarks) and prints its wall time ("== stage asan: 300 s"). The stages run one after
# another, except the Windows stage, which runs beside the ThreadSanitizer stage: its output is
# kept in build-windows.log and printed in one block when it ends.
#   FDF_FUZZ_SECONDS   seconds per fuzz harness (default 60; 0 skips fuzzing)
#   FDF_STAGES         stages to run (default "normal asan tsan fuzz windows")
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
stages=${FDF_STAGES:-normal asan tsan fuzz windows}
"$root/scripts/install-deps.sh"

has_stage() { [[ " $stages " == *" $1 "* ]]; }

# Configures a build directory once with the given options.
configure() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${FDF_BUILD_TYPE:-RelWithDebInfo} -DFDF_WERROR=ON "$@" >/dev/null
  fi
}

# The test programs and the modules and host they run (no benchmarks).
test_targets() {
  ninja -C "$1" -t targets all |
    sed -n -E 's/^([A-Za-z0-9_]+_tests|xpsfilterpipe|FeedDirectionFilter|PassThroughFilter): phony$/\1/p'
}

sanitizer_env() {
  # A finding ends the program with 66, which no test takes for an ordinary refusal (exit 1).
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:exitcode=66:strict_init_order=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=66"
  export LSAN_OPTIONS="suppressions=$root/cmake/lsan.supp:print_suppressions=0"
  export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$root/cmake/tsan.supp"
}

# Tests whose subject is more than one thread (apartments, locks, cancellation, shutdown).
concurrency_tests='Concurren|Thread|Shutdown|Cancel|Stress|Apartment|Guards|PerThread|Token|WritersRunning|ManyTimes'
concurrency_targets=(platform_com_tests platform_msxml_tests platform_win32_tests platform_trace_tests platform_gdiplus_tests
  platform_prntvpt_tests filter_dllentry_tests filter_filterpipeline_tests filter_printschema_tests
  filter_utility_tests filter_pagematrix_tests host_cli_tests host_pipeline_tests host_reliability_tests integration_tests)

# Each stage's wall time, printed when it ends, also when it fails.
current_stage=
stage_start=0
begin_stage() {
  current_stage=$1
  stage_start=$SECONDS
  echo "== test stage: $2"
}
end_stage() {
  echo "== stage $current_stage: $((SECONDS - stage_start)) s"
  current_stage=
}

# The Windows stage, run in the background with its output in build-windows.log.
windows_pid=
windows_log=$root/build-windows.log
windows_stage() {
  echo "== test stage: the Windows DLL under Wine against the Linux build (build-windows/)"
  FDF_BUILD_DIR="$root/build" "$root/scripts/build.sh" -DFDF_WERROR=ON
  FDF_JOBS=$jobs "$root/scripts/build-windows.sh"
  (
    # One wineserver for all the stage's jobs, ended on the way out whatever happens.
    export FDF_WINEPREFIX="$root/build-windows/wineprefix"
    export WINEPREFIX="$FDF_WINEPREFIX" WINEDEBUG=-all
    "$root/scripts/windows-job.sh" --setup
    wineserver=$("$root/scripts/windows-job.sh" --server)
    "$wineserver" -p || true  # already running is as good
    trap '"$wineserver" -k 2>/dev/null || true; "$wineserver" -w 2>/dev/null || true' EXIT
    ctest --test-dir "$root/build" --output-on-failure -j"$jobs" --timeout 600 -L windows
    # The 32-bit DLL, where MinGW-w64's i686 compilers and Debian's wine32 are installed.
    if command -v i686-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine ]; then
      echo "== the Windows DLL for x86 under Wine (build-windows-x86/)"
      FDF_WINDOWS_ARCH=x86 FDF_JOBS=$jobs "$root/scripts/build-windows.sh"
      FDF_WINDOWS_ARCH=x86 ctest --test-dir "$root/build" --output-on-failure -j"$jobs" --timeout 600 -L windows
    else
      echo "== the Windows DLL for x86 is not run: it needs g++-mingw-w64-i686-posix and wine32 (i386), see README.md"
    fi
  )
}
start_windows_stage() {
  (
    start=$SECONDS
    set +e
    (set -e; windows_stage)  # not under || or if, where -e would not hold
    status=$?
    echo "== stage windows: $((SECONDS - start)) s"
    exit $status
  ) >"$windows_log" 2>&1 &
  windows_pid=$!
}
# Waits for the Windows stage and prints its output in one block; its status is the stage's.
finish_windows_stage() {
  local status=0
  [ -n "$windows_pid" ] || return 0
  wait "$windows_pid" || status=$?
  windows_pid=
  cat "$windows_log"
  [ "$status" = 0 ] || echo "== the windows stage FAILED (exit $status)"
  return "$status"
}
on_exit() {
  local status=$?
  [ -z "$current_stage" ] || echo "== stage $current_stage: $((SECONDS - stage_start)) s, FAILED"
  if [ -n "$windows_pid" ]; then
    echo "== waiting for the windows stage"
    finish_windows_stage || true
  fi
  exit $status
}
trap on_exit EXIT

# build/ serves the normal and the windows stage; both build only the test targets there.
if has_stage normal || has_stage windows; then
  configure "$root/build"
  FDF_BUILD_TARGETS=$(test_targets "$root/build" | tr '\n' ' ')
  export FDF_BUILD_TARGETS
fi

if has_stage normal; then
  begin_stage normal "normal (build/)"
  FDF_BUILD_DIR="$root/build" "$root/scripts/build.sh" -DFDF_WERROR=ON
  # The windows stage runs the tests labelled windows, once the DLL is built.
  ctest --test-dir "$root/build" --output-on-failure -j"$jobs" --timeout 600 -LE windows
  end_stage
fi

if has_stage asan; then
  begin_stage asan "AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)"
  sanitizer_env
  configure "$root/build-asan" -DFDF_SANITIZE=address
  mapfile -t targets < <(test_targets "$root/build-asan")
  cmake --build "$root/build-asan" -j"$jobs" --target "${targets[@]}"
  # The heavy jobs at the limits run once, in the normal stage.
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs" --timeout 900 -LE 'heavy|windows'
  end_stage
fi

# Independent of the ThreadSanitizer stage: it builds for Windows and runs Wine while the
# ThreadSanitizer tests wait on their threads.
if has_stage windows; then
  echo "== test stage: windows, in the background (output when it ends)"
  start_windows_stage
fi

if has_stage tsan; then
  begin_stage tsan "ThreadSanitizer, concurrency tests (build-tsan/)"
  sanitizer_env
  configure "$root/build-tsan" -DFDF_SANITIZE=thread
  cmake --build "$root/build-tsan" -j"$jobs" --target "${concurrency_targets[@]}"
  ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" --timeout 900 -R "$concurrency_tests"
  end_stage
fi

# The fuzz harnesses have the processors to themselves, for as many executions as ever.
finish_windows_stage

if has_stage fuzz && [ "${FDF_FUZZ_SECONDS:-60}" != 0 ] && [ -f "$root/tests/fuzz/CMakeLists.txt" ]; then
  begin_stage fuzz "fuzzing, ${FDF_FUZZ_SECONDS:-60} s per harness (build-fuzz/)"
  "$root/scripts/fuzz.sh" "${FDF_FUZZ_SECONDS:-60}"
  end_stage
fi
echo "== all stages: $SECONDS s"
