// The key figures of the lens runs, from their result sheets: the spots of
// every wavelength (mode 1) and the course of the optimisation (modes 2, 3).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quenzary/module.h"

namespace quenzary::lens {

// Centroid, RMS radius and geometric radius (largest distance from the
// centroid) of the spots that reached the image surface.
struct SpotStatistics {
  long traced = 0, lost = 0;
  double cx = 0, cy = 0, rms = 0, geometric = 0;  // not-a-number when no spot reached the image
};

// The spot diagram sheet, block by block: `visit` calls `spot(w, x, y)`
// for every spot line of wavelength w (1, 2, ...), in order; it is called
// twice.
std::vector<SpotStatistics> AnalyseSpots(
    const std::function<void(const std::function<void(int w, double x, double y)>&)>& visit);
// The same from a spot-diagram result sheet.
std::vector<SpotStatistics> SpotStatisticsOf(const fs::path& sheet);

// Name, unit and definition of every key figure of the module, once: the
// documentation and the figures below take them from here.
const std::vector<FigureInfo>& LensFigureInfo();

std::vector<KeyFigure> SpotKeyFigures(const fs::path& sheet);
// iterations, merit_first, merit_last and the parameters of the last line.
std::vector<KeyFigure> MeritKeyFigures(const fs::path& sheet, int mode);

}  // namespace quenzary::lens
