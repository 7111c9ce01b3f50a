// Sheet checking shared by every module: problems tied to a cell, and the
// description of the cells a module reads (for `check` and templates).
#pragma once

#include <string>
#include <vector>

#include "quenzary/sheet.h"

namespace quenzary {

enum class CellKind { kInt, kReal, kText };

// One parameter cell a module reads.
struct CellSpec {
  int row;
  int column;
  const char* name;  // symbol or short name, e.g. "Kp"
  const char* meaning;
  const char* unit;
  CellKind kind;
};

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

// Problems any sheet can have for the given cells: a cell that is missing
// or holds no number, and non-empty fields beyond the geometry.
void CheckCells(const SheetGrid& grid, const std::vector<CellSpec>& cells,
                std::vector<SheetProblem>& problems);

// Throws RunError for the first refusing problem, naming `file`.
void RefuseOnProblems(const std::string& file, const std::vector<SheetProblem>& problems);

}  // namespace quenzary
