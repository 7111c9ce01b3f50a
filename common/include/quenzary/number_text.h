// What a number cell says against what the modules read from it. The
// modules read a cell as atoi or atof do, from its first byte up to the
// first that does not fit, and stored sheets rely on that ("42 mm" reads as
// 42). Spreadsheet number formats then read silently as something else:
// "0,22" as 0, "1,000" as 1, "3.00E+03" in a whole-number cell as 3. This
// tells those apart from a number followed by its unit.
#pragma once

#include <string>
#include <string_view>

namespace quenzary {

enum class NumberText {
  kNumber,    // the number and nothing else, or the number and a unit
  kNoNumber,  // no number at its start: reads as 0
  kMisread,   // a number at its start, but the text says more: see `why`
};

struct NumberReading {
  NumberText kind;
  std::string value;    // what the module reads, as text: "0", "2.5", "inf"
  const char* why = "";  // for kMisread: "a decimal comma?"
};

// Classifies the bytes of a cell (all of them, NUL bytes included) read as a
// whole number (`integer`: atoi) or a real (atof).
//
// After the number, blanks (space; the no-break, figure, thin and narrow
// no-break spaces; the ideographic space, in UTF-8 or Shift-JIS) may stand
// before a unit. A unit begins with a letter: an ASCII letter, or any
// character beyond ASCII that is no blank, digit, sign or punctuation of a
// number (µ, μ, °, Ω, kana and kanji, in UTF-8 or Shift-JIS), or with "(" or
// "[" before such a letter. "42 mm", "10mm", "0.5 s", "5 µm", "20 °C" and
// "3 (mm)" are numbers. Everything else after the number is a misreading:
//   - a NUL byte anywhere in the cell (the modules stop reading there);
//   - a comma and digits: a thousands separator when it groups three digits
//     after one to three others ("1,000", "12,345,678"), a decimal comma
//     otherwise ("0,22", "1,5");
//   - a blank or an apostrophe and digits ("1 000", "1'000"), a second
//     decimal point with three digits ("1.000.000"): thousands separators;
//   - a decimal point or an exponent in a whole-number cell that change the
//     value ("2.5", "3.00E+03", "1E+01"; "2.0" and "2." read as 2, rightly),
//     and a hexadecimal number there ("0x10" reads as 0);
//   - "%": a percentage, which a spreadsheet holds divided by 100;
//   - "/" and digits: a fraction;
//   - a whole number beyond the int range, a real beyond the double range;
//   - "inf" or "nan" run on into a word ("info", "nano");
//   - any other text after the number ("42?", "1-2", "12:30").
NumberReading ReadNumberText(std::string_view bytes, bool integer);

}  // namespace quenzary
