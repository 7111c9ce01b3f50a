// The file and process operations that differ between operating systems,
// kept together behind a few small functions: opening a sheet without
// waiting on a FIFO or device, writing a result sheet that nobody sees until
// it is complete, and reporting on standard error without dying of a reader
// that has gone. platform_io_posix.cc implements them for Linux.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace quenzary {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading in binary mode. The open never waits: a FIFO
// without a writer or a device is refused at once. Throws RunError (see
// entry.h) "PATH: not a regular file (a FIFO)", naming the kind of file,
// for anything but a regular file, and "PATH: cannot open WHAT: reason"
// when it cannot be opened.
FilePtr OpenRegularFile(const std::string& path, const char* what);

// What a file of this st_mode is, in words ("a FIFO", "a directory", "a
// character device", "a block device", "a socket"), or `otherwise` for a
// regular file or one of no known kind. Linux only.
const char* FileKindName(unsigned mode, const char* otherwise);

// Reads one line (without its "\n") from `file`; false at the end of the
// file when nothing was read.
inline bool ReadLine(std::FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(file)) != EOF && c != '\n') line += static_cast<char>(c);
  return c != EOF || !line.empty();
}

// A result sheet being written: a temporary file in the sheet's directory,
// unnamed where the file system can make one, so that a run that is killed
// leaves nothing behind; otherwise named "<sheet>.tmp<pid>-<n>".
struct PendingFile {
  int fd = -1;
  std::string name;  // its name while it is written; empty while it has none
};

// Creates the temporary file for the sheet at `path`, first removing the
// named temporaries of that sheet that processes no longer running left
// behind. Throws RunError when no file can be created there.
PendingFile CreatePendingFile(const std::string& path);
// Writes all `size` bytes. Returns 0, or the errno value of the failure.
int WritePendingFile(PendingFile& file, const char* data, std::size_t size);
// Closes the file and puts it at `path`, replacing any file there in one
// step. Returns 0, or the errno value of the failure after discarding the
// file (a file already at `path` is then left as it was).
int PublishPendingFile(PendingFile& file, const std::string& path);
// Closes and removes the file; nothing of it remains.
void DiscardPendingFile(PendingFile& file) noexcept;
// Tests turn unnamed temporary files off to take the path of the file
// systems that cannot make them.
void AllowUnnamedTemporaryFiles(bool allowed);

// Removes the file at `path`, if there is one. Returns 0 when no file is
// left there (none was there is 0 too), or the errno value of the failure.
int RemoveFile(const std::string& path) noexcept;

// Writes `text` and a line feed to standard error in one call. A reader
// that has gone (a closed pipe) makes the write fail quietly instead of
// ending the process with SIGPIPE; the caller's signal mask and handlers
// are left as they were.
void WriteDiagnosticLine(std::string_view text) noexcept;

}  // namespace quenzary
