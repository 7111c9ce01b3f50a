#include "stage_figures.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "quenzary/check.h"
#include "quenzary/entry.h"
#include "quenzary/report.h"
#include "quenzary/result_reader.h"
#include "stage_loop_report.h"

namespace quenzary::stages {

StageFigures AnalyseStage(const std::function<void(const std::function<void(const StageSample&)>&)>& visit,
                          double band) {
  const double nan = std::nan("");
  StageFigures f{nan, nan, nan, nan, nan, nan};
  long lines = 0;
  double finalPosition = nan, largestCurrent = 0, largestVelocity = 0;
  bool finite = true;
  visit([&](const StageSample& s) {
    ++lines;
    finalPosition = s.position;
    finite = finite && std::isfinite(s.position);
    largestCurrent = std::fmax(largestCurrent, std::fabs(s.current));
    largestVelocity = std::fmax(largestVelocity, std::fabs(s.velocity));
  });
  if (lines == 0) return f;
  f.finalError = finalPosition;
  f.largestCurrent = largestCurrent;
  f.largestVelocity = largestVelocity;
  if (!finite) return f;

  // The largest deviation from the final position, with its side.
  double largestDeviation = 0, side = 0;
  visit([&](const StageSample& s) {
    const double d = s.position - finalPosition;
    if (std::fabs(d) > largestDeviation) largestDeviation = std::fabs(d), side = d > 0 ? 1 : -1;
  });
  f.band = band > 0 ? band : 0.02 * largestDeviation;
  double first = nan, lastOutside = nan, overshoot = 0;
  visit([&](const StageSample& s) {
    if (std::isnan(first)) first = s.t;
    const double d = s.position - finalPosition;
    if (std::fabs(d) > f.band) lastOutside = s.t;
    overshoot = std::fmax(overshoot, -side * d);
  });
  f.settlingTime = std::isnan(lastOutside) ? 0 : lastOutside - first;
  f.overshoot = overshoot;
  return f;
}

std::vector<KeyFigure> StageKeyFigures(const std::filesystem::path& sheet, const StageColumns& c,
                                       const FigureSettings& settings) {
  const auto visit = [&](const std::function<void(const StageSample&)>& f) {
    ResultReader reader(sheet);
    std::vector<double> row;
    std::string title;
    reader.Next(title);
    const std::size_t needed =
        static_cast<std::size_t>(std::max(std::max(c.time, c.position), std::max(c.current, c.velocity))) + 1;
    while (reader.NextNumbers(row))
      if (row.size() >= needed) f({row[c.time], row[c.position], row[c.current], row[c.velocity]});
  };
  const auto band = settings.find("settling-band");
  const StageFigures f = AnalyseStage(visit, band == settings.end() ? 0 : band->second);
  const std::vector<FigureInfo> info = StageFigureInfo("position");
  return {FigureOf(info, "settling_time", f.settlingTime),       FigureOf(info, "overshoot", f.overshoot),
          FigureOf(info, "final_error", f.finalError),           FigureOf(info, "largest_current", f.largestCurrent),
          FigureOf(info, "largest_velocity", f.largestVelocity), FigureOf(info, "settling_band", f.band)};
}

std::vector<FigureInfo> StageFigureInfo(const char* position) {
  const std::string x = position;
  return {
      {"settling_time", "s",
       "time from the first line to the last line whose " + x +
           " lies outside the settling band around its final value (0 when none does); lines are P steps apart"},
      {"overshoot", "mm",
       "largest swing of the " + x +
           " beyond its final value, on the side opposite its largest deviation from it (0 when there is none)"},
      {"final_error", "mm", x + " on the last line; the controller's target is 0"},
      {"largest_current", "A", "largest magnitude of the control current"},
      {"largest_velocity", "mm/s", "largest magnitude of the stage velocity"},
      {"settling_band", "mm",
       "half-width of the band: --settling-band, or 2 % of the largest deviation of the " + x +
           " from its final value when that is 0"},
  };
}

std::vector<FigureSetting> StageFigureSettings() {
  return {{"settling-band", 0,
           "half-width in mm of the band around the final position that settling_time refers to (stages); "
           "0: 2 % of the largest deviation"}};
}

void KeepSheet(const std::filesystem::path& sheet, const std::filesystem::path& outDir) {
  namespace fs = std::filesystem;
  const fs::path kept = outDir / kParameterSheet;
  std::error_code ec;
  if (fs::equivalent(sheet, kept, ec)) return;
  fs::copy_file(sheet, kept, fs::copy_options::overwrite_existing, ec);
  if (ec) std::cerr << kept.string() << ": cannot keep the parameter sheet for the loop analysis: " << ec.message() << "\n";
}

LoopAnalysis LoopOfRun(const std::filesystem::path& dir, const std::function<LoopModel(const SheetGrid&)>& model,
                       const SheetGeometry& geometry) {
  const std::filesystem::path sheet = dir / kParameterSheet;
  LoopModel m;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(sheet, ec)) {
    m.why = "no parameter sheet " + sheet.string() + " beside the results";
    return LoopAnalysis(m);
  }
  try {
    return LoopAnalysis(model(ReadSheet(sheet.string(), geometry)));
  } catch (const RunError& e) {
    m.why = e.what();
  }
  return LoopAnalysis(m);
}

void AppendLoopFigures(const char* module, const std::filesystem::path& dir,
                       const std::function<LoopModel(const SheetGrid&)>& model, const SheetGeometry& geometry,
                       std::vector<KeyFigure>& figures) {
  const LoopAnalysis a = LoopOfRun(dir, model, geometry);
  if (!a.note().empty()) std::cerr << module << ": loop analysis: " << a.note() << "\n";
  for (KeyFigure& f : LoopKeyFigures(a)) figures.push_back(std::move(f));
}

std::vector<PlotSpec> LoopPlots(const char* module, const char* title, const std::filesystem::path& dir,
                                const std::function<LoopModel(const SheetGrid&)>& model,
                                const SheetGeometry& geometry) {
  auto a = std::make_shared<const LoopAnalysis>(LoopOfRun(dir, model, geometry));
  if (!a->valid()) return {};
  const std::string name = module, heading = name + ": " + title;
  return {{name + "-bode", [a, heading](std::ostream& s) { WriteBodePlot(s, *a, heading + ", Bode diagram of the loop"); }},
          {name + "-nyquist", [a, heading](std::ostream& s) { WriteNyquistPlot(s, *a, heading + ", Nyquist plot of L"); }},
          {name + "-poles",
           [a, heading](std::ostream& s) { WritePoleZeroPlot(s, *a, heading + ", closed-loop poles and zeros"); }}};
}

std::vector<FigureInfo> StageAndLoopFigureInfo(const char* position, const char* measured) {
  std::vector<FigureInfo> info = StageFigureInfo(position);
  for (FigureInfo& f : LoopFigureInfo(measured)) info.push_back(std::move(f));
  return info;
}

void WriteStagePlot(std::ostream& s, const std::vector<std::string>& titles, const char* heading, std::size_t current,
                    const std::function<void(std::ostream&, const ColumnTitle&)>& top) {
  const ColumnTitle title = [&titles](std::size_t i) { return GnuplotQuote(i < titles.size() ? titles[i] : ""); };
  s << "set multiplot layout 2,1 title \"" << heading << "\"\n"
    << "set xlabel " << title(0) << "\n";
  top(s, title);
  s << "set ylabel " << title(current) << "\n"
    << "plot \"OUT_M.xls\" skip 1 using 1:" << current + 1 << " with steps lw 2 title " << title(current) << "\n"
    << "unset multiplot\n";
}

}  // namespace quenzary::stages
