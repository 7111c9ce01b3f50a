#include "quenzary/result_sheet.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "quenzary/entry.h"

namespace quenzary {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

// Widens a two-digit exponent of an "%e"/"%E" result to three digits, as
// the sheets have always shown it (1.200000E+001). Returns the new length.
std::size_t WidenExponent(char* text, std::size_t length) {
  for (std::size_t i = 0; i + 3 < length + 1 && i < length; ++i) {
    if ((text[i] == 'E' || text[i] == 'e') && i + 1 < length && (text[i + 1] == '+' || text[i + 1] == '-')) {
      std::size_t digits = 0;
      while (i + 2 + digits < length && text[i + 2 + digits] >= '0' && text[i + 2 + digits] <= '9') ++digits;
      if (digits == 2) {
        std::memmove(text + i + 3, text + i + 2, length - (i + 2) + 1);
        text[i + 2] = '0';
        return length + 1;
      }
      return length;
    }
  }
  return length;
}

// Pads `text` of `length` to `width` as printf would with the given flags.
std::size_t Pad(char* text, std::size_t length, std::size_t width, bool left, bool zero) {
  if (length >= width || width >= kMaxField) return length;
  const std::size_t fill = width - length;
  if (left) {
    std::memset(text + length, ' ', fill);
  } else if (zero && (text[0] == '+' || text[0] == '-' || text[0] == ' ')) {
    std::memmove(text + 1 + fill, text + 1, length - 1);
    std::memset(text + 1, '0', fill);
  } else {
    std::memmove(text + fill, text, length);
    std::memset(text, zero ? '0' : ' ', fill);
  }
  text[width] = '\0';
  return width;
}

struct Spec {
  char text[32];  // the conversion from '%' to its letter, NUL-terminated
  std::size_t length;
  char conversion;
  bool isLong;
};

// Reads one conversion at `format` (which points at '%'); returns false if
// it is not one this writer knows.
bool ParseSpec(const char* format, Spec& spec) {
  std::size_t i = 1;
  while (std::strchr("-+ #0", format[i]) && format[i]) ++i;
  while (format[i] >= '0' && format[i] <= '9') ++i;
  if (format[i] == '.') {
    ++i;
    while (format[i] >= '0' && format[i] <= '9') ++i;
  }
  spec.isLong = false;
  while (format[i] == 'l' || format[i] == 'h') {
    spec.isLong = spec.isLong || format[i] == 'l';
    ++i;
  }
  spec.conversion = format[i];
  if (!spec.conversion || !std::strchr("fFeEgGdisc%", spec.conversion)) return false;
  spec.length = i + 1;
  if (spec.length >= sizeof spec.text) return false;
  std::memcpy(spec.text, format, spec.length);
  spec.text[spec.length] = '\0';
  return true;
}

}  // namespace

std::size_t FormatReal(const char* specText, std::size_t specLength, double value, char* out) {
  char spec[32];
  if (specLength >= sizeof spec) return 0;
  std::memcpy(spec, specText, specLength);
  spec[specLength] = '\0';
  const char conversion = spec[specLength - 1];
  if (conversion != 'e' && conversion != 'E') {
    const int n = std::snprintf(out, kMaxField, spec, value);
    return n < 0 ? 0 : static_cast<std::size_t>(n);  // >= kMaxField: did not fit
  }
  // Exponent form: print without the width, widen the exponent, then pad.
  bool left = false, zero = false;
  std::size_t i = 1;
  for (; std::strchr("-+ #0", spec[i]) && spec[i]; ++i) {
    left = left || spec[i] == '-';
    zero = zero || spec[i] == '0';
  }
  std::size_t width = 0;
  const std::size_t widthStart = i;
  for (; spec[i] >= '0' && spec[i] <= '9'; ++i) width = width * 10 + (spec[i] - '0');
  std::memmove(spec + widthStart, spec + i, specLength - i + 1);
  const int n = std::snprintf(out, kMaxField, spec, value);
  if (n < 0) return 0;
  std::size_t length = WidenExponent(out, static_cast<std::size_t>(n));
  return Pad(out, length, width, left, zero && std::isfinite(value));
}

ResultSheet::ResultSheet(std::string path) : path_(std::move(path)), buffer_(new char[kBufferSize]) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
    temp_ = path_ + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      const int e = errno;
      temp_.clear();
      throw RunError(path_, std::string("cannot create the result sheet: ") + std::strerror(e));
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      ::close(fd);
      ::unlink(temp_.c_str());
      temp_.clear();
      throw RunError(path_, "cannot create the result sheet");
    }
  }
  if (!file_) throw RunError(path_, "cannot create a temporary file beside the result sheet");
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
}

ResultSheet::~ResultSheet() {
  if (file_) std::fclose(file_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void ResultSheet::Put(const char* data, std::size_t size) {
  while (size > 0) {
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', size));
    const std::size_t run = newline ? static_cast<std::size_t>(newline - data) : size;
    if (run && std::fwrite(data, 1, run, file_) != run) failed_ = true;
    if (!newline) break;
    if (std::fwrite("\r\n", 1, 2, file_) != 2) failed_ = true;
    data += run + 1;
    size -= run + 1;
  }
}

void ResultSheet::Write(std::string_view text) { Put(text.data(), text.size()); }

void ResultSheet::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char field[kMaxField];
  const char* literal = format;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      ++p;
      continue;
    }
    Put(literal, static_cast<std::size_t>(p - literal));
    Spec spec;
    if (!ParseSpec(p, spec)) {
      // Not a conversion the sheets use: write it as it stands.
      Put(p, 1);
      literal = ++p;
      continue;
    }
    std::size_t length = 0;
    switch (spec.conversion) {
      case '%':
        field[0] = '%';
        length = 1;
        break;
      case 'd':
      case 'i':
      case 'c': {
        const long v = spec.isLong ? va_arg(args, long) : va_arg(args, int);
        const int n = spec.isLong ? std::snprintf(field, sizeof field, spec.text, v)
                                  : std::snprintf(field, sizeof field, spec.text, static_cast<int>(v));
        length = n < 0 ? 0 : static_cast<std::size_t>(n);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        Put(s, std::strlen(s));  // strings are written whole, never cut
        break;
      }
      default:
        length = FormatReal(spec.text, spec.length, va_arg(args, double), field);
        break;
    }
    if (length >= sizeof field) {
      Fail("a field does not fit the line buffer");
    } else {
      Put(field, length);
    }
    p += spec.length;
    literal = p;
  }
  Put(literal, static_cast<std::size_t>(p - literal));
  va_end(args);
}

void ResultSheet::Fail(const std::string& problem) {
  failed_ = true;
  (void)problem;
}

int ResultSheet::Close() {
  if (!file_) throw RunError(path_, "the result sheet is already closed");
  const bool writeFailed = failed_ || std::fflush(file_) != 0 || std::ferror(file_);
  const int e1 = errno;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (writeFailed || closed != 0) {
    ::unlink(temp_.c_str());
    temp_.clear();
    ::unlink(path_.c_str());
    throw RunError(path_, std::string("cannot write the result sheet completely: ") +
                              std::strerror(writeFailed ? e1 : errno));
  }
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    ::unlink(path_.c_str());
    throw RunError(path_, std::string("cannot put the result sheet in place: ") + std::strerror(e));
  }
  temp_.clear();
  return 0;
}

}  // namespace quenzary
