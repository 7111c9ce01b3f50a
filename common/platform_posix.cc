// POSIX side of the platform layer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "quenzary/platform.h"

namespace quenzary::platform {

std::string DefaultFixedDirectory() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/quenzary";
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

namespace {
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}
}  // namespace

SavedLocale UseCLocale() { return SavedLocale{uselocale(CLocale())}; }

void RestoreLocale(const SavedLocale& saved) { uselocale(saved.locale); }

long ParseLongC(const char* text, char** end) { return strtol_l(text, end, 10, CLocale()); }

double ParseDoubleC(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

int CreateNewFile(const std::string& path) {
  // Exclusive creation: never follows a link or reuses a file planted there.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

long WriteBytes(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }

int CloseFile(int fd) { return ::close(fd); }

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

bool MoveIntoPlace(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string ErrorText(int error) { return std::strerror(error); }

void RecordRefusal(const char*, const std::vector<std::string>&) noexcept {}

void ClearRefusal(const std::vector<std::string>&) noexcept {}

}  // namespace quenzary::platform
