#!/bin/bash
# Sets up and builds the suite, runs every test, then builds and runs the
# whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh build
ctest --test-dir build --output-on-failure -j"$(nproc)"
# The Debian package of that build: its fields and files, then installed with
# dpkg, run from /usr and purged again.
deb=$(tools/package-deb.sh build)
tools/check-deb.sh "$deb" build
tools/setup.sh build-sanitize -DQUENZARY_SANITIZE=ON -DQUENZARY_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
# Fuzzing harnesses, a short fixed number of runs each on their seed corpora.
BUILD_TARGETS=fuzzers tools/setup.sh build-fuzz -DQUENZARY_FUZZ=ON -DQUENZARY_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
tools/run-fuzz.sh build-fuzz 3000
# Windows DLLs: cross-built with mingw-w64, checked and run under Wine
# against the Linux build's sheets.
tools/test-windows.sh build
