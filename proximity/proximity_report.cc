// The proximity image as the host presents it.
#include <cstdio>

#include "proximity.h"
#include "quenzary/entry.h"
#include "quenzary/report.h"

namespace quenzary::proximity {
namespace {

// The centre of the window: the middle observation point (the lower of the
// two middle ones for an even count).
long WindowCentre(long count) { return (count - 1) / 2; }

std::vector<PlotSpec> Plots(const fs::path& dir) {
  const fs::path sheet = dir / kResultSheet;
  const ImageShape shape = ShapeOf(sheet, 0);
  if (shape.xs.empty() || shape.lines == 0) return {};
  const long cx = WindowCentre(static_cast<long>(shape.xs.size())), cy = WindowCentre(shape.lines);
  auto map = [sheet, shape](std::ostream& s) {
    WriteMatrixBlock(s, "I", sheet, 0);
    s << "set title \"Intensity on the substrate (open field = 1)\"\n"
      << "set xlabel \"x\"\nset ylabel \"y\"\nset cblabel \"intensity\"\n"
      << "set size ratio -1\nset colorbox\nset palette rgbformulae 21,22,23\nunset grid\n"
      << "set xrange [" << PlotNumber(shape.xs.front()) << ":" << PlotNumber(shape.xs.back()) << "]\n"
      << "set yrange [" << PlotNumber(shape.firstY) << ":" << PlotNumber(shape.lastY) << "]\n"
      << "plot $I nonuniform matrix using 1:2:3 with image notitle\n";
  };
  auto cuts = [sheet, cx, cy](std::ostream& s) {
    WriteCentreCuts(s, sheet, 0, cy, cx);
    s << "set title \"Cross-sections through the centre of the window\"\n"
      << "set xlabel \"position\"\nset ylabel \"intensity (open field = 1)\"\nset key top right\n"
      << "plot $X using 1:2 with lines lw 2 title \"along the centre line in x\", "
      << "$Y using 1:2 with lines lw 1 title \"along the centre column in y\"\n";
  };
  return {{"proximity-map", map}, {"proximity-centre", cuts}};
}

// The process window over focus: the gap z is its focus.
const Registration registration(ImageModule(
    {.name = "proximity",
     .entry = "main3",
     .description = "Fresnel image of rectangular mask openings under 17 tilted illumination directions",
     .modes = {{0, "", "proximity.txt", "", &ProximityTable(), nullptr}},
     .outputs = {kResultSheet},
     .run =
         [](const RunRequest& r) {
           auto image = std::make_unique<ProximityImage>();  // about 5 MB
           return image->Run(r.sheet.string(), (r.outDir / kResultSheet).string());
         },
     .plots = [](const fs::path& dir, int) { return Plots(dir); }},
    {.sheet = kResultSheet,
     .titleLines = 0,
     .centre = WindowCentre,
     .where = "the middle observation point of the window",
     .focus = "z"}));

}  // namespace
}  // namespace quenzary::proximity
