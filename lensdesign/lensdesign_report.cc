// The lens module as the host presents it.
#include "lensdesign_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>

#include "analysis_report.h"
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

// Walks a spot-diagram sheet: `title(w, spots, text)` for the title line
// (UTF-8) above the path table (spots false) or the spot table (spots true)
// of wavelength w, `path(w, row)` for the rows of the central ray's path and
// `spot(w, row)` for the spot rows of wavelength w (1, 2, ...).
template <class Title, class Path, class Spot>
void WalkSpotSheet(const fs::path& sheet, Title&& title, Path&& path, Spot&& spot) {
  ResultReader reader(sheet);
  std::string line, heading;
  std::vector<double> row;
  enum { kNone, kPath, kSpots } table = kNone;
  int w = 0;
  while (reader.Next(line)) {
    if (line.empty()) {
      table = kNone;
    } else if (StartsWith(line, kTraceTableHeader)) {
      ++w;
      table = kPath;
      // A title heads the table below it: known only at the table's header.
      if (!heading.empty()) title(w, false, SjisToUtf8(heading));
      heading.clear();
    } else if (StartsWith(line, kSpotTableHeader) && w > 0) {
      table = kSpots;
      if (!heading.empty()) title(w, true, SjisToUtf8(heading));
      heading.clear();
    } else if (table == kNone) {
      heading = line;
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
        sheet, [](int, bool, const std::string&) {}, [](int, const std::vector<double>&) {},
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
    const auto add = [&](const char* name, double value) {
      figures.push_back(FigureOf(LensFigureInfo(), name + n, value));
    };
    add("centroid_x", s[w].cx);
    add("centroid_y", s[w].cy);
    add("rms_radius", s[w].rms);
    add("geometric_radius", s[w].geometric);
    add("lost_rays", static_cast<double>(s[w].lost));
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
  const std::vector<FigureInfo>& info = LensFigureInfo();
  std::vector<KeyFigure> figures = {FigureOf(info, "iterations", static_cast<double>(iterations)),
                                    FigureOf(info, "merit_first", first),
                                    FigureOf(info, "merit_last", last.size() > kMeritE ? last[kMeritE] : std::nan(""))};
  // The parameters are named by the sheet's label line (1/R(3), D(2)); a
  // label the figures do not document still gets its mode's unit.
  const std::vector<std::string_view> names = SplitTabs(labels);
  for (std::size_t i = kMeritFirstParameter; i < last.size() && i < names.size(); ++i) {
    const std::string name(names[i]);
    const std::string unit = DocumentedUnit(info, name);
    figures.push_back({name, unit.empty() ? (mode == 2 ? "1/L" : "L") : unit, last[i]});
  }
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
      [&](int w, bool spots, const std::string& t) {
        if (w < 1 || w > kMaxWavelengths) return;
        std::vector<std::string>& titles = spots ? spotTitles : pathTitles;
        if (static_cast<int>(titles.size()) < w) titles.resize(w);
        titles[w - 1] = t;
      },
      [](int, const std::vector<double>&) {}, [](int, const std::vector<double>&) {});
  // Centre and half-width common to all panels.
  double cx = 0, cy = 0, half = 0;
  long count = 0;
  int m = 0;
  auto spots = [&](auto&& each) {
    WalkSpotSheet(
        sheet, [](int, bool, const std::string&) {}, [](int, const std::vector<double>&) {},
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
      [&](int w, bool spots, const std::string& t) {
        if (spots || w < 1 || w > kMaxWavelengths) return;
        if (static_cast<int>(titles.size()) < w) titles.resize(w);
        titles[w - 1] = t;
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

// The run's parameter sheet beside its result sheet, for the analyses of
// the lens (a sweep's case already has it there).
void KeepParameterSheet(const RunRequest& r) {
  const fs::path kept = r.outDir / kParameterSheet;
  std::error_code ec;
  if (fs::exists(kept, ec) && fs::equivalent(r.sheet, kept, ec)) return;
  fs::copy_file(r.sheet, kept, fs::copy_options::overwrite_existing, ec);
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

}  // namespace

const std::vector<FigureInfo>& LensFigureInfo() {
  static const std::vector<FigureInfo> info = {
      {"centroid_x_wN, centroid_y_wN", "L",
       "mean image position X, Y of the spots of wavelength N that reached the image surface (mode 1)"},
      {"rms_radius_wN", "L", "root mean square distance of those spots from their centroid (mode 1)"},
      {"geometric_radius_wN", "L", "largest distance of a spot from the centroid (mode 1)"},
      {"lost_rays_wN", "-",
       "spots of wavelength N that missed a surface or were totally reflected (mode 1); the figures above are "
       "not-a-number when every ray was lost"},
      {"iterations", "-", "data lines of the optimisation sheet (modes 2, 3)"},
      {"merit_first, merit_last", "L", "merit E (RMS distance to the targets) of the first and the last line"},
      {"1/R(v), D(v)", "1/L, L",
       "the parameters of the last line, one per variable v (the increments of the last iteration are not written)"},
      // The analyses of the lens: mode 1, and the lens of the last line of modes 2 and 3.
      {"(analyses)", "",
       "the figures below analyse the lens of the run: mode 1 the sheet's, modes 2 and 3 the sheet's with the "
       "parameters of the last line set in (P and M surfaces following). They need the run's parameter sheet "
       "IN_FM.txt beside the result sheet, where 'quenzary run' keeps a copy; without it they are left out. Lengths "
       "are signed along z, the axis of the exact trace, with light travelling towards +z (behind a mirror in the "
       "coordinates mirrored at its vertex); surfaces 1 to n-1 are the optical surfaces, surface n the image "
       "surface. Decentring is ignored by the first-order figures"},
      {"efl_wN", "L",
       "effective focal length at wavelength N: 1/power of surfaces 1 to n-1 from their paraxial trace "
       "(refraction n'u' = nu - y c (n' - n), a mirror u' = u + 2 c y); not-a-number for an afocal system or "
       "with fewer than one optical surface"},
      {"bfl_wN", "L", "back focal distance: from the vertex of surface n-1 to the rear focal point"},
      {"ffd_wN", "L",
       "front focal distance: from the vertex of surface 1 to the front focal point (negative: in front of it)"},
      {"principal_front_wN, principal_rear_wN", "L",
       "the principal planes: the front one from the vertex of surface 1, the rear one from the vertex of surface "
       "n-1"},
      {"paraxial_focus_shift_wN", "L",
       "paraxial image of the sheet's object minus the image surface's vertex, along z (positive: the image lies "
       "behind the image surface). The object is at infinity (the rear focal point) unless the fan mode is 2, "
       "when it is the start point of the central ray on the start plane"},
      {"paraxial_image_x_wN, paraxial_image_y_wN", "L",
       "where the paraxial trace of the central ray (start heights, slopes -tan U and -tan V) meets the paraxial "
       "image plane: the Gaussian image height"},
      {"magnification_wN", "-",
       "paraxial image height over object height on the start plane (fan mode 2; not-a-number otherwise)"},
      {"seidel_SI_wN, seidel_SII_wN, seidel_SIII_wN, seidel_SIV_wN, seidel_SV_wN", "L",
       "third-order sums of surfaces 1 to n-1: SI spherical aberration, SII coma, SIII astigmatism, SIV Petzval, "
       "SV distortion (in wave aberration at the edge of pupil and field: SI/8 spherical, SII/2 coma, SIII/2 "
       "astigmatism, (SIII + SIV)/4 field curvature, SV/2 distortion; the transverse aberration on the paraxial "
       "image plane is 1/(2 n'u') times SI for the marginal ray, 3 SII for "
       "tangential coma, (3 SIII + SIV) and (SIII + SIV) for the tangential and sagittal focal lines and SV for "
       "the chief ray, n'u' the image-space index times the marginal ray's slope dx/dz, negative for a converging "
       "beam; SI > 0 is undercorrected spherical aberration). Marginal ray: from the axial "
       "object point through the pupil edge (fan mode 1 height heightRadius, parallel; fan mode 2 angle "
       "angleRadius from the start plane's axis); chief ray: the central ray in its meridional plane, so that "
       "the grid of rays is the chief ray plus the marginal ray times a pupil coordinate. Not-a-number when a "
       "curved surface among 1 to n-1 is decentred (decentred_surface), when the fan mode is neither 1 nor 2, or "
       "without an optical surface"},
      {"petzval_sum_wN", "1/L",
       "sum of c (1/n - 1/n') over surfaces 1 to n-1 (behind a mirror the index counts negative); SIV = H^2 times "
       "it, H the Lagrange invariant n (ubar y - u ybar) of the two rays"},
      {"axial_colour_wN, lateral_colour_wN", "L",
       "the chromatic sums CL = sum A y D(dn/n) and CT = sum Abar y D(dn/n) of wavelength N against wavelength 1 "
       "(dn = n(N) - n(1), rays of wavelength 1): the paraxial image moves by about -CL/(n'u'^2) along z and "
       "the chief ray's image by CT/(n'u') across it (N from 2)"},
      {"lost_rays_wN", "-", "modes 2 and 3: rays of the spot grid of the optimised lens that did not reach the image"},
      {"best_focus_shift_wN, best_focus_shift", "L",
       "shift along z of the plane of least RMS spot radius from the image surface, of wavelength N and of all "
       "wavelengths together: the rays of the spot grid continued straight from the image surface with their "
       "slopes in front of it (no second trace); not-a-number when no ray arrives or all arrive parallel (every slope "
       "within 1e-10 of the others, relative to the largest where that is above 1: a parallel bundle through flat "
       "surfaces, which the trace's rounding leaves a few 1e-15 apart; no plane is better than another)"},
      {"rms_radius_best_focus_wN, rms_radius_best_focus", "L",
       "the RMS spot radius about the centroid on that plane; not-a-number where best_focus_shift is"},
      {"ee80_radius_wN", "L", "radius about the centroid holding 80 % of the spots that reached the image surface"},
      {"mtf_tangential_wN, mtf_sagittal_wN", "-",
       "geometric MTF at mtf_frequency: the modulus of the mean of exp(-2 pi i f p) over the spots, p the spot's "
       "coordinate along the field's meridional direction (tangential) or across it (sagittal); the meridional "
       "direction is that of the central ray's start angles (fan mode 2: of its start point), y when it has "
       "none"},
      {"mtf_cutoff, mtf_frequency", "1/L", "the frequencies in use (settings --mtf-cutoff and --mtf-frequency)"},
      {"decentred_surface", "-",
       "the first curved surface among 1 to n-1 with a decentre, whose broken symmetry leaves the Seidel sums "
       "not-a-number; 0 for a centred system"}};
  return info;
}

namespace {

const Registration registration({
    .name = "lensdesign",
    .entry = "main5",
    .description = "exact ray tracing through spherical and plane surfaces: spot diagrams and Gauss-Newton optimisation",
    .modes =
        {{1, "spot diagrams: the central ray's path and the image of a ray grid, per wavelength", "lensdesign.txt", "",
          &LensSheetTable(1), nullptr},
         {2, "optimises the curvatures of the V surfaces (second sheet: rays and targets)", "lensdesign-curvature.txt",
          "lensdesign-rays.txt", &LensSheetTable(2), &RayTable()},
         {3, "optimises the spacings of the V surfaces (second sheet: rays and targets)", "lensdesign-spacing.txt",
          "lensdesign-rays.txt", &LensSheetTable(3), &RayTable()}},
    .outputs = {kResultSheet},
    .settings =
        {{"mtf-cutoff", 0,
          "highest frequency of the MTF curves in cycles per length unit (lensdesign); 0: one over the RMS radius of "
          "all spots on the image surface (1 when they all coincide)"},
         {"mtf-frequency", 0,
          "frequency in cycles per length unit of mtf_tangential_wN and mtf_sagittal_wN (lensdesign); 0: half the "
          "cut-off"}},
    .figureInfo = LensFigureInfo(),
    .run =
        [](const RunRequest& r) {
          if ((r.mode == 2 || r.mode == 3) && r.sheet2.empty())
            throw RunError(r.sheet.string(), "the optimisation needs the ray sheet: give --sheet2 FILE");
          auto design = std::make_shared<LensDesign>();
          design->recordRays = true;
          RememberRun(r.outDir, 0, nullptr);
          const int status =
              design->Run(r.mode, r.sheet.string(), r.sheet2.string(), (r.outDir / kResultSheet).string());
          KeepParameterSheet(r);
          RememberRun(r.outDir, r.mode, std::move(design));
          return status;
        },
    .check = CheckLens,
    .figures =
        [](const fs::path& dir, int mode, const FigureSettings& settings) {
          std::vector<KeyFigure> figures =
              mode == 1 ? SpotKeyFigures(dir / kResultSheet) : MeritKeyFigures(dir / kResultSheet, mode);
          if (const auto design = AnalysedDesign(dir, mode, AnalysisSettingsOf(settings)))
            for (KeyFigure& f : AnalysisKeyFigures(design->analysis, mode)) figures.push_back(std::move(f));
          return figures;
        },
    .plots =
        [](const fs::path& dir, int mode) {
          const fs::path sheet = dir / kResultSheet;
          if (mode == 1 && SpotStatisticsOf(sheet).empty()) return std::vector<PlotSpec>{};  // no wavelength
          std::vector<PlotSpec> plots;
          if (mode == 1)
            plots = {{"lensdesign-spots", [sheet](std::ostream& s) { WriteSpotPlot(s, sheet); }},
                     {"lensdesign-path", [sheet](std::ostream& s) { WritePathPlot(s, sheet); }}};
          else
            plots = {{"lensdesign-merit", [sheet, mode](std::ostream& s) { WriteMeritPlot(s, sheet, mode); }}};
          std::shared_ptr<const LensDesign> design = AnalysedDesign(dir, mode, AnalysisSettings{});
          if (design && design->analysis.wavelengths > 0) {
            plots.push_back({"lensdesign-focus", [design](std::ostream& s) { WriteFocusPlot(s, design->analysis); }});
            plots.push_back({"lensdesign-mtf", [design](std::ostream& s) { WriteMtfPlot(s, design->analysis); }});
            plots.push_back({"lensdesign-seidel", [design](std::ostream& s) { WriteSeidelPlot(s, design->analysis); }});
          }
          return plots;
        },
    // 2: best_focus_shift and rms_radius_best_focus are not-a-number for rays
    // that leave the image surface parallel.
    .figureDefinitions = 2,
});

}  // namespace
}  // namespace quenzary::lens
