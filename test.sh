#!/bin/bash
# Sets up and builds the suite, runs every test, then builds and runs the
# whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh build
ctest --test-dir build --output-on-failure -j"$(nproc)"
tools/setup.sh build-sanitize -DQUENZARY_SANITIZE=ON -DQUENZARY_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
