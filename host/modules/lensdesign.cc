// Host registration of the lens design module: spot diagrams (mode 1).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "../module.h"
#include "lensdesign.h"
#include "quenzary/sheet.h"
#include "quenzary/sjis.h"

namespace quenzary::host {
namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::vector<double> Numbers(const std::string& line) {
  std::vector<double> row;
  for (const std::string& f : SplitTabs(line)) {
    if (f.empty()) continue;
    row.push_back(LooksNumeric(f, false) ? ParseReal(f) : std::nan(""));
  }
  return row;
}

// One wavelength of a spot-diagram sheet: the central ray's path
// (i, 1/R, Z, X, U, Y, V) and the spots (No, U, V, X, Y).
struct SpotBlock {
  std::string pathTitle, spotTitle;  // UTF-8
  std::vector<std::vector<double>> path, spots;
};

std::vector<SpotBlock> ReadSpotSheet(const fs::path& sheet) {
  std::ifstream in(sheet, std::ios::binary);
  std::vector<SpotBlock> blocks;
  std::string line, title;
  enum { kNone, kPath, kSpots } table = kNone;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      table = kNone;
    } else if (line.rfind("i\t1/R(i)", 0) == 0) {
      blocks.push_back({title, "", {}, {}});
      table = kPath;
    } else if (line.rfind("No\tU(i)", 0) == 0 && !blocks.empty()) {
      blocks.back().spotTitle = title;
      table = kSpots;
    } else if (table == kPath) {
      blocks.back().path.push_back(Numbers(line));
    } else if (table == kSpots) {
      blocks.back().spots.push_back(Numbers(line));
    } else {
      title = SjisToUtf8(line);
    }
  }
  return blocks;
}

struct SpotStatistics {
  std::size_t traced = 0, lost = 0;
  double cx = 0, cy = 0, rms = 0, geometric = 0;
};

// Centroid, RMS radius and largest radius about the centroid of the spots
// that reached the image surface.
SpotStatistics Statistics(const SpotBlock& block) {
  SpotStatistics s;
  std::vector<std::array<double, 2>> points;
  for (const auto& spot : block.spots) {
    if (spot.size() < 5) continue;
    ++s.traced;
    if (std::isfinite(spot[3]) && std::isfinite(spot[4]))
      points.push_back({spot[3], spot[4]});
    else
      ++s.lost;
  }
  if (points.empty()) return s;
  for (const auto& p : points) s.cx += p[0], s.cy += p[1];
  s.cx /= points.size();
  s.cy /= points.size();
  for (const auto& p : points) {
    const double r2 = (p[0] - s.cx) * (p[0] - s.cx) + (p[1] - s.cy) * (p[1] - s.cy);
    s.rms += r2;
    s.geometric = std::max(s.geometric, std::sqrt(r2));
  }
  s.rms = std::sqrt(s.rms / points.size());
  return s;
}

std::string SpotSummary(const fs::path& sheet) {
  const std::vector<SpotBlock> blocks = ReadSpotSheet(sheet);
  if (blocks.empty()) return "  (no wavelength: the result sheet is empty)\n";
  std::string text;
  char line[512];
  for (std::size_t w = 0; w < blocks.size(); ++w) {
    const SpotStatistics s = Statistics(blocks[w]);
    std::snprintf(line, sizeof line, "  wavelength %zu: %zu rays", w + 1, s.traced);
    text += line;
    if (s.lost) {
      std::snprintf(line, sizeof line, " (%zu lost: missed a surface or were totally reflected)", s.lost);
      text += line;
    }
    if (s.traced > s.lost) {
      std::snprintf(line, sizeof line, ", centroid (%.6g, %.6g), RMS spot radius %.4g, geometric %.4g\n", s.cx,
                    s.cy, s.rms, s.geometric);
      text += line;
    } else {
      text += "\n";
    }
  }
  return text;
}

// The wavelength's name in a title such as 波長2（…）: the text before the
// full-width parenthesis.
std::string WavelengthLabel(const SpotBlock& block, std::size_t w) {
  const std::string& title = block.pathTitle;
  const std::size_t paren = title.find("（");
  if (title.empty() || paren == 0) return "wavelength " + std::to_string(w);
  return title.substr(0, paren);
}

// A round tick step giving about four intervals over `span`.
double TickStep(double span) {
  const double raw = span / 4;
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (double f : {1.0, 2.0, 5.0})
    if (f * decade >= raw) return f * decade;
  return 10 * decade;
}

std::string Datablock(const std::string& name, const std::vector<std::array<double, 2>>& points) {
  std::string s = "$" + name + " << EOD\n";
  char line[128];
  for (const auto& p : points) {
    std::snprintf(line, sizeof line, "%.9g\t%.9g\n", p[0], p[1]);
    s += line;
  }
  return s + "EOD\n";
}

std::vector<PlotSpec> SpotPlots(const fs::path& sheet) {
  const std::vector<SpotBlock> blocks = ReadSpotSheet(sheet);
  std::vector<PlotSpec> plots;
  if (blocks.empty()) return plots;
  const std::size_t m = blocks.size();

  // Spot diagrams: one panel per wavelength with a common scale, equal in x
  // and y, around the centroid of all wavelengths, and all of them together.
  std::string s;
  double cx = 0, cy = 0;
  std::size_t count = 0;
  for (std::size_t w = 0; w < m; ++w) {
    std::vector<std::array<double, 2>> points;
    for (const auto& spot : blocks[w].spots)
      if (spot.size() >= 5 && std::isfinite(spot[3]) && std::isfinite(spot[4])) {
        points.push_back({spot[3], spot[4]});
        cx += spot[3], cy += spot[4], ++count;
      }
    s += Datablock("spots" + std::to_string(w + 1), points);
  }
  if (count) cx /= count, cy /= count;
  double half = 0;
  for (const SpotBlock& b : blocks)
    for (const auto& spot : b.spots)
      if (spot.size() >= 5 && std::isfinite(spot[3]) && std::isfinite(spot[4]))
        half = std::max({half, std::fabs(spot[3] - cx), std::fabs(spot[4] - cy)});
  half = half > 0 ? half * 1.15 : 1e-3;
  const bool panels = m <= 8;
  const std::size_t n = panels ? m + (m > 1 ? 1 : 0) : 1;
  const std::size_t columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  const std::size_t rows = (n + columns - 1) / columns;
  char range[256];
  const double step = TickStep(2 * half);
  std::snprintf(range, sizeof range, "set xrange [%.9g:%.9g]\nset yrange [%.9g:%.9g]\nset xtics %.9g\nset ytics %.9g\n",
                cx - half, cx + half, cy - half, cy + half, step, step);
  s += "set multiplot layout " + std::to_string(rows) + "," + std::to_string(columns) +
       " title \"Spot diagrams on the image surface\"\n";
  s += std::string(range) + "set size ratio -1\nset xlabel \"X\"\nset ylabel \"Y\"\nset key top right\n";
  if (panels) {
    for (std::size_t w = 1; w <= m; ++w) {
      const std::string title = blocks[w - 1].spotTitle.empty() ? "wavelength " + std::to_string(w)
                                                                : blocks[w - 1].spotTitle;
      s += "set title " + GnuplotQuote(title) + "\n";
      s += "plot $spots" + std::to_string(w) + " using 1:2 with points pt 7 ps 0.5 lc " + std::to_string(w) +
           " notitle\n";
    }
  }
  if (!panels || m > 1) {
    s += "set title \"all wavelengths\"\nplot ";
    for (std::size_t w = 1; w <= m; ++w)
      s += std::string(w > 1 ? ", " : "") + "$spots" + std::to_string(w) + " using 1:2 with points pt 7 ps 0.4 lc " +
           std::to_string(w) + " title " + GnuplotQuote(WavelengthLabel(blocks[w - 1], w));
    s += "\n";
  }
  s += "unset multiplot\n";
  plots.push_back({"lensdesign-spots", s});

  // The central ray's path, side views x(z) and y(z), with the surfaces
  // marked where the ray meets them.
  std::string p;
  for (std::size_t w = 0; w < m; ++w) {
    std::vector<std::array<double, 2>> xz, yz;
    for (const auto& row : blocks[w].path) {
      if (row.size() < 7 || !std::isfinite(row[2])) continue;
      if (std::isfinite(row[3])) xz.push_back({row[2], row[3]});
      if (std::isfinite(row[5])) yz.push_back({row[2], row[5]});
    }
    p += Datablock("xz" + std::to_string(w + 1), xz) + Datablock("yz" + std::to_string(w + 1), yz);
  }
  bool bothViews = false;  // a ray in a meridional plane needs only its x view
  for (const SpotBlock& b : blocks)
    for (const auto& row : b.path)
      if (row.size() >= 7 && std::isfinite(row[5]) && row[5] != 0) bothViews = true;
  for (const auto& row : blocks[0].path) {
    if (row.size() < 7 || !std::isfinite(row[2]) || row[0] < 1) continue;
    char mark[256];
    std::snprintf(mark, sizeof mark,
                  "set arrow from %.9g, graph 0 to %.9g, graph 1 nohead dt 2 lc \"gray50\"\n"
                  "set label \"%d\" at %.9g, graph 1.03 center\n",
                  row[2], row[2], static_cast<int>(row[0]), row[2]);
    p += mark;
  }
  p += std::string("set multiplot layout ") + (bothViews ? "2" : "1") +
       ",1 title \"Central ray through the surfaces, side view\"\nset xlabel \"Z\"\nset tmargin 3\n";
  for (const char* axis : {"x", "y"}) {
    if (axis[0] == 'y' && !bothViews) break;
    p += std::string("set ylabel \"") + (axis[0] == 'x' ? "X" : "Y") + "\"\nplot ";
    for (std::size_t w = 1; w <= m; ++w)
      p += std::string(w > 1 ? ", " : "") + "$" + axis + "z" + std::to_string(w) +
           " using 1:2 with linespoints pt 7 ps 0.6 lc " + std::to_string(w) + " title " +
           GnuplotQuote(WavelengthLabel(blocks[w - 1], w));
    p += "\n";
  }
  p += "unset multiplot\n";
  plots.push_back({"lensdesign-path", p});
  return plots;
}

const Registration registration({
    "lensdesign",
    "main5",
    "exact ray tracing through spherical and plane surfaces: spot diagrams",
    {{1, "spot diagrams: the central ray's path and the image of a ray grid, per wavelength", "lensdesign.txt", ""}},
    {"OUT_M.xls"},
    [](const RunRequest& r) {
      auto design = std::make_unique<lens::LensDesign>();
      return design->Run(r.mode, r.sheet.string(), r.sheet2.string(), (r.outDir / "OUT_M.xls").string());
    },
    [](const RunRequest& r) { return lens::CheckLensSheet(ReadSheet(r.sheet.string(), kLensSheet), r.mode); },
    [](const fs::path& dir, int) { return SpotSummary(dir / "OUT_M.xls"); },
    [](const fs::path& dir, int) { return SpotPlots(dir / "OUT_M.xls"); },
});

}  // namespace
}  // namespace quenzary::host
