// Stage runs of 10^6 steps: the cost per step and the rate at which the
// result sheet is written, for each of the three stages. Then the linear
// analysis of each example sheet's loop beside the time simulation of the
// same sheet.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "motorstage.h"
#include "quenzary/result_sheet.h"
#include "screwstage.h"
#include "stage_loop.h"
#include "twomassstage.h"

namespace {

using namespace quenzary::stages;

// The time loop as a run makes it, without reading a sheet.
template <class Stage>
void RunStageBenchmark(benchmark::State& state, const typename Stage::Params& p) {
  const std::string path = (std::filesystem::temp_directory_path() / "stage_bench.xls").string();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    Stage stage;
    stage.Start(p);
    quenzary::ResultSheet sheet(path);
    RunTimeSteps(stage, sheet, p.N, p.P);
    sheet.Close();
    bytes += static_cast<std::int64_t>(std::filesystem::file_size(path));
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * p.N);  // items = time steps
  state.SetBytesProcessed(bytes);
  state.counters["ns_per_step"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * p.N, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Prints every step (range 1) or only the first and last line (range 0).
void BM_MotorStageRun(benchmark::State& state) {
  DirectDriveParams p;
  p.Kt = 20000, p.r = 0.0001, p.m = 5, p.F = 1000, p.Kp = 100, p.Kv = 0.4;
  p.x0 = 1, p.h = 0.0001, p.N = 1000000, p.P = state.range(0) ? 1 : p.N;
  RunStageBenchmark<MotorStage>(state, p);
}
BENCHMARK(BM_MotorStageRun)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ScrewStageRun(benchmark::State& state) {
  ScrewStageParams p;
  p.S = 0, p.rR = 0.000314159265358979, p.rL = 0.0001, p.J2 = 5, p.J1 = 10, p.L = 2, p.B = 10;
  p.Kt = 100000, p.M = 5, p.F = 1000, p.Ks = 2e7, p.Kp = 6, p.Kv = 0.042;
  p.vn0 = 20, p.vs0 = 20, p.h = 0.0001, p.N = 1000000, p.P = 1;
  RunStageBenchmark<ScrewStage>(state, p);
}
BENCHMARK(BM_ScrewStageRun)->Unit(benchmark::kMillisecond);

void BM_TwoMassStageRun(benchmark::State& state) {
  TwoMassStageParams p;
  p.S = 1, p.Kt = 20000, p.r = 0.0001, p.m = 5, p.F = 1000;
  p.Kp = 100, p.Kv = 0.4, p.v0 = 100, p.h = 0.0001, p.N = 1000000, p.P = 1;
  p.Mb = 200, p.Kb = 790000, p.Fb = 5000;
  RunStageBenchmark<TwoMassStage>(state, p);
}
BENCHMARK(BM_TwoMassStageRun)->Unit(benchmark::kMillisecond);

// The example sheets: 3000 (twomassstage 5000) steps, a line every 10th.
DirectDriveParams MotorExample() {
  DirectDriveParams p;
  p.Kt = 20000, p.r = 0.0001, p.m = 5, p.F = 1000, p.Kp = 100, p.Kv = 0.4;
  p.x0 = 1, p.h = 0.0001, p.N = 3000, p.P = 10;
  return p;
}
ScrewStageParams ScrewExample() {
  ScrewStageParams p;
  p.S = 0, p.rR = 0.000314159265358979, p.rL = 0.0001, p.J2 = 5, p.J1 = 10, p.L = 2, p.B = 10;
  p.Kt = 100000, p.M = 5, p.F = 1000, p.Ks = 2e7, p.Kp = 6, p.Kv = 0.042;
  p.vn0 = 20, p.vs0 = 20, p.h = 0.0001, p.N = 3000, p.P = 10;
  return p;
}
TwoMassStageParams TwoMassExample() {
  TwoMassStageParams p;
  p.S = 1, p.Kt = 20000, p.r = 0.0001, p.m = 5, p.F = 1000;
  p.Kp = 100, p.Kv = 0.4, p.v0 = 100, p.h = 0.0001, p.N = 5000, p.P = 10;
  p.Mb = 200, p.Kb = 790000, p.Fb = 5000;
  return p;
}

void BM_MotorStageExampleRun(benchmark::State& state) { RunStageBenchmark<MotorStage>(state, MotorExample()); }
BENCHMARK(BM_MotorStageExampleRun)->Unit(benchmark::kMicrosecond);
void BM_ScrewStageExampleRun(benchmark::State& state) { RunStageBenchmark<ScrewStage>(state, ScrewExample()); }
BENCHMARK(BM_ScrewStageExampleRun)->Unit(benchmark::kMicrosecond);
void BM_TwoMassStageExampleRun(benchmark::State& state) { RunStageBenchmark<TwoMassStage>(state, TwoMassExample()); }
BENCHMARK(BM_TwoMassStageExampleRun)->Unit(benchmark::kMicrosecond);

// The whole analysis: discretisation, poles, zeros, the frequency grid,
// every crossing, bandwidth and peak sensitivity.
template <class Params>
void RunLoopBenchmark(benchmark::State& state, LoopModel (*loop)(const Params&), const Params& p) {
  for (auto _ : state) {
    LoopAnalysis a(loop(p));
    benchmark::DoNotOptimize(a.figures().phaseMargin);
  }
}
void BM_MotorStageLoopAnalysis(benchmark::State& state) { RunLoopBenchmark(state, MotorStageLoop, MotorExample()); }
BENCHMARK(BM_MotorStageLoopAnalysis)->Unit(benchmark::kMicrosecond);
void BM_ScrewStageLoopAnalysis(benchmark::State& state) { RunLoopBenchmark(state, ScrewStageLoop, ScrewExample()); }
BENCHMARK(BM_ScrewStageLoopAnalysis)->Unit(benchmark::kMicrosecond);
void BM_TwoMassStageLoopAnalysis(benchmark::State& state) {
  RunLoopBenchmark(state, TwoMassStageLoop, TwoMassExample());
}
BENCHMARK(BM_TwoMassStageLoopAnalysis)->Unit(benchmark::kMicrosecond);

}  // namespace
