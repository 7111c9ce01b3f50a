// The lens module as the host presents it.
#include "lensdesign_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>

#include "lensdesign.h"
#include "quenzary/entry.h"
#include "quenzary/report.h"
#include "quenzary/result_reader.h"
#include "quenzary/sjis.h"
#include "quenzary/elementary.h"

namespace quenzary::lens {

namespace {

bool StartsWith(const std::string& line, const char* header) {
  std::string_view h(header);
  if (!h.empty() && h.back() == '\n') h.remove_suffix(1);
  return std::string_view(line).substr(0, h.size()) == h;
}

// Walks a spot-diagram sheet: `title(text)` for the title lines (UTF-8),
// `path(w, row)` for the rows of the central ray's path and `spot(w, row)`
// for the spot rows of wavelength w (1, 2, ...).
template <class Title, class Path, class Spot>
void WalkSpotSheet(const fs::path& sheet, Title&& title, Path&& path, Spot&& spot) {
  ResultReader reader(sheet);
  std::string line;
  std::vector<double> row;
  enum { kNone, kPath, kSpots } table = kNone;
  int w = 0;
  while (reader.Next(line)) {
    if (line.empty()) {
      table = kNone;
    } else if (StartsWith(line, kTraceTableHeader)) {
      ++w;
      table = kPath;
    } else if (StartsWith(line, kSpotTableHeader) && w > 0) {
      table = kSpots;
    } else if (table == kNone) {
      title(w, SjisToUtf8(line));
    } else {
      row.clear();
      for (std::string_view f : SplitTabs(line))
        if (!f.empty()) row.push_back(FieldNumber(f));
      if (table == kPath) path(w, row);
      else spot(w, row);
    }
  }
}

}  // namespace

std::vector<SpotStatistics> AnalyseSpots(
    const std::function<void(const std::function<void(int w, double x, double y)>&)>& visit) {
  std::vector<SpotStatistics> s;
  std::vector<long> reached;
  visit([&](int w, double x, double y) {
    if (w < 1 || w > kMaxWavelengths) return;
    if (static_cast<int>(s.size()) < w) s.resize(w), reached.resize(w);
    SpotStatistics& b = s[w - 1];
    ++b.traced;
    if (!std::isfinite(x) || !std::isfinite(y)) {
      ++b.lost;
      return;
    }
    b.cx += x, b.cy += y, ++reached[w - 1];
  });
  for (std::size_t w = 0; w < s.size(); ++w) {
    if (reached[w] == 0) {
      s[w].cx = s[w].cy = s[w].rms = s[w].geometric = std::nan("");
      continue;
    }
    s[w].cx /= reached[w], s[w].cy /= reached[w];
  }
  visit([&](int w, double x, double y) {
    if (w < 1 || w > static_cast<int>(s.size()) || !std::isfinite(x) || !std::isfinite(y)) return;
    SpotStatistics& b = s[w - 1];
    const double r2 = (x - b.cx) * (x - b.cx) + (y - b.cy) * (y - b.cy);
    b.rms += r2;
    b.geometric = std::max(b.geometric, std::sqrt(r2));
  });
  for (std::size_t w = 0; w < s.size(); ++w) {
    if (reached[w] == 0) continue;
    SpotStatistics& b = s[w];
    b.rms = std::sqrt(b.rms / reached[w]);
    // Rounding leaves a centroid of 1e-20 on the axis of a symmetric bundle.
    const double scale = std::max({std::fabs(b.cx), std::fabs(b.cy), b.geometric});
    if (std::fabs(b.cx) < 1e-12 * scale) b.cx = 0;
    if (std::fabs(b.cy) < 1e-12 * scale) b.cy = 0;
  }
  return s;
}

std::vector<SpotStatistics> SpotStatisticsOf(const fs::path& sheet) {
  return AnalyseSpots([&](const std::function<void(int, double, double)>& f) {
    WalkSpotSheet(
        sheet, [](int, const std::string&) {}, [](int, const std::vector<double>&) {},
        [&](int w, const std::vector<double>& row) {
          if (row.size() > kSpotY) f(w, row[kSpotX], row[kSpotY]);
        });
  });
}

std::vector<KeyFigure> SpotKeyFigures(const fs::path& sheet) {
  std::vector<KeyFigure> figures;
  const std::vector<SpotStatistics> s = SpotStatisticsOf(sheet);
  for (std::size_t w = 0; w < s.size(); ++w) {
    const std::string n = "_w" + std::to_string(w + 1);
    figures.push_back({"centroid_x" + n, "L", s[w].cx});
    figures.push_back({"centroid_y" + n, "L", s[w].cy});
    figures.push_back({"rms_radius" + n, "L", s[w].rms});
    figures.push_back({"geometric_radius" + n, "L", s[w].geometric});
    figures.push_back({"lost_rays" + n, "-", static_cast<double>(s[w].lost)});
  }
  return figures;
}

std::vector<KeyFigure> MeritKeyFigures(const fs::path& sheet, int mode) {
  ResultReader reader(sheet);
  std::string title, labels;
  reader.Next(title);
  reader.Next(labels);
  std::vector<double> row, last;
  double first = std::nan("");
  long iterations = 0;
  while (reader.NextNumbers(row)) {
    if (row.size() <= kMeritE) continue;
    if (iterations++ == 0) first = row[kMeritE];
    last = row;
  }
  std::vector<KeyFigure> figures = {{"iterations", "-", static_cast<double>(iterations)},
                                    {"merit_first", "L", first},
                                    {"merit_last", "L", last.size() > kMeritE ? last[kMeritE] : std::nan("")}};
  const std::vector<std::string_view> names = SplitTabs(labels);
  for (std::size_t i = kMeritFirstParameter; i < last.size() && i < names.size(); ++i)
    figures.push_back({std::string(names[i]), mode == 2 ? "1/L" : "L", last[i]});
  return figures;
}

namespace {

std::string Block(const std::string& name, const std::vector<std::array<double, 2>>& points) {
  std::string s = "$" + name + " << EOD\n";
  for (const auto& p : points) s += PlotNumber(p[0]) + "\t" + PlotNumber(p[1]) + "\n";
  return s + "EOD\n";
}

// A round tick step giving about four intervals over `span`.
double TickStep(double span) {
  const double raw = span / 4;
  const double decade = quenzary::pow(10.0, std::floor(quenzary::log10(raw)));
  for (double f : {1.0, 2.0, 5.0})
    if (f * decade >= raw) return f * decade;
  return 10 * decade;
}

// The wavelength's name in a title such as 波長2（…）: the text before the
// full-width parenthesis.
std::string WavelengthLabel(const std::vector<std::string>& titles, std::size_t w) {
  const std::string& title = w - 1 < titles.size() ? titles[w - 1] : std::string();
  const std::size_t paren = title.find("（");
  if (title.empty() || paren == 0) return "wavelength " + std::to_string(w);
  return title.substr(0, paren);
}

void WriteSpotPlot(std::ostream& s, const fs::path& sheet) {
  // The titles of each wavelength: the path's, then the spots'.
  std::vector<std::string> pathTitles, spotTitles;
  WalkSpotSheet(
      sheet,
      [&](int w, const std::string& t) {
        if (w == static_cast<int>(pathTitles.size())) pathTitles.push_back(t);
        else if (w >= 1 && w <= kMaxWavelengths) {
          spotTitles.resize(w);
          spotTitles[w - 1] = t;
        }
      },
      [](int, const std::vector<double>&) {}, [](int, const std::vector<double>&) {});
  // Centre and half-width common to all panels.
  double cx = 0, cy = 0, half = 0;
  long count = 0;
  int m = 0;
  auto spots = [&](auto&& each) {
    WalkSpotSheet(
        sheet, [](int, const std::string&) {}, [](int, const std::vector<double>&) {},
        [&](int w, const std::vector<double>& row) {
          if (w > kMaxWavelengths) return;
          m = std::max(m, w);
          if (row.size() > kSpotY && std::isfinite(row[kSpotX]) && std::isfinite(row[kSpotY]))
            each(w, row[kSpotX], row[kSpotY]);
        });
  };
  spots([&](int, double x, double y) { cx += x, cy += y, ++count; });
  if (count) cx /= count, cy /= count;
  spots([&](int, double x, double y) { half = std::max({half, std::fabs(x - cx), std::fabs(y - cy)}); });
  half = half > 0 ? half * 1.15 : 1e-3;
  for (int w = 1; w <= m; ++w) {
    s << "$spots" << w << " << EOD\n";
    spots([&](int v, double x, double y) {
      if (v == w) s << PlotNumber(x) << "\t" << PlotNumber(y) << "\n";
    });
    s << "EOD\n";
  }
  const bool panels = m <= 8;
  const int n = panels ? m + (m > 1 ? 1 : 0) : 1;
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  const int rows = (n + columns - 1) / columns;
  const double step = TickStep(2 * half);
  s << "set multiplot layout " << rows << "," << columns << " title \"Spot diagrams on the image surface\"\n"
    << "set xrange [" << PlotNumber(cx - half) << ":" << PlotNumber(cx + half) << "]\nset yrange ["
    << PlotNumber(cy - half) << ":" << PlotNumber(cy + half) << "]\nset xtics " << PlotNumber(step)
    << "\nset ytics " << PlotNumber(step) << "\n"
    << "set size ratio -1\nset xlabel \"X\"\nset ylabel \"Y\"\nset key top right\n";
  if (panels) {
    for (int w = 1; w <= m; ++w) {
      const std::string title = w - 1 < static_cast<int>(spotTitles.size()) && !spotTitles[w - 1].empty()
                                    ? spotTitles[w - 1]
                                    : "wavelength " + std::to_string(w);
      s << "set title " << GnuplotQuote(title) << "\n"
        << "plot $spots" << w << " using 1:2 with points pt 7 ps 0.5 lc " << w << " notitle\n";
    }
  }
  if (!panels || m > 1) {
    s << "set title \"all wavelengths\"\nplot ";
    for (int w = 1; w <= m; ++w)
      s << (w > 1 ? ", " : "") << "$spots" << w << " using 1:2 with points pt 7 ps 0.4 lc " << w << " title "
        << GnuplotQuote(WavelengthLabel(pathTitles, w));
    s << "\n";
  }
  s << "unset multiplot\n";
}

void WritePathPlot(std::ostream& s, const fs::path& sheet) {
  // The path of the central ray: at most one row per surface of each wavelength.
  std::vector<std::vector<std::vector<double>>> paths;
  std::vector<std::string> titles;
  WalkSpotSheet(
      sheet,
      [&](int w, const std::string& t) {
        if (w == static_cast<int>(titles.size())) titles.push_back(t);
      },
      [&](int w, const std::vector<double>& row) {
        if (w > kMaxWavelengths) return;
        if (static_cast<int>(paths.size()) < w) paths.resize(w);
        if (paths[w - 1].size() < kSlots) paths[w - 1].push_back(row);
      },
      [](int, const std::vector<double>&) {});
  const std::size_t m = paths.size();
  bool bothViews = false;  // a ray in a meridional plane needs only its x view
  for (std::size_t w = 0; w < m; ++w) {
    std::vector<std::array<double, 2>> xz, yz;
    for (const auto& row : paths[w]) {
      if (row.size() <= kTraceV || !std::isfinite(row[kTraceZ])) continue;
      if (std::isfinite(row[kTraceX])) xz.push_back({row[kTraceZ], row[kTraceX]});
      if (std::isfinite(row[kTraceY])) yz.push_back({row[kTraceZ], row[kTraceY]});
      if (std::isfinite(row[kTraceY]) && row[kTraceY] != 0) bothViews = true;
    }
    s << Block("xz" + std::to_string(w + 1), xz) << Block("yz" + std::to_string(w + 1), yz);
  }
  if (m > 0)
    for (const auto& row : paths[0]) {
      if (row.size() <= kTraceV || !std::isfinite(row[kTraceZ]) || row[kTraceSurface] < 1) continue;
      const std::string z = PlotNumber(row[kTraceZ]);
      s << "set arrow from " << z << ", graph 0 to " << z << ", graph 1 nohead dt 2 lc \"gray50\"\n"
        << "set label \"" << static_cast<int>(row[kTraceSurface]) << "\" at " << z << ", graph 1.03 center\n";
    }
  s << "set multiplot layout " << (bothViews ? "2" : "1")
    << ",1 title \"Central ray through the surfaces, side view\"\nset xlabel \"Z\"\nset tmargin 3\n";
  for (const char* axis : {"x", "y"}) {
    if (axis[0] == 'y' && !bothViews) break;
    s << "set ylabel \"" << (axis[0] == 'x' ? "X" : "Y") << "\"\nplot ";
    for (std::size_t w = 1; w <= m; ++w)
      s << (w > 1 ? ", " : "") << "$" << axis << "z" << w << " using 1:2 with linespoints pt 7 ps 0.6 lc " << w
        << " title " << GnuplotQuote(WavelengthLabel(titles, w));
    s << "\n";
  }
  s << "unset multiplot\n";
}

void WriteMeritPlot(std::ostream& s, const fs::path& sheet, int mode) {
  const std::vector<KeyFigure> f = MeritKeyFigures(sheet, mode);
  const std::size_t variables = f.size() - 3;
  ResultReader reader(sheet);
  std::string line;
  reader.Next(line), reader.Next(line);
  std::vector<double> row;
  s << "$merit << EOD\n";
  bool anyMerit = false;
  while (reader.NextNumbers(row))
    if (row.size() > kMeritE && std::isfinite(row[kMeritE]) && row[kMeritE] > 0)
      s << PlotNumber(row[kMeritIteration]) << "\t" << PlotNumber(row[kMeritE]) << "\n", anyMerit = true;
  s << "EOD\n";
  for (std::size_t v = 0; v < variables; ++v) {
    reader.Rewind();
    reader.Next(line), reader.Next(line);
    s << "$p" << v << " << EOD\n";
    while (reader.NextNumbers(row))
      if (row.size() > kMeritFirstParameter + v && std::isfinite(row[kMeritFirstParameter + v]))
        s << PlotNumber(row[kMeritIteration]) << "\t" << PlotNumber(row[kMeritFirstParameter + v]) << "\n";
    s << "EOD\n";
  }
  s << "set multiplot layout " << (variables ? "2" : "1") << ",1 title "
    << GnuplotQuote(mode == 2 ? "Gauss-Newton optimisation of the curvatures"
                              : "Gauss-Newton optimisation of the spacings")
    << "\nset xlabel \"iteration\"\nset xtics 1\n"
    << "set logscale y\nset format y \"%.0e\"\nset ylabel \"E (RMS distance to the targets)\"\n";
  if (!anyMerit)
    s << "set label \"no finite positive merit value to draw\" at graph 0.5, graph 0.5 center\n"
         "set xrange [0:1]\nset yrange [0.1:10]\nplot 1 with lines lc \"white\" notitle\nunset label\n";
  else
    s << "plot $merit using 1:2 with linespoints pt 7 lw 2 title \"E\"\n";
  s << "unset logscale y\nset format y \"% h\"\nset autoscale\n";
  if (variables) {
    s << "set ylabel \"parameter value\"\nplot ";
    for (std::size_t v = 0; v < variables; ++v)
      s << (v ? ", " : "") << "$p" << v << " using 1:2 with linespoints pt 7 title " << GnuplotQuote(f[3 + v].name);
    s << "\n";
  }
  s << "unset multiplot\n";
}

std::vector<SheetProblem> CheckLens(const RunRequest& r) {
  const SheetGrid grid = ReadSheet(r.sheet.string(), kLensSheet);
  std::vector<SheetProblem> problems = CheckLensSheet(grid, r.mode);
  if (r.mode != 2 && r.mode != 3) return problems;
  if (r.sheet2.empty()) throw RunError(r.sheet.string(), "the optimisation needs the ray sheet: give --sheet2 FILE");
  const SheetGrid rays = ReadSheet(r.sheet2.string(), kLensTargetSheet);
  for (SheetProblem& p : CheckRaySheet(rays)) {
    // `check` prints the parameter sheet's name before every problem.
    std::string where = r.sheet2.filename().string() + ": ";
    if (p.row >= 0) where += CellAddress(p.row, p.column) + ": ";
    p.parameter = where + p.parameter;
    p.row = p.column = -1;
    problems.push_back(std::move(p));
  }
  for (const SheetProblem& p : problems)
    if (p.refuses) return problems;
  // One step at the sheets' values shows a singular system before the run.
  auto design = std::make_unique<LensDesign>();
  ReadLensSheet(grid, design->lens);
  ReadRaySheet(rays, design->settings, design->lens);
  for (SheetProblem& p :
       CheckOptimisationStep(*design, r.mode == 2 ? Parameter::kCurvature : Parameter::kSpacing))
    problems.push_back(std::move(p));
  return problems;
}

const Registration registration({
    "lensdesign",
    "main5",
    "exact ray tracing through spherical and plane surfaces: spot diagrams and Gauss-Newton optimisation",
    {{1, "spot diagrams: the central ray's path and the image of a ray grid, per wavelength", "lensdesign.txt", "",
      &LensSheetTable(1), nullptr},
     {2, "optimises the curvatures of the V surfaces (second sheet: rays and targets)", "lensdesign-curvature.txt",
      "lensdesign-rays.txt", &LensSheetTable(2), &RayTable()},
     {3, "optimises the spacings of the V surfaces (second sheet: rays and targets)", "lensdesign-spacing.txt",
      "lensdesign-rays.txt", &LensSheetTable(3), &RayTable()}},
    {kResultSheet},
    {},
    {{"centroid_x_wN, centroid_y_wN", "L",
      "mean image position X, Y of the spots of wavelength N that reached the image surface (mode 1)"},
     {"rms_radius_wN", "L", "root mean square distance of those spots from their centroid (mode 1)"},
     {"geometric_radius_wN", "L", "largest distance of a spot from the centroid (mode 1)"},
     {"lost_rays_wN", "-",
      "spots of wavelength N that missed a surface or were totally reflected (mode 1); the figures above are "
      "not-a-number when every ray was lost"},
     {"iterations", "-", "data lines of the optimisation sheet (modes 2, 3)"},
     {"merit_first, merit_last", "L", "merit E (RMS distance to the targets) of the first and the last line"},
     {"1/R(v), D(v)", "1/L, L",
      "the parameters of the last line, one per variable v (the increments of the last iteration are not written)"}},
    [](const RunRequest& r) {
      if ((r.mode == 2 || r.mode == 3) && r.sheet2.empty())
        throw RunError(r.sheet.string(), "the optimisation needs the ray sheet: give --sheet2 FILE");
      auto design = std::make_unique<LensDesign>();
      return design->Run(r.mode, r.sheet.string(), r.sheet2.string(), (r.outDir / kResultSheet).string());
    },
    CheckLens,
    [](const fs::path& dir, int mode, const FigureSettings&) {
      return mode == 1 ? SpotKeyFigures(dir / kResultSheet) : MeritKeyFigures(dir / kResultSheet, mode);
    },
    [](const fs::path& dir, int mode) {
      const fs::path sheet = dir / kResultSheet;
      if (mode == 1 && SpotStatisticsOf(sheet).empty()) return std::vector<PlotSpec>{};  // no wavelength
      if (mode == 1)
        return std::vector<PlotSpec>{{"lensdesign-spots", [sheet](std::ostream& s) { WriteSpotPlot(s, sheet); }},
                                     {"lensdesign-path", [sheet](std::ostream& s) { WritePathPlot(s, sheet); }}};
      return std::vector<PlotSpec>{
          {"lensdesign-merit", [sheet, mode](std::ostream& s) { WriteMeritPlot(s, sheet, mode); }}};
    },
});

}  // namespace
}  // namespace quenzary::lens
