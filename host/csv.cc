#include "csv.h"

#include <cstdio>
#include <string>

#include "quenzary/result_reader.h"
#include "quenzary/sjis.h"

namespace quenzary {

void WriteCsvField(std::ostream& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out << field;
    return;
  }
  out << '"';
  for (char c : field) c == '"' ? out << "\"\"" : out << c;
  out << '"';
}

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
      WriteCsvField(out, field);
    }
    out << "\r\n";
  }
  return true;
}

bool CsvReader::Next(std::vector<std::string>& fields) {
  using traits = std::streambuf::traits_type;
  fields.clear();
  start_ = line_;
  int c = in_.sbumpc();
  if (c == traits::eof()) return false;
  fields.emplace_back();
  std::size_t size = 0;
  bool quoted = false;  // inside a field's quotes
  bool wasQuoted = false;
  for (;; c = in_.sbumpc()) {
    if (++size > kMaxRecord) throw std::runtime_error("line " + std::to_string(start_) + ": a record longer than 1 MB");
    if (c == traits::eof()) {
      if (quoted) throw std::runtime_error("line " + std::to_string(start_) + ": a quoted field is not closed");
      return true;
    }
    const char ch = traits::to_char_type(c);
    if (quoted) {
      if (ch == '\n') ++line_;
      if (ch != '"') {
        fields.back() += ch;
      } else if (in_.sgetc() == '"') {
        fields.back() += '"';
        in_.sbumpc();
      } else {
        quoted = false;
      }
      continue;
    }
    if (ch == '\n') {
      ++line_;
      return true;
    }
    if (ch == '\r' && in_.sgetc() == '\n') continue;
    if (ch == ',') {
      fields.emplace_back();
      wasQuoted = false;
    } else if (ch == '"' && fields.back().empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else {
      fields.back() += ch;
    }
  }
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
