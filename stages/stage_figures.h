// The key figures of a stage run, from the time series of its result
// sheet: how the controlled position settles (its target is 0, the
// controller has no set point), and the largest current and velocity.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "quenzary/entry.h"
#include "quenzary/module.h"
#include "quenzary/result_reader.h"

namespace quenzary::stages {

struct StageSample {
  double t, position, current, velocity;
};

struct StageFigures {
  double settlingTime;   // s: from the first line to the last line outside the band (0 when none is)
  double overshoot;      // mm: largest swing beyond the final position, on the far side from the largest deviation
  double finalError;     // mm: the position on the last line
  double largestCurrent;   // A: largest |current|
  double largestVelocity;  // mm/s: largest |velocity|
  double band;             // mm: the settling band's half-width that was used
};

// `visit` calls its argument for every line of the sheet in order; it is
// called twice (the band depends on the final position). `band` is the
// half-width of the band around the final position in mm; 0 takes 2 % of
// the largest deviation from the final position. All figures are
// not-a-number without a line, and the settling figures when a position
// is not finite.
StageFigures AnalyseStage(const std::function<void(const std::function<void(const StageSample&)>&)>& visit,
                          double band);

// Where a stage's result sheet holds the values.
struct StageColumns {
  int time, position, current, velocity;
};
// The key figures of the sheet OUT_M.xls in `dir`.
std::vector<KeyFigure> StageKeyFigures(const std::filesystem::path& sheet, const StageColumns& columns,
                                       const FigureSettings& settings);
// The documentation of the figures, `position` naming the controlled position.
std::vector<FigureInfo> StageFigureInfo(const char* position);
// The settings: the settling band.
std::vector<FigureSetting> StageFigureSettings();

// The description of a stage module for the host: its one mode and sheet,
// OUT_M.xls, the key figures from `columns` and the plot `plot` writes
// (given the sheet's UTF-8 titles).
template <class Stage>
ModuleDescriptor DescribeStage(const char* name, const char* entry, const char* description, const char* example,
                               StageColumns columns, const char* position,
                               void (*plot)(std::ostream&, const std::vector<std::string>& titles)) {
  return {.name = name,
          .entry = entry,
          .description = description,
          .modes = {{0, "", example, "", &Stage::Table(), nullptr}},
          .outputs = {kResultSheet},
          .settings = StageFigureSettings(),
          .figureInfo = StageFigureInfo(position),
          .run = [](const RunRequest& r) { return Stage().Run(r.sheet.string(), (r.outDir / kResultSheet).string()); },
          .check = {},
          .figures =
              [columns](const std::filesystem::path& dir, int, const FigureSettings& settings) {
                return StageKeyFigures(dir / kResultSheet, columns, settings);
              },
          .plots =
              [name, plot](const std::filesystem::path& dir, int) {
                const std::vector<std::string> titles = ReadTitles(dir / kResultSheet);
                return std::vector<PlotSpec>{{name, [plot, titles](std::ostream& s) { plot(s, titles); }}};
              }};
}

}  // namespace quenzary::stages
