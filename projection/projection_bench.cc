// Projection imaging at N = 128 with 100 rectangles (a 10 × 10 array of
// contact holes), σ = 0.5, defocus and all four wavefront terms: a whole
// run from the sheet to the three result sheets, by the literal routines and
// by the fast ones, then the pieces of the fast run. The fast run reports
// how far its values lie from the literal ones (relative to the largest).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "projection.h"

namespace {

namespace fs = std::filesystem;
using quenzary::projection::Matrix;
using quenzary::projection::Method;
using quenzary::projection::Projection;

// A 10 × 10 array of square holes, 9 samples wide at a pitch of 12 samples
// (at Δ = 0.02 µm: 0.18 µm holes at 0.24 µm pitch under λ = 248 nm, NA 0.6).
// Δ sets the pupil radius R = 128·Δ·NA/λ in frequency samples.
fs::path WriteSheet(double delta, const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("projection-bench-" + name);
  fs::create_directories(dir);
  std::ofstream out(dir / quenzary::kParameterSheet, std::ios::binary);
  out << "projection benchmark\r\nN\t\t128\r\nΔ\t\t" << delta << "\r\nλ\t\t0.248\r\nNA\t\t0.6\r\nσ\t\t0.5\r\n"
      << "sx\t\t0.01\r\nsy\t\t0\r\nz\t\t0.3\r\nA3x\t\t0.01\r\nA4x\t\t0.02\r\nA3y\t\t-0.01\r\nA4y\t\t0.015\r\n"
      << "M\t\t100\r\nholes\r\n";
  char line[256];
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 10; ++b) {
      const double x = (a - 4.5) * 12, y = (b - 4.5) * 12;
      std::snprintf(line, sizeof line, "\t1\t0\t%g\t%g\t%g\t%g\r\n", x - 4.5, x + 4.5, y - 4.5, y + 4.5);
      out << line;
    }
  return dir;
}

// The literal results of each sheet, kept for the comparison.
std::unique_ptr<Projection> literalResults[2];

double RelativeDifference(const Matrix& V, const Matrix& reference, int N) {
  double diff = 0, largest = 0;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      diff = std::max(diff, std::fabs(V[i][j] - reference[i][j]));
      largest = std::max(largest, std::fabs(reference[i][j]));
    }
  return diff / largest;
}

const double kDelta[2] = {0.02, 0.2};  // R = 6.2 samples (realistic) and 62 (pupil fills the window)

void BM_ProjectionRun(benchmark::State& state) {
  const Method method = state.range(0) == 0 ? Method::kLiteral : Method::kFast;
  const int sheet = static_cast<int>(state.range(1));
  const fs::path dir = WriteSheet(kDelta[sheet], std::to_string(sheet));
  auto run = std::make_unique<Projection>();
  for (auto _ : state) {
    benchmark::DoNotOptimize(run->Run((dir / quenzary::kParameterSheet).string(), dir.string(), method));
  }
  state.SetLabel(std::string(method == Method::kLiteral ? "literal" : "fast") + ", R = " +
                 std::to_string(128 * kDelta[sheet] * 0.6 / 0.248).substr(0, 4));
  if (method == Method::kLiteral) {
    literalResults[sheet] = std::move(run);
  } else if (literalResults[sheet]) {
    // Fr and Fi of the literal run hold the last field; compare spectra anew.
    Projection& literal = *literalResults[sheet];
    literal.ComputeMaskSpectrum();
    run->ComputeMaskSpectrumFast();
    state.counters["diff_Fr"] = RelativeDifference(run->Fr(), literal.Fr(), 128);
    state.counters["diff_Fi"] = RelativeDifference(run->Fi(), literal.Fi(), 128);
    state.counters["diff_II"] = RelativeDifference(run->II(), literal.II(), 128);
  }
}
BENCHMARK(BM_ProjectionRun)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The pieces of the fast run on the realistic sheet.
void BM_FastPieces(benchmark::State& state) {
  const fs::path dir = WriteSheet(kDelta[0], "pieces");
  auto run = std::make_unique<Projection>();
  run->Run((dir / quenzary::kParameterSheet).string(), dir.string(), Method::kFast);
  const std::string out = (dir / "piece.xls").string();
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: run->ComputeMaskSpectrumFast(); break;
      case 1: run->ComputeImageIntensityFast(); break;
      case 2: run->WriteMatrixSheet(out, run->II(), quenzary::projection::kIntensityTitle, false, Method::kFast); break;
      case 3: run->WriteMatrixSheet(out, run->II(), quenzary::projection::kIntensityTitle, false, Method::kLiteral); break;
    }
  }
  const char* names[] = {"mask spectrum", "image intensity", "one sheet, fast writer", "one sheet, Printf"};
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_FastPieces)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The realistic sheet with M rectangles: a square array of holes filling
// the central 120 samples (one hole in the centre for M = 1), moved by
// `shift` samples, at defocus z.
fs::path WriteMaskSheet(int M, double shift, double z) {
  char name[64];
  std::snprintf(name, sizeof name, "mask-%d-%g-%g", M, shift, z);
  const fs::path dir = fs::temp_directory_path() / ("projection-bench-" + std::string(name));
  fs::create_directories(dir);
  std::ofstream out(dir / quenzary::kParameterSheet, std::ios::binary);
  out << "projection benchmark\r\nN\t\t128\r\nΔ\t\t" << kDelta[0] << "\r\nλ\t\t0.248\r\nNA\t\t0.6\r\nσ\t\t0.5\r\n"
      << "sx\t\t0.01\r\nsy\t\t0\r\nz\t\t" << z << "\r\nA3x\t\t0.01\r\nA4x\t\t0.02\r\nA3y\t\t-0.01\r\n"
      << "A4y\t\t0.015\r\nM\t\t" << M << "\r\nholes\r\n";
  int side = 1;
  while (side * side < M) ++side;
  const double pitch = 120.0 / side, hole = 0.6 * pitch;
  char line[256];
  for (int k = 0; k < M; ++k) {
    const double x = (k % side - (side - 1) / 2.0) * pitch + shift, y = (k / side - (side - 1) / 2.0) * pitch;
    std::snprintf(line, sizeof line, "\t1\t0\t%g\t%g\t%g\t%g\r\n", x - hole / 2, x + hole / 2, y - hole / 2,
                  y + hole / 2);
    out << line;
  }
  return dir;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Masks of 1, 100 and 1000 rectangles.
void MaskSizes(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(100)->Arg(1000); }
// Seven repetitions, reported by the fastest.
void Repeated(benchmark::internal::Benchmark* b) {
  b->Repetitions(7)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
}

// Whole fast runs at N = 128 for M = 1, 100 and 1000 side by side: what a
// mask of many rectangles adds to a run. The runs alternate between two
// masks (the second moved by a quarter sample), so that every run forms
// its spectrum anew.
void BM_MaskRectangles(benchmark::State& state) {
  const int M = static_cast<int>(state.range(0));
  const fs::path dirs[2] = {WriteMaskSheet(M, 0, 0.3), WriteMaskSheet(M, 0.25, 0.3)};
  auto run = std::make_unique<Projection>();
  int k = 0;
  for (auto _ : state) {
    const fs::path& dir = dirs[k++ % 2];
    benchmark::DoNotOptimize(run->Run((dir / quenzary::kParameterSheet).string(), dir.string(), Method::kFast));
  }
  state.SetLabel("M = " + std::to_string(M));
}
BENCHMARK(BM_MaskRectangles)->Apply(MaskSizes)->Apply(Repeated)->Unit(benchmark::kMillisecond);

// A focus sweep of one mask of 1000 rectangles: the runs alternate between
// two defocus values.
void BM_FocusSweep(benchmark::State& state) {
  const fs::path dirs[2] = {WriteMaskSheet(1000, 0, 0.3), WriteMaskSheet(1000, 0, -0.2)};
  auto run = std::make_unique<Projection>();
  int k = 0;
  for (auto _ : state) {
    const fs::path& dir = dirs[k++ % 2];
    benchmark::DoNotOptimize(run->Run((dir / quenzary::kParameterSheet).string(), dir.string(), Method::kFast));
  }
  state.SetLabel("M = 1000, z changes");
}
BENCHMARK(BM_FocusSweep)->Apply(Repeated)->Unit(benchmark::kMillisecond);

// The mask spectrum alone for the same masks.
void BM_MaskSpectrum(benchmark::State& state) {
  const int M = static_cast<int>(state.range(0));
  const fs::path dir = WriteMaskSheet(M, 0, 0.3);
  auto run = std::make_unique<Projection>();
  run->Run((dir / quenzary::kParameterSheet).string(), dir.string(), Method::kFast);
  for (auto _ : state) run->ComputeMaskSpectrumFast();
  state.SetLabel("M = " + std::to_string(M));
}
BENCHMARK(BM_MaskSpectrum)->Apply(MaskSizes)->Apply(Repeated)->Unit(benchmark::kMicrosecond);

}  // namespace
