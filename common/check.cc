/*
 * Checks sheet cells and collects problems in a caller-owned vector instead of stopping at the
 * first one; each problem records its row, column, parameter and message, and may carry the cell's
 * raw text. RefuseOnProblems then raises the first problem marked as refusing as a RunError, so
 * the checks must run before it.
 */
#include "quenzary/check.h"

#include "quenzary/entry.h"
#include "quenzary/number_text.h"
#include "quenzary/utf8.h"

namespace quenzary {

void CheckCell(const SheetGrid& grid, int row, int column, CellKind kind, const std::string& parameter,
               std::vector<SheetProblem>& problems) {
  if (kind == CellKind::kText) return;
  const bool integer = kind == CellKind::kInt;
  if (!grid.Present(row, column)) {
    problems.push_back({row, column, parameter, "missing cell: the sheet ends before it; reads as 0", false});
    return;
  }
  const std::string_view bytes = grid.Bytes(row, column);
  const NumberReading r = ReadNumberText(bytes, integer);
  // Readings of any kind other than these two add no problem.
  if (r.kind == NumberText::kNoNumber)
    problems.push_back({row, column, parameter,
                        integer ? "holds no whole number; reads as 0" : "holds no number; reads as 0", false,
                        std::string(bytes)});
  else if (r.kind == NumberText::kMisread)
    problems.push_back({row, column, parameter, "reads as " + r.value + " — " + r.why, false, std::string(bytes)});
}

void CheckIgnoredFields(const SheetGrid& grid, std::vector<SheetProblem>& problems) {
  // A negative row means no field lay outside the sheet; at most one ignored position is reported.
  if (grid.ignoredRow() >= 0) {
    problems.push_back({grid.ignoredRow(), grid.ignoredColumn(), "",
                        "lies beyond the " + std::to_string(grid.geometry().rows) + " rows and " +
                            std::to_string(grid.geometry().columns) + " columns this sheet holds; ignored",
                        false});
  }
}

std::string ProblemText(const SheetProblem& p) {
  std::string text = p.parameter.empty() ? "" : p.parameter + ": ";
  // The quoted raw text goes between the parameter and the message, for example: x: "abc" holds no
  // number; reads as 0.
  if (p.text) text += "\"" + *p.text + "\" ";
  return text + p.message;
}

void RefuseOnProblems(const std::string& file, const std::vector<SheetProblem>& problems) {
  for (const SheetProblem& p : problems) {
    // Only the first refusing problem is thrown, with its control characters escaped; any later
    // ones go unreported.
    if (!p.refuses) continue;
    throw RunError(file, p.row, p.column, EscapeControls(ProblemText(p)));
  }
}

}  // namespace quenzary
