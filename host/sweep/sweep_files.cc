#include "sweep_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../atomic_file.h"
#include "quenzary/platform_io.h"
#include "sweep_error.h"

namespace quenzary::sweep {

namespace {

// Reads what is left of `fd`; 0 or the errno value.
int ReadRest(int fd, std::string& bytes) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {  // a pipe whose writer has not written yet
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n < 0) return errno;
    if (n == 0) return 0;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool ReadSweepFile(const fs::path& path, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    throw SweepError(path.string() + ": cannot read it: " + std::strerror(errno));
  }
  struct stat s {};
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    const std::string kind = FileKindName(s.st_mode, "not a regular file");
    ::close(fd);
    throw SweepError(path.string() + ": " + kind + " where the sweep keeps a file of its own");
  }
  const int e = ReadRest(fd, bytes);
  ::close(fd);
  if (e != 0) throw SweepError(path.string() + ": cannot read it: " + std::strerror(e));
  return true;
}

std::string ReadUserFile(const fs::path& path, const std::string& shown) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw SweepError(shown + ": cannot open it: " + std::strerror(errno));
  struct stat s {};
  if (::fstat(fd, &s) != 0 || !(S_ISREG(s.st_mode) || S_ISFIFO(s.st_mode))) {
    const std::string kind = FileKindName(s.st_mode, "not a regular file");
    ::close(fd);
    throw SweepError(shown + ": " + kind + ", not a file to read");
  }
  std::string bytes;
  const int e = ReadRest(fd, bytes);
  ::close(fd);
  if (e != 0) throw SweepError(shown + ": cannot read it: " + std::strerror(e));
  return bytes;
}

void WriteSweepFile(const fs::path& path, std::string_view bytes) {
  try {
    WriteFileAtomically(path, bytes);
  } catch (const AtomicFileError& e) {
    throw SweepError(e.what());
  }
}

}  // namespace quenzary::sweep
