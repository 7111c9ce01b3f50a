#include "csv.h"

#include <cstdio>
#include <string>

#include "quenzary/result_reader.h"
#include "quenzary/sjis.h"

namespace quenzary {

bool WriteCsv(const std::filesystem::path& sheet, std::ostream& out) {
  ResultReader reader(sheet);
  if (!reader.ok()) return false;
  std::string line;
  while (reader.Next(line)) {
    const std::string utf8 = SjisToUtf8(line);
    bool first = true;
    for (std::string_view field : SplitTabs(utf8)) {
      if (!first) out << ',';
      first = false;
      if (field.find_first_of(",\"\r\n") != std::string_view::npos) {
        out << '"';
        for (char c : field) c == '"' ? out << "\"\"" : out << c;
        out << '"';
      } else {
        out << field;
      }
    }
    out << "\r\n";
  }
  return true;
}

}  // namespace quenzary

namespace quenzary {

std::string NotAResultSheet(const std::filesystem::path& sheet) {
  ResultReader reader(sheet);
  if (!reader.ok()) return "cannot be opened";
  std::string line;
  bool tabs = false;
  long lines = 0;
  for (long number = 1; reader.Next(line); ++number) {
    const std::string where = " in line " + std::to_string(number);
    if (reader.truncated())
      return "line " + std::to_string(number) + " is longer than " +
             std::to_string(ResultReader::kMaxLine >> 20) + " MB";
    bool wide = false;
    for (char c : line) {
      const unsigned char b = static_cast<unsigned char>(c);
      if (b == 0) return "a NUL byte" + where + ": a binary file?";
      if ((b < 0x20 && b != '\t') || b == 0x7F) {
        char text[64];
        std::snprintf(text, sizeof text, "a control byte 0x%02x", b);
        return text + where + ": a binary file?";
      }
      tabs = tabs || b == '\t';
      wide = wide || b >= 0x80;
    }
    if (wide && SjisToUtf8(line).find("\xEF\xBF\xBD") != std::string::npos)
      return "line " + std::to_string(number) + " is not Shift-JIS text";
    lines = number;
  }
  return tabs || lines == 0 ? "" : "no line holds a tab, where a sheet's cells are tab-separated";
}

}  // namespace quenzary
