#include "quenzary/check.h"

#include "quenzary/entry.h"

namespace quenzary {

void CheckCell(const SheetGrid& grid, int row, int column, CellKind kind, const std::string& parameter,
               std::vector<SheetProblem>& problems) {
  if (kind == CellKind::kText) return;
  const bool integer = kind == CellKind::kInt;
  if (!grid.Present(row, column)) {
    problems.push_back({row, column, parameter, "missing cell: the sheet ends before it; reads as 0", false});
  } else if (!LooksNumeric(grid.Text(row, column), integer)) {
    problems.push_back({row, column, parameter,
                        std::string(integer ? "holds no whole number" : "holds no number") + " (\"" +
                            std::string(grid.Text(row, column)) + "\"); reads as 0",
                        false});
  }
}

void CheckIgnoredFields(const SheetGrid& grid, std::vector<SheetProblem>& problems) {
  if (grid.ignoredRow() >= 0) {
    problems.push_back({grid.ignoredRow(), grid.ignoredColumn(), "",
                        "lies beyond the " + std::to_string(grid.geometry().rows) + " rows and " +
                            std::to_string(grid.geometry().columns) + " columns this sheet holds; ignored",
                        false});
  }
}

void RefuseOnProblems(const std::string& file, const std::vector<SheetProblem>& problems) {
  for (const SheetProblem& p : problems) {
    if (!p.refuses) continue;
    std::string what = p.parameter.empty() ? p.message : p.parameter + ": " + p.message;
    throw RunError(file, p.row, p.column, what);
  }
}

}  // namespace quenzary
