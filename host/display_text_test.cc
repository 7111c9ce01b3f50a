#include "quenzary/display_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

namespace quenzary {
namespace {

TEST(DisplayText, DecodesShiftJisAndEscapesWhatATerminalWouldAct) {
  const struct {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"0.22", "0.22"},
      {"\x8e\x9e\x8a\xd4(s)", "時間(s)"},  // Shift-JIS
      {"時間(s)", "時間(s)"},               // UTF-8 stays
      {"\x1b[2J\x8e\x9e", "\\x1b[2J時"},   // an escape sequence in Shift-JIS text
      {std::string("a\0b", 3), "a\\x00b"},
      {"\xC2\x9B" "31m", "\\u009b31m"},   // C1 control (CSI) in UTF-8
      {"C:\\x1b", "C:\\\\x1b"},           // a backslash shows doubled: never taken for an escape
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayText(c.bytes), c.shown) << c.shown;
  EXPECT_EQ(QuotedText("say \"hi\""), "\"say \\\"hi\\\"\"");
}

TEST(DisplayText, ProblemLinesQuoteTheCell) {
  SheetProblem p{4, 2, "nu", "reads as 0 — a decimal comma?", false, "0,22"};
  EXPECT_EQ(ProblemLine("IN_FM.txt", p), "IN_FM.txt: C5: nu: \"0,22\" reads as 0 — a decimal comma? [warning]");
  p = {-1, -1, "", "lies beyond\x1b", true, std::nullopt};
  EXPECT_EQ(ProblemLine("a\x1b.txt", p), "a\\x1b.txt: lies beyond\\x1b [refused]");
}

// Key figures print as `run` documents them: a NaN is "nan" whatever its
// sign bit (printf writes "-nan" for one with it set).
TEST(DisplayText, FigureLinesPrintNanWithoutASign) {
  const struct {
    double value;
    const char* shown;
  } cases[] = {
      {0.25, "0.25"},
      {-1234567.0, "-1.23457e+06"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    char want[128];
    std::snprintf(want, sizeof want, "  %-24s %-12s %s\n", "width_x", c.shown, "um");
    EXPECT_EQ(FigureLine("width_x", c.value, "um"), want) << c.shown;
  }
  EXPECT_EQ(FigureLine("ratio", 2, "-"), "  ratio                    2            \n") << "no unit for '-'";
}

}  // namespace
}  // namespace quenzary
