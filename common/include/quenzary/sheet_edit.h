// Writing values into a copy of a parameter sheet's text, as a sweep makes
// the sheet of each of its cases from a base sheet: every byte but the
// cell's stays as it was, line ends included.
#pragma once

#include <string>
#include <string_view>

#include "quenzary/check.h"

namespace quenzary {

// The text of `value` as a cell of `kind` holds it: the shortest decimal
// that reads back (as the module reads it, strtod in the C locale) as the
// same double, "0.1" rather than "0.10000000000000001"; a whole number
// without point or exponent for a whole-number cell, whose value must be a
// whole number that an int holds.
std::string FormatCellValue(double value, CellKind kind);

// Sets the cell (row, column), 0-based, of the sheet `text` to `value`,
// which holds no tab, CR or LF. The cell's old bytes (quotes included) are
// replaced; a short line gets empty cells, a short sheet empty lines,
// ending in the sheet's own line ends (CR LF, LF, or CR in a sheet without
// LF, as the reader splits them; CR LF for a sheet with none). A sheet
// that ended in a line end still does.
void SetCell(std::string& text, int row, int column, std::string_view value);

}  // namespace quenzary
