// The key figures of a plate run, from its result sheet.
#pragma once

#include <cmath>
#include <vector>

#include "quenzary/module.h"

namespace quenzary::platebend {

// The value of largest magnitude seen, with its sign; not-a-number before
// the first value. A not-a-number value is passed over once a number is held.
struct Extreme {
  double value = std::nan("");
  void Add(double v);
};

// Largest deflection, slope, stress and pitch error of the profile (not-a-number without a line).
std::vector<KeyFigure> PlateKeyFigures(const fs::path& sheet);
// Their names, units and definitions.
std::vector<FigureInfo> PlateFigureInfo();

}  // namespace quenzary::platebend
