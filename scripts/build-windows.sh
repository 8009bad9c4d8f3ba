#!/usr/bin/env bash
# Builds the Windows DLL, build-windows/bin/FeedDirectionFilter.dll, from the same filter/
# sources with MinGW-w64 (cmake/mingw-w64-x86_64.cmake), and the programs that run it under
# Wine (tests/windows/). Configures once; arguments go to that first configure.
#   FDF_WINDOWS_BUILD_DIR   build directory (default build-windows/)
#   FDF_JOBS                parallel compile jobs (default: the number of processors)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FDF_WINDOWS_BUILD_DIR:-$root/build-windows}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=${FDF_BUILD_TYPE:-RelWithDebInfo} -DFDF_WERROR=ON "$@" >/dev/null
fi
cmake --build "$build" -j"${FDF_JOBS:-$(nproc)}"
