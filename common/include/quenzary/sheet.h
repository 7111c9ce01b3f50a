// Parameter sheets: a tab-separated text file split into a fixed grid of
// byte cells, as a spreadsheet saves it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quenzary {

// Cell width W (bytes per cell, terminating NUL included), rows R, columns K.
struct SheetGeometry {
  int width;
  int rows;
  int columns;
};

// Spreadsheet address of a 0-based (row, column): (13, 2) -> "C14".
std::string CellAddress(int row, int column);
// The other way: "C9" -> (8, 2), letters in either case; false when the
// text is no cell address.
bool ParseCellAddress(std::string_view text, int& row, int& column);

// The grid of one read. Cells the file never reaches are empty. Each cell
// holds at most W-1 bytes; the reader refuses a longer cell rather than cut
// it, and keeps nothing of fields or lines beyond the geometry (no module
// reads there) but remembers the first non-empty one so that `check` can
// point at it.
class SheetGrid {
 public:
  explicit SheetGrid(SheetGeometry geometry);

  const SheetGeometry& geometry() const { return geometry_; }
  // Bytes of the cell up to its terminator (its first NUL byte), as the
  // modules read it; empty outside the grid.
  std::string_view Text(int row, int column) const;
  // Every byte the file gave the cell, NUL bytes included.
  std::string_view Bytes(int row, int column) const;
  // Whether the file reached the cell with a field of its own (a short line
  // or a short file leaves later cells missing; they still read as empty).
  bool Present(int row, int column) const;
  // First non-empty field beyond the geometry, or -1/-1.
  int ignoredRow() const { return ignoredRow_; }
  int ignoredColumn() const { return ignoredColumn_; }

 private:
  friend class SheetParser;
  std::size_t Index(int row, int column) const {
    return static_cast<std::size_t>(row) + static_cast<std::size_t>(geometry_.rows) * column;
  }
  char* Cell(int row, int column) { return cells_.data() + static_cast<std::size_t>(geometry_.width) * Index(row, column); }

  SheetGeometry geometry_;
  std::vector<char> cells_;
  std::vector<unsigned short> lengths_;  // bytes of each cell, at most W-1
  std::vector<int> fieldsInRow_;  // fields seen on each row, 0 for rows never reached
  int ignoredRow_ = -1;
  int ignoredColumn_ = -1;
};

// Outcome of a read that failed: which cell, and what is wrong with it.
struct SheetReadError {
  int row = -1;  // -1 when the whole file is concerned
  int column = -1;
  std::string problem;
};

// Splits `bytes` into `grid`: LF (or CR LF) ends a row, tab ends a cell,
// and a CR elsewhere is dropped; in a sheet without any LF a CR ends a row.
// A cell wholly inside double quotes holds the text inside them ("" for
// one "). Returns false with `error` set for a cell longer than W-1 bytes.
bool ParseSheet(std::string_view bytes, SheetGrid& grid, SheetReadError& error);

// Reads the whole file at `path` into a grid of `geometry`. Throws RunError
// (see entry.h) when the file cannot be opened or read, is not a regular
// file (a FIFO, a device, a directory: refused without waiting on it), or
// breaks the cell width.
SheetGrid ReadSheet(const std::string& path, SheetGeometry geometry);

// The module's conversions, in the C locale whatever the process's locale:
// CellInt reads as atoi does (saturating instead of overflowing), CellReal
// as atof does, CellText returns the bytes.
int CellInt(const SheetGrid& grid, int row, int column);
double CellReal(const SheetGrid& grid, int row, int column);
std::string_view CellText(const SheetGrid& grid, int row, int column);

// Locale-independent atoi/atof on a byte string.
int ParseInt(std::string_view text);
double ParseReal(std::string_view text);
// How many bytes of `text` atoi (`integer`) or atof take for their number,
// the blanks before it included; 0 when the text does not begin with one.
std::size_t NumberLength(std::string_view text, bool integer);
// Whether the text begins (after blanks) with something atof/atoi takes as
// a number; `integer` asks for a decimal integer.
bool LooksNumeric(std::string_view text, bool integer);

}  // namespace quenzary
