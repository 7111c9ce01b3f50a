// Code page 932 (Shift-JIS) text of the sheet headers, for the host.
#pragma once

#include <string>
#include <string_view>

namespace quenzary {

// Converts code page 932 bytes to UTF-8; bytes that do not decode become
// U+FFFD. ASCII passes through unchanged.
std::string SjisToUtf8(std::string_view sjis);

}  // namespace quenzary
