// A run of 10^6 steps of the stage on a movable base, printing every step:
// the cost per step and the rate at which the result sheet is written.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "quenzary/result_sheet.h"
#include "twomassstage.h"

namespace {

using quenzary::stages::TwoMassStage;
using quenzary::stages::TwoMassStageParams;

void BM_TwoMassStageRun(benchmark::State& state) {
  TwoMassStageParams p;
  p.stage.S = 1, p.stage.Kt = 20000, p.stage.r = 0.0001, p.stage.m = 5, p.stage.F = 1000;
  p.stage.Kp = 100, p.stage.Kv = 0.4, p.stage.v0 = 100, p.stage.h = 0.0001, p.stage.N = 1000000, p.stage.P = 1;
  p.Mb = 200, p.Kb = 790000, p.Fb = 5000;
  const std::string path = (std::filesystem::temp_directory_path() / "twomassstage_bench.xls").string();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    TwoMassStage stage;
    stage.Start(p);
    quenzary::ResultSheet sheet(path);
    quenzary::stages::RunTimeSteps(stage, sheet, p.stage.N, p.stage.P);
    sheet.Close();
    bytes += static_cast<std::int64_t>(std::filesystem::file_size(path));
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * p.stage.N);  // items = time steps
  state.SetBytesProcessed(bytes);
  state.counters["ns_per_step"] = benchmark::Counter(static_cast<double>(state.iterations()) * p.stage.N,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TwoMassStageRun)->Unit(benchmark::kMillisecond);

}  // namespace
