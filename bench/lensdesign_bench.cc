// Exact ray tracing: traces per second through the example doublet and
// through the largest system the storage holds.
#include <benchmark/benchmark.h>

#include <cmath>

#include "lensdesign.h"

namespace {

using quenzary::lens::ComputeVertexPositions;
using quenzary::lens::LensSystem;
using quenzary::lens::RayPath;
using quenzary::lens::SelectWavelength;
using quenzary::lens::TraceRay;

// The f = 100 mm cemented doublet of examples/lensdesign.txt at 587.6 nm.
LensSystem Doublet() {
  LensSystem lens;
  lens.surfaceCount = 4;
  lens.wavelengthCount = 1;
  const double c[] = {0, 0.020967, -0.022729, -0.002405, 0};
  const double d[] = {20, 6, 2.5, 94.35, 0};
  const double n[] = {1, 1.5168, 1.62004, 1, 1};
  for (int k = 0; k <= 4; ++k) lens.curvature[k] = c[k], lens.spacing[k] = d[k], lens.refIndex[1][k] = n[k];
  ComputeVertexPositions(lens);
  SelectWavelength(lens, 1);
  return lens;
}

// 100 surfaces: 50 weak thin lenses in contact pairs, every ray reaching
// the image.
LensSystem HundredSurfaces() {
  LensSystem lens;
  lens.surfaceCount = 100;
  lens.wavelengthCount = 1;
  for (int k = 0; k <= 100; ++k) {
    lens.curvature[k] = k == 0 || k == 100 ? 0 : (k % 2 ? 0.002 : -0.002);
    lens.spacing[k] = k % 2 ? 2 : 5;
    lens.refIndex[1][k] = k % 2 ? 1.5 : 1.0;
  }
  ComputeVertexPositions(lens);
  SelectWavelength(lens, 1);
  return lens;
}

void TraceGrid(benchmark::State& state, const LensSystem& lens) {
  RayPath ray;
  ray.U[0] = 0.0087;
  double sink = 0;
  std::int64_t traces = 0, lost = 0;
  for (auto _ : state) {
    for (int i = -50; i <= 50; ++i) {
      ray.X[0] = 0.25 * i;
      ray.Y[0] = 0.1 * i;
      TraceRay(lens, ray);
      sink += ray.X[lens.surfaceCount];
      lost += std::isnan(ray.X[lens.surfaceCount]);
      ++traces;
    }
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(traces);  // items = traces
  state.counters["surfaces"] = lens.surfaceCount;
  state.counters["lost"] = static_cast<double>(lost);  // should be 0: lost rays stop early
}

void BM_TraceDoublet(benchmark::State& state) { TraceGrid(state, Doublet()); }
BENCHMARK(BM_TraceDoublet);

void BM_TraceHundredSurfaces(benchmark::State& state) { TraceGrid(state, HundredSurfaces()); }
BENCHMARK(BM_TraceHundredSurfaces);

}  // namespace
