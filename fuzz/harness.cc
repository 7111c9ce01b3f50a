#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace quenzary::fuzz {

const std::string& ScratchDir() {
  static const std::string dir = [] {
    char path[] = "/tmp/quenzary-fuzz-XXXXXX";
    if (!mkdtemp(path)) std::abort();
    setenv("QUENZARY_DIR", path, 1);
    return std::string(path);
  }();
  return dir;
}

std::string WriteScratch(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchDir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace quenzary::fuzz
