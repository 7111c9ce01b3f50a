// The plate as the host presents it.
#include <cmath>

#include "platebend.h"
#include "platebend_report.h"
#include "quenzary/entry.h"
#include "quenzary/report.h"
#include "quenzary/result_reader.h"

namespace quenzary::platebend {

void Extreme::Add(double v) {
  if (std::isnan(value) || std::fabs(v) > std::fabs(value)) value = v;
}

std::vector<KeyFigure> PlateKeyFigures(const fs::path& sheet) {
  ResultReader reader(sheet);
  std::string title;
  reader.Next(title);
  Extreme deflection, slope, stress, pitch;
  std::vector<double> row;
  while (reader.NextNumbers(row)) {
    if (row.size() <= kPlateStress) continue;  // the closing line has no pitch error
    deflection.Add(row[kPlateDeflection]);
    slope.Add(row[kPlateSlope]);
    stress.Add(row[kPlateStress]);
    if (row.size() > kPlatePitch) pitch.Add(row[kPlatePitch]);
  }
  const std::vector<FigureInfo> info = PlateFigureInfo();
  return {FigureOf(info, "largest_deflection", deflection.value), FigureOf(info, "largest_slope", slope.value),
          FigureOf(info, "largest_stress", stress.value), FigureOf(info, "largest_pitch_error", pitch.value)};
}

std::vector<FigureInfo> PlateFigureInfo() {
  return {{"largest_deflection", "L", "deflection of largest magnitude on the profile lines, signed, relative to the inner edge"},
          {"largest_slope", "-", "slope dw/dr of largest magnitude, signed"},
          {"largest_stress", "F/L^2", "radial surface stress σr of largest magnitude, signed"},
          {"largest_pitch_error", "L", "pitch error Pe of largest magnitude, signed (the closing line has none)"}};
}

namespace {

void Plot(std::ostream& s, const std::vector<std::string>& titles) {
  auto title = [&](std::size_t i) { return GnuplotQuote(i < titles.size() ? titles[i] : ""); };
  s << "set multiplot layout 2,1 title \"Circular plate bending\"\n"
    << "set xlabel " << title(kPlateRadius) << "\nset grid\n"
    << "set ylabel " << title(kPlateDeflection) << "\n"
    << "plot \"OUT_M.xls\" skip 1 using 1:2 with linespoints pt 7 ps 0.4 lw 2 title " << title(kPlateDeflection)
    << "\n"
    << "set key left bottom\n"
    << "set ylabel " << title(kPlateStress) << "\nset y2label " << title(kPlatePitch)
    << "\nset y2tics\nset ytics nomirror\n"
    << "plot \"OUT_M.xls\" skip 1 using 1:6 with linespoints pt 7 ps 0.4 lw 2 title " << title(kPlateStress)
    << ", \"\" skip 1 using 1:7 axes x1y2 with linespoints pt 6 ps 0.4 title " << title(kPlatePitch) << "\n"
    << "unset multiplot\n";
}

const Registration registration({
    .name = "platebend",
    .entry = "main1",
    .description = "axisymmetric bending of a circular or annular plate under pressure or a central force",
    .modes = {{0, "", "platebend.txt", "", &PlateTable(), nullptr}},
    .outputs = {kResultSheet},
    .settings = {},
    .figureInfo = PlateFigureInfo(),
    .run = [](const RunRequest& r) { return PlateBend().Run(r.sheet.string(), (r.outDir / kResultSheet).string()); },
    .check = {},
    .figures = [](const fs::path& dir, int, const FigureSettings&) { return PlateKeyFigures(dir / kResultSheet); },
    .plots =
        [](const fs::path& dir, int) {
          const std::vector<std::string> titles = ReadTitles(dir / kResultSheet);
          return std::vector<PlotSpec>{{"platebend", [titles](std::ostream& s) { Plot(s, titles); }}};
        },
});

}  // namespace
}  // namespace quenzary::platebend
