#include "sweep_command.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "../examples_dir.h"
#include "commands/options.h"
#include "quenzary/display_text.h"
#include "quenzary/module.h"
#include "sweep.h"
#include "sweep_collect.h"
#include "sweep_error.h"
#include "sweep_lock.h"
#include "sweep_plot.h"
#include "sweep_pool.h"
#include "sweep_prepare.h"
#include "sweep_slurm.h"
#include "sweep_versions.h"

namespace quenzary::sweep {

namespace {

constexpr int kUsage = 2;

// A count of at least 1, said plainly when it is not.
CLI::Validator AtLeastOne() {
  return CLI::Validator(
      [](std::string& text) {
        char* end = nullptr;
        errno = 0;
        const long long n = std::strtoll(text.c_str(), &end, 10);
        return end != text.c_str() && *end == '\0' && errno == 0 && n >= 1 ? std::string()
                                                                           : "'" + text + "' is not a whole number of at least 1";
      },
      "N>=1");
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, seconds < 10 ? "%.1f s" : "%.0f s", seconds);
  return text;
}

bool ParseRange(const std::string& text, std::int64_t& first, std::int64_t& last) {
  char* end = nullptr;
  first = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  if (*end == '\0') {
    last = first;
  } else {
    if (*end != '-') return false;
    const char* rest = end + 1;
    last = std::strtoll(rest, &end, 10);
    if (end == rest || *end != '\0') return false;
  }
  return first >= 1 && last >= first;
}

// The cases --rerun names among first..last: "failed", "refused", or
// numbers and ranges "3,7-9". Their records (and directories) are removed,
// so that they run again. Returns how many.
std::int64_t ForgetCases(const Sweep& sweep, const std::string& which, std::int64_t first, std::int64_t last) {
  if (which.empty()) return 0;
  const bool byStatus = which == "failed" || which == "refused";
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  if (!byStatus) {
    std::size_t start = 0;
    while (start <= which.size()) {
      const std::size_t comma = std::min(which.find(',', start), which.size());
      std::int64_t a, b;
      if (!ParseRange(which.substr(start, comma - start), a, b))
        throw SweepError("--rerun " + which + ": give failed, refused, or case numbers such as 3,7-9");
      if (a > sweep.cases())
        throw SweepError("--rerun " + which + ": the sweep has " + Plural(sweep.cases(), "case"));
      ranges.push_back({std::max(a, first), std::min(b, last)});
      start = comma + 1;
    }
  } else {
    ranges.push_back({first, last});
  }
  std::int64_t n = 0;
  CaseResult r;
  for (const auto& [a, b] : ranges)
    for (std::int64_t k = a; k <= b; ++k) {
      if (ReadRecordState(sweep.RecordPath(k), k, r) == RecordState::kNone) continue;
      if (byStatus && StatusName(r.status) != which) continue;
      if (::unlink(sweep.RecordPath(k).c_str()) != 0 && errno != ENOENT)
        throw SweepError(sweep.RecordPath(k).string() + ": cannot remove it to run the case again: " +
                         std::strerror(errno));
      std::error_code ec;
      fs::remove_all(sweep.CaseDir(k), ec);
      ++n;
    }
  return n;
}

void UpdateFigures(const Sweep& sweep);

// Runs the cases first..last that have no record, then says what became of them.
int RunRange(const Sweep& sweep, std::int64_t first, std::int64_t last, const SweepOptions& o, bool collect) {
  // A range run shares the sweep with other tasks: it changes no record of theirs.
  if (!collect) RefuseOtherFigureDefinitions(sweep);
  if (const std::int64_t n = ForgetCases(sweep, o.rerun, first, last); n > 0 || !o.rerun.empty())
    std::cout << "sweep " << sweep.dir().string() << ": " << Plural(n, "recorded case") << " to run again\n";
  if (collect) UpdateFigures(sweep);
  Progress progress(::isatty(STDERR_FILENO));
  const PoolOutcome outcome =
      RunCases(sweep, first, last, o.jobs > 0 ? o.jobs : AvailableCores(), o.caseTimeout, progress);
  progress.Show(outcome.counts, true);
  progress.Clear();
  const Counts& c = outcome.counts;
  const std::string dir = sweep.dir().string();
  std::cout << "sweep " << dir << ": ran " << Plural(c.ran(), "case") << " (" << c.ok << " ok, " << c.refused
            << " refused, " << c.failed << " failed) in " << Seconds(progress.seconds());
  if (c.before > 0) std::cout << "; " << c.before << " recorded before";
  std::cout << "\n";
  // After a stop the user waits for no long table: a sweep of more cases
  // than it takes without --yes gets its table when it is asked for.
  if (collect && outcome.stopSignal != 0 && sweep.cases() > kCaseLimit) {
    std::cout << "table: not written after the stop; to write it: quenzary sweep " << dir << " --collect\n";
  } else if (collect) {
    const Tally t = Collect(sweep, true);
    std::cout << TableLine(sweep, t) << "\n";
  }
  if (outcome.stopSignal != 0) {
    std::cerr << "quenzary sweep: stopped by " << (outcome.stopSignal == SIGINT ? "SIGINT" : "SIGTERM") << "; "
              << c.done() << " of " << c.total << " cases are recorded. Run the same command again, or\n"
              << "  quenzary sweep " << dir << "\nto run the other " << (c.total - c.done()) << ".\n";
    return 128 + outcome.stopSignal;
  }
  if (outcome.error) {
    std::cerr << "quenzary sweep: stopped: " << (outcome.machine.empty() ? "a case could not be run or recorded (above)" : outcome.machine)
              << ". That is the machine's trouble, not a result: the case has no record. Mend it (free space, "
                 "raise the limit) and run the sweep again:\n  quenzary sweep " << dir << "\n";
    return 1;
  }
  if (c.lost > 0) {
    std::cerr << "quenzary sweep: " << Plural(c.lost, "case") << " lost a worker and have no record; "
              << "run the sweep again to run them\n";
    return 1;
  }
  return c.failed > 0 ? 1 : 0;
}

// Recomputes the figures of a sweep recorded with other definitions, or
// throws SweepError saying why it cannot (sweep_versions.h).
void UpdateFigures(const Sweep& sweep) {
  const int before = sweep.definition().figures, now = sweep.module().figureDefinitions;
  if (before == now) return;
  const std::int64_t n = UpdateFigureDefinitions(sweep);
  std::cout << "sweep " << sweep.dir().string() << ": recorded with " << sweep.module().name
            << "'s definitions of the key figures of version " << before << ", now of version " << now;
  if (n > 0) std::cout << ": the key figures of " << Plural(n, "case") << " computed again from their kept directories";
  std::cout << "\n";
}

SlurmRequest SlurmRequestOf(const SweepOptions& o) {
  SlurmRequest r;
  r.options = o.slurmOptions;
  r.chunk = o.chunk;
  r.tasksAtOnce = o.jobs;
  r.wait = o.wait;
  r.ignoreUnknown = o.ignoreSlurmJobs;
  return r;
}

// The hint after a table that holds cases of Slurm tasks that ended without a result.
void HintUnrun(const Sweep& sweep, const Tally& t) {
  if (t.unrun > 0)
    std::cout << Plural(t.unrun, "case") << " of Slurm tasks that ended without a result; to run them, submit the "
              << "sweep again: quenzary sweep " << sweep.dir().string() << " --slurm\n";
}

// Checked before anything is prepared: a refusal leaves nothing behind.
// What goes with --slurm and what does not, the parser has checked.
void CheckSlurmOptions(const SweepOptions& o) {
  if (!o.slurm) return;
  slurm::OptionLines(o.slurmOptions);
  if (!o.out.empty()) slurm::CheckDirName(fs::absolute(o.out).string());
}

int SweepDirCommand(const SweepOptions& o) {
  const Sweep sweep = Sweep::Open(o.targets[0]);
  if (o.status) {
    const SlurmState slurm = ReviewSlurmJobs(sweep);
    const Tally t = CountRecords(sweep);
    std::cout << sweep.dir().string() << ": " << sweep.definition().module << ", " << Plural(sweep.cases(), "case")
              << ": " << t.ok << " ok, " << t.refused << " refused, " << t.failed << " failed, " << t.pending
              << " pending";
    if (!slurm.queued.empty())
      std::cout << " (Slurm job " << slurm.queued[0] << ": " << slurm.runningCases << " running, "
                << (t.pending - slurm.runningCases) << " queued)";
    else if (!slurm.known && !slurm.job.empty())
      std::cout << " (Slurm job " << slurm.job << ": unknown, squeue does not answer)";
    std::cout << "\n";
    if (const std::string note = FigureDefinitionsNote(sweep); !note.empty()) std::cout << note << "\n";
    HintUnrun(sweep, t);
    return 0;
  }
  if (o.collect) {
    if (const std::string note = FigureDefinitionsNote(sweep); !note.empty()) std::cerr << "quenzary sweep: " << note << "\n";
    ReviewSlurmJobs(sweep);
    const Tally t = Collect(sweep, true);
    std::cout << TableLine(sweep, t) << "\n";
    HintUnrun(sweep, t);
    return 0;
  }
  if (o.slurm) {
    SweepLock lock = SweepLock::Take(sweep.dir(), SweepLock::kAlone);
    ForgetCases(sweep, o.rerun, 1, sweep.cases());
    UpdateFigures(sweep);
    return SubmitToSlurm(sweep, SlurmRequestOf(o), lock);
  }
  if (!o.runCases.empty()) {
    std::int64_t first, last;
    if (!ParseRange(o.runCases, first, last))
      throw SweepError("--run-cases " + o.runCases + ": give FIRST-LAST (case numbers from 1) or one case");
    if (first > sweep.cases())
      throw SweepError("--run-cases " + o.runCases + ": the sweep has " + Plural(sweep.cases(), "case"));
    const SweepLock lock = SweepLock::Take(sweep.dir(), SweepLock::kShared);
    return RunRange(sweep, first, std::min(last, sweep.cases()), o, false);
  }
  const SweepLock lock = SweepLock::Take(sweep.dir(), SweepLock::kAlone);
  RefuseWhileQueued(sweep, o.ignoreSlurmJobs);
  return RunRange(sweep, 1, sweep.cases(), o, true);
}

}  // namespace

CLI::Option* AddSweepRunOptions(CLI::App* command, SweepRunOptions& o, const SweepRunHelp& help) {
  command->add_option("target", o.targets, help.target)->required()->expected(1, 3);
  command->add_option("-o", o.out, help.out);
  command->add_option("--mode", o.mode, "the module's mode");
  command->add_option("--set", o.sets, help.set)->allow_extra_args(false);
  command->add_option("--jobs", o.jobs, help.jobs)->check(AtLeastOne());
  CLI::Option* slurm = command->add_flag("--slurm", o.slurm, help.slurm);
  command->add_option("--slurm-opt", o.slurmOptions, help.slurmOptions)->needs(slurm);
  command->add_option("--chunk", o.chunk, help.chunk)->check(AtLeastOne())->needs(slurm);
  command->add_flag("--wait", o.wait, help.wait)->needs(slurm);
  return slurm;
}

CLI::App* AddSweepCommand(CLI::App& app, SweepOptions& o) {
  CLI::App* sweep = app.add_subcommand(
      "sweep",
      "Runs MODULE on many variants of its base sheet (default: its example sheet), in parallel, into DIR: one "
      "case per combination of the --set values, per row of --cases, per --random draw. DIR/sweep.csv lists each "
      "case's values, status and key figures; 'quenzary plot DIR' draws them. Run again with the same DIR, an "
      "interrupted sweep runs the cases that have no result. 'quenzary sweep DIR' resumes the sweep prepared in "
      "DIR; with --run-cases it runs some of its cases, with --collect it writes sweep.csv.");
  CLI::Option* slurm = AddSweepRunOptions(
      sweep, o,
      {.target = "MODULE [BASE_SHEET [BASE_SHEET2]], or the DIR of a prepared sweep",
       .out = "the sweep's directory (new or empty, or holding this same sweep)",
       .set = "NAME=VALUES: a parameter by name (Kp, sigma) or cell (C9) and its values: 1,2,4 or "
              "FROM:TO:STEP or lin(a,b,n) or log(a,b,n); several --set form their product",
       .jobs = "worker processes (default: the number of cores); with --slurm, the tasks that run at once "
               "(default 32)",
       .slurm = "run the cases that have no result as a Slurm job array (DIR/sweep.sbatch, submitted with "
                "sbatch); DIR must be on a file system the nodes share. It submits the cases: it goes with none "
                "of --prepare, --run-cases, --collect, --status, --case-timeout (give the job a --time with "
                "--slurm-opt)",
       .slurmOptions = "sbatch options for the job array: \"--partition=p --time=1:00:00\"",
       .chunk = "cases per Slurm task (default: 10, or more to keep to 1000 tasks)",
       .wait = "follow the Slurm job to its end, then collect DIR/sweep.csv"});
  sweep->add_option("--cases", o.cases, "a CSV file whose header names parameters and whose rows are cases");
  sweep->add_option("--random", o.random, "COUNT random draws of the --vary parameters");
  sweep->add_option("--seed", o.seed, "the seed of the random draws (default 0)");
  sweep->add_option("--vary", o.vary, "NAME=DIST: uniform(a,b), normal(mean,sd), or ±d (also +-d) around the base value")
      ->allow_extra_args(false);
  sweep->add_option("--keep", o.keep, "which cases keep their directories of sheets: all, failed (default: failed or refused), none")
      ->check(CLI::IsMember({"all", "failed", "none"}));
  sweep->add_flag("--yes", o.yes, "run more than 10000 cases");
  CLI::Option* prepare =
      sweep->add_flag("--prepare", o.prepare, "prepare DIR and stop; run its cases later with 'quenzary sweep DIR'");
  sweep->add_option("--rerun", o.rerun,
                    "run recorded cases again: failed, refused, or case numbers (3,7-9); their records are replaced");
  CLI::Option* timeout =
      sweep
          ->add_option("--case-timeout", o.caseTimeout,
                       "SECONDS a case may run; one that runs longer is ended and recorded as failed (default: no "
                       "limit)")
          ->check(CLI::Validator(
              [](std::string& text) {
                char* end = nullptr;
                const double s = std::strtod(text.c_str(), &end);
                return end != text.c_str() && *end == '\0' && s > 0 && s < 1e9
                           ? std::string()
                           : "'" + text + "' is not a number of seconds above 0";
              },
              "SECONDS"));
  CLI::Option* runCases =
      sweep->add_option("--run-cases", o.runCases, "FIRST-LAST: run these cases of the sweep in DIR (those without a result)");
  CLI::Option* collect = sweep->add_flag("--collect", o.collect, "write DIR/sweep.csv from the results recorded so far");
  CLI::Option* status = sweep->add_flag("--status", o.status, "count the cases of DIR: ok, refused, failed, pending");
  for (CLI::Option* other : {prepare, runCases, collect, status, timeout}) slurm->excludes(other);
  sweep->add_flag("--ignore-slurm-jobs", o.ignoreSlurmJobs,
                  "run or submit the sweep although squeue cannot say whether its last Slurm job still runs");
  commands::AddSettingOptions(sweep, "VALUES", "VALUES of the setting: ",
                              "; each case is reported for each value, the module runs once",
                              [&o](const FigureSetting& s, const std::string& v) { o.settings.push_back({s.name, v}); });
  return sweep;
}

int CommandSweep(const SweepOptions& o) {
  try {
    const bool dirForm = o.targets.size() == 1 && o.out.empty() && !FindModule(o.targets[0]);
    if (dirForm) {
      if (!IsSweepDir(o.targets[0]))
        throw SweepError(o.targets[0] + ": neither a module nor the directory of a sweep");
      if (!o.sets.empty() || !o.cases.empty() || o.random || !o.vary.empty() || !o.settings.empty() ||
          !o.keep.empty() || o.mode >= 0 || o.prepare)
        throw SweepError("a prepared sweep is run as it was defined: give DIR with --run-cases, --rerun, "
                         "--case-timeout, --collect, --status, --jobs or --slurm alone");
      CheckSlurmOptions(o);
      return SweepDirCommand(o);
    }
    CheckSlurmOptions(o);
    if (!o.runCases.empty() || o.collect || o.status)
      throw SweepError("--run-cases, --collect and --status take the DIR of a prepared sweep: quenzary sweep DIR ...");
    const ModuleDescriptor* module = FindModule(o.targets[0]);
    if (!module) {
      std::string list;
      for (const ModuleDescriptor& m : Modules()) list += " " + m.name;
      throw SweepError("no module '" + o.targets[0] + "'; the modules are:" + list);
    }
    if (o.out.empty()) throw SweepError("name the sweep's directory with -o DIR");
    const ModeDescriptor& mode = ModeOf(*module, o.mode);
    SweepRequest r;
    r.module = module->name;
    r.mode = mode.mode;
    for (std::size_t i = 1; i < o.targets.size(); ++i) r.sheets.push_back(o.targets[i]);
    if (r.sheets.empty()) r.sheets.push_back(host::ExamplesDir() / mode.example);
    if (r.sheets.size() == 1 && !mode.example2.empty()) r.sheets.push_back(host::ExamplesDir() / mode.example2);
    r.sets = o.sets;
    r.casesFile = o.cases;
    r.random = o.random;
    r.seed = o.seed;
    r.vary = o.vary;
    r.settings = o.settings;
    if (!o.keep.empty()) ParseKeep(o.keep, r.keep);
    r.yes = o.yes;
    SweepLock lock;
    const bool fresh = Prepare(r, o.out, lock);
    const Sweep sweep = Sweep::Open(o.out);
    if (o.slurm) {
      ForgetCases(sweep, o.rerun, 1, sweep.cases());
      UpdateFigures(sweep);
      return SubmitToSlurm(sweep, SlurmRequestOf(o), lock);
    }
    if (!fresh) RefuseWhileQueued(sweep, o.ignoreSlurmJobs);
    if (o.prepare) {
      std::cout << "sweep " << sweep.dir().string() << ": " << (fresh ? "prepared, " : "prepared before, ")
                << Plural(sweep.cases(), "case") << "; run them with: quenzary sweep " << o.out << "\n";
      return 0;
    }
    return RunRange(sweep, 1, sweep.cases(), o, true);
  } catch (const SweepError& e) {
    // Each line as a terminal shows it harmlessly: names and values come from the user.
    std::string text;
    const std::string& what = e.message();
    for (std::size_t start = 0; start <= what.size();) {
      const std::size_t end = std::min(what.find('\n', start), what.size());
      if (end > start) text += DisplayText(std::string_view(what).substr(start, end - start)) + "\n";
      start = end + 1;
    }
    std::cerr << "quenzary sweep: " << text;
    return kUsage;
  }
}

int RunSweepExample(const SweepExample& example, const std::string& root) {
  SweepOptions o;
  o.targets = {example.module};
  o.out = (fs::path(root) / ("sweep-" + example.name)).string();
  o.sets = example.sets;
  o.settings = example.settings;
  std::error_code ec;
  if (IsSweepDir(o.out)) fs::remove_all(o.out, ec);  // the demo's own, from an earlier demo
  const int status = CommandSweep(o);
  if (status != 0) return status;
  return PlotSweep(o.out);
}

}  // namespace quenzary::sweep
