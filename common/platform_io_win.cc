// Windows side of platform_io.h (mingw-w64, the system C runtime).
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quenzary/entry.h"
#include "quenzary/platform.h"
#include "quenzary/platform_io.h"

namespace quenzary {

namespace {

// A sharing violation: another program (the spreadsheet that shows the last
// result) holds the file open and does not let it be read or replaced.
bool HeldOpen(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Whether another process holds `path` open so that it cannot be replaced:
// opening it for deletion, with every sharing allowed, fails then.
bool HeldOpenByAnother(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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

RunError CannotOpen(const std::string& path, const char* what, int error) {
  return RunError(path, std::string("cannot open ") + what + ": " + platform::ErrorText(error));
}

std::size_t BaseStart(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? 0 : separator + 1;
}

// "<path>.tmp<pid>-<n>", unique within this process.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".tmp" + std::to_string(_getpid()) + "-" + std::to_string(counter++);
}

// A run killed while it wrote its sheet left "<sheet>.tmp<pid>-<n>"; remove
// those whose process is gone. A running process keeps its file.
void RemoveOrphanedTemporaries(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + ".tmp*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const std::string directory = path.substr(0, BaseStart(path));
  const std::size_t prefix = path.size() - BaseStart(path) + 4;  // "<sheet>.tmp"
  do {
    const char* p = found.cFileName + prefix;
    if (std::strlen(found.cFileName) <= prefix || *p < '0' || *p > '9') continue;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(p, &end, 10);
    if (*end != '-' || pid == static_cast<unsigned long>(_getpid())) continue;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process) {
      CloseHandle(process);
      continue;
    }
    if (GetLastError() == ERROR_INVALID_PARAMETER) DeleteFileA((directory + found.cFileName).c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

FilePtr OpenRegularFile(const std::string& path, const char* what) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw RunError(path, "not a regular file (a directory)");
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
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
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.name = TemporaryName(path);
    // Binary mode: the sheet's CR LF must not become CR CR LF.
    file.fd = _open(file.name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
    if (file.fd >= 0) return file;
    if (errno != EEXIST)
      throw RunError(path, "cannot create the result sheet: " + platform::ErrorText(errno));
  }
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
  if (e == 0 &&
      !MoveFileExA(file.name.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    e = error == ERROR_ACCESS_DENIED && HeldOpenByAnother(path) ? EBUSY : ErrnoOf(error);
  }
  if (e != 0) {
    DiscardPendingFile(file);
    return e;
  }
  file.name.clear();
  return 0;
}

void DiscardPendingFile(PendingFile& file) noexcept {
  if (file.fd >= 0) _close(file.fd);
  if (!file.name.empty()) DeleteFileA(file.name.c_str());
  file.fd = -1;
  file.name.clear();
}

int RemoveFile(const std::string& path) noexcept {
  if (DeleteFileA(path.c_str())) return 0;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
  return error == ERROR_ACCESS_DENIED && HeldOpenByAnother(path) ? EBUSY : ErrnoOf(error);
}

void WriteDiagnosticLine(std::string_view text) noexcept {
  const int savedErrno = errno;
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  errno = savedErrno;
}

}  // namespace quenzary
