#include "quenzary/sheet.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "quenzary/entry.h"
#include "quenzary/platform.h"

namespace quenzary {

std::string CellAddress(int row, int column) {
  std::string letters;
  for (int c = column + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

SheetGrid::SheetGrid(SheetGeometry geometry)
    : geometry_(geometry),
      cells_(static_cast<std::size_t>(geometry.width) * geometry.rows * geometry.columns, '\0'),
      fieldsInRow_(geometry.rows, 0) {}

std::string_view SheetGrid::Text(int row, int column) const {
  if (row < 0 || row >= geometry_.rows || column < 0 || column >= geometry_.columns) return {};
  const char* cell = cells_.data() + static_cast<std::size_t>(geometry_.width) *
                                         (static_cast<std::size_t>(row) +
                                          static_cast<std::size_t>(geometry_.rows) * column);
  return std::string_view(cell, strnlen(cell, geometry_.width));
}

bool SheetGrid::Present(int row, int column) const {
  if (row < 0 || row >= geometry_.rows || column < 0) return false;
  return column < fieldsInRow_[row];
}

// Splits bytes into the grid as they arrive, so that a file is read in
// chunks without holding it whole.
class SheetParser {
 public:
  explicit SheetParser(SheetGrid& grid) : grid_(grid), g_(grid.geometry()) {}

  bool Feed(const char* data, std::size_t size, SheetReadError& error) {
    for (std::size_t i = 0; i < size; ++i) {
      const char byte = data[i];
      if (byte == '\r') continue;
      const bool inGrid = row_ < g_.rows && column_ < g_.columns;
      if (inGrid && grid_.fieldsInRow_[row_] < column_ + 1)
        grid_.fieldsInRow_[row_] = static_cast<int>(column_ + 1);
      if (byte == '\n') {
        ++row_;
        column_ = 0;
        position_ = 0;
      } else if (byte == '\t') {
        ++column_;
        position_ = 0;
      } else if (inGrid) {
        if (position_ >= g_.width - 1) {
          error.row = static_cast<int>(row_);
          error.column = static_cast<int>(column_);
          error.problem = "cell is longer than " + std::to_string(g_.width - 1) +
                          " bytes, the most this sheet holds";
          return false;
        }
        grid_.Cell(static_cast<int>(row_), static_cast<int>(column_))[position_++] = byte;
      } else if (grid_.ignoredRow_ < 0) {
        grid_.ignoredRow_ = static_cast<int>(row_ < INT_MAX ? row_ : INT_MAX);
        grid_.ignoredColumn_ = static_cast<int>(column_ < INT_MAX ? column_ : INT_MAX);
      }
    }
    return true;
  }

 private:
  SheetGrid& grid_;
  SheetGeometry g_;
  // Wide counters: a huge file of line feeds must not overflow them.
  long long row_ = 0;
  long long column_ = 0;
  int position_ = 0;
};

bool ParseSheet(std::string_view bytes, SheetGrid& grid, SheetReadError& error) {
  SheetParser parser(grid);
  return parser.Feed(bytes.data(), bytes.size(), error);
}

SheetGrid ReadSheet(const std::string& path, SheetGeometry geometry) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw RunError(path, "cannot open the sheet: " + platform::ErrorText(errno));
  SheetGrid grid(geometry);
  SheetParser parser(grid);
  SheetReadError error;
  char chunk[8192];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    if (!parser.Feed(chunk, got, error)) throw RunError(path, error.row, error.column, error.problem);
  }
  if (std::ferror(file.get())) throw RunError(path, std::string("cannot read the sheet: ") + std::strerror(errno));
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

bool LooksNumeric(std::string_view text, bool integer) {
  return WithCString(text, [integer](const char* s) {
    char* end = nullptr;
    if (integer)
      platform::ParseLongC(s, &end);
    else
      platform::ParseDoubleC(s, &end);
    return end != s;
  });
}

int CellInt(const SheetGrid& grid, int row, int column) { return ParseInt(grid.Text(row, column)); }
double CellReal(const SheetGrid& grid, int row, int column) { return ParseReal(grid.Text(row, column)); }
std::string_view CellText(const SheetGrid& grid, int row, int column) { return grid.Text(row, column); }

}  // namespace quenzary
