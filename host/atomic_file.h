// Writing a file whole or not at all: the bytes go to a temporary file
// beside it (unnamed where the file system can make one, so that a process
// killed while writing leaves nothing), which reaches the disk and only then
// replaces the file in one step. The one writer of sweeps' files, their
// tables and plots.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quenzary/platform_io.h"

namespace quenzary {

class AtomicFileError : public std::runtime_error {
 public:
  AtomicFileError(const std::string& message, int error) : std::runtime_error(message), error_(error) {}
  int error() const { return error_; }  // the errno value

 private:
  int error_;
};

class AtomicFile {
 public:
  // Starts the file that is to be `path`; throws AtomicFileError.
  explicit AtomicFile(std::filesystem::path path);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Discards the file unless it was committed.
  ~AtomicFile();
  void Write(std::string_view bytes);
  // Flushes the file to the disk and puts it at its path; throws AtomicFileError.
  void Commit();

 private:
  void Flush();
  std::filesystem::path path_;
  PendingFile file_;
  std::string buffer_;
  int error_ = 0;
};

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files of `path` ("NAME.tmpPID...") that processes
// no longer running left behind.
void RemoveStaleTemporaries(const std::filesystem::path& path);

}  // namespace quenzary
