#include "csv.h"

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
