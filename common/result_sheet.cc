#include "quenzary/result_sheet.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "quenzary/entry.h"
#include "quenzary/platform.h"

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

struct Directive {
  char text[32];  // the conversion from '%' to its letter, NUL-terminated
  std::size_t length;
  char conversion;
  bool isLong;
};

// Reads one conversion at `format` (which points at '%'); returns false if
// it is not one this writer knows.
bool ParseDirective(const char* format, Directive& directive) {
  std::size_t i = 1;
  while (std::strchr("-+ #0", format[i]) && format[i]) ++i;
  while (format[i] >= '0' && format[i] <= '9') ++i;
  if (format[i] == '.') {
    ++i;
    while (format[i] >= '0' && format[i] <= '9') ++i;
  }
  directive.isLong = false;
  while (format[i] == 'l' || format[i] == 'h') {
    directive.isLong = directive.isLong || format[i] == 'l';
    ++i;
  }
  directive.conversion = format[i];
  if (!directive.conversion || !std::strchr("fFeEgGdisc%", directive.conversion)) return false;
  directive.length = i + 1;
  if (directive.length >= sizeof directive.text) return false;
  std::memcpy(directive.text, format, directive.length);
  directive.text[directive.length] = '\0';
  return true;
}

}  // namespace

// An unsigned 128-bit number as two 64-bit words: 32-bit targets have no
// wider integer type.
namespace {
struct Wide {
  std::uint64_t high, low;
};

// m * 10^6 for m below 2^53.
Wide TimesMillion(std::uint64_t m) {
  const std::uint64_t low = (m & 0xffffffffu) * 1000000u;  // below 2^52
  const std::uint64_t high = (m >> 32) * 1000000u;         // below 2^41
  const std::uint64_t sum = low + (high << 32);
  return {(high >> 32) + (sum < low), sum};
}

// w >> s, 0 < s < 128.
Wide ShiftRight(Wide w, int s) {
  if (s >= 64) return {0, w.high >> (s - 64)};
  return {w.high >> s, (w.low >> s) | (w.high << (64 - s))};
}

bool Bit(Wide w, int i) { return i >= 64 ? (w.high >> (i - 64)) & 1 : (w.low >> i) & 1; }

// Whether any of the bits below bit i (0 <= i < 128) is set.
bool AnyBitBelow(Wide w, int i) {
  if (i >= 64) return w.low != 0 || (i > 64 && (w.high << (128 - i)) != 0);
  return i > 0 && (w.low << (64 - i)) != 0;
}
}  // namespace

// The conversions of nearly every sheet line, formatted without the
// format-string machinery of printf: std::to_chars gives the same exactly
// rounded digits, several times faster. Returns 0 where printf must decide
// (other conversions, non-finite values with their sign of NaN).
// "%f" of a finite double of moderate size by exact integer arithmetic:
// value = m * 2^e, so value * 10^6 = m * 10^6 * 2^e, rounded half to even
// as printf rounds the exact binary value. Returns 0 when the value is too
// large for 64-bit digits (to_chars takes those).
static std::size_t FormatFixed6(double value, char* out) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = bits >> 63;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased ? fraction | (std::uint64_t{1} << 52) : fraction;
  const int e = biased ? biased - 1075 : -1074;
  std::uint64_t digits;  // value * 10^6, rounded
  if (e >= 0) {
    if (e > 11) return 0;
    const std::uint64_t whole = m << e;  // below 2^64
    if (whole > UINT64_MAX / 1000000u) return 0;
    digits = whole * 1000000u;
  } else if (-e >= 74) {
    digits = 0;  // m * 10^6 is below 2^73: less than half a unit of the last decimal
  } else {
    const int shift = -e;
    const Wide product = TimesMillion(m);
    const Wide quotient = ShiftRight(product, shift);
    if (quotient.high != 0) return 0;
    digits = quotient.low;
    // Half to even on the bits shifted out.
    if (Bit(product, shift - 1) && (AnyBitBelow(product, shift - 1) || (digits & 1))) {
      if (digits == UINT64_MAX) return 0;
      ++digits;
    }
  }
  char* p = out;
  if (negative) *p++ = '-';
  p = std::to_chars(p, out + kMaxField, digits / 1000000).ptr;
  *p++ = '.';
  std::uint64_t decimals = digits % 1000000;
  for (int i = 6; i-- > 0; decimals /= 10) p[i] = static_cast<char>('0' + decimals % 10);
  p += 6;
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}

static std::size_t FormatCommon(std::string_view directive, double value, char* out) {
  if (!std::isfinite(value)) return 0;
  if (directive == "%f" || directive == "%10.6f") {
    std::size_t length = FormatFixed6(value, out);
    if (length == 0) {
      const auto r = std::to_chars(out, out + kMaxField - 1, value, std::chars_format::fixed, 6);
      if (r.ec != std::errc()) return 0;
      length = static_cast<std::size_t>(r.ptr - out);
      out[length] = '\0';
    }
    if (directive.size() > 2) length = Pad(out, length, 10, false, false);
    return length;
  }
  if (directive == "%E") {
    const auto r = std::to_chars(out, out + kMaxField - 1, value, std::chars_format::scientific, 6);
    if (r.ec != std::errc()) return 0;
    std::size_t length = static_cast<std::size_t>(r.ptr - out);
    out[length] = '\0';
    for (std::size_t i = 0; i < length; ++i)
      if (out[i] == 'e') out[i] = 'E';
    return WidenExponent(out, length);
  }
  return 0;
}

std::size_t FormatReal(const char* directiveText, std::size_t directiveLength, double value, char* out) {
  if (const std::size_t n = FormatCommon(std::string_view(directiveText, directiveLength), value, out)) return n;
  char directive[32];
  if (directiveLength >= sizeof directive) return 0;
  std::memcpy(directive, directiveText, directiveLength);
  directive[directiveLength] = '\0';
  const char conversion = directive[directiveLength - 1];
  if (conversion != 'e' && conversion != 'E') {
    const int n = std::snprintf(out, kMaxField, directive, value);
    return n < 0 ? 0 : static_cast<std::size_t>(n);  // >= kMaxField: did not fit
  }
  // Exponent form: print without the width, widen the exponent, then pad.
  bool left = false, zero = false;
  std::size_t i = 1;
  for (; std::strchr("-+ #0", directive[i]) && directive[i]; ++i) {
    left = left || directive[i] == '-';
    zero = zero || directive[i] == '0';
  }
  std::size_t width = 0;
  const std::size_t widthStart = i;
  for (; directive[i] >= '0' && directive[i] <= '9'; ++i) width = width * 10 + (directive[i] - '0');
  std::memmove(directive + widthStart, directive + i, directiveLength - i + 1);
  const int n = std::snprintf(out, kMaxField, directive, value);
  if (n < 0) return 0;
  std::size_t length = WidenExponent(out, static_cast<std::size_t>(n));
  return Pad(out, length, width, left, zero && std::isfinite(value));
}

ResultSheet::ResultSheet(std::string path) : path_(std::move(path)), buffer_(new char[kBufferSize]) {
  file_ = CreatePendingFile(path_);
  open_ = true;
}

ResultSheet::~ResultSheet() { DiscardPendingFile(file_); }

void ResultSheet::Flush() {
  if (used_ && !failed_) {
    error_ = WritePendingFile(file_, buffer_.get(), used_);
    failed_ = error_ != 0;
  }
  used_ = 0;
}

// Copies text into the sheet's buffer, each "\n" as CR LF.
void ResultSheet::Put(const char* data, std::size_t size) {
  char* buffer = buffer_.get();
  for (std::size_t i = 0; i < size; ++i) {
    if (used_ + 2 > kBufferSize) Flush();
    if (data[i] == '\n') buffer[used_++] = '\r';
    buffer[used_++] = data[i];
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
    Directive directive;
    if (!ParseDirective(p, directive)) {
      // Not a conversion the sheets use: write it as it stands.
      Put(p, 1);
      literal = ++p;
      continue;
    }
    std::size_t length = 0;
    switch (directive.conversion) {
      case '%':
        field[0] = '%';
        length = 1;
        break;
      case 'd':
      case 'i':
      case 'c': {
        const long v = directive.isLong ? va_arg(args, long) : va_arg(args, int);
        const int n = directive.isLong ? std::snprintf(field, sizeof field, directive.text, v)
                                  : std::snprintf(field, sizeof field, directive.text, static_cast<int>(v));
        length = n < 0 ? 0 : static_cast<std::size_t>(n);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        Put(s, std::strlen(s));  // strings are written whole, never cut
        break;
      }
      default:
        length = FormatReal(directive.text, directive.length, va_arg(args, double), field);
        break;
    }
    if (length >= sizeof field) {
      failed_ = true;  // a conversion wider than any the sheets use
      error_ = EOVERFLOW;
    } else {
      Put(field, length);
    }
    p += directive.length;
    literal = p;
  }
  Put(literal, static_cast<std::size_t>(p - literal));
  va_end(args);
}

int ResultSheet::Close() {
  if (!open_) throw RunError(path_, "the result sheet is already closed");
  open_ = false;
  Flush();
  if (failed_) {
    DiscardPendingFile(file_);
    RemoveFile(path_);
    throw RunError(path_, "cannot write the result sheet completely: " + platform::ErrorText(error_));
  }
  if (const int e = PublishPendingFile(file_, path_)) {
    RemoveFile(path_);
    throw RunError(path_, "cannot put the result sheet in place: " + platform::ErrorText(e));
  }
  return 0;
}

}  // namespace quenzary
