#!/bin/bash
# Builds the Debian package dist/quenzary_<version>_<arch>.deb from the plain
# release build in BUILD_DIR (default build), which it sets up and brings up
# to date first; prints the package's path.
#   tools/package-deb.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
"$root/tools/setup.sh" "$build" -DQUENZARY_SANITIZE=OFF >&2
staging=$root/$build/package
rm -rf "$staging"
cpack --config "$root/$build/CPackConfig.cmake" -B "$staging" >"$root/$build/cpack.log" 2>&1 ||
  { cat "$root/$build/cpack.log" >&2; exit 1; }
deb=$(find "$staging" -maxdepth 1 -name 'quenzary_*.deb')
mkdir -p "$root/dist"
cp "$deb" "$root/dist/"
echo "$root/dist/${deb##*/}"
