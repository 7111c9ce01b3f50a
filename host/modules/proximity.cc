// Host registration of the proximity exposure image.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "../module.h"
#include "proximity.h"
#include "quenzary/sheet.h"

namespace quenzary::host {
namespace {

// The intensity sheet: a corner cell and the x labels on the first line,
// then per line its y label and the intensities over x.
struct IntensityGrid {
  std::vector<double> x, y;
  std::vector<std::vector<double>> I;  // [iy][ix]
};

IntensityGrid ReadIntensity(const fs::path& sheet) {
  const ResultTable table = ReadResultTable(sheet);
  IntensityGrid grid;
  for (std::size_t i = 1; i < table.titles.size(); ++i)
    if (LooksNumeric(table.titles[i], false)) grid.x.push_back(ParseReal(table.titles[i]));
  for (const auto& row : table.rows) {
    if (row.size() < grid.x.size() + 1) continue;
    grid.y.push_back(row[0]);
    grid.I.emplace_back(row.begin() + 1, row.begin() + 1 + static_cast<std::ptrdiff_t>(grid.x.size()));
  }
  return grid;
}

std::string IntensitySummary(const fs::path& sheet) {
  const IntensityGrid g = ReadIntensity(sheet);
  if (g.x.empty() || g.y.empty()) return "  (no intensity lines)\n";
  std::size_t hiX = 0, hiY = 0, loX = 0, loY = 0;
  for (std::size_t iy = 0; iy < g.y.size(); ++iy)
    for (std::size_t ix = 0; ix < g.x.size(); ++ix) {
      if (g.I[iy][ix] > g.I[hiY][hiX]) hiX = ix, hiY = iy;
      if (g.I[iy][ix] < g.I[loY][loX]) loX = ix, loY = iy;
    }
  const std::size_t c = (g.y.size() - 1) / 2;  // the centre line of the window
  double lo = g.I[c][0], hi = g.I[c][0];
  for (double v : g.I[c]) lo = std::fmin(lo, v), hi = std::fmax(hi, v);
  char text[1024];
  std::snprintf(text, sizeof text,
                "  window: %zu x %zu points, x %g to %g, y %g to %g (intensity 1 = open field)\n"
                "  largest intensity: %g at x = %g, y = %g\n"
                "  smallest intensity: %g at x = %g, y = %g\n"
                "  centre line y = %g: intensity %g to %g, contrast (max-min)/(max+min) = %g\n",
                g.x.size(), g.y.size(), g.x.front(), g.x.back(), g.y.front(), g.y.back(), g.I[hiY][hiX],
                g.x[hiX], g.y[hiY], g.I[loY][loX], g.x[loX], g.y[loY], g.y[c], lo, hi,
                hi + lo > 0 ? (hi - lo) / (hi + lo) : 0.0);
  return text;
}

// The sheet as a gnuplot "nonuniform matrix" data block: the corner cell
// becomes the column count and the trailing tab of every line goes.
std::string MatrixBlock(const fs::path& sheet, std::size_t columns) {
  std::ifstream in(sheet, std::ios::binary);
  std::string block = "$I << EOD\n", line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() == '\t') line.pop_back();
    if (first) line = std::to_string(columns) + line;
    first = false;
    block += line + "\n";
  }
  return block + "EOD\n";
}

std::vector<PlotSpec> IntensityPlots(const fs::path& sheet) {
  const IntensityGrid g = ReadIntensity(sheet);
  if (g.x.empty() || g.y.empty()) return {};
  const std::string block = MatrixBlock(sheet, g.x.size());
  const std::size_t nx = g.x.size() - 1, ny = g.y.size() - 1;
  const std::size_t cy = ny / 2, cx = nx / 2;
  char range[256];
  std::snprintf(range, sizeof range, "set xrange [%.17g:%.17g]\nset yrange [%.17g:%.17g]\n", g.x.front(),
                g.x.back(), g.y.front(), g.y.back());

  std::string map = block;
  map += "set title \"Intensity on the substrate (open field = 1)\"\n";
  map += "set xlabel \"x\"\nset ylabel \"y\"\nset cblabel \"intensity\"\n";
  map += "set size ratio -1\nset colorbox\nset palette rgbformulae 21,22,23\nunset grid\n";
  map += range;
  map += "plot $I nonuniform matrix using 1:2:3 with image notitle\n";

  // The two cuts as data blocks of their own: position and intensity.
  std::string cut = "$X << EOD\n";
  char line[512];
  for (std::size_t ix = 0; ix <= nx; ++ix) {
    std::snprintf(line, sizeof line, "%.17g\t%.17g\n", g.x[ix], g.I[cy][ix]);
    cut += line;
  }
  cut += "EOD\n$Y << EOD\n";
  for (std::size_t iy = 0; iy <= ny; ++iy) {
    std::snprintf(line, sizeof line, "%.17g\t%.17g\n", g.y[iy], g.I[iy][cx]);
    cut += line;
  }
  cut += "EOD\n";
  cut += "set title \"Cross-sections through the centre of the window\"\n";
  cut += "set xlabel \"position\"\nset ylabel \"intensity (open field = 1)\"\nset key top right\n";
  std::snprintf(line, sizeof line,
                "plot $X using 1:2 with lines lw 2 title \"along x at y = %g\", "
                "$Y using 1:2 with lines lw 1 title \"along y at x = %g\"\n",
                g.y[cy], g.x[cx]);
  cut += line;
  return {{"proximity-map", map}, {"proximity-centre", cut}};
}

const Registration registration({
    "proximity",
    "main3",
    "Fresnel image of rectangular mask openings under 17 tilted illumination directions",
    {{0, "", "proximity.txt", ""}},
    {"OUT_M.xls"},
    [](const RunRequest& r) {
      auto image = std::make_unique<proximity::ProximityImage>();  // about 5 MB
      return image->Run(r.sheet.string(), (r.outDir / "OUT_M.xls").string());
    },
    [](const RunRequest& r) {
      return proximity::ProximityTable().Check(ReadSheet(r.sheet.string(), proximity::kProximitySheet));
    },
    [](const fs::path& dir, int) { return IntensitySummary(dir / "OUT_M.xls"); },
    [](const fs::path& dir, int) { return IntensityPlots(dir / "OUT_M.xls"); },
});

}  // namespace
}  // namespace quenzary::host
