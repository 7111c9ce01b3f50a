// Host registration of the circular plate bending solver.
#include <cmath>
#include <cstdio>

#include "../module.h"
#include "platebend.h"
#include "quenzary/sheet.h"

namespace quenzary::host {
namespace {

// Columns of the result sheet: r, w, w', w'', Mr, σr, Pe (the closing line
// at r = b has no Pe).
enum Column { kR, kW, kSlope, kCurvature, kMr, kStress, kPitch };

// radius stays NaN when no row has the column.
struct Extreme {
  double value = 0, radius = std::nan("");
};

// The value of largest magnitude in one column, with its radius.
Extreme Largest(const ResultTable& table, int column) {
  Extreme e;
  bool first = true;
  for (const auto& row : table.rows) {
    if (static_cast<int>(row.size()) <= column) continue;
    // The first row with the column sets the value even if it is zero. After that only a strictly
    // larger magnitude replaces it, so ties keep the earlier row, and the sign is kept.
    if (first || std::fabs(row[column]) > std::fabs(e.value)) e = {row[column], row[kR]};
    first = false;
  }
  return e;
}

std::string PlateSummary(const fs::path& sheet) {
  const ResultTable table = ReadResultTable(sheet);
  // The last row is the closing line at r = b, which has six fields because Pe is missing.
  if (table.rows.empty() || table.rows.back().size() < 6) return "  (no profile lines)\n";
  const std::vector<double>& rim = table.rows.back();
  const Extreme w = Largest(table, kW), slope = Largest(table, kSlope), stress = Largest(table, kStress),
                pitch = Largest(table, kPitch);
  char text[2048];
  std::snprintf(text, sizeof text,
                "  at r = %g: deflection %g, slope %g, moment Mr %g, stress %g\n"
                "  largest deflection %g at r = %g\n"
                "  largest slope      %g at r = %g\n"
                "  largest stress     %g at r = %g\n"
                "  largest pitch error %g at r = %g (%zu profile lines)\n",
                rim[kR], rim[kW], rim[kSlope], rim[kMr], rim[kStress], w.value, w.radius, slope.value, slope.radius,
                stress.value, stress.radius, pitch.value, pitch.radius, table.rows.size() - 1);
  return text;
}

PlotSpec PlatePlot(const fs::path& sheet) {
  const ResultTable table = ReadResultTable(sheet);
  auto title = [&](std::size_t i) { return GnuplotQuote(i < table.titles.size() ? table.titles[i] : ""); };
  std::string s;
  s += "set multiplot layout 2,1 title \"Circular plate bending\"\n";
  s += "set xlabel " + title(kR) + "\nset grid\n";
  s += "set ylabel " + title(kW) + "\n";
  s += "plot \"OUT_M.xls\" skip 1 using 1:2 with linespoints pt 7 ps 0.4 lw 2 title " + title(kW) + "\n";
  // The key is moved for the second panel, which keeps the grid set above.
  s += "set key left bottom\n";
  s += "set ylabel " + title(kStress) + "\nset y2label " + title(kPitch) + "\nset y2tics\nset ytics nomirror\n";
  // Column 6 is the stress on the left axis and column 7 the pitch error on the right. The closing
  // line has no column 7 and adds no pitch point.
  s += "plot \"OUT_M.xls\" skip 1 using 1:6 with linespoints pt 7 ps 0.4 lw 2 title " + title(kStress) +
       ", \"\" skip 1 using 1:7 axes x1y2 with linespoints pt 6 ps 0.4 title " + title(kPitch) + "\n";
  s += "unset multiplot\n";
  return {"platebend", s};
}

const Registration registration({
    "platebend",
    "main1",
    "axisymmetric bending of a circular or annular plate under pressure or a central force",
    {{0, "", "platebend.txt", ""}},
    {"OUT_M.xls"},
    [](const RunRequest& r) {
      platebend::PlateBend plate;
      return plate.Run(r.sheet.string(), (r.outDir / "OUT_M.xls").string());
    },
    [](const RunRequest& r) { return platebend::PlateTable().Check(ReadSheet(r.sheet.string(), platebend::kPlateSheet)); },
    [](const fs::path& dir, int) { return PlateSummary(dir / "OUT_M.xls"); },
    [](const fs::path& dir, int) { return std::vector<PlotSpec>{PlatePlot(dir / "OUT_M.xls")}; },
});

}  // namespace
}  // namespace quenzary::host
