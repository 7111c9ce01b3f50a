#!/bin/bash
# bench-against-libm.sh [BUILD] [FILTER] [ROUNDS]: the module benchmarks with
# this project's elementary functions against the same benchmarks with the C
# library's. Relinks BUILD's quenzary_bench (default build, already built)
# with quenzary::sin, cos, ... forwarding to <cmath>, then runs the two
# programs in turn ROUNDS times (default 5), five repetitions each, and
# prints per benchmark the median, least and largest of the medians in CPU
# time: on a shared machine only alternating runs compare fairly.
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
filter=${2:-TraceDoublet|TraceHundredSurfaces|FastPieces/0}
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/libm.cc" <<'CODE'
#include <cmath>
namespace quenzary {
double sin(double x) { return std::sin(x); }
double cos(double x) { return std::cos(x); }
void sincos(double x, double* s, double* c) { *s = std::sin(x), *c = std::cos(x); }
double tan(double x) { return std::tan(x); }
double atan(double x) { return std::atan(x); }
double asin(double x) { return std::asin(x); }
double acos(double x) { return std::acos(x); }
double exp(double x) { return std::exp(x); }
double log(double x) { return std::log(x); }
double log10(double x) { return std::log10(x); }
double pow(double x, double y) { return std::pow(x, y); }
double hypot(double x, double y) { return std::hypot(x, y); }
}  // namespace quenzary
CODE
c++ -O2 -c "$work/libm.cc" -o "$work/libm.o"
# The same link line, the forwarding object first: the archive's own
# elementary functions are then never pulled in.
(cd "$build" && eval "$(sed "s#-o bin/quenzary_bench#$work/libm.o -o $work/quenzary_bench_libm#" \
  CMakeFiles/quenzary_bench.dir/link.txt)")

for _ in $(seq "$rounds"); do
  for program in "$build/bin/quenzary_bench" "$work/quenzary_bench_libm"; do
    "$program" --benchmark_filter="$filter" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
      awk -v p="$(basename "$program")" '/_median/ {print $1, p, $4, $5}'
  done
done | sort | awk '
  { key = $1 " " $2; n[key]++; v[key, n[key]] = $3; unit[key] = $4 }
  END {
    for (key in n) {
      m = n[key]
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[key, j] < v[key, i]) { t = v[key, i]; v[key, i] = v[key, j]; v[key, j] = t }
      printf "%-34s %-22s median %10s  least %10s  largest %10s %s\n", substr(key, 1, index(key, " ") - 1), substr(key, index(key, " ") + 1), v[key, int((m + 1) / 2)], v[key, 1], v[key, m], unit[key]
    }
  }' | sort
