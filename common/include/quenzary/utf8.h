// UTF-8 text without a conversion library: whether bytes are well-formed
// UTF-8, the characters in them, and a line made safe for a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenzary {

// Length of the well-formed UTF-8 character at byte `at` (1 to 4), 0 when
// the bytes there are not one (overlong forms, surrogates and code points
// beyond U+10FFFF are not).
std::size_t Utf8Length(std::string_view bytes, std::size_t at);
// The code point of the character at `at`, whose length Utf8Length gave.
char32_t Utf8Char(std::string_view bytes, std::size_t at, std::size_t length);
// Whether the bytes are well-formed UTF-8 (ASCII included).
bool IsUtf8(std::string_view bytes);

// A line about to be printed: its control characters (C0, DEL, C1) and any
// byte that is not part of well-formed UTF-8 shown as escapes (\x1b, \x00,
// \u009b), everything else as it stands, so that no escape sequence in a
// cell or a file name reaches the terminal.
std::string EscapeControls(std::string_view line);

}  // namespace quenzary
