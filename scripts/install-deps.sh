#!/usr/bin/env bash
# Installs, as root, the Debian packages the build and the tests need that are not yet installed.
set -euo pipefail

packages=(g++ clang-14 libclang-rt-14-dev cmake ninja-build pkg-config libxml2-dev libzip-dev zlib1g-dev libisal-dev
          googletest libgtest-dev libgmock-dev mupdf-tools libgxps-utils zip unzip python3 python3-lxml hyperfine
          cups cups-client libcups2-dev
          # the Windows build (MinGW-w64, posix threads; objdump for its checks) and Wine to run it,
          # 64-bit and headless
          g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The 32-bit Windows build and the 32-bit Wine loader to run it, which needs the i386
# architecture; only where apt reaches i386 packages (the windows stage skips x86 otherwise).
packages_x86=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine32:i386)
missing_x86=()
for p in "${packages_x86[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing_x86+=("$p")
  fi
done

install_x86() {
  [ ${#missing_x86[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ] || return 0
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    apt-get update -qq || true
  fi
  if apt-get install -y -qq --no-install-recommends "${missing_x86[@]}" >/dev/null 2>&1; then
    echo "install-deps: installed ${missing_x86[*]}" >&2
  else
    echo "install-deps: ${missing_x86[*]} cannot be installed here; the windows stage skips the x86 DLL" >&2
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  install_x86
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing Debian packages: ${missing[*]}" >&2
  echo "install-deps: run as root, or install them with apt-get" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
install_x86
