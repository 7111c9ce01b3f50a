#include "sweep_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "quenzary/platform_io.h"
#include "sweep_error.h"
#include "sweep_paths.h"

namespace quenzary::sweep {

namespace {

std::string CommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text, arg;
  while (std::getline(in, arg, '\0')) text += (text.empty() ? "" : " ") + arg;
  return text;
}

std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

struct flock Range(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 1;
  return l;
}

// Who holds the lock, as well as can be known.
std::string Holder(int fd, const fs::path& file) {
  struct flock l = Range(F_WRLCK);
  const bool known = ::fcntl(fd, F_GETLK, &l) == 0 && l.l_type != F_UNLCK && l.l_pid > 0;
  std::string said;
  std::ifstream in(file, std::ios::binary);
  std::getline(in, said);
  std::string text;
  if (l.l_type == F_RDLCK && known)
    return "process " + std::to_string(l.l_pid) + " runs cases of it (quenzary sweep DIR --run-cases, a Slurm task)";
  if (!said.empty()) {
    std::istringstream words(said);
    std::string pid, host, command;
    words >> pid >> host;
    std::getline(words >> std::ws, command);
    return "process " + pid + " on " + host + " holds it: " + command;
  }
  return known ? "process " + std::to_string(l.l_pid) + " holds it" : "another process holds it";
}

}  // namespace

SweepLock& SweepLock::operator=(SweepLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

SweepLock SweepLock::Take(const fs::path& dir, Kind kind) {
  const fs::path file = dir / kLockFile;
  SweepLock lock;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) throw SweepError(file.string() + ": cannot open the sweep's lock: " + std::strerror(errno));
  struct flock l = Range(kind == kAlone ? F_WRLCK : F_RDLCK);
  if (::fcntl(fd, F_SETLK, &l) != 0) {
    const int e = errno;
    if (e == EACCES || e == EAGAIN) {
      const std::string holder = Holder(fd, file);
      ::close(fd);
      throw SweepError(dir.string() + ": the sweep is in use; " + holder +
                       ". Wait for it to end, or stop it, and run this again");
    }
    if (e == ENOLCK || e == EOPNOTSUPP || e == EINVAL) {
      WriteDiagnosticLine("quenzary sweep: " + dir.string() + ": this file system does not lock files (" +
                          std::strerror(e) + "); nothing stops another run of this sweep at the same time: run one at a time");
      ::close(fd);
      return lock;
    }
    ::close(fd);
    throw SweepError(file.string() + ": cannot lock it: " + std::strerror(e));
  }
  lock.fd_ = fd;
  if (kind == kAlone) {
    const std::string line = std::to_string(::getpid()) + " " + HostName() + " " + CommandLine() + "\n";
    if (::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t n = ::pwrite(fd, line.data(), line.size(), 0);
    }
  }
  return lock;
}

void SweepLock::Share() {
  if (fd_ < 0) return;
  [[maybe_unused]] const int t = ::ftruncate(fd_, 0);
  struct flock l = Range(F_RDLCK);
  ::fcntl(fd_, F_SETLK, &l);
}

void SweepLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // the kernel drops the lock with the last descriptor of this process
  fd_ = -1;
}

}  // namespace quenzary::sweep
