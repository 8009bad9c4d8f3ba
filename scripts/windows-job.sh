#!/usr/bin/env bash
# Runs a print job through the Windows DLL (build-windows/bin/FeedDirectionFilter.dll) under
# Wine, on Wine's own ole32, oleaut32, msxml6, gdiplus and prntvpt. The Linux host
# (build/bin/xpsfilterpipe) reads and writes the package; its one filter, the bridge module
# build/lib/WineBridgeFilter.so, hands every part to build-windows/bin/fdf-wine-runner.exe,
# which plays the job to the DLL, and gives back what the DLL did.
#
#   scripts/windows-job.sh [options] INPUT OUTPUT
#     --ticket FILE, --feed-direction KEYWORD, --orientation KEYWORD, --input-bin NAME,
#     --media-size NAME|WxH, --output-paper-size NAME, --driver-property KEY=VALUE (repeatable),
#     --printer NAME, -q/--quiet: as xpsfilterpipe takes them
#   scripts/windows-job.sh --check   checks the DLL's entry points and class factory
#   scripts/windows-job.sh --setup   only makes the Wine prefix
#   scripts/windows-job.sh --server  names the prefix's wineserver (to keep it up for many jobs:
#                                    WINEPREFIX=... "$(scripts/windows-job.sh --server)" -p)
#
# Exit status as xpsfilterpipe's: 0 success, 1 the job failed (no OUTPUT is left), 2 usage
# error. The Wine prefix is build-windows/wineprefix (FDF_WINEPREFIX to choose another); it is
# made on first use, with a printer for each printer name a job names. No display is needed.
# FDF_WINDOWS_ARCH=x86 runs the 32-bit build (build-windows-x86/) on Wine's 32-bit loader
# (Debian's wine32), in the same 64-bit prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FDF_BUILD_DIR:-$root/build}
arch=${FDF_WINDOWS_ARCH:-x64}
case "$arch" in
  x64) windows_build=${FDF_WINDOWS_BUILD_DIR:-$root/build-windows} ;;
  x86) windows_build=${FDF_WINDOWS_BUILD_DIR:-$root/build-windows-x86} ;;
  *) echo "windows-job.sh: FDF_WINDOWS_ARCH is x64 or x86, not $arch" >&2; exit 2 ;;
esac
runner=$windows_build/bin/fdf-wine-runner.exe
# The DLL and its class as the driver package's filter pipeline configuration names them.
pipeline_config=$root/examples/windows-driver/FeedDirectionFilter-pipelineconfig.xml
config_value() {
  sed -n -E "s/.*<Filter [^>]*$1=\"([^\"]*)\".*/\1/p" "$pipeline_config" | head -n 1
}
dll=$windows_build/bin/$(config_value dll)
clsid=$(config_value clsid)

# The usage lines of the comment above: on stdout for --help, else on stderr with status 2.
usage() {
  if [ "${1:-}" = help ]; then
    sed -n '8,16p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
  fi
  sed -n '8,16p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

fail() {
  echo "windows-job.sh: $*" >&2
  exit 1
}

# The first of the candidates that is an executable file; fails naming what when none is.
first_executable() {
  local what=$1 candidate
  shift
  for candidate in "$@"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
      echo "$candidate"
      return
    fi
  done
  fail "$what is not installed (scripts/install-deps.sh installs it)"
}

wine64_loader() {
  first_executable wine64 "${FDF_WINE:-}" /usr/lib/wine/wine64 "$(command -v wine64 || true)"
}

wine32_loader() {
  first_executable "wine (Debian's wine32)" "${FDF_WINE32:-}" /usr/lib/wine/wine
}

# The prefix is 64-bit whichever loader runs in it, so it is made by wine64 and served by the
# 64-bit server.
wine_server() {
  first_executable wineserver "$(dirname "$prefix_loader")/wineserver64" "$(dirname "$prefix_loader")/wineserver" \
    "$(command -v wineserver || true)"
}

# A 64-bit prefix of its own, made once, headless and without the Mono and Gecko installers;
# jobs that start at the same time wait for the one that makes it.
setup_prefix() {
  export WINEPREFIX=${FDF_WINEPREFIX:-$root/build-windows/wineprefix}
  export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$(dirname "$WINEPREFIX")"
  [ -f "$WINEPREFIX/.fdf-prefix-ready" ] && return
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.fdf-prefix-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$prefix_loader" wineboot --init </dev/null >/dev/null 2>&1 || fail "wineboot could not make the prefix $WINEPREFIX"
    "$(wine_server)" -w
    touch "$WINEPREFIX/.fdf-prefix-ready"
  fi
  flock -u 9
}

need() {
  [ -e "$1" ] || fail "$1 is missing: build it with $2"
}

prefix_loader=$(wine64_loader)
if [ "$arch" = x86 ]; then loader=$(wine32_loader); else loader=$prefix_loader; fi
case "${1:-}" in
  --setup)
    [ $# -eq 1 ] || usage
    setup_prefix
    exit 0
    ;;
  --server)
    [ $# -eq 1 ] || usage
    wine_server
    exit 0
    ;;
  --check)
    [ $# -eq 1 ] || usage
    need "$dll" scripts/build-windows.sh
    need "$runner" scripts/build-windows.sh
    setup_prefix
    # Through a file: Wine's own processes that a first run starts outlive it, holding on to
    # whatever output they were given.
    said=$(mktemp)
    trap 'rm -f "$said"' EXIT
    status=0
    "$loader" "$runner" --check "Z:${dll//\//\\}" "$clsid" </dev/null >"$said" 2>&1 || status=$?
    cat "$said"
    exit $status
    ;;
  -h|--help)
    usage help
    ;;
esac

args=()
driver_keys=""
while [ $# -gt 0 ]; do
  case "$1" in
    --ticket|--feed-direction|--orientation|--input-bin|--media-size|--output-paper-size|--printer|--driver-property)
      [ $# -ge 2 ] || usage
      [ "$1" = --driver-property ] && driver_keys+="${2%%=*}"$'\n'
      args+=("$1" "$2")
      shift 2
      ;;
    --ticket=*|--feed-direction=*|--orientation=*|--input-bin=*|--media-size=*|--output-paper-size=*|--printer=*|--driver-property=*)
      [[ "$1" == --driver-property=* ]] && { value=${1#--driver-property=}; driver_keys+="${value%%=*}"$'\n'; }
      args+=("$1")
      shift
      ;;
    -q|--quiet)
      args+=("$1")
      shift
      ;;
    --)
      shift
      break
      ;;
    -*)
      echo "windows-job.sh: unknown option $1" >&2
      usage
      ;;
    *)
      break
      ;;
  esac
done
[ $# -eq 2 ] || usage

need "$build/bin/xpsfilterpipe" scripts/build.sh
need "$build/lib/WineBridgeFilter.so" scripts/build.sh
need "$dll" scripts/build-windows.sh
need "$runner" scripts/build-windows.sh
setup_prefix

export FDF_WINE_LOADER=$loader FDF_WINE_RUNNER=$runner FDF_WINE_FILTER=$dll FDF_WINE_FILTER_CLSID=$clsid
export FDF_WINE_DRIVER_KEYS=$driver_keys
exec "$build/bin/xpsfilterpipe" --pipeline "$root/tests/windows/wine-bridge-pipeline.xml" --modules "$build/lib" \
  "${args[@]}" -- "$1" "$2"
