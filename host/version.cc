#include "version.h"

namespace quenzary::host {

// Defined in the source the build writes (cmake/build-info.cmake).
extern const char kVersion[];
extern const char kCommit[];
extern const bool kModified;

std::string VersionLine() {
  std::string line = std::string("quenzary ") + kVersion;
  if (*kCommit) line += std::string(" (commit ") + kCommit + (kModified ? ", modified)" : ")");
  return line;
}

}  // namespace quenzary::host
