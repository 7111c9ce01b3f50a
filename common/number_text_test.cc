#include "quenzary/number_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quenzary {
namespace {

constexpr NumberText kNumber = NumberText::kNumber;
constexpr NumberText kNone = NumberText::kNoNumber;
constexpr NumberText kMisread = NumberText::kMisread;

struct Case {
  std::string bytes;
  bool integer;
  NumberText kind;
  const char* value;  // what the module reads
  const char* why;    // the start of the reason of a misreading
};

TEST(ReadNumberText, NumbersAndUnitsAgainstSpreadsheetFormats) {
  const Case cases[] = {
      // Wholly a number, or a number and its unit.
      {"0.22", false, kNumber, "0.22", ""},
      {"  42", true, kNumber, "42", ""},
      {"42 ", true, kNumber, "42", ""},
      {"2.5e-3", false, kNumber, "0.0025", ""},
      {"  42 mm", true, kNumber, "42", ""},
      {"10mm", false, kNumber, "10", ""},
      {"0.5 s", false, kNumber, "0.5", ""},
      {"-3abc", true, kNumber, "-3", ""},
      {"3 (mm)", false, kNumber, "3", ""},
      {"5 \xC2\xB5m", false, kNumber, "5", ""},          // µm in UTF-8
      {"20 \xC2\xB0" "C", false, kNumber, "20", ""},     // °C
      {"5\xC2\xA0" "mm", false, kNumber, "5", ""},       // a no-break space before the unit
      {"50 \x83\xCA" "m", false, kNumber, "50", ""},     // μm in Shift-JIS
      {"10 \x96\x7B", true, kNumber, "10", ""},          // 本 in Shift-JIS
      {"3 \xE6\x9C\xAC", true, kNumber, "3", ""},        // 本 in UTF-8
      {"2.0", true, kNumber, "2", ""},
      {"2.", true, kNumber, "2", ""},
      {"0.000", true, kNumber, "0", ""},
      {"inf", false, kNumber, "inf", ""},
      {"-2147483648", true, kNumber, "-2147483648", ""},
      // No number at all: the module reads 0.
      {"", false, kNone, "0", ""},
      {"mm", false, kNone, "0", ""},
      {".5", true, kNone, "0", ""},
      {",5", false, kNone, "0", ""},
      // Separators.
      {"0,22", false, kMisread, "0", "a decimal comma"},
      {"1,5", true, kMisread, "1", "a decimal comma"},
      {"1,0000", false, kMisread, "1", "a decimal comma"},
      {"1.000,5", false, kMisread, "1", "a decimal comma"},
      {"1,5e3", false, kMisread, "1", "a decimal comma"},
      {"1,000", true, kMisread, "1", "a thousands separator"},
      {"12,345,678.5", false, kMisread, "12", "a thousands separator"},
      {"1 000", true, kMisread, "1", "a thousands separator"},
      {"1\xC2\xA0" "000", false, kMisread, "1", "a thousands separator"},
      {"1'000", true, kMisread, "1", "a thousands separator"},
      {"1.000.000", false, kMisread, "1", "a thousands separator"},
      {"1.000", true, kMisread, "1", "a thousands separator"},
      {"1.2.3", false, kMisread, "1.2", "a second decimal point"},
      // Whole-number cells.
      {"3.00E+03", true, kMisread, "3", "an exponent"},
      {"1E+01", true, kMisread, "1", "an exponent"},
      {"2.5", true, kMisread, "2", "a decimal point"},
      {"0x10", true, kMisread, "0", "a hexadecimal number"},
      {"99999999999", true, kMisread, "2147483647", "beyond"},
      {"1e999", false, kMisread, "inf", "beyond"},
      // Other text after the number.
      {std::string("5\0", 2), true, kMisread, "5", "a NUL byte"},
      {std::string("\0" "5", 2), false, kMisread, "0", "a NUL byte"},
      {"50%", false, kMisread, "50", "a percentage"},
      {"1/2", false, kMisread, "1", "a fraction"},
      {"info", false, kMisread, "inf", "a word"},
      {"nano", false, kMisread, "nan", "a word"},
      {"42?", true, kMisread, "42", "the text after the number"},
      {"1-2", true, kMisread, "1", "the text after the number"},
      {"12:30", false, kMisread, "12", "the text after the number"},
      {"1\xEF\xBC\x92", true, kMisread, "1", "the text after the number"},  // a full-width 2
  };
  for (const Case& c : cases) {
    const NumberReading r = ReadNumberText(c.bytes, c.integer);
    const std::string name = "\"" + c.bytes + "\" as " + (c.integer ? "whole number" : "real");
    EXPECT_EQ(r.kind, c.kind) << name << ": " << r.why;
    EXPECT_EQ(r.value, c.value) << name;
    EXPECT_EQ(std::string(r.why).rfind(c.why, 0), 0u) << name << ": " << r.why;
  }
}

}  // namespace
}  // namespace quenzary
