#include "examples_dir.h"

#include <cstdlib>
#include <system_error>

namespace quenzary::host {

namespace fs = std::filesystem;

std::filesystem::path ExamplesDir() {
  if (const char* dir = std::getenv("QUENZARY_EXAMPLES"); dir && *dir) return dir;
  // The kernel's name of the running executable, with every symbolic link
  // resolved: a link to the host elsewhere still finds the host's own
  // installation.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path bin = ec ? fs::path(".") : self.parent_path();
  return (bin / QUENZARY_EXAMPLES_FROM_BIN).lexically_normal();
}

}  // namespace quenzary::host
