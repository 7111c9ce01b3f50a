#include "stage_figures.h"

#include <cmath>
#include <string>

#include "quenzary/result_reader.h"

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

}  // namespace quenzary::stages
