#!/usr/bin/env bash
# Sets everything up (Debian packages, configure, build), then runs the main job.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" >/dev/null

if [ -x "$root/build/bin/xpsfilterpipe" ]; then
  if [ $# -gt 0 ]; then
    exec "$root/build/bin/xpsfilterpipe" "$@"
  fi
  mkdir -p "$root/out"
  exec "$root/build/bin/xpsfilterpipe" --ticket "$root/examples/tray5-ticket.xml" \
    "$root/examples/example.xps" "$root/out/example.xps"
fi

echo "Built:"
find "$root/build/bin" "$root/build/lib" -maxdepth 1 -type f \( -perm -u+x -o -name '*.so' \) 2>/dev/null | sort
