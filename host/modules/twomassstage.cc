// Host registration of the stage on a movable base.
#include <cmath>
#include <cstdio>

#include "../module.h"
#include "quenzary/sheet.h"
#include "twomassstage.h"

namespace quenzary::host {
namespace {

// Columns: time, stage displacement, base displacement, difference, current, stage velocity.
std::string TwoMassStageSummary(const fs::path& sheet) {
  const ResultTable table = ReadResultTable(sheet);
  if (table.rows.empty() || table.rows.back().size() < 6) return "  (no data lines)\n";
  const std::vector<double>& last = table.rows.back();
  double largestBase = 0;
  for (const auto& row : table.rows)
    if (row.size() >= 3 && std::fabs(row[2]) > std::fabs(largestBase)) largestBase = row[2];
  char text[1024];
  std::snprintf(text, sizeof text,
                "  final: t = %g s, stage = %g mm, base = %g mm, stage - base = %g mm, current = %g A, "
                "stage velocity = %g mm/s\n"
                "  largest base displacement: %g mm (%zu data lines)\n",
                last[0], last[1], last[2], last[3], last[4], last[5], largestBase, table.rows.size());
  return text;
}

PlotSpec TwoMassStagePlot(const fs::path& sheet) {
  const ResultTable table = ReadResultTable(sheet);
  auto title = [&](std::size_t i) { return GnuplotQuote(i < table.titles.size() ? table.titles[i] : ""); };
  std::string s;
  s += "set multiplot layout 2,1 title \"Stage on a movable base\"\n";
  s += "set xlabel " + title(0) + "\n";
  s += "set ylabel \"mm\"\n";
  s += "plot \"OUT_M.xls\" skip 1 using 1:2 with lines lw 2 title " + title(1) +
       ", \"\" skip 1 using 1:3 with lines lw 2 title " + title(2) +
       ", \"\" skip 1 using 1:4 with lines dt 2 title " + title(3) + "\n";
  s += "set ylabel " + title(4) + "\n";
  s += "plot \"OUT_M.xls\" skip 1 using 1:5 with steps lw 2 title " + title(4) + "\n";
  s += "unset multiplot\n";
  return {"twomassstage", s};
}

const Registration registration({
    "twomassstage",
    "main2_3",
    "directly driven stage on a spring-mounted movable base, encoder relative to the base",
    {{0, "", "twomassstage.txt", ""}},
    {"OUT_M.xls"},
    [](const RunRequest& r) {
      stages::TwoMassStage stage;
      return stage.Run(r.sheet.string(), (r.outDir / "OUT_M.xls").string());
    },
    [](const RunRequest& r) {
      return stages::TwoMassStage::Table().Check(ReadSheet(r.sheet.string(), stages::kStageSheet));
    },
    [](const fs::path& dir, int) { return TwoMassStageSummary(dir / "OUT_M.xls"); },
    [](const fs::path& dir, int) { return std::vector<PlotSpec>{TwoMassStagePlot(dir / "OUT_M.xls")}; },
});

}  // namespace
}  // namespace quenzary::host
