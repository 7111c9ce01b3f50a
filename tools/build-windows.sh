#!/bin/bash
# Cross-builds the seven module libraries as Windows DLLs with Debian's
# mingw-w64: build-win32/bin/<module>.dll (32-bit, the spreadsheet host's)
# and build-win64/bin/<module>.dll. Installs the cross compilers when they
# are missing.
#   tools/build-windows.sh [win32|win64 ...]   (default: both)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(win32 win64)
for target in "${targets[@]}"; do
  case $target in
    win32) toolchain=mingw-w64-i686.cmake ;;
    win64) toolchain=mingw-w64-x86_64.cmake ;;
    *) echo "unknown target $target (win32 or win64)" >&2; exit 2 ;;
  esac
  cmake -S "$root" -B "$root/build-$target" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" >/dev/null
  cmake --build "$root/build-$target" -j"$(nproc)"
done
