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
#include "quenzary/sheet.h"
#include "stage_loop.h"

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

// The loop analysis of a run: the run keeps a copy of its parameter sheet
// beside the results (as IN_FM.txt, unless it is that file already), and
// the analysis reads it from there.
void KeepSheet(const std::filesystem::path& sheet, const std::filesystem::path& outDir);
// The analysis of the sheet kept in `dir`, `model` turning its cells into
// the linear model; not-a-number figures, with the reason as the note, when
// there is no such sheet or it cannot be read.
LoopAnalysis LoopOfRun(const std::filesystem::path& dir, const std::function<LoopModel(const SheetGrid&)>& model,
                       const SheetGeometry& geometry);
// Appends the loop figures of `dir` to `figures`; a note of the analysis
// (why its figures are not numbers, or that the loop is unstable) goes to
// stderr as one line.
void AppendLoopFigures(const char* module, const std::filesystem::path& dir,
                       const std::function<LoopModel(const SheetGrid&)>& model, const SheetGeometry& geometry,
                       std::vector<KeyFigure>& figures);
// The Bode, Nyquist and pole-zero pictures of the loop of `dir`, none when
// its figures are not numbers.
std::vector<PlotSpec> LoopPlots(const char* module, const char* title, const std::filesystem::path& dir,
                                const std::function<LoopModel(const SheetGrid&)>& model,
                                const SheetGeometry& geometry);
// The time-series figures followed by the loop's.
std::vector<FigureInfo> StageAndLoopFigureInfo(const char* position, const char* measured);

// The quoted title of a column of the result sheet, for a plot script.
using ColumnTitle = std::function<std::string(std::size_t column)>;
// The picture of a stage run under `heading`: two panels over time
// (column 0), the positions that `top` draws above the current of column
// `current`, held over each step.
void WriteStagePlot(std::ostream& s, const std::vector<std::string>& titles, const char* heading, std::size_t current,
                    const std::function<void(std::ostream&, const ColumnTitle&)>& top);

// The description of a stage module for the host: its one mode and sheet,
// OUT_M.xls, the key figures from `columns` and the plot `plot` writes
// (given the sheet's UTF-8 titles), and the analysis of the linear loop
// that `loop` makes of the sheet's parameters (`measured` names its
// feedback).
template <class Stage>
ModuleDescriptor DescribeStage(const char* name, const char* entry, const char* description, const char* example,
                               StageColumns columns, const char* position,
                               void (*plot)(std::ostream&, const std::vector<std::string>& titles),
                               LoopModel (*loop)(const typename Stage::Params&), const char* measured) {
  const std::function<LoopModel(const SheetGrid&)> model = [loop](const SheetGrid& grid) {
    return loop(Stage::Table().Read(grid));
  };
  const SheetGeometry geometry = Stage::Table().geometry();
  return {.name = name,
          .entry = entry,
          .description = description,
          .modes = {{0, "", example, "", &Stage::Table(), nullptr}},
          .outputs = {kResultSheet},
          .settings = StageFigureSettings(),
          .figureInfo = StageAndLoopFigureInfo(position, measured),
          .run =
              [](const RunRequest& r) {
                const int status = Stage().Run(r.sheet.string(), (r.outDir / kResultSheet).string());
                KeepSheet(r.sheet, r.outDir);
                return status;
              },
          .check = {},
          .figures =
              [columns, name, model, geometry](const std::filesystem::path& dir, int, const FigureSettings& settings) {
                std::vector<KeyFigure> figures = StageKeyFigures(dir / kResultSheet, columns, settings);
                AppendLoopFigures(name, dir, model, geometry, figures);
                return figures;
              },
          .plots =
              [name, description, plot, model, geometry](const std::filesystem::path& dir, int) {
                const std::vector<std::string> titles = ReadTitles(dir / kResultSheet);
                std::vector<PlotSpec> plots{{name, [plot, titles](std::ostream& s) { plot(s, titles); }}};
                for (PlotSpec& p : LoopPlots(name, description, dir, model, geometry)) plots.push_back(std::move(p));
                return plots;
              },
          .marks = {{"largest_pole", 1, "unstable"}},
          // 2: the margins of an unstable loop are not-a-number, and so are the
          // frequency figures of a loop below h·f = 5e-7; peak_sensitivity is
          // refined at every local maximum of |S|.
          .figureDefinitions = 2};
}

}  // namespace quenzary::stages
