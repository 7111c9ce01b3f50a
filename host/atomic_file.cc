#include "atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quenzary/entry.h"

namespace quenzary {

namespace {

constexpr std::size_t kBuffer = 1 << 16;

AtomicFileError Failure(const std::filesystem::path& path, const char* what, int error) {
  return AtomicFileError(path.string() + ": cannot " + what + " it: " + std::strerror(error), error);
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path path) : path_(std::move(path)) {
  errno = 0;
  try {
    file_ = CreatePendingFile(path_.string());
  } catch (const RunError&) {
    throw Failure(path_, "create", errno ? errno : EIO);
  }
}

AtomicFile::~AtomicFile() { DiscardPendingFile(file_); }

void AtomicFile::Flush() {
  if (error_ == 0 && !buffer_.empty()) error_ = WritePendingFile(file_, buffer_.data(), buffer_.size());
  buffer_.clear();
}

void AtomicFile::Write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kBuffer) Flush();
}

void AtomicFile::Commit() {
  Flush();
  if (error_ == 0 && ::fsync(file_.fd) != 0) error_ = errno;
  if (error_ != 0) {
    DiscardPendingFile(file_);
    throw Failure(path_, "write", error_);
  }
  if (const int e = PublishPendingFile(file_, path_.string()); e != 0) throw Failure(path_, "put in place", e);
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  AtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

void RemoveStaleTemporaries(const std::filesystem::path& path) {
  // Making a temporary file of `path` removes those of processes that
  // have gone; this one leaves nothing.
  try {
    PendingFile file = CreatePendingFile(path.string());
    DiscardPendingFile(file);
  } catch (const RunError&) {
  }
}

}  // namespace quenzary
