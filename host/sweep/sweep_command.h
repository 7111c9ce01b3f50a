// `quenzary sweep`: the command line of parameter sweeps.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quenzary/module.h"

namespace quenzary::sweep {

// What a sweep and the process window that runs one both take: the
// module and its sheets (or the directory of a sweep), the directory, the
// mode, the parameters varied, the workers and the Slurm job.
struct SweepRunOptions {
  std::vector<std::string> targets;  // MODULE [BASE_SHEET [BASE_SHEET2]], or DIR
  std::string out;
  int mode = -1;
  std::vector<std::string> sets;
  int jobs = 0;              // 0: every core
  bool slurm = false;        // run the cases as a Slurm job array
  std::string slurmOptions;  // sbatch options for it
  std::int64_t chunk = 0;    // cases per task
  bool wait = false;         // follow the job to its end
};

// The help that differs between the commands that declare SweepRunOptions.
struct SweepRunHelp {
  const char* target;  // of MODULE [BASE_SHEET [BASE_SHEET2]] or DIR
  const char* out;
  const char* set;
  const char* jobs;
  const char* slurm;
  const char* slurmOptions;
  const char* chunk;
  const char* wait;
};

// Declares SweepRunOptions on `command`: --slurm-opt, --chunk and --wait
// need --slurm. Returns the --slurm option, for what excludes it.
CLI::Option* AddSweepRunOptions(CLI::App* command, SweepRunOptions& o, const SweepRunHelp& help);

struct SweepOptions : SweepRunOptions {
  std::string cases;
  std::int64_t random = 0;
  std::uint64_t seed = 0;
  std::vector<std::string> vary;
  std::vector<std::pair<std::string, std::string>> settings;
  std::string keep;
  bool yes = false;
  bool prepare = false;
  std::string runCases;
  std::string rerun;          // failed, refused, or case numbers: run these recorded cases again
  double caseTimeout = 0;     // seconds a case may run; 0: no limit
  bool collect = false;
  bool status = false;
  bool ignoreSlurmJobs = false;  // go on when squeue cannot say whether the sweep's job still runs
};

// Declares the command and its options in `app`.
CLI::App* AddSweepCommand(CLI::App& app, SweepOptions& options);
// Carries the command out; returns the exit status.
int CommandSweep(const SweepOptions& options);
// Runs a module's example sweep afresh in `root`/sweep-<name> and draws
// it; returns the exit status.
int RunSweepExample(const SweepExample& example, const std::string& root);

}  // namespace quenzary::sweep
