#!/bin/bash
# Cross-builds the seven module libraries as Windows DLLs with Debian's
# mingw-w64: build-win32/bin/<module>.dll (32-bit, the spreadsheet host's)
# and build-win64/bin/<module>.dll. Installs the cross compilers when they
# are missing.
#   tools/build-windows.sh [win32|win64 ...]   (default: both)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-packages.sh" g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix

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
