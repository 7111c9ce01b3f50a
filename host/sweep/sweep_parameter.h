// A parameter a sweep varies: a cell of one of the mode's sheets, named as
// `template` prints it or by its cell address.
#pragma once

#include <string>
#include <string_view>

#include "quenzary/module.h"

namespace quenzary::sweep {

struct Parameter {
  int sheet = 0;  // 0: the parameter sheet, 1: the second sheet
  int row = 0, column = 0;
  CellKind kind = CellKind::kReal;
  std::string key;     // how a sweep's definition names it: "z", "D17", "IN_FM2.txt:rayCount"
  std::string header;  // its column of sweep.csv: "z [L]", "D17 x1 [samples]"
};

// The parameter `name` of the mode's sheets:
//   Kp, σ          a parameter's name (Greek letters may be spelt: sigma, Delta)
//   C9             the cell of a parameter; the cells of a table's rows
//                  (rectangles, surfaces, rays) are named this way alone
//   IN_FM2.txt:C5  either of the above in the named sheet
// Without a sheet, the parameter sheet is searched first. Throws
// SweepError for a name or cell that holds no parameter, a cell beyond the
// sheet, or a text cell.
Parameter FindParameter(const ModeDescriptor& mode, std::string_view name);

}  // namespace quenzary::sweep
