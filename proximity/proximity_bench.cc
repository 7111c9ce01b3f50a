// Proximity image of 100 square openings on the largest window (141 × 141
// points, 17 directions): the literal sum, four table differences at every
// point of every opening, against the separable sum, x and y factors per
// opening combined as a complex matrix product.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "proximity.h"

namespace {

using quenzary::proximity::ApertureRect;
using quenzary::proximity::FieldRoutine;
using quenzary::proximity::ProximityImage;
using quenzary::proximity::ProximityParams;

// A 10 × 10 array of 2 µm squares at a 4 µm pitch, 20 µm gap, i-line.
std::unique_ptr<ProximityImage> LargestWindow() {
  ProximityParams p;
  p.lambda = 0.365, p.z = 20, p.theta = 0.026;
  p.xs = -24, p.xe = 24, p.nx = 140;
  p.ys = -24, p.ye = 24, p.ny = 140;
  std::vector<ApertureRect> openings;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) {
      const double cx = -18 + 4 * i, cy = -18 + 4 * j;
      openings.push_back({1, 0, cx - 1, cx + 1, cy - 1, cy + 1});
    }
  p.M = static_cast<int>(openings.size());
  auto image = std::make_unique<ProximityImage>();
  image->Load(p, openings);
  return image;
}

void Run(benchmark::State& state, FieldRoutine routine) {
  auto image = LargestWindow();
  for (auto _ : state) {
    image->ComputeIntensity(routine);
    benchmark::DoNotOptimize(image->intensity()[70][70]);
  }
  const ProximityParams& p = image->params();
  state.counters["points"] = (p.nx + 1) * (p.ny + 1);
  state.counters["openings"] = p.M;
  if (routine == FieldRoutine::kSeparable) {
    // How far the fast sum lies from the reference on this very case.
    auto reference = LargestWindow();
    reference->ComputeIntensity(FieldRoutine::kLiteral);
    double largest = 0;
    for (int ix = 0; ix <= p.nx; ++ix)
      for (int iy = 0; iy <= p.ny; ++iy)
        largest = std::fmax(largest, std::fabs(image->intensity()[ix][iy] - reference->intensity()[ix][iy]));
    state.counters["max_diff_vs_literal"] = largest;
  }
}

void BM_ProximityLiteral(benchmark::State& state) { Run(state, FieldRoutine::kLiteral); }
void BM_ProximitySeparable(benchmark::State& state) { Run(state, FieldRoutine::kSeparable); }
BENCHMARK(BM_ProximityLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProximitySeparable)->Unit(benchmark::kMillisecond);

}  // namespace
