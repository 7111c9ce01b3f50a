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
  # Installed, or installed with triggers that another apt-get run has yet to process.
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -E "install ok (installed|triggers-pending|triggers-awaited)" >/dev/null ||
    missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # Other apt-get runs may hold the locks: wait for them. The lock of the
  # package lists is not covered by the timeout, so update retries.
  apt=($sudo apt-get -o DPkg::Lock::Timeout=900)
  for try in 1 2 3 4 5 6 7 8 9 10; do
    "${apt[@]}" update -qq && break
    [ "$try" = 10 ] && exit 1
    sleep 30
  done
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
shift || true
cmake -S "$root" -B "$root/$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
# BUILD_TARGETS limits the build to some targets (the fuzzing build).
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$root/$build" -j"$(nproc)" "${targets[@]}"
