// Host registration of the screw-driven stage.
#include <cmath>
#include <cstdio>

#include "../module.h"
#include "quenzary/sheet.h"
#include "screwstage.h"

namespace quenzary::host {
namespace {

// Columns: time, nut displacement, stage displacement, current, nut velocity, stage velocity.
std::string ScrewStageSummary(const fs::path& sheet) {
  const ResultTable table = ReadResultTable(sheet);
  if (table.rows.empty() || table.rows.back().size() < 6) return "  (no data lines)\n";
  const std::vector<double>& last = table.rows.back();
  double largest = 0, stretch = 0;
  for (const auto& row : table.rows) {
    if (row.size() < 3) continue;
    if (std::fabs(row[2]) > std::fabs(largest)) largest = row[2];
    if (std::fabs(row[1] - row[2]) > std::fabs(stretch)) stretch = row[1] - row[2];
  }
  char text[1024];
  std::snprintf(text, sizeof text,
                "  final: t = %g s, nut = %g mm, stage = %g mm, current = %g A, nut velocity = %g mm/s, "
                "stage velocity = %g mm/s\n"
                "  largest stage displacement: %g mm; largest nut - stage stretch: %g mm (%zu data lines)\n",
                last[0], last[1], last[2], last[3], last[4], last[5], largest, stretch, table.rows.size());
  return text;
}

PlotSpec ScrewStagePlot(const fs::path& sheet) {
  const ResultTable table = ReadResultTable(sheet);
  auto title = [&](std::size_t i) { return GnuplotQuote(i < table.titles.size() ? table.titles[i] : ""); };
  std::string s;
  s += "set multiplot layout 2,1 title \"Screw-driven stage\"\n";
  s += "set xlabel " + title(0) + "\n";
  s += "set ylabel \"mm\"\n";
  // The stretch of the connection is too small to see between the two
  // displacements: it gets its own axis, in micrometres.
  s += "set y2label \"nut - stage (um)\"\nset y2tics\nset ytics nomirror\n";
  s += "plot \"OUT_M.xls\" skip 1 using 1:2 with lines lw 2 title " + title(1) +
       ", \"\" skip 1 using 1:3 with lines lw 2 title " + title(2) +
       ", \"\" skip 1 using 1:(($2-$3)*1000) axes x1y2 with lines dt 2 title \"nut - stage (um)\"\n";
  s += "unset y2label\nunset y2tics\nset ytics mirror\n";
  s += "set ylabel " + title(3) + "\n";
  s += "plot \"OUT_M.xls\" skip 1 using 1:4 with steps lw 2 title " + title(3) + "\n";
  s += "unset multiplot\n";
  return {"screwstage", s};
}

const Registration registration({
    "screwstage",
    "main2_1",
    "screw-driven stage under sampled position control (rotary or linear encoder)",
    {{0, "", "screwstage.txt", ""}},
    {"OUT_M.xls"},
    [](const RunRequest& r) {
      stages::ScrewStage stage;
      return stage.Run(r.sheet.string(), (r.outDir / "OUT_M.xls").string());
    },
    [](const RunRequest& r) {
      return stages::ScrewStage::Table().Check(ReadSheet(r.sheet.string(), stages::kStageSheet));
    },
    [](const fs::path& dir, int) { return ScrewStageSummary(dir / "OUT_M.xls"); },
    [](const fs::path& dir, int) { return std::vector<PlotSpec>{ScrewStagePlot(dir / "OUT_M.xls")}; },
});

}  // namespace
}  // namespace quenzary::host
