// The file and process operations that differ between operating systems,
// kept together behind a few small functions. platform_io_posix.cc
// implements them for Linux.
#pragma once

#include <string>
#include <string_view>

namespace quenzary {

// Removes the file at `path`, if there is one.
void RemoveFile(const std::string& path) noexcept;

// Writes `text` and a line feed to standard error in one call. A reader
// that has gone (a closed pipe) makes the write fail quietly instead of
// ending the process with SIGPIPE; the caller's signal mask and handlers
// are left as they were.
void WriteDiagnosticLine(std::string_view text) noexcept;

}  // namespace quenzary
