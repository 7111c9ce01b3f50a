#include "pending_file.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>

namespace quenzary {

long ThisProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return ::getpid();
#endif
}

std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".tmp" + std::to_string(ThisProcessId()) + "-" + std::to_string(counter++);
}

bool IsTemporaryOf(const char* name, const std::string& base, long& pid) {
  if (std::strncmp(name, base.c_str(), base.size()) != 0 || std::strncmp(name + base.size(), ".tmp", 4) != 0)
    return false;
  const char* p = name + base.size() + 4;
  if (*p < '0' || *p > '9') return false;
  pid = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if ((pid = pid * 10 + (*p - '0')) > 1L << 30) return false;
  if (*p++ != '-' || *p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  return *p == '\0';
}

int FinishPublishing(PendingFile& file, int error) noexcept {
  if (error != 0)
    DiscardPendingFile(file);
  else
    file.name.clear();
  return error;
}

}  // namespace quenzary
