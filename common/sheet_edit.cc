#include "quenzary/sheet_edit.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "quenzary/entry.h"

namespace quenzary {

std::string FormatCellValue(double value, CellKind kind) {
  CLocaleScope c;
  char text[64];
  if (kind == CellKind::kInt) {
    if (!(value == std::floor(value) && value >= INT_MIN && value <= INT_MAX))
      throw std::invalid_argument("a whole-number cell cannot hold " + std::to_string(value));
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return text;
  }
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (!std::isfinite(value) || std::strtod(text, nullptr) == value) break;
  }
  // %g writes a whole number with fewer digits than its places in
  // exponent form ("1e+02"); up to 17 places it reads better in full.
  if (const char* e = std::strchr(text, 'e'); e && std::atoi(e + 1) > 0 && std::atoi(e + 1) < 17)
    std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

namespace {

// How the reader splits the sheet into lines, and what ends a new line.
struct LineEnds {
  char splitter;     // the byte that ends a line
  const char* text;  // what a line added to the sheet ends in
};

LineEnds LineEndsOf(std::string_view text) {
  const std::size_t lf = text.find('\n');
  if (lf != std::string_view::npos) return {'\n', lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n"};
  if (text.find('\r') != std::string_view::npos) return {'\r', "\r"};
  return {'\n', "\r\n"};
}

}  // namespace

void SetCell(std::string& text, int row, int column, std::string_view value) {
  if (row < 0 || column < 0) throw std::invalid_argument("SetCell: a negative row or column");
  const LineEnds ends = LineEndsOf(text);
  const bool endedLine = text.empty() || text.back() == ends.splitter;

  // The start of the row, adding empty lines where the sheet stops short.
  std::size_t start = 0;
  for (int r = 0; r < row; ++r) {
    const std::size_t end = text.find(ends.splitter, start);
    if (end == std::string::npos) {
      text += ends.text;
    }
    start = end == std::string::npos ? text.size() : end + 1;
  }
  // The row's bytes, without its line end (a CR before the LF belongs to it).
  std::size_t stop = text.find(ends.splitter, start);
  if (stop == std::string::npos) stop = text.size();
  if (ends.splitter == '\n' && stop > start && text[stop - 1] == '\r') --stop;

  // The cell, adding empty cells where the row stops short.
  std::size_t cell = start;
  for (int c = 0; c < column; ++c) {
    const std::size_t tab = text.find('\t', cell);
    if (tab == std::string::npos || tab >= stop) {
      text.insert(stop, column - c, '\t');
      cell = stop + (column - c);
      stop = cell;
      break;
    }
    cell = tab + 1;
  }
  std::size_t cellEnd = text.find('\t', cell);
  if (cellEnd == std::string::npos || cellEnd > stop) cellEnd = stop;
  text.replace(cell, cellEnd - cell, value);
  if (endedLine && text.back() != ends.splitter) text += ends.text;
}

}  // namespace quenzary
