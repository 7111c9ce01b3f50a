#include "sweep_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "quenzary/platform_io.h"
#include "sweep_case.h"
#include "sweep_error.h"

namespace quenzary::sweep {

namespace {

// What a worker says of each case it finished; written in one call, far
// below PIPE_BUF, so that the workers' messages never interleave.
struct Message {
  std::int32_t worker;
  std::int32_t status;  // Status, or kStarted
  std::int64_t k;
};
constexpr std::int32_t kStarted = -1;  // the worker begins case k
constexpr std::int32_t kSkipped = -2;  // the worker leaves case k: another process runs it or has recorded it

// A worker has the case it runs and the next one waiting in its pipe, so
// that it goes on at once, without waiting for the parent to hear of the last.
constexpr std::size_t kQueued = 2;

struct Worker {
  pid_t pid = -1;
  std::chrono::steady_clock::time_point started;  // of the running case
  bool timedOut = false;
  int command = -1;                // the parent's end of the worker's pipe of case numbers
  std::deque<std::int64_t> cases;  // given and not finished, the running one first
};

constexpr int kWorkerError = 3;  // a worker's exit status when it could not record

int signalPipe[2] = {-1, -1};
volatile sig_atomic_t stopSignal = 0;

void OnSignal(int signal) {
  const int saved = errno;
  if (signal != SIGCHLD && stopSignal == 0) stopSignal = signal;
  const char byte = 0;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

bool IsCrash(int signal) {
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP})
    if (signal == s) return true;
  return false;
}

// A limit of the machine's (a file size, CPU time): not the case's result.
bool IsResourceLimit(int signal) { return signal == SIGXFSZ || signal == SIGXCPU; }

std::string SignalName(int signal) {
  const char* name = sigabbrev_np(signal);
  return std::string(name ? std::string("SIG") + name : "signal " + std::to_string(signal)) + " (" +
         strsignal(signal) + ")";
}

// Reads or writes (`transfer`) all `size` bytes; false at the end of the
// pipe or on an error.
template <class Transfer, class Byte>
bool Fully(Transfer transfer, int fd, Byte* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = transfer(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadFully(int fd, void* data, std::size_t size) { return Fully(::read, fd, static_cast<char*>(data), size); }

bool WriteFully(int fd, const void* data, std::size_t size) {
  return Fully(::write, fd, static_cast<const char*>(data), size);
}

// The worker's life: case numbers in, one message per case out.
// Case k is run by one process at a time: its byte of DIR/sweep.lock (byte
// 0 is the sweep's lock) is locked while it runs. So a case that an idle
// worker took over from behind a long one, or that another process runs
// (overlapping --run-cases), is run once.
bool LockCase(int fd, std::int64_t k, short type) {
  if (fd < 0) return true;
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>(k);
  l.l_len = 1;
  return ::fcntl(fd, F_SETLK, &l) == 0 || (errno != EACCES && errno != EAGAIN);
}

[[noreturn]] void WorkerMain(const Sweep& sweep, int index, int commands, int results) {
  CaseRunner runner(sweep);
  const int lock = ::open((sweep.dir() / kLockFile).c_str(), O_RDWR | O_CLOEXEC);
  std::int64_t k;
  while (ReadFully(commands, &k, sizeof k)) {
    Status status = Status::kFailed;
    bool mine = LockCase(lock, k, F_WRLCK);
    try {
      mine = mine && !IsRecorded(sweep.RecordPath(k), k);
    } catch (const std::exception& e) {
      WriteDiagnosticLine(std::string("quenzary sweep: case ") + std::to_string(k) + ": " + e.what());
      ::_exit(kWorkerError);
    }
    if (!mine) {
      LockCase(lock, k, F_UNLCK);
      const Message skipped{index, kSkipped, k};
      if (!WriteFully(results, &skipped, sizeof skipped)) ::_exit(kWorkerError);
      continue;
    }
    const Message started{index, kStarted, k};
    if (!WriteFully(results, &started, sizeof started)) ::_exit(kWorkerError);
    try {
      runner.RunAndRecord(k, &status);
      LockCase(lock, k, F_UNLCK);
    } catch (const std::exception& e) {
      // The machine's trouble (a full disk, an I/O error): the case has no record.
      WriteDiagnosticLine(std::string("quenzary sweep: case ") + std::to_string(k) + ": " + e.what());
      ::_exit(kWorkerError);
    }
    const Message m{index, static_cast<std::int32_t>(status), k};
    if (!WriteFully(results, &m, sizeof m)) ::_exit(kWorkerError);
  }
  ::_exit(0);
}

// Forks a process of the sweep: it dies with the parent, whatever ends
// that, leaves SIGINT (Ctrl-C reaches the whole process group) to the
// parent, which stops it, and takes the default action of the others.
pid_t ForkChild() {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int signal : {SIGTERM, SIGCHLD, SIGPIPE}) ::sigaction(signal, &plain, nullptr);
  plain.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &plain, nullptr);
  ::close(signalPipe[0]);
  ::close(signalPipe[1]);
  return 0;
}

class Pool {
 public:
  Pool(const Sweep& sweep, std::int64_t first, std::int64_t last, int jobs, double caseTimeout, Progress& progress)
      : sweep_(sweep), next_(first), last_(last), workers_(jobs > 0 ? jobs : 1), caseTimeout_(caseTimeout),
        progress_(progress) {}

  PoolOutcome Run();

 private:
  std::int64_t NextCase();
  void Spawn(std::size_t slot);
  void Give(std::size_t slot, std::size_t depth = kQueued);
  std::int64_t TakeOver(std::size_t thief);
  void Finished(const Message& m);
  void Drain();
  void Reap(std::size_t slot, int status);
  void Lost(std::int64_t k, int status, bool timedOut);
  void Stop();
  void StopForTheMachine(const std::string& why);
  void EndOverdue();
  bool AnyAlive() const;
  void StartRemover();
  void Remove(std::int64_t k);
  void RemoveLeftovers();

  const Sweep& sweep_;
  std::int64_t next_, last_;
  std::vector<Worker> workers_;
  double caseTimeout_;  // seconds; 0: none
  Progress& progress_;
  PoolOutcome outcome_;
  int results_[2] = {-1, -1};
  bool stopping_ = false;
  std::deque<std::int64_t> again_;  // cases given to a worker that died before it began them
  char buffer_[sizeof(Message) * 64];
  std::size_t held_ = 0;
  pid_t remover_ = -1;
  int removals_ = -1;  // the pipe of case numbers to the remover
};

std::int64_t Pool::NextCase() {
  if (!again_.empty()) {
    const std::int64_t k = again_.front();
    again_.pop_front();
    return k;
  }
  while (next_ <= last_) {
    const std::int64_t k = next_++;
    if (::access(sweep_.RecordPath(k).c_str(), F_OK) != 0) return k;
  }
  return 0;
}

void Pool::Spawn(std::size_t slot) {
  int commands[2];
  if (::pipe2(commands, O_CLOEXEC) != 0) throw SweepError(std::string("cannot make a pipe: ") + std::strerror(errno));
  const pid_t pid = ForkChild();
  if (pid < 0) throw SweepError(std::string("cannot start a worker: ") + std::strerror(errno));
  if (pid == 0) {
    // The other workers' pipes stay theirs: their end must close when the parent closes it.
    for (const Worker& w : workers_)
      if (w.command >= 0) ::close(w.command);
    ::close(commands[1]);
    if (removals_ >= 0) ::close(removals_);
    ::close(results_[0]);
    WorkerMain(sweep_, static_cast<int>(slot), commands[0], results_[1]);
  }
  ::close(commands[0]);
  workers_[slot] = Worker{};
  workers_[slot].pid = pid;
  workers_[slot].command = commands[1];
}

// Gives the worker cases until it has `depth`.
void Pool::Give(std::size_t slot, std::size_t depth) {
  Worker& w = workers_[slot];
  while (w.command >= 0 && w.cases.size() < depth) {
    const std::int64_t k = stopping_ ? 0 : NextCase();
    if (k != 0 && WriteFully(w.command, &k, sizeof k)) {
      w.cases.push_back(k);
      continue;
    }
    if (k != 0) again_.push_front(k);  // not given after all
    // Nothing new: an idle worker takes over a case waiting behind another
    // worker's running one, which may run long (or hang).
    if (k == 0 && !stopping_) {
      if (!w.cases.empty()) return;  // asked again when idle
      const std::int64_t taken = TakeOver(slot);
      if (taken != 0 && WriteFully(w.command, &taken, sizeof taken)) {
        w.cases.push_back(taken);
        return;
      }
    }
    // Nothing more for it: the worker reads the end of its pipe once its
    // cases are done, and exits.
    ::close(w.command);
    w.command = -1;
  }
}

// A case given to another worker and not begun, from the worker whose
// running case began first; 0 when there is none. Whichever of the two
// workers locks the case first runs it, the other leaves it.
std::int64_t Pool::TakeOver(std::size_t thief) {
  Worker* from = nullptr;
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    Worker& o = workers_[i];
    if (i == thief || o.pid <= 0 || o.cases.size() < 2) continue;
    if (!from || o.started < from->started) from = &o;
  }
  if (!from) return 0;
  const std::int64_t k = from->cases.back();
  from->cases.pop_back();
  return k;
}

void Pool::Finished(const Message& m) {
  if (m.worker < 0 || static_cast<std::size_t>(m.worker) >= workers_.size()) return;
  Worker& w = workers_[m.worker];
  if (m.status == kStarted) {
    w.started = std::chrono::steady_clock::now();
    return;
  }
  if (m.status == kSkipped) {
    if (!w.cases.empty() && w.cases.front() == m.k) {
      w.cases.pop_front();
      if (w.pid > 0) Give(static_cast<std::size_t>(m.worker));
    }
    return;
  }
  if (!Keeps(sweep_.definition().keep, static_cast<Status>(m.status))) Remove(m.k);
  outcome_.counts.Add(static_cast<Status>(m.status));
  w.started = {};
  if (w.cases.empty() || w.cases.front() != m.k) return;
  w.cases.pop_front();
  if (w.pid > 0) Give(static_cast<std::size_t>(m.worker));
}

// Takes every message waiting in the pipe.
void Pool::Drain() {
  for (;;) {
    pollfd fd{results_[0], POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) return;
    const ssize_t n = ::read(results_[0], buffer_ + held_, sizeof buffer_ - held_);
    if (n <= 0) return;
    held_ += static_cast<std::size_t>(n);
    std::size_t used = 0;
    for (; held_ - used >= sizeof(Message); used += sizeof(Message)) {
      Message m;
      std::memcpy(&m, buffer_ + used, sizeof m);
      Finished(m);
    }
    std::memmove(buffer_, buffer_ + used, held_ - used);
    held_ -= used;
  }
}

void Pool::Reap(std::size_t slot, int status) {
  Worker& w = workers_[slot];
  w.pid = -1;
  if (w.command >= 0) ::close(w.command);
  w.command = -1;
  Drain();  // a message the worker wrote before it died
  // The case it died in, and those it had not begun, which go to others.
  const std::int64_t k = w.cases.empty() ? 0 : w.cases.front();
  for (std::size_t i = w.cases.size(); i-- > 1;) again_.push_front(w.cases[i]);
  w.cases.clear();
  if (WIFEXITED(status) && WEXITSTATUS(status) == kWorkerError) {
    StopForTheMachine("case " + std::to_string(k) + " could not be run or recorded (above)");
    return;
  }
  if (stopping_) return;
  if (k != 0 && WIFSIGNALED(status) && IsResourceLimit(WTERMSIG(status)) && !w.timedOut) {
    StopForTheMachine("case " + std::to_string(k) + ": the worker was ended by " + SignalName(WTERMSIG(status)) +
                      ", a limit of the machine (ulimit)");
    return;
  }
  if (k != 0) {
    try {
      Lost(k, status, w.timedOut);
    } catch (const SweepError& e) {
      StopForTheMachine(e.what());
      return;
    }
  }
  w.timedOut = false;
  if (!again_.empty() || next_ <= last_) {
    Spawn(slot);
    Give(slot);
  }
}

// A reason of the machine's: the sweep stops, the case stays without a
// record and runs again when the sweep is run again.
void Pool::StopForTheMachine(const std::string& why) {
  progress_.Clear();
  if (!outcome_.error) outcome_.machine = why;
  outcome_.error = true;
  Stop();
}

// Ends the workers whose case has run longer than --case-timeout.
void Pool::EndOverdue() {
  if (caseTimeout_ <= 0 || stopping_) return;
  const auto now = std::chrono::steady_clock::now();
  for (Worker& w : workers_)
    if (w.pid > 0 && !w.cases.empty() && !w.timedOut && w.started.time_since_epoch().count() != 0 &&
        std::chrono::duration<double>(now - w.started).count() > caseTimeout_) {
      w.timedOut = true;
      ::kill(w.pid, SIGKILL);
    }
}

// Case k, whose worker died in it.
void Pool::Lost(std::int64_t k, int status, bool timedOut) {
  progress_.Clear();
  if (IsRecorded(sweep_.RecordPath(k), k)) {
    CaseResult r;  // it recorded the case, then died
    ReadRecord(sweep_.RecordPath(k), k, r);
    outcome_.counts.Add(r.status);
  } else if (timedOut || (WIFSIGNALED(status) && IsCrash(WTERMSIG(status)))) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", caseTimeout_);
    const std::string why = timedOut ? std::string("the case ran longer than --case-timeout ") + limit + " s and was ended"
                                     : "the worker died of " + SignalName(WTERMSIG(status));
    WriteRecord(sweep_.RecordPath(k), FailedCase(sweep_, k, why));
    if (!Keeps(sweep_.definition().keep, Status::kFailed)) Remove(k);
    ++outcome_.counts.failed;
    WriteDiagnosticLine("quenzary sweep: case " + std::to_string(k) + ": " + why + "; recorded as failed");
  } else {
    ++outcome_.counts.lost;
    WriteDiagnosticLine("quenzary sweep: case " + std::to_string(k) + ": the worker " +
                        (WIFSIGNALED(status) ? "was killed by " + SignalName(WTERMSIG(status))
                                             : "exited with status " + std::to_string(WEXITSTATUS(status))) +
                        "; the case has no record and runs again when the sweep is run again");
  }
}

void Pool::Stop() {
  if (stopping_) return;
  stopping_ = true;
  for (Worker& w : workers_) {
    if (w.pid > 0) ::kill(w.pid, SIGTERM);
    if (w.command >= 0) ::close(w.command);
    w.command = -1;
  }
}

bool Pool::AnyAlive() const {
  for (const Worker& w : workers_)
    if (w.pid > 0) return true;
  return false;
}

// Removing a case's directory waits on the file system (it frees the
// result sheets) for up to milliseconds while using hardly any CPU: a
// process of its own does it, so that neither the workers nor the parent
// wait for it.
void Pool::StartRemover() {
  if (sweep_.definition().keep == Keep::kAll) return;
  int removals[2];
  if (::pipe2(removals, O_CLOEXEC) != 0) return;  // the parent removes them itself
  const pid_t pid = ForkChild();
  if (pid < 0) {
    ::close(removals[0]);
    ::close(removals[1]);
    return;
  }
  if (pid == 0) {
    ::close(removals[1]);
    ::close(results_[0]);
    ::close(results_[1]);
    std::int64_t k;
    while (ReadFully(removals[0], &k, sizeof k)) {
      std::error_code ec;
      fs::remove_all(sweep_.CaseDir(k), ec);
    }
    ::_exit(0);
  }
  ::close(removals[0]);
  remover_ = pid;
  removals_ = removals[1];
}

void Pool::Remove(std::int64_t k) {
  if (removals_ >= 0 && WriteFully(removals_, &k, sizeof k)) return;
  std::error_code ec;
  fs::remove_all(sweep_.CaseDir(k), ec);
}

// The directories of recorded cases that --keep does not keep, left by a
// run that was stopped before it removed them. A case without a record
// may be running in another process (a cluster's task): its directory is
// left to the case's next run.
void Pool::RemoveLeftovers() {
  std::error_code ec;
  for (fs::directory_iterator it(sweep_.dir() / kCasesDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::int64_t k = sweep_.CaseOf(it->path().filename().string(), "");
    CaseResult r;
    try {
      if (k != 0 && ReadRecord(sweep_.RecordPath(k), k, r) &&
          !Keeps(sweep_.definition().keep, r.status))
        Remove(k);
    } catch (const SweepError&) {
      // a record that cannot be read keeps its directory
    }
  }
}

PoolOutcome Pool::Run() {
  // The recorded cases, from the listing of results/ (a sweep of 10^9 cases
  // with few records is not looked up case by case); a record left
  // incomplete by a machine that stopped is removed.
  outcome_.counts.total = last_ - next_ + 1;
  for (const std::int64_t k : sweep_.ListedRecords(next_, last_)) {
    bool removed;
    if (IsRecorded(sweep_.RecordPath(k), k, &removed)) ++outcome_.counts.before;
    if (removed)
      WriteDiagnosticLine("quenzary sweep: case " + std::to_string(k) + ": its record was incomplete; it runs again");
  }

  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(results_, O_CLOEXEC) != 0)
    throw SweepError(std::string("cannot make a pipe: ") + std::strerror(errno));
  stopSignal = 0;
  struct sigaction handler {}, previous[3];
  handler.sa_handler = OnSignal;
  sigemptyset(&handler.sa_mask);
  const int signals[3] = {SIGINT, SIGTERM, SIGCHLD};
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &handler, &previous[i]);
  // A worker that died leaves its pipe without a reader: a write there fails instead.
  struct sigaction ignore {}, previousPipe;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previousPipe);

  StartRemover();
  RemoveLeftovers();
  // A case for each worker first, so that a short sweep shares them out.
  const std::int64_t pending = outcome_.counts.total - outcome_.counts.before;
  for (std::size_t slot = 0; slot < workers_.size() && static_cast<std::int64_t>(slot) < pending; ++slot) {
    Spawn(slot);
    Give(slot, 1);
  }
  for (std::size_t slot = 0; slot < workers_.size(); ++slot)
    if (workers_[slot].pid > 0) Give(slot);
  while (AnyAlive()) {
    pollfd fds[2] = {{results_[0], POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    ::poll(fds, 2, 250);
    Drain();
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(signalPipe[0], drain, sizeof drain) > 0) {
      }
    }
    if (stopSignal != 0 && !stopping_) {
      outcome_.stopSignal = stopSignal;
      Stop();
    }
    for (std::size_t slot = 0; slot < workers_.size(); ++slot) {
      int status;
      if (workers_[slot].pid > 0 && ::waitpid(workers_[slot].pid, &status, WNOHANG) == workers_[slot].pid)
        Reap(slot, status);
    }
    EndOverdue();
    progress_.Show(outcome_.counts);
  }
  Drain();  // cases finished just before their workers exited
  if (removals_ >= 0) {
    ::close(removals_);  // the remover ends when it has removed what it was given
    int status;
    while (::waitpid(remover_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &previous[i], nullptr);
  ::sigaction(SIGPIPE, &previousPipe, nullptr);
  for (int fd : {results_[0], results_[1], signalPipe[0], signalPipe[1]}) ::close(fd);
  signalPipe[0] = signalPipe[1] = -1;
  // The records reach the disk before the sweep reports them.
  const int dir = ::open((sweep_.dir() / kResultsDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::syncfs(dir);
    ::close(dir);
  }
  return outcome_;
}

}  // namespace

int AvailableCores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

PoolOutcome RunCases(const Sweep& sweep, std::int64_t first, std::int64_t last, int jobs, double caseTimeout,
                     Progress& progress) {
  Pool pool(sweep, first, last, jobs, caseTimeout, progress);
  return pool.Run();
}

}  // namespace quenzary::sweep

