#!/bin/bash
# Installs the Debian packages the build, the tests, the plots and the
# benchmarks need, when they are missing; then configures and builds
# BUILD_DIR (default build) with any extra CMake arguments given.
#   [BUILD_TARGETS='a b'] tools/setup.sh [BUILD_DIR [CMAKE_ARGS...]]
set -euo pipefail
packages=(
  cmake g++ make pkg-config python3 libc-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  gnuplot-nox fonts-ipafont-gothic libcli11-dev
  octave octave-control
  clang-14 libclang-rt-14-dev
  help2man dpkg-dev file
  pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest python3-nbclient python3-ipykernel python3-matplotlib
  libmpfr-dev  # the reference of common/elementary_accuracy
  libcpp-httplib-dev nlohmann-json3-dev  # the server of `quenzary serve`
  chromium     # the browser tests of the page of `quenzary serve`
)
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-packages.sh" "${packages[@]}"

# The page's plotly.js and its browser tests' driver, pinned by web/package-lock.json.
if command -v npm >/dev/null && [ ! "$root/web/node_modules/.package-lock.json" -nt "$root/web/package-lock.json" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
fi

build=${1:-build}
shift || true
cmake -S "$root" -B "$root/$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
# BUILD_TARGETS limits the build to some targets (the fuzzing build).
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$root/$build" -j"$(nproc)" "${targets[@]}"
