#include "quenzary/number_text.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "quenzary/sheet.h"
#include "quenzary/utf8.h"

namespace quenzary {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char32_t c) {
  return c == ' ' || c == '\v' || c == '\f' || c == 0xA0 || c == 0x2007 || c == 0x2009 || c == 0x202F ||
         c == 0x3000;
}

// A letter that may begin a unit: Latin (× and ÷ aside), Greek and Cyrillic
// letters, µ, °, the letter-like symbols (℃, Ω, Å) and the squared units
// (㎜, ㎏), kana, kanji, Hangul, full-width Latin letters and half-width
// katakana.
bool IsUnitLetter(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  if (c == 0xB0 || c == 0xB5) return true;
  if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
  return (c >= 0x370 && c <= 0x4FF) || (c >= 0x2100 && c <= 0x214F) || (c >= 0x3041 && c <= 0x30FF) ||
         (c >= 0x3300 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A) || (c >= 0xFF66 && c <= 0xFF9F);
}

enum class CharClass { kBlank, kUnitLetter, kOther };

// The character at `at` and its length: UTF-8 where the bytes there are
// well-formed UTF-8, Shift-JIS (code page 932) otherwise, told apart by the
// ranges of its rows: the ideographic space, ° and ℃ among the symbols of
// row 1; the letters, kana, Greek and Cyrillic of rows 3 to 7; the squared
// units of row 13; kanji; half-width katakana.
CharClass ClassAt(std::string_view s, std::size_t at, std::size_t& length) {
  if ((length = Utf8Length(s, at)) != 0) {
    const char32_t c = Utf8Char(s, at, length);
    return IsBlank(c) ? CharClass::kBlank : IsUnitLetter(c) ? CharClass::kUnitLetter : CharClass::kOther;
  }
  const unsigned lead = static_cast<unsigned char>(s[at]);
  length = 1;
  if (lead >= 0xA6 && lead <= 0xDF) return CharClass::kUnitLetter;
  const bool twoBytes = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
  if (!twoBytes || at + 1 >= s.size()) return CharClass::kOther;
  length = 2;
  const unsigned code = lead << 8 | static_cast<unsigned char>(s[at + 1]);
  if (code == 0x8140) return CharClass::kBlank;
  const bool letter = code == 0x818B || code == 0x818E || (code >= 0x8260 && code <= 0x82F1) ||
                      (code >= 0x8340 && code <= 0x8491) || (code >= 0x875F && code <= 0x8775) ||
                      (code >= 0x889F && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEAA4) ||
                      (code >= 0xED40 && code <= 0xEEEC) || (code >= 0xFA40 && code <= 0xFC4B);
  return letter ? CharClass::kUnitLetter : CharClass::kOther;
}

bool UnitAt(std::string_view s, std::size_t at) {
  std::size_t length;
  if ((s[at] == '(' || s[at] == '[') && at + 1 < s.size()) ++at;
  return ClassAt(s, at, length) == CharClass::kUnitLetter;
}

// The digits and `separator`s from the start of `s` (after blanks and a sign).
std::string_view DigitRun(std::string_view s, char separator) {
  std::size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\v' || s[start] == '\f')) ++start;
  if (start < s.size() && (s[start] == '+' || s[start] == '-')) ++start;
  std::size_t end = start;
  while (end < s.size() && (IsDigit(s[end]) || s[end] == separator)) ++end;
  return s.substr(start, end - start);
}

// "1,000" and "12,345,678" (`separator` ','), "1.000.000" ('.'): one to three
// digits, not a lone 0 nor a leading one, then groups of three, at least
// `groups` of them.
bool GroupsOfThree(std::string_view run, char separator, int groups) {
  std::size_t lead = run.find(separator);
  if (lead == std::string_view::npos || lead == 0 || lead > 3 || run[0] == '0') return false;
  int count = 0;
  for (std::size_t at = lead; at < run.size(); at += 4, ++count)
    if (run.size() - at < 4 || run[at] != separator || !IsDigit(run[at + 1]) || !IsDigit(run[at + 2]) ||
        !IsDigit(run[at + 3]))
      return false;
  return count >= groups;
}

std::string ValueText(std::string_view text, bool integer) {
  if (integer) return std::to_string(ParseInt(text));
  const double v = ParseReal(text);
  if (std::isnan(v)) return "nan";
  char out[32];
  const auto result = std::to_chars(out, out + sizeof out, v);
  return std::string(out, result.ptr);
}

}  // namespace

NumberReading ReadNumberText(std::string_view bytes, bool integer) {
  const std::size_t nul = bytes.find('\0');
  const std::string_view text = bytes.substr(0, nul);
  NumberReading r{NumberText::kNumber, ValueText(text, integer)};
  const auto misread = [&r](const char* why) {
    r.kind = NumberText::kMisread;
    r.why = why;
    return r;
  };
  if (nul != std::string_view::npos) return misread("a NUL byte in the cell, where reading stops?");
  std::size_t n = NumberLength(text, integer);
  if (n == 0) {
    r.kind = NumberText::kNoNumber;
    return r;
  }
  bool digits = false;
  for (std::size_t i = 0; i < n; ++i) digits = digits || IsDigit(text[i]);

  if (integer) {
    const double whole = ParseReal(text.substr(0, n));
    if (whole > INT_MAX || whole < INT_MIN) return misread("beyond the largest whole number a cell holds");
    // What atof would read beyond atoi's digits: a fraction, an exponent, a
    // hexadecimal number. Only a change of value is a misreading ("2.0").
    const std::size_t real = NumberLength(text, false);
    if (real > n) {
      const std::string_view more = text.substr(n, real - n);
      if (ParseReal(text) != whole) {
        if (more.find_first_of("xX") != std::string_view::npos) return misread("a hexadecimal number?");
        if (more.find_first_of("eEpP") != std::string_view::npos)
          return misread("an exponent in a whole-number cell?");
        return misread("a decimal point in a whole-number cell?");
      }
      if (GroupsOfThree(DigitRun(text, '.'), '.', 1)) return misread("a thousands separator?");  // "1.000"
      n = real;
    }
  } else if (digits && std::isinf(ParseReal(text))) {
    return misread("beyond the largest number a cell holds");
  }

  // The text after the number: blanks, then a unit or nothing.
  const std::string_view number = text.substr(0, n), rest = text.substr(n);
  std::size_t at = 0, length = 0;
  while (at < rest.size() && ClassAt(rest, at, length) == CharClass::kBlank) at += length;
  if (at == rest.size()) return r;
  const bool blank = at > 0;
  const char c = rest[at];
  const bool digitNext = at + 1 < rest.size() && IsDigit(rest[at + 1]);
  if (blank && IsDigit(c)) return misread("a thousands separator?");  // "1 000"
  if (!blank && digitNext) {
    if (c == ',') {
      const bool pureDigits = number.find_first_not_of(" \v\f+-0123456789") == std::string_view::npos;
      const std::string run(std::string(DigitRun(number, ',')) + std::string(DigitRun(rest, ',')));
      return misread(pureDigits && GroupsOfThree(run, ',', 1) ? "a thousands separator?" : "a decimal comma?");
    }
    if (c == '\'') return misread("a thousands separator?");
    if (c == '.') {
      const std::string run(std::string(DigitRun(number, '.')) + std::string(DigitRun(rest, '.')));
      return misread(GroupsOfThree(run, '.', 2) ? "a thousands separator?" : "a second decimal point?");
    }
    if (c == '/') return misread("a fraction?");
  }
  if (c == '%') return misread("a percentage, which the spreadsheet holds divided by 100?");
  if (UnitAt(rest, at)) return digits || blank ? r : misread("a word, not a number?");  // "info" reads as inf
  return misread("the text after the number is not read");
}

}  // namespace quenzary
