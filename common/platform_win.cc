// Windows side of platform.h (mingw-w64, the system C runtime).
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "pending_file.h"
#include "quenzary/entry.h"
#include "quenzary/platform.h"
#include "quenzary/platform_io.h"
#include "windows_path.h"

namespace quenzary::platform {

std::string DefaultFixedDirectory() { return "C:\\quenzary\\"; }

// Read in wide characters: the C runtime's copy of the environment is in
// the code page Windows runs in (a Japanese folder name becomes "???" in a
// Western one) and misses what the host set after the process started.
std::string EnvironmentValue(const char* name) {
  const std::wstring wideName(name, name + std::strlen(name));
  std::wstring value(MAX_PATH, L'\0');
  DWORD length = GetEnvironmentVariableW(wideName.c_str(), &value[0], static_cast<DWORD>(value.size()));
  if (length >= value.size()) {
    value.resize(length);
    length = GetEnvironmentVariableW(wideName.c_str(), &value[0], length);
  }
  if (length == 0 || length >= value.size()) return "";
  value.resize(length);
  std::string text;
  if (!NarrowName(value, text))
    throw RunError(name, "the folder name has characters that Shift-JIS (code page 932) cannot write, shown here as ?: " +
                             text + "; name a folder whose name has none");
  return text;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (NameStart(directory) == directory.size()) return directory + name;  // empty, or ends in a separator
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

// mingw-w64's strtod (gdtoa) computes its fast paths on the x87 unit; the
// entries run it at 53 bits, round to nearest, whatever the caller set
// (FloatingPointScope).
double ParseDoubleC(const char* text, char** end) { return __mingw_strtod(text, end); }

std::string ErrorText(int error) {
  switch (error) {
    case EBUSY:
      return "the file is open in another program; close it there and run again";
    case EILSEQ:
      return "the name is not Shift-JIS text (code page 932)";
    case ENAMETOOLONG:
      return "the path is longer than Windows allows (32767 characters, 255 in each name)";
    default:
      return std::strerror(error);
  }
}

namespace {
std::string RefusalFile(const std::string& beside) {
  return JoinPath(beside.substr(0, NameStart(beside)), "quenzary-error.txt");
}
}  // namespace

bool RecordRefusal(const char* line, const std::string& beside) noexcept {
  if (beside.empty()) return false;
  try {
    const std::string path = RefusalFile(beside);
    const std::string text = std::string(line) + "\r\n";
    PendingFile file = CreatePendingFile(path);
    if (WritePendingFile(file, text.data(), text.size()) != 0) {
      DiscardPendingFile(file);
      return false;
    }
    return PublishPendingFile(file, path) == 0;
  } catch (...) {
    // No file could be made there, or no memory for the names: the line
    // on stderr is all there is.
    return false;
  }
}

void ClearRefusal(const std::string& beside) noexcept {
  if (beside.empty()) return;
  try {
    RemoveFile(RefusalFile(beside));
  } catch (...) {
  }
}

}  // namespace quenzary::platform
