#!/usr/bin/env bash
# Configures (once) and builds into build/ (or $FDF_BUILD_DIR) with Ninja: everything, or the
# targets named in $FDF_BUILD_TARGETS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FDF_BUILD_DIR:-$root/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${FDF_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
fi
# FDF_BUILD_TARGETS: the targets to build, separated by spaces (default: all).
targets=()
read -r -a targets <<<"${FDF_BUILD_TARGETS:-}"
cmake --build "$build" -j"$(nproc)" ${targets[@]+--target "${targets[@]}"}
