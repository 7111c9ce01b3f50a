#include "quenzary/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quenzary {
namespace {

TEST(Utf8, WellFormedCharacters) {
  EXPECT_TRUE(IsUtf8("時間 µm"));
  EXPECT_TRUE(IsUtf8(""));
  const char* malformed[] = {"\x8e\x9e" /* Shift-JIS */, "\xED\xA0\x80" /* a surrogate */, "\xC0\xAF" /* overlong */,
                             "\xF4\x90\x80\x80" /* beyond U+10FFFF */, "\xE6\x99" /* cut short */};
  for (const char* bytes : malformed) EXPECT_FALSE(IsUtf8(bytes)) << bytes;
  const std::string text = "a\xC2\xB5\xE6\x99\x82\xF0\x9F\x99\x82";  // a µ 時 🙂
  const char32_t expected[] = {U'a', U'µ', U'時', U'\U0001F642'};
  std::size_t at = 0;
  for (char32_t c : expected) {
    const std::size_t n = Utf8Length(text, at);
    ASSERT_NE(n, 0u);
    EXPECT_EQ(Utf8Char(text, at, n), c);
    at += n;
  }
  EXPECT_EQ(at, text.size());
}

TEST(Utf8, EscapeControlsLeavesNothingATerminalActsOn) {
  const struct {
    std::string line;
    const char* shown;
  } cases[] = {
      {"0.22 時間 µm", "0.22 時間 µm"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},  // escape sequences
      {std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"\xC2\x9B" "31m", "\\u009b31m"},  // CSI as a C1 control in UTF-8
      {"\x9b" "31m \x8e\x9e", "\\x9b31m \\x8e\\x9e"},  // bytes that are not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.line), c.shown) << c.shown;
}

}  // namespace
}  // namespace quenzary
