// Host registration of the directly driven stage.
#include <cmath>
#include <cstdio>

#include "../module.h"
#include "motorstage.h"
#include "quenzary/sheet.h"

namespace quenzary::host {
namespace {

// The final values come from the last row (fields 0–3, named by the printed labels). The largest
// displacement is the field-1 value of largest magnitude and keeps its sign: 0.5 and -0.8 give
// -0.8.
std::string StageSummary(const fs::path& sheet) {
  const ResultTable table = ReadResultTable(sheet);
  // A last row with fewer than four fields gives no summary.
  if (table.rows.empty() || table.rows.back().size() < 4) return "  (no data lines)\n";
  const std::vector<double>& last = table.rows.back();
  double largest = 0;
  for (const auto& row : table.rows)
    if (!row.empty() && std::fabs(row[1]) > std::fabs(largest)) largest = row[1];
  char text[1024];
  std::snprintf(text, sizeof text,
                "  final: t = %g s, displacement = %g mm, current = %g A, velocity = %g mm/s\n"
                "  largest displacement: %g mm (%zu data lines)\n",
                last[0], last[1], last[2], last[3], largest, table.rows.size());
  return text;
}

PlotSpec StagePlot(const fs::path& sheet) {
  const ResultTable table = ReadResultTable(sheet);
  // A missing column title becomes an empty quoted string.
  auto title = [&](std::size_t i) { return GnuplotQuote(i < table.titles.size() ? table.titles[i] : ""); };
  std::string s;
  s += "set multiplot layout 2,1 title \"Directly driven stage\"\n";
  s += "set xlabel " + title(0) + "\n";
  s += "set ylabel " + title(1) + "\nset y2label " + title(3) + "\nset y2tics\nset ytics nomirror\n";
  // skip 1 passes over the title line. "" reuses the same file, with column 4 on the right-hand
  // axis.
  s += "plot \"OUT_M.xls\" skip 1 using 1:2 with lines lw 2 title " + title(1) +
       ", \"\" skip 1 using 1:4 axes x1y2 with lines title " + title(3) + "\n";
  // The second y axis is removed so the lower panel has one axis.
  s += "unset y2label\nunset y2tics\nset ytics mirror\n";
  s += "set ylabel " + title(2) + "\n";
  // with steps draws the current as held between samples.
  s += "plot \"OUT_M.xls\" skip 1 using 1:3 with steps lw 2 title " + title(2) + "\n";
  s += "unset multiplot\n";
  return {"motorstage", s};
}

const Registration registration({
    "motorstage",
    "main2_2",
    "directly driven stage under sampled position control",
    {{0, "", "motorstage.txt", ""}},
    {"OUT_M.xls"},
    [](const RunRequest& r) {
      stages::MotorStage stage;
      return stage.Run(r.sheet.string(), (r.outDir / "OUT_M.xls").string());
    },
    [](const RunRequest& r) {
      return stages::MotorStage::Table().Check(ReadSheet(r.sheet.string(), stages::kStageSheet));
    },
    [](const fs::path& dir, int) { return StageSummary(dir / "OUT_M.xls"); },
    [](const fs::path& dir, int) { return std::vector<PlotSpec>{StagePlot(dir / "OUT_M.xls")}; },
});

}  // namespace
}  // namespace quenzary::host
