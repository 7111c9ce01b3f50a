#include "quenzary/display_text.h"

#include <cmath>
#include <cstdio>

#include "quenzary/sheet.h"
#include "quenzary/sjis.h"
#include "quenzary/utf8.h"

namespace quenzary {

std::string DisplayText(std::string_view bytes) {
  const std::string utf8 = IsUtf8(bytes) ? std::string(bytes) : SjisToUtf8(bytes);
  std::string out;
  for (char c : utf8) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return EscapeControls(out);
}

std::string QuotedText(std::string_view bytes) {
  std::string out = "\"";
  for (char c : DisplayText(bytes)) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string ProblemLine(const std::string& sheet, const SheetProblem& p) {
  std::string line = sheet + ": ";
  if (p.row >= 0) line += CellAddress(p.row, p.column) + ": ";
  if (!p.parameter.empty()) line += p.parameter + ": ";
  if (p.text) line += QuotedText(*p.text) + " ";
  line += p.message + (p.refuses ? " [refused]" : " [warning]");
  return EscapeControls(line);
}

std::string FigureLine(const std::string& name, double value, const std::string& unit) {
  char number[32];
  // printf writes "-nan" for a NaN with its sign bit set, which says nothing more.
  if (std::isnan(value)) std::snprintf(number, sizeof number, "nan");
  else std::snprintf(number, sizeof number, "%.6g", value);
  char line[512];
  std::snprintf(line, sizeof line, "  %-24s %-12s %s\n", name.c_str(), number, unit == "-" ? "" : unit.c_str());
  return line;
}

}  // namespace quenzary
