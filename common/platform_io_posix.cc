// Linux side of platform_io.h.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quenzary/entry.h"
#include "quenzary/platform_io.h"
#include "pending_file.h"

namespace quenzary {

namespace {

RunError NotRegular(const std::string& path, mode_t mode) {
  return RunError(path, std::string("not a regular file (") + FileKindName(mode, "of an unknown kind") + ")");
}

RunError CannotOpen(const std::string& path, const char* what, int error) {
  return RunError(path, std::string("cannot open ") + what + ": " + std::strerror(error));
}

std::atomic<bool> unnamedAllowed{true};

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A run killed while its sheet had a name in the directory (the named
// fallback, or the two calls that put an unnamed file in place) left
// "<sheet>.tmp<pid>-<n>"; remove those whose process is gone. A live
// process, even one we may not signal, keeps its file.
void RemoveOrphanedTemporaries(const std::string& path) {
  DIR* dir = ::opendir(DirectoryOf(path).c_str());
  if (!dir) return;
  const std::string base = BaseName(path);
  while (const dirent* entry = ::readdir(dir)) {
    long pid;
    if (!IsTemporaryOf(entry->d_name, base, pid) || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// Gives the unnamed file a temporary name beside the sheet (linkat cannot
// replace an existing file; rename then can, atomically). Returns 0 or errno.
int NameUnnamedFile(PendingFile& file, const std::string& path) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName(path);
    int linked = ::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT)  // no /proc: link the descriptor itself
      linked = ::linkat(file.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    if (linked == 0) {
      file.name = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

const char* FileKindName(unsigned mode, const char* otherwise) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return otherwise;
}

FilePtr OpenRegularFile(const std::string& path, const char* what) {
  // O_NONBLOCK: opening a FIFO that has no writer, or a device, must not
  // wait; a regular file is then read as usual.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  if (fd < 0) {
    const int e = errno;
    // A socket cannot be opened at all: name what it is.
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) throw NotRegular(path, status.st_mode);
    throw CannotOpen(path, what, e);
  }
  if (::fstat(fd, &status) != 0) {
    const int e = errno;
    ::close(fd);
    throw CannotOpen(path, what, e);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    throw NotRegular(path, status.st_mode);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    const int e = errno;
    ::close(fd);
    throw CannotOpen(path, what, e);
  }
  return FilePtr(file);
}

void AllowUnnamedTemporaryFiles(bool allowed) { unnamedAllowed = allowed; }

PendingFile CreatePendingFile(const std::string& path) {
  RemoveOrphanedTemporaries(path);
  PendingFile file;
#ifdef O_TMPFILE
  if (unnamedAllowed) {
    file.fd = ::open(DirectoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (file.fd >= 0) return file;
    // Not on this file system (or kernel): a named temporary file instead;
    // its open then reports any error that concerns the directory itself.
  }
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.name = TemporaryName(path);
    // Exclusive creation: never follows a link or reuses a file planted there.
    file.fd = ::open(file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file.fd >= 0) return file;
    if (errno != EEXIST) throw RunError(path, std::string("cannot create the result sheet: ") + std::strerror(errno));
  }
  throw RunError(path, "cannot create a temporary file beside the result sheet");
}

int WritePendingFile(PendingFile& file, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(file.fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int PublishPendingFile(PendingFile& file, const std::string& path) {
  // An unnamed file gets its temporary name only now: a run killed between
  // this link and the rename below (two system calls) leaves that name,
  // which the next run writing this sheet removes.
  int e = file.name.empty() ? NameUnnamedFile(file, path) : 0;
  if (e == 0 && ::close(file.fd) != 0) e = errno;  // a deferred write error
  file.fd = -1;
  if (e == 0 && ::rename(file.name.c_str(), path.c_str()) != 0) e = errno;
  return FinishPublishing(file, e);
}

void DiscardPendingFile(PendingFile& file) noexcept {
  if (file.fd >= 0) ::close(file.fd);
  if (!file.name.empty()) ::unlink(file.name.c_str());
  file.fd = -1;
  file.name.clear();
}

int RemoveFile(const std::string& path) noexcept {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

void WriteDiagnosticLine(std::string_view text) noexcept {
  const int savedErrno = errno;
  // Block SIGPIPE in this thread for the write. A SIGPIPE the write raises
  // then stays pending and is taken back below; one that was pending
  // already belongs to the caller and is left alone.
  sigset_t pipe, previous, pending;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigemptyset(&pending);
  sigpending(&pending);
  const bool pendingBefore = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &previous);

  std::fflush(stderr);
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>("\n"), 1}};
  iovec* part = parts;
  int count = 2;
  while (count > 0) {
    ssize_t n = ::writev(::fileno(stderr), part, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EPIPE, or no standard error at all: nothing more to do
    for (; count > 0 && static_cast<std::size_t>(n) >= part->iov_len; ++part, --count) n -= part->iov_len;
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + n;
      part->iov_len -= static_cast<std::size_t>(n);
    }
  }

  if (!pendingBefore) {
    sigemptyset(&pending);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      const timespec immediately{0, 0};
      while (sigtimedwait(&pipe, nullptr, &immediately) < 0 && errno == EINTR) {
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = savedErrno;
}

}  // namespace quenzary
