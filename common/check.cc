#include "quenzary/check.h"

#include "quenzary/entry.h"

namespace quenzary {

void CheckCells(const SheetGrid& grid, const std::vector<CellSpec>& cells,
                std::vector<SheetProblem>& problems) {
  for (const CellSpec& cell : cells) {
    if (cell.kind == CellKind::kText) continue;
    const bool integer = cell.kind == CellKind::kInt;
    if (!grid.Present(cell.row, cell.column)) {
      problems.push_back({cell.row, cell.column, cell.name,
                          "missing cell: the sheet ends before it; reads as 0", false});
    } else if (!LooksNumeric(grid.Text(cell.row, cell.column), integer)) {
      problems.push_back({cell.row, cell.column, cell.name,
                          std::string(integer ? "holds no whole number" : "holds no number") +
                              " (\"" + std::string(grid.Text(cell.row, cell.column)) +
                              "\"); reads as 0",
                          false});
    }
  }
  if (grid.ignoredRow() >= 0) {
    problems.push_back({grid.ignoredRow(), grid.ignoredColumn(), "",
                        "lies beyond the " + std::to_string(grid.geometry().rows) + " rows and " +
                            std::to_string(grid.geometry().columns) +
                            " columns this sheet holds; ignored",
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
