// Exact ray tracing: traces per second through the example doublet and
// through the largest system the storage holds; Gauss-Newton optimisation
// of a realistic size and the largest one the storage allows; the analyses
// of the example lens against its spot-diagram run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>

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

// Weak lenses in a row: glass from odd to even surfaces, V surfaces spread
// evenly among them.
quenzary::lens::LensDesign Optimisation(int surfaces, int wavelengths, int rays, int variables,
                                        quenzary::lens::Parameter parameter) {
  quenzary::lens::LensDesign d;
  LensSystem& lens = d.lens;
  lens.surfaceCount = surfaces;
  lens.wavelengthCount = wavelengths;
  for (int k = 0; k <= surfaces; ++k) {
    lens.curvature[k] = k == 0 || k == surfaces ? 0 : (k % 2 ? 0.01 : -0.01);
    lens.spacing[k] = k % 2 ? 4 : 20;
    for (int w = 1; w <= wavelengths; ++w) lens.refIndex[w][k] = k % 2 ? 1.5 + 0.001 * w : 1.0;
  }
  lens.variableCount = 0;
  const int stride = surfaces / variables;
  for (int k = 0; k < surfaces && lens.variableCount < variables; ++k) {
    lens.kindText[k][0] = k % stride == stride - 1 || stride == 1 ? 'V' : 'F';
    if (lens.kindText[k][0] == 'V') lens.variableOf[k] = lens.variableCount++;
  }
  d.settings.rayCount = rays;
  d.settings.fdIncrement = parameter == quenzary::lens::Parameter::kCurvature ? 1e-6 : 1e-4;
  // Rays of five heights at four field angles. Targets: where they land at
  // the first wavelength when the V surfaces are changed by up to 2 %, so
  // that the iteration has a reachable minimum.
  LensSystem target = lens;
  for (int k = 0; k < surfaces; ++k)
    if (lens.kind(k) == 'V') {
      if (parameter == quenzary::lens::Parameter::kCurvature)
        target.curvature[k] *= 1 + 0.01 * (k % 3);
      else
        target.spacing[k] *= 1 + 0.01 * (k % 3);
    }
  ComputeVertexPositions(target);
  SelectWavelength(target, 1);
  RayPath ray;
  for (int j = 0; j < rays; ++j) {
    lens.startX[j] = ray.X[0] = 2.0 * (j % 5 + 1);
    lens.startU[j] = ray.U[0] = 0.03 * (j / 5 % 4);
    TraceRay(target, ray);
    d.settings.targetX[j] = ray.X[surfaces];
    d.settings.targetY[j] = ray.Y[surfaces];
  }
  d.BeginOptimisation(parameter);
  return d;
}

// K iterations as a run makes them, without the sheets.
void RunIterations(benchmark::State& state, int surfaces, int wavelengths, int rays, int variables,
                   quenzary::lens::Parameter parameter, int iterations) {
  auto design = std::make_unique<quenzary::lens::LensDesign>(
      Optimisation(surfaces, wavelengths, rays, variables, parameter));
  quenzary::lens::LensDesign& d = *design;
  std::int64_t traces = 0;
  for (auto _ : state) {
    quenzary::lens::SurfaceArray params = d.StartParameters();
    ComputeVertexPositions(d.lens);
    for (int it = 1; it <= iterations; ++it) {
      d.GaussNewtonStep(d.lens.variableCount, params);
      for (int k = 0; k < surfaces; ++k)
        if (d.lens.kind(k) == 'V') params[k] = params[k] + d.equations.x[d.lens.variableOf[k] + 1];
      traces += static_cast<std::int64_t>(wavelengths) * rays * (1 + 2 * d.lens.variableCount);
    }
    benchmark::DoNotOptimize(params);
  }
  state.SetItemsProcessed(traces);  // items = traces
  state.counters["variables"] = d.lens.variableCount;
  state.counters["E"] = d.merit.E;  // of the last iteration; finite when no ray is lost
}

// 10 surfaces, 3 wavelengths, 20 rays, 5 variable curvatures, 10 iterations.
void BM_OptimiseRealistic(benchmark::State& state) {
  RunIterations(state, 10, 3, 20, 5, quenzary::lens::Parameter::kCurvature, 10);
}
BENCHMARK(BM_OptimiseRealistic)->Unit(benchmark::kMillisecond);

// The largest step the storage allows: 100 surfaces, 20 wavelengths, 100
// rays, 100 variable spacings (vertices recomputed before every trace).
void BM_OptimiseLargestStep(benchmark::State& state) {
  RunIterations(state, 100, 20, 100, 100, quenzary::lens::Parameter::kSpacing, 1);
}
BENCHMARK(BM_OptimiseLargestStep)->Unit(benchmark::kMillisecond)->Iterations(1);

// The example sheet's lens and spot grid (examples/lensdesign.txt): the
// doublet at three wavelengths, 317 rays each.
std::unique_ptr<quenzary::lens::LensDesign> ExampleDesign() {
  auto d = std::make_unique<quenzary::lens::LensDesign>();
  LensSystem& lens = d->lens;
  lens.surfaceCount = 4;
  lens.wavelengthCount = 3;
  const double c[] = {0, 0.020967, -0.022729, -0.002405, 0};
  const double t[] = {20, 6, 2.5, 94.35, 0};
  const double n[3][5] = {{1, 1.52238, 1.63208, 1, 1}, {1, 1.51680, 1.62004, 1, 1}, {1, 1.51432, 1.61503, 1, 1}};
  for (int k = 0; k <= 4; ++k) {
    lens.curvature[k] = c[k], lens.spacing[k] = t[k];
    for (int w = 1; w <= 3; ++w) lens.refIndex[w][k] = n[w - 1][k];
  }
  lens.fanMode = 1, lens.gridSteps = 10, lens.heightRadius = 12.5;
  lens.startU[0] = 0.0087266, lens.startX[0] = 0.174533;
  return d;
}

// Mode 1 as a run makes it, without reading the sheet: path tables and spot lines of every wavelength.
void BM_SpotDiagramExample(benchmark::State& state) {
  auto d = ExampleDesign();
  d->recordRays = state.range(0) != 0;
  const std::string sheet = (std::filesystem::temp_directory_path() / "lensdesign-bench-OUT_M.xls").string();
  for (auto _ : state) benchmark::DoNotOptimize(d->RunSpotDiagram(sheet));
  std::filesystem::remove(sheet);
}
BENCHMARK(BM_SpotDiagramExample)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);  // 1: recording its rays

// Every analysis of the same lens after its spot-diagram run, as `quenzary
// run` makes them: first order, Seidel sums, and from the run's own rays
// through-focus, MTF curves and encircled energy. Compare with the run above.
void BM_AnalysisAfterSpotDiagram(benchmark::State& state) {
  auto d = ExampleDesign();
  d->recordRays = true;
  const std::string sheet = (std::filesystem::temp_directory_path() / "lensdesign-bench-OUT_M.xls").string();
  d->RunSpotDiagram(sheet);
  std::filesystem::remove(sheet);
  for (auto _ : state) {
    d->Analyse({});
    benchmark::DoNotOptimize(d->analysis.allFocus.bestRms);
  }
  state.counters["rays"] = static_cast<double>(d->analysis.allFocus.rays);
}
BENCHMARK(BM_AnalysisAfterSpotDiagram)->Unit(benchmark::kMicrosecond);

// The same with the grid traced again, as the figures of a result directory
// of another process need it.
void BM_AnalysisExample(benchmark::State& state) {
  auto d = ExampleDesign();
  for (auto _ : state) {
    d->Analyse({});
    benchmark::DoNotOptimize(d->analysis.allFocus.bestRms);
  }
  state.counters["rays"] = static_cast<double>(d->analysis.allFocus.rays);
}
BENCHMARK(BM_AnalysisExample)->Unit(benchmark::kMicrosecond);

}  // namespace
