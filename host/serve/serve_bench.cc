// What a run through the server costs beside `quenzary run` of the same
// sheet (the projection example): the server writes the sheet, starts the
// same command as a child, then reads the key figures and the plots' blocks
// back for the page. Both are timed from the request to the figures.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "quenzary/test_support.h"
#include "run_program.h"
#include "server.h"
#include "sheet_form.h"

namespace quenzary::serve {
namespace {

constexpr char kToken[] = "00000000000000000000000000000000";

// Processor time of this process (the server's threads) and of its ended
// children (the runs), in seconds: on a shared machine the cost that the
// wall clock's noise hides.
double ProcessorSeconds(std::initializer_list<int> whose = {RUSAGE_SELF, RUSAGE_CHILDREN}) {
  double total = 0;
  for (int who : whose) {
    rusage u{};
    getrusage(who, &u);
    total += u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  }
  return total;
}

// Reports the processor time per run beside the wall-clock time.
class ProcessorTime {
 public:
  explicit ProcessorTime(benchmark::State& state)
      : state_(state), start_(ProcessorSeconds()), children_(ProcessorSeconds({RUSAGE_CHILDREN})) {}
  ~ProcessorTime() {
    state_.counters["cpu_ms_per_run"] =
        benchmark::Counter(1e3 * (ProcessorSeconds() - start_), benchmark::Counter::kAvgIterations);
    state_.counters["of_which_children"] =
        benchmark::Counter(1e3 * (ProcessorSeconds({RUSAGE_CHILDREN}) - children_), benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  double start_, children_;
};

void CommandLine(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("quenzary-serve-bench-cli-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ProcessorTime cpu(state);
  for (auto _ : state) {
    const ProgramRun run = RunProgram({QUENZARY_PROGRAM, "run", "projection", "-o", "out"}, dir);
    if (run.status != 0) state.SkipWithError(run.err.c_str());
  }
  fs::remove_all(dir);
}
BENCHMARK(CommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

void ThroughServer(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("quenzary-serve-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ServerOptions o;
  o.work = dir;
  o.token = kToken;
  o.program = QUENZARY_PROGRAM;
  {
    Server server(o);
    if (!server.Bind()) return state.SkipWithError("cannot bind");
    std::thread serving([&] { server.Serve(); });
    httplib::Client client("127.0.0.1", server.port());
    client.set_default_headers({{"X-Quenzary-Token", kToken}});
    client.set_read_timeout(120, 0);
    const std::string body = json({{"module", "projection"}}).dump();
    ProcessorTime cpu(state);
    for (auto _ : state) {
      const auto posted = client.Post("/api/runs", body, "application/json");
      if (!posted || posted->status != 202) {
        state.SkipWithError("the run was not taken");
        break;
      }
      const std::string id = json::parse(posted->body)["id"];
      const auto run = client.Get(("/api/runs/" + id + "?wait=60").c_str());
      if (!run || json::parse(run->body)["status"] != "done") {
        state.SkipWithError("the run did not end well");
        break;
      }
      // The figures are out; the plots' scripts follow in a child of their
      // own, which the page asks for afterwards. Waiting for them outside the
      // clock keeps that child off the next run's processors.
      state.PauseTiming();
      for (int i = 0; i < 600; ++i) {
        const auto again = client.Get(("/api/runs/" + id).c_str());
        if (!again || !json::parse(again->body).value("plotsPending", false)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      state.ResumeTiming();
    }
    server.Stop();
    serving.join();
  }
  fs::remove_all(dir);
}
BENCHMARK(ThroughServer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quenzary::serve
