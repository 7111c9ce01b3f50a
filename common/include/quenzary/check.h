// Sheet checking shared by every module: problems tied to a cell.
#pragma once

#include <string>
#include <vector>

#include "quenzary/sheet.h"

namespace quenzary {

enum class CellKind { kInt, kReal, kText };

// A problem found in a sheet. `refuses` marks those for which the module
// refuses to run; the others are warnings (a label where a number is
// expected reads as 0, and the run goes on).
struct SheetProblem {
  int row = -1;
  int column = -1;
  std::string parameter;
  std::string message;
  bool refuses = false;
};

// A number cell that is missing or holds no number: a warning naming
// `parameter` (text cells are never reported).
void CheckCell(const SheetGrid& grid, int row, int column, CellKind kind, const std::string& parameter,
               std::vector<SheetProblem>& problems);
// A non-empty field beyond the geometry: a warning at it.
void CheckIgnoredFields(const SheetGrid& grid, std::vector<SheetProblem>& problems);

// Throws RunError for the first refusing problem, naming `file`.
void RefuseOnProblems(const std::string& file, const std::vector<SheetProblem>& problems);

}  // namespace quenzary
