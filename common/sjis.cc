#include "quenzary/sjis.h"

#include <cerrno>
#include <iconv.h>

namespace quenzary {

std::string SjisToUtf8(std::string_view sjis) {
  std::string out;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(sjis);
  char* in = const_cast<char*>(sjis.data());
  std::size_t inLeft = sjis.size();
  char buffer[256];
  while (inLeft > 0) {
    char* o = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    out.append(buffer, o - buffer);
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";  // replacement character for an undecodable byte
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace quenzary
