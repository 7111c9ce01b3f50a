#include "sweep_slurm.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "sweep_slurm_script.h"

namespace quenzary::sweep {

namespace {

constexpr const char* kJobsFile = "jobs";
constexpr const char* kNotesDir = "tasks";
constexpr int kDefaultTasksAtOnce = 32;
// How long Slurm's commands may take to answer (QUENZARY_SLURM_TIMEOUT
// seconds, default 30): a controller that does not answer in this time is
// as good as none.
double AnswerSeconds() {
  const char* given = std::getenv("QUENZARY_SLURM_TIMEOUT");
  const double seconds = given ? std::strtod(given, nullptr) : 0;
  return seconds > 0 ? seconds : 30;
}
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
      // "JOBID K TIME DIR"; lines of earlier versions have no submit time.
      const std::size_t blank = j.dir.find(' ');
      if (blank != std::string::npos && blank > 0 && j.dir.find_first_not_of("0123456789") == blank)
        j.dir.erase(0, blank + 1);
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
// A job id that the cluster has given again to another job (its controller
// restarted with a fresh state, say) is not the sweep's: its name tells.
bool QueuedTasks(const Job& job, std::vector<Task>& tasks) {
  tasks.clear();
  const ProgramRun p = RunProgram({"squeue", "-h", "-r", "-j", job.id, "-o", "%K %T %j"}, {}, AnswerSeconds());
  if (!p.started || p.timedOut) return false;
  // Once the controller has forgotten a job, squeue -j says it is invalid.
  if (p.status != 0) return p.err.find("Invalid job id") != std::string::npos;
  std::istringstream lines(p.out);
  Task t;
  std::string name;
  const std::string ours = slurm::JobName(job.dir);
  while (lines >> t.index >> t.state >> name) {
    if (name != ours) {
      tasks.clear();
      return true;
    }
    tasks.push_back(t);
  }
  return true;
}

std::int64_t Unrecorded(const Sweep& sweep, std::int64_t first, std::int64_t last) {
  std::int64_t n = 0;
  for (std::int64_t k = first; k <= std::min(last, sweep.cases()); ++k) n += !IsRecorded(sweep.RecordPath(k), k);
  return n;
}

// Notes why each task of `job` that ended badly left cases without a record.
void NoteEndedTasks(const Sweep& sweep, const Job& job) {
  const ProgramRun p = RunProgram({"scontrol", "show", "job", job.id, "-o"}, {}, AnswerSeconds());
  if (!p.started || p.status != 0) return;  // forgotten by the controller: nothing more to learn
  const fs::path notes = SlurmDir(sweep) / kNotesDir;
  for (const slurm::EndedTask& t : slurm::EndedBadly(p.out, slurm::JobName(job.dir))) {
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
      if (!QueuedTasks(job, tasks)) {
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
  const Tally t = Collect(sweep, true);
  std::cout << TableLine(sweep, t) << "\n";
  if (t.unrun > 0) {
    std::cerr << "quenzary sweep: " << Plural(t.unrun, "case") << " of Slurm tasks that ended without a result "
              << "(see the messages in sweep.csv); to run them, submit the sweep again:\n  quenzary sweep " << dir
              << " --slurm --wait\n";
  }
  return t.failed > 0 || t.pending > 0 ? 1 : 0;
}

std::int64_t MaxArraySize() {
  const ProgramRun p = RunProgram({"scontrol", "show", "config"}, {}, AnswerSeconds());
  if (!p.started || p.status != 0) return kDefaultMaxArraySize;
  const std::size_t at = p.out.find("MaxArraySize");
  if (at == std::string::npos) return kDefaultMaxArraySize;
  const std::size_t eq = p.out.find('=', at);
  const long long n = eq == std::string::npos ? 0 : std::strtoll(p.out.c_str() + eq + 1, nullptr, 10);
  return n > 0 ? n : kDefaultMaxArraySize;
}

}  // namespace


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

std::int64_t TaskNotes::CountNoted(const std::vector<std::int64_t>& recorded, std::int64_t cases) const {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    // Find gives a case the note with the greatest first case at or before it.
    std::int64_t last = std::min(notes_[i].last, cases);
    if (i + 1 < notes_.size()) last = std::min(last, notes_[i + 1].first - 1);
    const std::int64_t first = notes_[i].first;
    if (first > last) continue;
    const auto done = std::upper_bound(recorded.begin(), recorded.end(), last) -
                      std::lower_bound(recorded.begin(), recorded.end(), first);
    n += last - first + 1 - done;
  }
  return n;
}

SlurmState ReviewSlurmJobs(const Sweep& sweep) {
  SlurmState state;
  Job job;
  if (!LastJob(sweep, job)) return state;
  state.job = job.id;
  std::vector<Task> tasks;
  if (!QueuedTasks(job, tasks)) return state;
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

void RefuseWhileQueued(const Sweep& sweep, bool ignoreUnknown) {
  const SlurmState slurm = ReviewSlurmJobs(sweep);
  if (!slurm.known && !slurm.job.empty() && !ignoreUnknown)
    throw SweepError("Slurm job " + slurm.job + " ran cases of this sweep, and squeue does not answer whether it still "
                     "does: its cases must not run twice at once. Try again when the scheduler answers; if you know "
                     "that the job has ended (or was cancelled), give --ignore-slurm-jobs to go on");
  if (!slurm.queued.empty())
    throw SweepError("Slurm job " + slurm.queued[0] + " of this sweep is still queued or running; follow it with "
                     "'quenzary sweep " + sweep.dir().string() + " --status', or cancel it with 'scancel " +
                     slurm.queued[0] + "'");
}

int SubmitToSlurm(const Sweep& sweep, const SlurmRequest& request, SweepLock& lock) {
  const std::string dir = sweep.dir().string();
  slurm::CheckDirName(dir);
  const std::vector<std::string> optionLines = slurm::OptionLines(request.options);
  {
    const ProgramRun probe = RunProgram({"sbatch", "--version"}, {}, AnswerSeconds());
    if (!probe.started && !probe.err.empty()) throw SweepError("--slurm: sbatch: " + probe.err);
    if (!probe.started)
      throw SweepError("--slurm: sbatch is not on PATH; submit from a machine of the cluster that has Slurm's "
                       "commands (a login node), or run the sweep here without --slurm");
  }
  RefuseWhileQueued(sweep, request.ignoreUnknown);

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
    const Tally t = Collect(sweep, true);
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
  const ProgramRun submitted =
      RunProgram({"sbatch", "--parsable", "--array=" + array, script.string()}, {}, 2 * AnswerSeconds());
  if (!submitted.started) throw SweepError("--slurm: sbatch is not on PATH");
  const std::string id = Trim(submitted.out).substr(0, Trim(submitted.out).find(';'));
  if (submitted.status != 0 || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
    std::cerr << "quenzary sweep: Slurm refused the job (sbatch --array=" << array << " " << script.string()
              << "): " << OneLine(submitted.err.empty() ? submitted.out : submitted.err) << "\n";
    return 1;
  }
  {
    std::ofstream jobs(SlurmDir(sweep) / kJobsFile, std::ios::app);
    jobs << id << " " << chunk << " " << std::time(nullptr) << " " << dir << "\n";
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
