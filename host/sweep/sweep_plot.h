// Pictures of a sweep's table (DIR/sweep.csv), one per key figure, drawn
// by gnuplot into DIR beside their scripts. The axes are the varied
// parameters and the settings with more than one value:
//   one axis        the figure against it                    sweep_FIGURE.png
//   two axes        a map of the figure over both, a heat map with
//                   contours, and its curves against the first axis, one
//                   per value of the second                  map_FIGURE.png, curves_FIGURE.png
//                   (defocus × threshold of an image: the focus-exposure
//                   matrix and its Bossung curves)
//   random draws    a histogram of the figure                histogram_FIGURE.png
//   anything else   the figure against the case number       sweep_FIGURE.png
// Only cases whose status is ok count, and only finite values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "quenzary/module.h"
#include "sweep.h"
#include "sweep_values.h"

namespace quenzary::sweep {

// The edges (low, high) of the map's cell around the k-th value: half way to
// its neighbours, geometrically on a logarithmic axis, so the cells tile.
std::pair<double, double> CellEdges(const ValueList& v, std::int64_t k);

// The plots of the table; throws SweepError when DIR has no sweep.csv.
std::vector<PlotSpec> SweepPlots(const Sweep& sweep);
// Draws them; 0 when every picture was drawn.
int PlotSweep(const fs::path& dir);

}  // namespace quenzary::sweep
