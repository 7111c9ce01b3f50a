// A screw-driven stage run of 10^6 steps printing every step: the cost per
// step and the rate at which the result sheet is written.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "quenzary/result_sheet.h"
#include "screwstage.h"

namespace {

using quenzary::stages::ScrewStage;
using quenzary::stages::ScrewStageParams;

void BM_ScrewStageRun(benchmark::State& state) {
  ScrewStageParams p;
  p.S = 0, p.rR = 0.000314159265358979, p.rL = 0.0001, p.J2 = 5, p.J1 = 10, p.L = 2, p.B = 10;
  p.Kt = 100000, p.M = 5, p.F = 1000, p.Ks = 2e7, p.Kp = 6, p.Kv = 0.042;
  p.vn0 = 20, p.vs0 = 20, p.h = 0.0001, p.N = 1000000, p.P = 1;
  const std::string path = (std::filesystem::temp_directory_path() / "screwstage_bench.xls").string();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    ScrewStage stage;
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
BENCHMARK(BM_ScrewStageRun)->Unit(benchmark::kMillisecond);

}  // namespace
