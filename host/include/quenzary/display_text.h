// What the host shows of a sheet on a terminal: cell text decoded from
// Shift-JIS where it is not UTF-8, with nothing left that a terminal would
// act on, and problems of a sheet as the lines `check` and `run` print.
#pragma once

#include <string>
#include <string_view>

#include "quenzary/check.h"

namespace quenzary {

// The bytes as UTF-8 for people to read: kept when they are UTF-8, decoded
// as code page 932 otherwise. A backslash is shown as \\ and every control
// character as an escape (\x1b, \x00, \u009b), so that the text shown says
// unambiguously what the bytes are.
std::string DisplayText(std::string_view bytes);
// DisplayText in double quotes, a " inside shown as \".
std::string QuotedText(std::string_view bytes);

// "IN_FM.txt: C5: nu: \"0,22\" reads as 0 — a decimal comma? [warning]":
// the problem of `sheet` as one line, fit for a terminal.
std::string ProblemLine(const std::string& sheet, const SheetProblem& p);

// "  width_x                  0.25         um\n": a key figure as `run` and
// `window` print it, its value in 6 significant digits; a figure that is
// no number is "nan" whatever its sign bit, "inf" or "-inf" when infinite.
std::string FigureLine(const std::string& name, double value, const std::string& unit);

}  // namespace quenzary
