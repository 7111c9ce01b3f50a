// Linux side of platform_io.h.
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "quenzary/platform_io.h"

namespace quenzary {

void RemoveFile(const std::string& path) noexcept { ::unlink(path.c_str()); }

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
