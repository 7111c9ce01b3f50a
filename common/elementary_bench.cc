// The elementary functions one at a time, this project's against the C
// library's, on the arguments the modules give them: the lens trace's small
// angles (incidence and refraction angles, ray slopes, the cosine of an
// angle of incidence near 1), the phases of the mask spectrum and the FFT,
// and each function's whole working range, over a table of 4096 arguments.
// Two measures (the second argument): 0 the throughput of independent
// calls, 1 the latency of calls that each wait for the one before (as
// along a traced ray: the argument carries 0 times the last result).
#include <benchmark/benchmark.h>

#include <math.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "quenzary/elementary.h"

namespace {

struct Range {
  const char* label;
  double low, high;
};

// Ranges by function: the first is the lens trace's, the others wider.
const Range kAngles[] = {{"lens angles 0..0.3", 0, 0.3}, {"to pi/4", -0.785, 0.785}, {"phases -300..300", -300, 300}};
const Range kSlopes[] = {{"lens slopes -0.2..0.2", -0.2, 0.2}, {"-1..1", -1, 1}, {"-8..8", -8, 8}};
const Range kSines[] = {{"lens sines 0..0.3", 0, 0.3}, {"-1..1", -1, 1}};
const Range kCosines[] = {{"lens cosines 0.95..1", 0.95, 1}, {"-1..1", -1, 1}};

std::vector<double> Arguments(const Range& r) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> d(r.low, r.high);
  std::vector<double> x(4096);
  for (double& v : x) v = d(rng);
  return x;
}

std::string Label(const Range& r, bool chained) { return std::string(r.label) + (chained ? ", latency" : ""); }

template <double (*F)(double)>
void Run(benchmark::State& state, const Range* ranges) {
  const Range& r = ranges[state.range(0)];
  const std::vector<double> x = Arguments(r);
  double sink = 0, last = 0;
  const bool chained = state.range(1);
  for (auto _ : state) {
    if (chained) {
      for (const double v : x) last = F(v + 0.0 * last);
    } else {
      for (const double v : x) sink += F(v);
    }
  }
  benchmark::DoNotOptimize(sink + last);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
  state.SetLabel(Label(r, chained));
}

template <void (*F)(double, double*, double*)>
void RunBoth(benchmark::State& state) {
  const Range& r = kAngles[state.range(0)];
  const std::vector<double> x = Arguments(r);
  double sink = 0, last = 0;
  const bool chained = state.range(1);
  for (auto _ : state) {
    for (const double v : x) {
      double s, c;
      F(chained ? v + 0.0 * last : v, &s, &c);
      sink += s + c;
      last = s + c;
    }
  }
  benchmark::DoNotOptimize(sink + last);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
  state.SetLabel(Label(r, chained));
}

void SystemSinCos(double x, double* s, double* c) { *s = std::sin(x), *c = std::cos(x); }

void BM_ElementarySin(benchmark::State& s) { Run<quenzary::sin>(s, kAngles); }
void BM_ElementaryCos(benchmark::State& s) { Run<quenzary::cos>(s, kAngles); }
void BM_ElementarySinCos(benchmark::State& s) { RunBoth<quenzary::sincos>(s); }
void BM_ElementaryTan(benchmark::State& s) { Run<quenzary::tan>(s, kAngles); }
void BM_ElementaryAtan(benchmark::State& s) { Run<quenzary::atan>(s, kSlopes); }
void BM_ElementaryAsin(benchmark::State& s) { Run<quenzary::asin>(s, kSines); }
void BM_ElementaryAcos(benchmark::State& s) { Run<quenzary::acos>(s, kCosines); }
void BM_SystemSin(benchmark::State& s) { Run<::sin>(s, kAngles); }
void BM_SystemCos(benchmark::State& s) { Run<::cos>(s, kAngles); }
void BM_SystemSinCos(benchmark::State& s) { RunBoth<SystemSinCos>(s); }
void BM_SystemTan(benchmark::State& s) { Run<::tan>(s, kAngles); }
void BM_SystemAtan(benchmark::State& s) { Run<::atan>(s, kSlopes); }
void BM_SystemAsin(benchmark::State& s) { Run<::asin>(s, kSines); }
void BM_SystemAcos(benchmark::State& s) { Run<::acos>(s, kCosines); }

BENCHMARK(BM_ElementarySin)->ArgsProduct({benchmark::CreateDenseRange(0, 2, 1), {0, 1}});
BENCHMARK(BM_SystemSin)->ArgsProduct({benchmark::CreateDenseRange(0, 2, 1), {0, 1}});
BENCHMARK(BM_ElementaryCos)->ArgsProduct({benchmark::CreateDenseRange(0, 2, 1), {0, 1}});
BENCHMARK(BM_SystemCos)->ArgsProduct({benchmark::CreateDenseRange(0, 2, 1), {0, 1}});
BENCHMARK(BM_ElementarySinCos)->ArgsProduct({benchmark::CreateDenseRange(0, 2, 1), {0, 1}});
BENCHMARK(BM_SystemSinCos)->ArgsProduct({benchmark::CreateDenseRange(0, 2, 1), {0, 1}});
BENCHMARK(BM_ElementaryTan)->ArgsProduct({benchmark::CreateDenseRange(0, 2, 1), {0, 1}});
BENCHMARK(BM_SystemTan)->ArgsProduct({benchmark::CreateDenseRange(0, 2, 1), {0, 1}});
BENCHMARK(BM_ElementaryAtan)->ArgsProduct({benchmark::CreateDenseRange(0, 2, 1), {0, 1}});
BENCHMARK(BM_SystemAtan)->ArgsProduct({benchmark::CreateDenseRange(0, 2, 1), {0, 1}});
BENCHMARK(BM_ElementaryAsin)->ArgsProduct({benchmark::CreateDenseRange(0, 1, 1), {0, 1}});
BENCHMARK(BM_SystemAsin)->ArgsProduct({benchmark::CreateDenseRange(0, 1, 1), {0, 1}});
BENCHMARK(BM_ElementaryAcos)->ArgsProduct({benchmark::CreateDenseRange(0, 1, 1), {0, 1}});
BENCHMARK(BM_SystemAcos)->ArgsProduct({benchmark::CreateDenseRange(0, 1, 1), {0, 1}});

}  // namespace
