// A plate run (10-iteration shooting search plus the profile pass, 31
// integrations of 10·N steps) at several N: the cost per Runge-Kutta step and
// per run.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platebend.h"
#include "quenzary/result_sheet.h"

namespace {

using quenzary::platebend::PlateBend;
using quenzary::platebend::PlateParams;

void BM_PlateBendRun(benchmark::State& state) {
  PlateParams p;  // alumina chuck plate, free at its bore, clamped at its rim
  p.k = 1, p.s = 1, p.E = 370000, p.nu = 0.22, p.t = 8, p.q = 0.1013, p.a = 15, p.b = 150;
  p.N = static_cast<int>(state.range(0));
  const std::string path = (std::filesystem::temp_directory_path() / "platebend_bench.xls").string();
  for (auto _ : state) {
    PlateBend plate;
    plate.Start(p);
    plate.SearchStart();
    quenzary::ResultSheet sheet(path);
    plate.WriteProfile(sheet);
    sheet.Close();
  }
  std::filesystem::remove(path);
  const double steps = 31.0 * 10 * p.N;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * steps));  // items = Runge-Kutta steps
  state.counters["ns_per_step"] =
      benchmark::Counter(state.iterations() * steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlateBendRun)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
