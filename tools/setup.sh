#!/bin/bash
# Installs the Debian packages the build, the tests, the plots and the
# benchmarks need, when they are missing; then configures and builds
# BUILD_DIR (default build) with any extra CMake arguments given.
#   [BUILD_TARGETS='a b'] tools/setup.sh [BUILD_DIR [CMAKE_ARGS...]]
set -euo pipefail
packages=(
  cmake g++ make pkg-config python3 libc-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  gnuplot-nox fonts-ipafont-gothic
  libfftw3-dev
  clang-14 libclang-rt-14-dev
  help2man dpkg-dev file
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
shift || true
cmake -S "$root" -B "$root/$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
# BUILD_TARGETS limits the build to some targets (the fuzzing build).
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$root/$build" -j"$(nproc)" "${targets[@]}"
