// POSIX side of platform.h.
#include <cstdlib>
#include <cstring>

#include "quenzary/platform.h"

namespace quenzary::platform {

std::string DefaultFixedDirectory() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/quenzary";
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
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

std::string ErrorText(int error) { return std::strerror(error); }

bool RecordRefusal(const char*, const std::string&) noexcept { return true; }

void ClearRefusal(const std::string&) noexcept {}

}  // namespace quenzary::platform
