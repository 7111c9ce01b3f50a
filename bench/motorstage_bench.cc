// A directly driven stage run of 10^6 steps printing every step: the cost
// per step and the rate at which the result sheet is written.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "motorstage.h"
#include "quenzary/result_sheet.h"

namespace {

using quenzary::stages::DirectDriveParams;
using quenzary::stages::MotorStage;

// Prints every step (range 1) or only the first and last line (range 0).
void BM_MotorStageRun(benchmark::State& state) {
  DirectDriveParams p;
  p.Kt = 20000, p.r = 0.0001, p.m = 5, p.F = 1000, p.Kp = 100, p.Kv = 0.4;
  p.x0 = 1, p.h = 0.0001, p.N = 1000000, p.P = state.range(0) ? 1 : p.N;
  const std::string path = (std::filesystem::temp_directory_path() / "motorstage_bench.xls").string();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    MotorStage stage;
    stage.Start(p);
    quenzary::ResultSheet sheet(path);
    quenzary::stages::RunTimeSteps(stage, sheet, p.N, p.P);
    sheet.Close();
    bytes += static_cast<std::int64_t>(std::filesystem::file_size(path));
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * p.N);  // items = time steps
  state.SetBytesProcessed(bytes);
  state.counters["ns_per_step"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * p.N, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MotorStageRun)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
