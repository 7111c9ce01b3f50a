// Sweeps: how the rate scales with the workers (200 projection cases with
// one and with two, beside the same runs in one and two plain processes),
// what a case costs beyond the module's own run
// (writing its sheet, checking it, its key figures, its record, removing
// its directory), and the memory of the process that runs a sweep, which
// must not grow with the number of cases.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "../examples_dir.h"
#include "sweep.h"
#include "sweep_case.h"
#include "sweep_collect.h"
#include "sweep_pool.h"
#include "sweep_prepare.h"

namespace {

using namespace quenzary;
using namespace quenzary::sweep;

fs::path Scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("quenzary-sweep-bench-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  return dir;
}

SweepRequest Request(const std::string& module, std::vector<std::string> sets) {
  SweepRequest r;
  r.module = module;
  r.sheets = {host::ExamplesDir() / ModeOf(*FindModule(module), -1).example};
  r.sets = std::move(sets);
  r.keep = Keep::kNone;
  r.yes = true;
  return r;
}

// The process's resident memory, "VmRSS" or its peak "VmHWM", in kB.
long MemoryKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

// 200 defocus values of the projection example, with 1 or 2 workers.
void BM_SweepScaling(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  const fs::path dir = Scratch("scaling");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    Prepare(Request("projection", {"z=lin(-0.5,0.5,200)"}), dir);
    const Sweep sweep = Sweep::Open(dir);
    Progress quiet(false);
    state.ResumeTiming();
    const PoolOutcome outcome = RunCases(sweep, 1, sweep.cases(), jobs, 0, quiet);
    if (outcome.counts.ok != 200) state.SkipWithError("not every case ran");
  }
  fs::remove_all(dir);
  state.counters["cases_per_s"] = benchmark::Counter(200.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SweepScaling)->Arg(1)->Arg(2)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// The time of this thread on a CPU, in seconds.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The same 200 runs of the projection example without a sweep: 1 or 2
// processes, each running its share through the module's C++ API. What the
// machine itself gives two processes is the most a sweep can reach.
void BM_ProjectionRunsInProcesses(benchmark::State& state) {
  const int processes = static_cast<int>(state.range(0));
  const fs::path dir = Scratch("processes");
  const ModuleDescriptor& m = *FindModule("projection");
  for (int p = 0; p < processes; ++p) {
    fs::create_directories(dir / std::to_string(p));
    fs::copy_file(host::ExamplesDir() / m.modes[0].example, dir / std::to_string(p) / "IN_FM.txt");
  }
  for (auto _ : state) {
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        const fs::path own = dir / std::to_string(p);
        for (int i = 0; i < 200 / processes; ++i) m.run(RunRequest{own / "IN_FM.txt", "", own, 0});
        ::_exit(0);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  }
  fs::remove_all(dir);
  state.counters["runs_per_s"] = benchmark::Counter(200.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProjectionRunsInProcesses)->Arg(1)->Arg(2)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// A case of the projection example against the module's run of the same
// sheet, alternately, each into a new directory: the difference is what
// the sweep adds to a worker's time per case, on the CPU and on the clock
// (which also counts the waits on the file system, and varies with what
// else the machine writes). The directories are made and removed untimed:
// in a sweep a process of its own removes them (sweep_pool.h).
void BM_SweepCaseOverhead(benchmark::State& state) {
  const fs::path dir = Scratch("overhead");
  Prepare(Request("projection", {"z=lin(0.3,0.3,100000)"}), dir);  // the example's defocus, case after case
  const Sweep sweep = Sweep::Open(dir);
  const fs::path alone = dir / "alone";
  const fs::path here = fs::current_path();
  CaseRunner runner(sweep);
  std::int64_t k = 0;
  double module[2] = {}, cases[2] = {};  // CPU, clock
  using Clock = std::chrono::steady_clock;
  auto clock = [] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); };
  for (auto _ : state) {
    fs::create_directories(alone);
    fs::copy_file(host::ExamplesDir() / sweep.mode().example, alone / "IN_FM.txt");
    const double c0 = CpuSeconds(), w0 = clock();
    sweep.module().run(RunRequest{alone / "IN_FM.txt", "", alone, 0});
    const double c1 = CpuSeconds(), w1 = clock();
    runner.RunAndRecord(++k);
    const double c2 = CpuSeconds(), w2 = clock();
    module[0] += c1 - c0, module[1] += w1 - w0;
    cases[0] += c2 - c1, cases[1] += w2 - w1;
    std::error_code ec;
    fs::remove_all(sweep.CaseDir(k), ec);
    fs::remove_all(alone, ec);
  }
  fs::current_path(here);
  fs::remove_all(dir);
  const double n = static_cast<double>(state.iterations());
  state.counters["module_cpu_ms"] = 1e3 * module[0] / n;
  state.counters["overhead_cpu_ms"] = 1e3 * (cases[0] - module[0]) / n;
  state.counters["overhead_cpu_pct"] = 100 * (cases[0] - module[0]) / module[0];
  state.counters["module_ms"] = 1e3 * module[1] / n;
  state.counters["overhead_ms"] = 1e3 * (cases[1] - module[1]) / n;
  state.counters["overhead_pct"] = 100 * (cases[1] - module[1]) / module[1];
}
BENCHMARK(BM_SweepCaseOverhead)->Unit(benchmark::kMillisecond)->MinTime(3);

// The peak memory of the process running a sweep of N short motorstage
// cases and collecting its table, above its memory before.
void BM_SweepMemory(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const fs::path dir = Scratch("memory");
  long growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    Prepare(Request("motorstage", {"N=100", "Kp=lin(50,150," + std::to_string(n) + ")"}), dir);
    const Sweep sweep = Sweep::Open(dir);
    Progress quiet(false);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = MemoryKb("VmRSS:");
    state.ResumeTiming();
    RunCases(sweep, 1, sweep.cases(), 2, 0, quiet);
    Collect(sweep);
    growth = MemoryKb("VmHWM:") - before;
  }
  fs::remove_all(dir);
  state.counters["peak_growth_kB"] = static_cast<double>(growth);
  state.counters["cases_per_s"] = benchmark::Counter(static_cast<double>(n * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SweepMemory)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
