// The lock of a sweep's directory: an advisory lock (fcntl) on DIR/sweep.lock,
// held by the process that prepares or runs the sweep and released by the
// kernel when that process ends, however it ends. Preparing, running the
// sweep here, rerunning cases and submitting it to Slurm hold it alone;
// the tasks of a cluster job (--run-cases) share it, each running its own
// cases. The one who holds it alone writes "PID HOST COMMAND" into the file,
// so that a second run is refused naming it.
#pragma once

#include <filesystem>
#include <string>

namespace quenzary::sweep {

namespace fs = std::filesystem;

class SweepLock {
 public:
  enum Kind { kAlone, kShared };
  SweepLock() = default;
  SweepLock(SweepLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  SweepLock& operator=(SweepLock&& other) noexcept;
  SweepLock(const SweepLock&) = delete;
  SweepLock& operator=(const SweepLock&) = delete;
  ~SweepLock() { Release(); }

  // Takes the lock of the sweep in `dir` (an existing directory). Throws
  // SweepError when another process holds it, naming that process. Where
  // the file system cannot lock files (NFS without its lock service), says
  // so on standard error and goes on unlocked.
  static SweepLock Take(const fs::path& dir, Kind kind);
  // Keeps the lock, shared from now on: the tasks of a submitted job may take it too.
  void Share();
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace quenzary::sweep
