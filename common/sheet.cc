#include "quenzary/sheet.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "quenzary/entry.h"
#include "quenzary/platform.h"
#include "quenzary/platform_io.h"

namespace quenzary {

std::string CellAddress(int row, int column) {
  std::string letters;
  for (int c = column + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

bool ParseCellAddress(std::string_view text, int& row, int& column) {
  std::size_t i = 0;
  long c = 0;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])) && c < 100000)
    c = c * 26 + (std::toupper(static_cast<unsigned char>(text[i++])) - 'A' + 1);
  if (i == 0 || i == text.size()) return false;
  long r = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])) || r > 1000000) return false;
    r = r * 10 + (text[i] - '0');
  }
  if (r < 1) return false;
  row = static_cast<int>(r - 1);
  column = static_cast<int>(c - 1);
  return true;
}

SheetGrid::SheetGrid(SheetGeometry geometry)
    : geometry_(geometry),
      cells_(static_cast<std::size_t>(geometry.width) * geometry.rows * geometry.columns, '\0'),
      lengths_(static_cast<std::size_t>(geometry.rows) * geometry.columns, 0),
      fieldsInRow_(geometry.rows, 0) {
  if (geometry.width - 1 > USHRT_MAX) throw std::length_error("sheet geometry: cells too wide");
}

std::string_view SheetGrid::Text(int row, int column) const {
  const std::string_view bytes = Bytes(row, column);
  return bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
}

std::string_view SheetGrid::Bytes(int row, int column) const {
  if (row < 0 || row >= geometry_.rows || column < 0 || column >= geometry_.columns) return {};
  const std::size_t i = Index(row, column);
  return std::string_view(cells_.data() + static_cast<std::size_t>(geometry_.width) * i, lengths_[i]);
}

bool SheetGrid::Present(int row, int column) const {
  if (row < 0 || row >= geometry_.rows || column < 0) return false;
  return column < fieldsInRow_[row];
}

// Splits bytes into the grid as they arrive, so that a file is read in
// chunks without holding it whole.
//
// Line ends: LF, and CR LF, whose CR is dropped like any CR in such a
// sheet (a stray CR inside a cell included). A sheet without a single LF
// whose lines end in CR alone (old Macintosh text, as some spreadsheets
// still save it) has each CR as its line end instead.
//
// Quotes: a cell wholly inside double quotes, as spreadsheets quote cells
// on export ("1.5", "say ""hi"""), holds the text inside them, each ""
// standing for one ". The quotes do not count towards the cell width. Any
// other cell holds its bytes as they stand; tabs and line ends split cells
// whatever the quotes.
class SheetParser {
 public:
  SheetParser(SheetGrid& grid, bool crEndsLines)
      : grid_(grid), g_(grid.geometry()), crEndsLines_(crEndsLines), raw_(2 * static_cast<std::size_t>(g_.width)) {}

  bool Feed(const char* data, std::size_t size, SheetReadError& error) {
    for (std::size_t i = 0; i < size; ++i) {
      char byte = data[i];
      if (byte == '\r') {
        if (!crEndsLines_) continue;
        byte = '\n';
      }
      const bool inGrid = row_ < g_.rows && column_ < g_.columns;
      if (inGrid && grid_.fieldsInRow_[row_] < column_ + 1)
        grid_.fieldsInRow_[row_] = static_cast<int>(column_ + 1);
      if (byte == '\n' || byte == '\t') {
        if (!EndCell(error)) return false;
        if (byte == '\n') {
          ++row_;
          column_ = 0;
        } else {
          ++column_;
        }
      } else if (inGrid) {
        // The longest raw cell that can still fit: the width's worth of
        // doubled quotes inside a pair of quotes.
        if (rawLength_ == raw_.size()) return TooLong(error);
        raw_[rawLength_++] = byte;
      } else if (grid_.ignoredRow_ < 0) {
        grid_.ignoredRow_ = static_cast<int>(row_ < INT_MAX ? row_ : INT_MAX);
        grid_.ignoredColumn_ = static_cast<int>(column_ < INT_MAX ? column_ : INT_MAX);
      }
    }
    return true;
  }

  // Ends the last cell of a file that does not end in a line end.
  bool Finish(SheetReadError& error) { return EndCell(error); }

 private:
  // Stores the cell read so far (only cells inside the grid collect bytes).
  bool EndCell(SheetReadError& error) {
    const std::size_t n = rawLength_;
    if (n == 0) return true;
    const char* raw = raw_.data();
    const std::size_t limit = static_cast<std::size_t>(g_.width) - 1;
    char* cell = grid_.Cell(static_cast<int>(row_), static_cast<int>(column_));
    // Wholly quoted: every quote between the outer two is doubled.
    bool quoted = n >= 2 && raw[0] == '"' && raw[n - 1] == '"';
    std::size_t length = 0;
    for (std::size_t i = 1; quoted && i < n - 1; ++i, ++length) {
      if (raw[i] == '"' && (i + 2 >= n || raw[++i] != '"')) quoted = false;
    }
    if (quoted) {
      if (length > limit) return TooLong(error);
      length = 0;
      for (std::size_t i = 1; i < n - 1; ++i) {
        cell[length++] = raw[i];
        if (raw[i] == '"') ++i;
      }
    } else {
      if (n > limit) return TooLong(error);
      std::memcpy(cell, raw, n);
      length = n;
    }
    cell[length] = '\0';
    grid_.lengths_[grid_.Index(static_cast<int>(row_), static_cast<int>(column_))] =
        static_cast<unsigned short>(length);
    rawLength_ = 0;
    return true;
  }

  bool TooLong(SheetReadError& error) const {
    error.row = static_cast<int>(row_);
    error.column = static_cast<int>(column_);
    error.problem = "cell is longer than " + std::to_string(g_.width - 1) + " bytes, the most this sheet holds";
    return false;
  }

  SheetGrid& grid_;
  SheetGeometry g_;
  bool crEndsLines_;
  // Wide counters: a huge file of line feeds must not overflow them.
  long long row_ = 0;
  long long column_ = 0;
  std::vector<char> raw_;  // the bytes of the current cell as they stand
  std::size_t rawLength_ = 0;
};

bool ParseSheet(std::string_view bytes, SheetGrid& grid, SheetReadError& error) {
  SheetParser parser(grid, bytes.find('\n') == std::string_view::npos);
  return parser.Feed(bytes.data(), bytes.size(), error) && parser.Finish(error);
}

SheetGrid ReadSheet(const std::string& path, SheetGeometry geometry) {
  const FilePtr file = OpenRegularFile(path, "the sheet");
  auto readError = [&] { return RunError(path, std::string("cannot read the sheet: ") + std::strerror(errno)); };
  char chunk[8192];
  std::size_t got;
  // Whether the sheet has any LF, to know its line ends; nearly always
  // decided by the first chunk.
  bool lineFeeds = false;
  while (!lineFeeds && (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
    lineFeeds = std::memchr(chunk, '\n', got) != nullptr;
  if (std::ferror(file.get()) || std::fseek(file.get(), 0, SEEK_SET) != 0) throw readError();

  SheetGrid grid(geometry);
  SheetParser parser(grid, !lineFeeds);
  SheetReadError error;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    if (!parser.Feed(chunk, got, error)) throw RunError(path, error.row, error.column, error.problem);
  }
  if (std::ferror(file.get())) throw readError();
  if (!parser.Finish(error)) throw RunError(path, error.row, error.column, error.problem);
  return grid;
}

namespace {

// Runs `f` on a NUL-terminated copy of `text`.
template <class F>
auto WithCString(std::string_view text, F f) {
  char small[256];
  if (text.size() < sizeof small) {
    if (!text.empty()) std::memcpy(small, text.data(), text.size());  // data() may be null
    small[text.size()] = '\0';
    return f(small);
  }
  std::string copy(text);
  return f(copy.c_str());
}

}  // namespace

int ParseInt(std::string_view text) {
  return WithCString(text, [](const char* s) {
    const long v = platform::ParseLongC(s, nullptr);
    return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
  });
}

double ParseReal(std::string_view text) {
  return WithCString(text, [](const char* s) { return platform::ParseDoubleC(s, nullptr); });
}

std::size_t NumberLength(std::string_view text, bool integer) {
  return WithCString(text, [integer](const char* s) {
    char* end = nullptr;
    if (integer)
      platform::ParseLongC(s, &end);
    else
      platform::ParseDoubleC(s, &end);
    return static_cast<std::size_t>(end - s);
  });
}

bool LooksNumeric(std::string_view text, bool integer) { return NumberLength(text, integer) > 0; }

int CellInt(const SheetGrid& grid, int row, int column) { return ParseInt(grid.Text(row, column)); }
double CellReal(const SheetGrid& grid, int row, int column) { return ParseReal(grid.Text(row, column)); }
std::string_view CellText(const SheetGrid& grid, int row, int column) { return grid.Text(row, column); }

}  // namespace quenzary
