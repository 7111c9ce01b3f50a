// CSV (RFC 4180): result sheets written as UTF-8 CSV, and the records of a
// CSV file read back one at a time.
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quenzary {

// Writes the sheet to `out`, its Shift-JIS text as UTF-8 and every line
// ending in CR LF. False when the sheet cannot be opened.
bool WriteCsv(const std::filesystem::path& sheet, std::ostream& out);

// One field of a record: in double quotes (each quote doubled) when it
// holds a comma, a quote or a line end, as it stands otherwise.
void WriteCsvField(std::ostream& out, std::string_view field);

// The records of a CSV text, one at a time: fields separated by commas,
// lines ending in LF or CR LF, a field in double quotes holding commas,
// line ends and doubled quotes. Holds one record.
class CsvReader {
 public:
  static constexpr std::size_t kMaxRecord = 1 << 20;

  explicit CsvReader(std::istream& in) : in_(*in.rdbuf()) {}
  // The next record's fields; false at the end. Throws std::runtime_error
  // "line N: ..." for a quoted field that is not closed or a record longer
  // than kMaxRecord bytes.
  bool Next(std::vector<std::string>& fields);
  // The line the last record started on, from 1.
  long line() const { return start_; }

 private:
  std::streambuf& in_;
  long line_ = 1;
  long start_ = 0;
};

// What makes the file at `sheet` no result sheet, or "" when it is one. A
// result sheet is text of tab-separated lines, as the modules write it:
// no NUL nor any other control byte but the tab (and the CR of a CR LF),
// no line longer than the reader holds, code page 932 (Shift-JIS) text, and
// unless it is empty (a run with nothing to write), a tab in some line.
// Reads the whole file, line by line.
std::string NotAResultSheet(const std::filesystem::path& sheet);

}  // namespace quenzary
