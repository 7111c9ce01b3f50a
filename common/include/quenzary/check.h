// Sheet checking shared by every module: problems tied to a cell.
#pragma once

#include <optional>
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
  // The bytes of the cell when the message speaks of them ("0,22" for
  // "reads as 0 — a decimal comma?"), as the sheet holds them: whoever
  // shows the problem quotes them before the message, decoded and escaped.
  std::optional<std::string> text = std::nullopt;
};

// A number cell that is missing, holds no number, or holds text that reads
// as another number than it says (a decimal comma, a thousands separator,
// an exponent in a whole-number cell: see number_text.h): a warning naming
// `parameter`. Text cells are never reported.
void CheckCell(const SheetGrid& grid, int row, int column, CellKind kind, const std::string& parameter,
               std::vector<SheetProblem>& problems);
// A non-empty field beyond the geometry: a warning at it.
void CheckIgnoredFields(const SheetGrid& grid, std::vector<SheetProblem>& problems);

// The problem after its cell: "nu: \"0,22\" reads as 0 — a decimal comma?",
// the cell's bytes as they stand (the host shows them decoded and escaped).
std::string ProblemText(const SheetProblem& p);

// Throws RunError for the first refusing problem, naming `file`.
void RefuseOnProblems(const std::string& file, const std::vector<SheetProblem>& problems);

}  // namespace quenzary
