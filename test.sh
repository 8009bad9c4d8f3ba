#!/usr/bin/env bash
# Sets everything up, then runs the whole test suite through ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
FDF_BUILD_DIR="$root/build" "$root/scripts/build.sh" -DFDF_WERROR=ON
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)" --timeout 600
