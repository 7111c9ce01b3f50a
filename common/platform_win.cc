// Windows side of platform.h (mingw-w64, the system C runtime).
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <float.h>
#include <locale.h>

#include "quenzary/platform.h"

namespace quenzary::platform {

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string RefusalFile(const std::vector<std::string>& outputs) {
  const std::string& sheet = outputs.front();
  std::size_t end = sheet.size();
  while (end > 0 && !IsSeparator(sheet[end - 1])) --end;
  return sheet.substr(0, end) + "quenzary-error.txt";
}
}  // namespace

std::string DefaultFixedDirectory() { return "C:\\quenzary\\"; }

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || IsSeparator(directory.back())) return directory + name;
  // Keep to the separator the directory is written with.
  const bool forward = directory.find('/') != std::string::npos && directory.find('\\') == std::string::npos;
  return directory + (forward ? "/" : "\\") + name;
}

// The C runtime keeps one locale per process unless a thread asks for its
// own; the run takes its own, sets it to C, and gives the caller back the
// locale and the mode it had.
SavedLocale UseCLocale() {
  SavedLocale saved;
  saved.perThreadMode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
  if (const char* name = setlocale(LC_ALL, nullptr)) saved.name = name;
  setlocale(LC_ALL, "C");
  return saved;
}

void RestoreLocale(const SavedLocale& saved) {
  if (!saved.name.empty()) setlocale(LC_ALL, saved.name.c_str());
  if (saved.perThreadMode != -1) _configthreadlocale(saved.perThreadMode);
}

// mingw-w64's own conversions (correctly rounded, unlike some versions of
// the system runtime's); a run has switched its thread to the C locale.
long ParseLongC(const char* text, char** end) { return std::strtol(text, end, 10); }

// The C runtime's decimal conversion (gdtoa) is the one piece of x87
// arithmetic in a 32-bit DLL: its fast paths multiply and divide in the FPU
// and are exact only at the double precision they were written for. A
// caller may have set 24-bit precision (or a rounding mode): the parse runs
// at 53 bits, round to nearest, and the caller's setting comes back after.
// (Everything the modules compute is SSE2 arithmetic, whatever the setting.)
double ParseDoubleC(const char* text, char** end) {
#if defined(__i386__)
  const unsigned int caller = _controlfp(0, 0);
  _controlfp(_PC_53 | _RC_NEAR, _MCW_PC | _MCW_RC);
  const double value = __mingw_strtod(text, end);
  _controlfp(caller, _MCW_PC | _MCW_RC);
  return value;
#else
  return __mingw_strtod(text, end);
#endif
}

std::string ErrorText(int error) {
  if (error == EBUSY) return "the file is open in another program; close it there and run again";
  return std::strerror(error);
}

void RecordRefusal(const char* line, const std::vector<std::string>& outputs) noexcept {
  if (outputs.empty()) return;
  try {
    const std::string path = RefusalFile(outputs);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const std::string text = std::string(line) + "\r\n";
    DWORD written = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
  } catch (...) {
    // Out of memory for a path: the line on stderr is all there is.
  }
}

void ClearRefusal(const std::vector<std::string>& outputs) noexcept {
  if (outputs.empty()) return;
  try {
    DeleteFileA(RefusalFile(outputs).c_str());
  } catch (...) {
  }
}

}  // namespace quenzary::platform
