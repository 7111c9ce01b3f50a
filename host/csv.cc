#include "csv.h"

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
