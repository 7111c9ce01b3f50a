// Windows side of platform_io.h (mingw-w64, the system C runtime). Names
// arrive in Shift-JIS and are opened through the wide-character functions
// (windows_path.h).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quenzary/entry.h"
#include "quenzary/platform.h"
#include "quenzary/platform_io.h"
#include "pending_file.h"
#include "windows_path.h"

namespace quenzary {

using platform::WidePath;

namespace {

// A sharing violation: another program (the spreadsheet that shows the last
// result) holds the file open and does not let it be read or replaced.
bool HeldOpen(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Whether another process holds `path` open so that it cannot be replaced:
// opening it for deletion, with every sharing allowed, fails then.
bool HeldOpenByAnother(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return HeldOpen(GetLastError());
  CloseHandle(h);
  return false;
}

// The errno value of a system error, as platform::ErrorText describes it.
int ErrnoOf(DWORD error) {
  if (HeldOpen(error)) return EBUSY;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EACCES;
  }
}

// A failure to replace or delete: access is also what Windows says when
// another program holds the file without sharing its deletion.
int ErrnoOfChange(DWORD error, const std::wstring& path) {
  return error == ERROR_ACCESS_DENIED && HeldOpenByAnother(path) ? EBUSY : ErrnoOf(error);
}

RunError CannotOpen(const std::string& path, const char* what, int error) {
  return RunError(path, std::string("cannot open ") + what + ": " + platform::ErrorText(error));
}

// A run killed while it wrote its sheet left "<sheet>.tmp<pid>-<n>"; remove
// those whose process is gone. A running process keeps its file.
void RemoveOrphanedTemporaries(const std::string& path) {
  std::wstring wide;
  if (WidePath(path, wide) != 0) return;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((wide + L".tmp*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const std::wstring directory = wide.substr(0, wide.find_last_of(L'\\') + 1);
  const std::string base = path.substr(platform::NameStart(path));
  std::string name;
  do {
    long pid;
    if (!platform::NarrowName(found.cFileName, name) || !IsTemporaryOf(name.c_str(), base, pid) ||
        pid == ThisProcessId())
      continue;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process) {
      CloseHandle(process);
      continue;
    }
    if (GetLastError() == ERROR_INVALID_PARAMETER) DeleteFileW((directory + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

FilePtr OpenRegularFile(const std::string& path, const char* what) {
  std::wstring wide;
  if (const int e = WidePath(path, wide)) throw CannotOpen(path, what, e);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw RunError(path, "not a regular file (a directory)");
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw CannotOpen(path, what, ErrnoOf(GetLastError()));
  // A device (NUL, CON, COM1) or a pipe is refused without reading it.
  const DWORD type = GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    CloseHandle(h);
    throw RunError(path, type == FILE_TYPE_PIPE ? "not a regular file (a pipe)" : "not a regular file (a device)");
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    throw CannotOpen(path, what, EMFILE);
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (!file) {
    const int e = errno;
    _close(fd);
    throw CannotOpen(path, what, e);
  }
  return FilePtr(file);
}

// Windows has no unnamed files: the temporary always has a name.
void AllowUnnamedTemporaryFiles(bool) {}

PendingFile CreatePendingFile(const std::string& path) {
  RemoveOrphanedTemporaries(path);
  PendingFile file;
  std::wstring wide;
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.name = TemporaryName(path);
    int e = WidePath(file.name, wide);
    if (e == 0) {
      // Not inherited by a program the caller starts; written in binary
      // mode: the sheet's CR LF must not become CR CR LF.
      HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        file.fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (file.fd >= 0) return file;
        CloseHandle(h);
        DeleteFileW(wide.c_str());
        e = EMFILE;
      } else {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
        e = ErrnoOf(error);
      }
    }
    file.name.clear();
    throw RunError(path, "cannot create the result sheet: " + platform::ErrorText(e));
  }
  file.name.clear();
  throw RunError(path, "cannot create a temporary file beside the result sheet");
}

int WritePendingFile(PendingFile& file, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t chunk = size - done < (1u << 30) ? size - done : (1u << 30);
    const int n = _write(file.fd, data + done, static_cast<unsigned>(chunk));
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// rename() refuses to replace an existing file on Windows; MoveFileEx
// replaces it in one step and returns once the data are on the disk.
int PublishPendingFile(PendingFile& file, const std::string& path) {
  int e = _close(file.fd) != 0 ? errno : 0;
  file.fd = -1;
  std::wstring from, to;
  if (e == 0) e = WidePath(file.name, from);
  if (e == 0) e = WidePath(path, to);
  if (e == 0 && !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    e = ErrnoOfChange(GetLastError(), to);
  return FinishPublishing(file, e);
}

void DiscardPendingFile(PendingFile& file) noexcept {
  if (file.fd >= 0) _close(file.fd);
  std::wstring wide;
  try {
    if (!file.name.empty() && WidePath(file.name, wide) == 0) DeleteFileW(wide.c_str());
  } catch (...) {  // no memory for the wide name
  }
  file.fd = -1;
  file.name.clear();
}

int RemoveFile(const std::string& path) noexcept {
  try {
    std::wstring wide;
    if (const int e = WidePath(path, wide)) return e;
    if (DeleteFileW(wide.c_str())) return 0;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    return ErrnoOfChange(error, wide);
  } catch (...) {
    return ENOMEM;
  }
}

void WriteDiagnosticLine(std::string_view text) noexcept {
  const int savedErrno = errno;
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  errno = savedErrno;
}

}  // namespace quenzary
