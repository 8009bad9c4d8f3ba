#!/usr/bin/env bash
# Builds the Windows DLL, FeedDirectionFilter.dll, from the same filter/ sources with MinGW-w64,
# and the programs that run it under Wine (tests/windows/). Configures once; arguments go to
# that first configure.
#   FDF_WINDOWS_ARCH        x64 (default: build-windows/, cmake/mingw-w64-x86_64.cmake) or x86
#                           (build-windows-x86/, cmake/mingw-w64-i686.cmake)
#   FDF_WINDOWS_BUILD_DIR   build directory (default: as above)
#   FDF_JOBS                parallel compile jobs (default: the number of processors)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${FDF_WINDOWS_ARCH:-x64}" in
  x64) toolchain=mingw-w64-x86_64.cmake default_build=$root/build-windows ;;
  x86) toolchain=mingw-w64-i686.cmake default_build=$root/build-windows-x86 ;;
  *) echo "build-windows.sh: FDF_WINDOWS_ARCH is x64 or x86, not ${FDF_WINDOWS_ARCH}" >&2; exit 2 ;;
esac
build=${FDF_WINDOWS_BUILD_DIR:-$default_build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" \
    -DCMAKE_BUILD_TYPE=${FDF_BUILD_TYPE:-RelWithDebInfo} -DFDF_WERROR=ON "$@" >/dev/null
fi
cmake --build "$build" -j"${FDF_JOBS:-$(nproc)}"
