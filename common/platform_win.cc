// Windows side of the platform layer (mingw-w64, the system C runtime).
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <locale.h>
#include <sys/stat.h>

#include "quenzary/platform.h"

namespace quenzary::platform {

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A sharing violation: another program (the spreadsheet that shows the last
// result) holds the file open and does not let it be replaced or read.
bool HeldOpen(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Whether another process holds `path` open so that it cannot be deleted or
// replaced. Opening it for deletion with every sharing allowed fails then.
bool HeldOpenByAnother(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return HeldOpen(GetLastError());
  CloseHandle(h);
  return false;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EACCES;
  }
}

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

double ParseDoubleC(const char* text, char** end) { return __mingw_strtod(text, end); }

int CreateNewFile(const std::string& path) {
  // Binary mode: the sheet's CR LF must not become CR CR LF.
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

long WriteBytes(int fd, const char* data, std::size_t size) {
  const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  return _write(fd, data, chunk);
}

int CloseFile(int fd) { return _close(fd); }

void RemoveFile(const std::string& path) { DeleteFileA(path.c_str()); }

// rename() refuses to replace an existing file on Windows.
bool MoveIntoPlace(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && HeldOpenByAnother(to)) error = ERROR_SHARING_VIOLATION;
  errno = ErrnoOf(error);
  SetLastError(error);
  return false;
}

std::string ErrorText(int error) {
  if (error == EACCES && HeldOpen(GetLastError()))
    return "the file is open in another program; close it there and run again";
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
