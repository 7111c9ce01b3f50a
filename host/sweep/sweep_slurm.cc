#include "sweep_slurm.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "../run_program.h"
#include "sweep_collect.h"
#include "sweep_error.h"
#include "sweep_files.h"
#include "sweep_prepare.h"
#include "sweep_progress.h"
#include "sweep_record.h"

namespace quenzary::sweep {

namespace {

constexpr const char* kJobsFile = "jobs";
constexpr const char* kNotesDir = "tasks";
// The status with which a task says that its node does not see DIR.
constexpr int kNoDirStatus = 66;
constexpr int kDefaultTasksAtOnce = 32;
// Slurm's default MaxArraySize: array indices below it.
constexpr std::int64_t kDefaultMaxArraySize = 1001;

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The scheduler's message, on one line.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : Trim(text)) line += c == '\n' ? std::string("; ") : std::string(1, c);
  return line;
}

// For a shell script: 'text' with every ' written as '\''.
std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// For an #SBATCH line, which sbatch splits as a shell would, without escapes.
std::string SbatchQuote(const std::string& text) {
  if (text.find('"') == std::string::npos) return '"' + text + '"';
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  throw SweepError(text + ": a path that holds both quote characters cannot be written in an #SBATCH line");
}

fs::path SlurmDir(const Sweep& sweep) { return sweep.dir() / kSlurmDir; }

struct Job {
  std::string id;
  std::int64_t chunk = 1;
  std::string dir;  // the sweep's directory as the job's tasks look for it
};

// The sweep's last submission, if any.
bool LastJob(const Sweep& sweep, Job& job) {
  std::ifstream in(SlurmDir(sweep) / kJobsFile);
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Job j;
    if (fields >> j.id >> j.chunk && j.chunk >= 1) {
      std::getline(fields >> std::ws, j.dir);
      if (j.dir.empty()) j.dir = sweep.dir().string();
      job = j;
      any = true;
    }
  }
  return any;
}

struct Task {
  std::string index;  // "3", or "4-19%8" for tasks not yet started
  std::string state;  // PENDING, RUNNING, ...
};

// The tasks of `job` still in the queue; false when squeue gave no answer.
bool QueuedTasks(const std::string& job, std::vector<Task>& tasks) {
  tasks.clear();
  const ProgramRun p = RunProgram({"squeue", "-h", "-r", "-j", job, "-o", "%K %T"});
  if (!p.started) return false;
  // Once the controller has forgotten a job, squeue -j says it is invalid.
  if (p.status != 0) return p.err.find("Invalid job id") != std::string::npos;
  std::istringstream lines(p.out);
  Task t;
  while (lines >> t.index >> t.state) tasks.push_back(t);
  return true;
}

std::int64_t Unrecorded(const Sweep& sweep, std::int64_t first, std::int64_t last) {
  std::int64_t n = 0;
  for (std::int64_t k = first; k <= std::min(last, sweep.cases()); ++k) n += !IsRecorded(sweep.RecordPath(k), k);
  return n;
}

// Notes why each task of `job` that ended badly left cases without a record.
void NoteEndedTasks(const Sweep& sweep, const Job& job) {
  const ProgramRun p = RunProgram({"scontrol", "show", "job", job.id, "-o"});
  if (!p.started || p.status != 0) return;  // forgotten by the controller: nothing more to learn
  const fs::path notes = SlurmDir(sweep) / kNotesDir;
  for (const slurm::EndedTask& t : slurm::EndedBadly(p.out)) {
    const std::int64_t first = t.task * job.chunk + 1, last = std::min(first + job.chunk - 1, sweep.cases());
    if (first > sweep.cases() || Unrecorded(sweep, first, last) == 0) continue;
    const fs::path note = notes / (std::to_string(first) + "-" + std::to_string(last));
    if (fs::exists(note)) continue;
    std::error_code ec;
    fs::create_directories(notes, ec);
    WriteSweepFile(note, slurm::TaskMessage(job.id, t, job.dir) + "\n");
  }
}

volatile sig_atomic_t stopSignal = 0;
void OnStop(int signal) { stopSignal = signal; }

// Follows `job` until it leaves the queue, with the progress line of a
// local run; then notes the tasks that ended badly and collects the table.
int Follow(const Sweep& sweep, const Job& job) {
  struct sigaction stop {}, oldInt {}, oldTerm {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  stopSignal = 0;
  sigaction(SIGINT, &stop, &oldInt);
  sigaction(SIGTERM, &stop, &oldTerm);

  Progress progress(::isatty(STDERR_FILENO));
  Counts c;
  c.total = sweep.cases();
  std::vector<bool> seen(static_cast<std::size_t>(sweep.cases()) + 1, false);
  CaseResult r;
  // Reads the records that appeared since the last look.
  auto look = [&](bool counting) {
    std::error_code ec;
    for (fs::directory_iterator it(sweep.dir() / kResultsDir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".tsv") != 0) continue;
      char* stop = nullptr;
      const long long k = std::strtoll(name.c_str(), &stop, 10);
      if (stop != name.c_str() + name.size() - 4 || k < 1 || k > sweep.cases() || seen[k]) continue;
      try {
        if (!ReadRecord(it->path(), k, r)) continue;
      } catch (const SweepError&) {
        continue;  // the table that follows says why
      }
      seen[k] = true;
      if (!counting) ++c.before;
      else c.Add(r.status);
    }
  };
  look(false);
  std::vector<Task> tasks;
  bool silent = false;  // squeue gave no answer the last time
  const auto start = std::chrono::steady_clock::now();
  auto nextQueueLook = start, nextListing = start, silentSince = start;
  // A controller that restarts is back within minutes; one gone for longer
  // (or a cluster torn down) is not waited for without end.
  constexpr auto kSilenceLimit = std::chrono::minutes(10);
  bool gaveUp = false;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextQueueLook) {
      if (!QueuedTasks(job.id, tasks)) {
        if (!silent) {
          silent = true;
          silentSince = now;
          progress.Clear();
          std::cerr << "quenzary sweep: squeue does not answer; still waiting for job " << job.id << "\n";
        }
        if (now - silentSince > kSilenceLimit) {
          gaveUp = true;
          break;
        }
      } else if (tasks.empty()) {
        break;
      } else {
        silent = false;
      }
      // Every second for the first minutes, then gentler on a busy controller.
      nextQueueLook = now + std::chrono::seconds(now - start < std::chrono::minutes(2) ? 1 : 10);
    }
    // Listing results/ on a shared file system costs time with many cases:
    // list at most once a second, and spend at most a twentieth of the time on it.
    if (now >= nextListing) {
      look(true);
      const auto listed = std::chrono::steady_clock::now();
      nextListing = listed + std::max<std::chrono::steady_clock::duration>(std::chrono::seconds(1), 20 * (listed - now));
    }
    progress.Show(c);
    const timespec pause{0, 250'000'000};
    nanosleep(&pause, nullptr);
    if (stopSignal != 0) break;
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  look(true);
  progress.Show(c, true);
  progress.Clear();
  const std::string dir = sweep.dir().string();
  if (gaveUp) {
    std::cerr << "quenzary sweep: squeue has not answered for 10 minutes; stopped following Slurm job " << job.id
              << ", which may go on; see later with\n  quenzary sweep " << dir << " --status\n";
    return 1;
  }
  if (stopSignal != 0) {
    std::cerr << "quenzary sweep: stopped following Slurm job " << job.id << ", which goes on; "
              << "follow it with\n  quenzary sweep " << dir << " --status\nor cancel it with\n  scancel " << job.id
              << "\n";
    return 128 + stopSignal;
  }
  NoteEndedTasks(sweep, job);
  std::cout << "sweep " << dir << ": Slurm job " << job.id << " ran " << Plural(c.ran(), "case") << " (" << c.ok
            << " ok, " << c.refused << " refused, " << c.failed << " failed) in "
            << static_cast<long long>(progress.seconds() + 0.5) << " s";
  if (c.before > 0) std::cout << "; " << c.before << " recorded before";
  std::cout << "\n";
  const Tally t = Collect(sweep);
  std::cout << TableLine(sweep, t) << "\n";
  if (t.unrun > 0) {
    std::cerr << "quenzary sweep: " << Plural(t.unrun, "case") << " of Slurm tasks that ended without a result "
              << "(see the messages in sweep.csv); to run them, submit the sweep again:\n  quenzary sweep " << dir
              << " --slurm --wait\n";
  }
  return t.failed > 0 || t.pending > 0 ? 1 : 0;
}

std::int64_t MaxArraySize() {
  const ProgramRun p = RunProgram({"scontrol", "show", "config"});
  if (!p.started || p.status != 0) return kDefaultMaxArraySize;
  const std::size_t at = p.out.find("MaxArraySize");
  if (at == std::string::npos) return kDefaultMaxArraySize;
  const std::size_t eq = p.out.find('=', at);
  const long long n = eq == std::string::npos ? 0 : std::strtoll(p.out.c_str() + eq + 1, nullptr, 10);
  return n > 0 ? n : kDefaultMaxArraySize;
}

std::string JobName(const fs::path& dir) {
  std::string name = "quenzary-sweep-";
  for (char c : dir.filename().string())
    name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ? c : '_';
  return name;
}

}  // namespace

namespace slurm {

std::string ArrayIndices(const std::vector<std::int64_t>& indices) {
  std::string text;
  for (std::size_t i = 0; i < indices.size();) {
    std::size_t j = i;
    while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(indices[i]);
    if (j > i) {
      text += '-';
      text += std::to_string(indices[j]);
    }
    i = j + 1;
  }
  return text;
}

std::int64_t DefaultChunk(std::int64_t cases, std::int64_t maxTasks) {
  const std::int64_t fewest = (cases + maxTasks - 1) / maxTasks;
  return std::max<std::int64_t>({1, fewest, std::min<std::int64_t>(10, cases)});
}

std::vector<std::string> OptionLines(const std::string& options) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : options) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote) throw SweepError("--slurm-opt: a quote is not closed: " + options);
  if (inWord) words.push_back(word);

  std::vector<std::string> lines;
  for (const std::string& w : words) {
    if (w[0] == '-') {
      const std::string name = w.substr(0, w.find('='));
      for (const char* own : {"-a", "--array", "--wait", "-W", "--parsable"})
        if (name == own)
          throw SweepError("--slurm-opt: " + name + " is the sweep's own (the array comes from --chunk and --jobs)");
      lines.push_back(w);
    } else if (lines.empty()) {
      throw SweepError("--slurm-opt: '" + w + "' is no option (sbatch options begin with -)");
    } else {
      lines.back() += " " + w;
    }
  }
  return lines;
}

std::string BatchScript(const std::string& program, const std::string& dir, std::int64_t cases,
                        std::int64_t chunk, const std::string& array, const std::vector<std::string>& optionLines) {
  // The directory's own % signs doubled; %A (the job) and %a (the task) are Slurm's patterns.
  std::string escaped;
  for (char c : dir) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  escaped += "/slurm/%A_%a.log";
  std::ostringstream s;
  s << "#!/bin/bash\n"
    << "# The cases of the sweep in " << dir << " as a Slurm job array: task i runs\n"
    << "# cases i*" << chunk << "+1 to i*" << chunk << "+" << chunk << " of " << cases
    << ", each recorded in results/ as it finishes.\n"
    << "# 'quenzary sweep DIR --slurm' submits it with the tasks whose cases have no\n"
    << "# result yet (sbatch --array=...); submitted as it is, every task runs and\n"
    << "# skips the cases already recorded.\n"
    << "#SBATCH --job-name=" << JobName(dir) << "\n"
    << "#SBATCH --array=" << array << "\n"
    << "#SBATCH --output=" << SbatchQuote(escaped) << "\n";
  for (const std::string& line : optionLines) s << "#SBATCH " << line << "\n";
  s << "dir=" << ShellQuote(dir) << "\n"
    << "first=$((SLURM_ARRAY_TASK_ID * " << chunk << " + 1))\n"
    << "last=$((first + " << chunk - 1 << "))\n"
    << "if [ ! -f \"$dir/sweep.def\" ]; then\n"
    << "  echo \"quenzary sweep: $(hostname) does not see $dir\" >&2\n"
    << "  exit " << kNoDirStatus << "\n"
    << "fi\n"
    << "exec " << ShellQuote(program) << " sweep \"$dir\" --run-cases \"$first-$last\" --jobs \"${SLURM_CPUS_PER_TASK:-1}\"\n";
  return s.str();
}

std::vector<EndedTask> EndedBadly(const std::string& scontrolOutput) {
  std::vector<EndedTask> ended;
  std::istringstream lines(scontrolOutput);
  std::string line;
  while (std::getline(lines, line)) {
    std::string task, state, exitCode, reason, node;
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      const std::size_t eq = w.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
      if (key == "ArrayTaskId") task = value;
      else if (key == "JobState") state = value;
      else if (key == "ExitCode") exitCode = value;
      else if (key == "Reason") reason = value;
      else if (key == "NodeList") node = value;
    }
    static const char* const kBad[] = {"FAILED",        "CANCELLED", "TIMEOUT",   "NODE_FAIL",
                                       "PREEMPTED",     "BOOT_FAIL", "DEADLINE",  "OUT_OF_MEMORY"};
    if (task.empty() || std::find(std::begin(kBad), std::end(kBad), state) == std::end(kBad)) continue;
    if (node == "(null)") node.clear();
    // One task ("3"), or the tasks that never started, as one record: "4-9:2,12%8".
    task = task.substr(0, task.find('%'));
    std::istringstream items(task);
    std::string item;
    while (std::getline(items, item, ',')) {
      long long first = 0, last = 0, step = 1;
      char dash = 0, colon = 0;
      std::istringstream in(item);
      if (!(in >> first)) continue;
      last = first;
      if (in >> dash && (dash != '-' || !(in >> last) || (in >> colon && (colon != ':' || !(in >> step))))) continue;
      for (long long i = first; i <= last && step > 0; i += step) ended.push_back({i, state, exitCode, reason, node});
    }
  }
  return ended;
}

std::string TaskMessage(const std::string& job, const EndedTask& t, const std::string& dir) {
  const std::string name = "Slurm task " + job + "_" + std::to_string(t.task);
  const std::string on = t.node.empty() ? "" : " on " + t.node;
  if (t.reason == "JobLaunchFailure" || t.exitCode == std::to_string(kNoDirStatus) + ":0")
    return name + on + " could not find the sweep's directory " + dir +
           ": the node does not see it; put it on a file system the nodes share and submit the sweep again";
  if (t.node.empty()) return name + " ended " + t.state + " before it started; submitting the sweep again runs it";
  std::string message = name + on + " ended " + t.state;
  if (!t.exitCode.empty() && t.exitCode != "0:0") message += " (exit code " + t.exitCode + ")";
  return message + " without a result for this case (its log: " + dir + "/slurm/" + job + "_" +
         std::to_string(t.task) + ".log); submitting the sweep again runs it";
}

}  // namespace slurm

TaskNotes TaskNotes::Load(const Sweep& sweep) {
  TaskNotes notes;
  std::error_code ec;
  for (fs::directory_iterator it(SlurmDir(sweep) / kNotesDir, ec), end; !ec && it != end; it.increment(ec)) {
    long long first = 0, last = 0;
    char rest = 0;
    if (std::sscanf(it->path().filename().c_str(), "%lld-%lld%c", &first, &last, &rest) != 2) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string message;
    std::getline(in, message);
    if (first >= 1 && last >= first && !message.empty()) notes.notes_.push_back({first, last, message});
  }
  std::sort(notes.notes_.begin(), notes.notes_.end(), [](const Note& a, const Note& b) { return a.first < b.first; });
  return notes;
}

const std::string* TaskNotes::Find(std::int64_t k) const {
  auto it = std::upper_bound(notes_.begin(), notes_.end(), k, [](std::int64_t v, const Note& n) { return v < n.first; });
  if (it == notes_.begin()) return nullptr;
  --it;
  return k <= it->last ? &it->message : nullptr;
}

SlurmState ReviewSlurmJobs(const Sweep& sweep) {
  SlurmState state;
  Job job;
  if (!LastJob(sweep, job)) return state;
  std::vector<Task> tasks;
  if (!QueuedTasks(job.id, tasks)) return state;
  state.known = true;
  if (!tasks.empty()) {
    state.queued.push_back(job.id);
    for (const Task& t : tasks) {
      if (t.state != "RUNNING" || t.index.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::int64_t first = std::stoll(t.index) * job.chunk + 1;
      state.runningCases += Unrecorded(sweep, first, first + job.chunk - 1);
    }
    return state;
  }
  NoteEndedTasks(sweep, job);
  return state;
}

void RefuseWhileQueued(const Sweep& sweep) {
  const SlurmState slurm = ReviewSlurmJobs(sweep);
  if (!slurm.queued.empty())
    throw SweepError("Slurm job " + slurm.queued[0] + " of this sweep is still queued or running; follow it with "
                     "'quenzary sweep " + sweep.dir().string() + " --status', or cancel it with 'scancel " +
                     slurm.queued[0] + "'");
}

int SubmitToSlurm(const Sweep& sweep, const SlurmRequest& request, SweepLock& lock) {
  const std::string dir = sweep.dir().string();
  if (dir.find('\n') != std::string::npos) throw SweepError(dir + ": a directory with a line break in its name");
  const std::vector<std::string> optionLines = slurm::OptionLines(request.options);
  {
    const ProgramRun probe = RunProgram({"sbatch", "--version"});
    if (!probe.started && !probe.err.empty()) throw SweepError("--slurm: sbatch: " + probe.err);
    if (!probe.started)
      throw SweepError("--slurm: sbatch is not on PATH; submit from a machine of the cluster that has Slurm's "
                       "commands (a login node), or run the sweep here without --slurm");
  }
  RefuseWhileQueued(sweep);

  const std::int64_t maxArray = MaxArraySize();
  const std::int64_t chunk = request.chunk > 0 ? request.chunk : slurm::DefaultChunk(sweep.cases(), std::min<std::int64_t>(1000, maxArray));
  const std::int64_t tasks = (sweep.cases() + chunk - 1) / chunk;
  if (tasks > maxArray)
    throw SweepError("--chunk " + std::to_string(chunk) + " makes " + Plural(tasks, "task") +
                     "; the cluster takes array indices below " + std::to_string(maxArray) +
                     " (MaxArraySize): give --chunk " + std::to_string((sweep.cases() + maxArray - 1) / maxArray) +
                     " or more");
  std::vector<std::int64_t> pendingTasks;
  std::int64_t pendingCases = 0;
  for (std::int64_t i = 0; i < tasks; ++i) {
    const std::int64_t n = Unrecorded(sweep, i * chunk + 1, i * chunk + chunk);
    if (n > 0) pendingTasks.push_back(i);
    pendingCases += n;
  }
  std::error_code ec;
  fs::remove_all(SlurmDir(sweep) / kNotesDir, ec);  // every case without a result is submitted now
  if (pendingTasks.empty()) {
    std::cout << "sweep " << dir << ": all " << Plural(sweep.cases(), "case") << " have a result; nothing to submit\n";
    const Tally t = Collect(sweep);
    std::cout << TableLine(sweep, t) << "\n";
    return t.failed > 0 ? 1 : 0;
  }

  const int atOnce = request.tasksAtOnce > 0 ? request.tasksAtOnce : kDefaultTasksAtOnce;
  std::string limit = "%";  // the array's limit of tasks at once
  limit += std::to_string(atOnce);
  fs::create_directories(SlurmDir(sweep), ec);
  if (ec) throw SweepError((SlurmDir(sweep)).string() + ": cannot make it: " + ec.message());
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw SweepError("cannot find this program's own path: " + ec.message());
  const fs::path script = sweep.dir() / kBatchFile;
  WriteSweepFile(script, slurm::BatchScript(program.string(), dir, sweep.cases(), chunk,
                                        "0-" + std::to_string(tasks - 1) + limit, optionLines));

  const std::string array = slurm::ArrayIndices(pendingTasks) + limit;
  const ProgramRun submitted = RunProgram({"sbatch", "--parsable", "--array=" + array, script.string()});
  if (!submitted.started) throw SweepError("--slurm: sbatch is not on PATH");
  const std::string id = Trim(submitted.out).substr(0, Trim(submitted.out).find(';'));
  if (submitted.status != 0 || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
    std::cerr << "quenzary sweep: Slurm refused the job (sbatch --array=" << array << " " << script.string()
              << "): " << OneLine(submitted.err.empty() ? submitted.out : submitted.err) << "\n";
    return 1;
  }
  {
    std::ofstream jobs(SlurmDir(sweep) / kJobsFile, std::ios::app);
    jobs << id << " " << chunk << " " << dir << "\n";
    if (!jobs) std::cerr << "quenzary sweep: cannot note job " << id << " in " << (SlurmDir(sweep) / kJobsFile).string() << "\n";
  }
  lock.Share();  // the job's tasks share it, each running its cases
  std::cout << "sweep " << dir << ": submitted " << Plural(pendingCases, "case") << " as Slurm job " << id << ", "
            << Plural(static_cast<std::int64_t>(pendingTasks.size()), "task") << " of up to " << chunk
            << " cases, at most " << atOnce << " at once (" << script.string() << ")\n";
  if (!request.wait) {
    std::cout << "follow it:  quenzary sweep " << dir << " --status   (or: squeue -j " << id << ")\n"
              << "the table:  quenzary sweep " << dir << " --collect\n";
    return 0;
  }
  return Follow(sweep, {id, chunk, dir});
}

}  // namespace quenzary::sweep
