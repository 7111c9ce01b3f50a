// Host registration of the lens design module: spot diagrams (mode 1) and
// the Gauss-Newton optimisation of curvatures (mode 2) or spacings (mode 3).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "../module.h"
#include "lensdesign.h"
#include "quenzary/entry.h"
#include "quenzary/sheet.h"
#include "quenzary/sjis.h"

namespace quenzary::host {
namespace {

// Splits on every tab and keeps empty fields, so "a\t\tb" gives {"a", "", "b"}, a trailing tab
// gives a last empty field, and an empty line gives one empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // With no further tab the length is npos, so substr takes the rest of the line as the last
    // field.
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Empty fields are dropped, so a value's index counts only the non-empty fields before it. A
// non-numeric field becomes NaN and keeps its place, which is why the readers below test
// std::isfinite before using a value.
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

// Works as a small state machine. A line starting with the path header opens a new block titled by
// the last title line. A spot header fills in the current block's spot title. Data lines go to
// whichever table is open until an empty line closes it. Any other line outside a table becomes
// the pending title.
std::vector<SpotBlock> ReadSpotSheet(const fs::path& sheet) {
  std::ifstream in(sheet, std::ios::binary);
  std::vector<SpotBlock> blocks;
  std::string line, title;
  enum { kNone, kPath, kSpots } table = kNone;
  while (std::getline(in, line)) {
    // Stripping the CR of CRLF lines lets the empty-line test and the header prefix tests below
    // match.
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
      // Only the latest non-table line is kept, so the title is the line just before each header.
      title = SjisToUtf8(line);
    }
  }
  return blocks;
}

// traced counts spot rows with at least five fields, and lost counts those among them whose X or Y
// is not finite. Centroid and radii stay zero when no spot landed.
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
    // Rows shorter than five fields are not counted as rays at all.
    if (spot.size() < 5) continue;
    ++s.traced;
    if (std::isfinite(spot[3]) && std::isfinite(spot[4]))
      points.push_back({spot[3], spot[4]});
    else
      ++s.lost;
  }
  // With no landed spot every statistic stays zero. SpotSummary tests traced > lost before
  // printing them.
  if (points.empty()) return s;
  for (const auto& p : points) s.cx += p[0], s.cy += p[1];
  s.cx /= points.size();
  s.cy /= points.size();
  for (const auto& p : points) {
    // Example: spots at (1, 0) and (-1, 0) give centroid (0, 0) and r2 = 1 for each, so rms = 1
    // and geometric = 1.
    const double r2 = (p[0] - s.cx) * (p[0] - s.cx) + (p[1] - s.cy) * (p[1] - s.cy);
    s.rms += r2;
    s.geometric = std::max(s.geometric, std::sqrt(r2));
  }
  // The RMS radius is the square root of the mean squared distance from the centroid.
  s.rms = std::sqrt(s.rms / points.size());
  // Rounding leaves a centroid of 1e-20 on the axis of a symmetric bundle.
  const double scale = std::max({std::fabs(s.cx), std::fabs(s.cy), s.geometric});
  if (std::fabs(s.cx) < 1e-12 * scale) s.cx = 0;
  if (std::fabs(s.cy) < 1e-12 * scale) s.cy = 0;
  return s;
}

// Prints one line per block, numbered from 1 in sheet order.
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
    // traced > lost means at least one spot landed, which is the only case where the statistics
    // are meaningful.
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
  // The offset is in bytes of the UTF-8 title. With no parenthesis, paren is npos and substr
  // returns the whole title.
  const std::size_t paren = title.find("（");
  // A title that is empty or starts with the parenthesis falls back to "wavelength w". The callers
  // pass w counted from 1.
  if (title.empty() || paren == 0) return "wavelength " + std::to_string(w);
  return title.substr(0, paren);
}

// A round tick step giving about four intervals over `span`.
double TickStep(double span) {
  // Example: span 0.006 gives raw 0.0015 and decade 0.001; 1 × 0.001 is too small and 2 × 0.001 ≥
  // 0.0015, so the step is 0.002. The span must be positive, which SpotPlots ensures through half.
  const double raw = span / 4;
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (double f : {1.0, 2.0, 5.0})
    if (f * decade >= raw) return f * decade;
  // Reached when raw / decade lies above 5, for example raw 7 gives 10.
  return 10 * decade;
}

std::string Datablock(const std::string& name, const std::vector<std::array<double, 2>>& points) {
  // A gnuplot inline data block named $name, closed by EOD. An empty list gives an empty block.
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
  // The shared centre pools all landed spots of all wavelengths, so a wavelength with more spots
  // weighs more.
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
  // half is the largest x or y distance from the pooled centroid, widened by 15% and used for both
  // axes, so the window is square. If no spot landed, or all sit on the centroid, it falls back to
  // 1e-3.
  half = half > 0 ? half * 1.15 : 1e-3;
  // Above eight wavelengths only the combined panel is drawn.
  const bool panels = m <= 8;
  // Example: m = 3 gives n = 4 panels (three plus the combined one), 2 columns and 2 rows. m = 5
  // gives n = 6, 3 columns and 2 rows. m = 1 gives a single panel.
  const std::size_t n = panels ? m + (m > 1 ? 1 : 0) : 1;
  const std::size_t columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  const std::size_t rows = (n + columns - 1) / columns;
  char range[256];
  const double step = TickStep(2 * half);
  // The ranges and tics are set once before the panels, and multiplot keeps them for every panel,
  // so all panels share one scale.
  std::snprintf(range, sizeof range, "set xrange [%.9g:%.9g]\nset yrange [%.9g:%.9g]\nset xtics %.9g\nset ytics %.9g\n",
                cx - half, cx + half, cy - half, cy + half, step, step);
  s += "set multiplot layout " + std::to_string(rows) + "," + std::to_string(columns) +
       " title \"Spot diagrams on the image surface\"\n";
  // ratio -1 makes one unit of X as long as one unit of Y.
  s += std::string(range) + "set size ratio -1\nset xlabel \"X\"\nset ylabel \"Y\"\nset key top right\n";
  if (panels) {
    for (std::size_t w = 1; w <= m; ++w) {
      const std::string title = blocks[w - 1].spotTitle.empty() ? "wavelength " + std::to_string(w)
                                                                : blocks[w - 1].spotTitle;
      s += "set title " + GnuplotQuote(title) + "\n";
      // Colour lc w matches the colour the same wavelength gets in the combined panel.
      s += "plot $spots" + std::to_string(w) + " using 1:2 with points pt 7 ps 0.5 lc " + std::to_string(w) +
           " notitle\n";
    }
  }
  // The combined panel is drawn when there are several wavelengths, or as the only panel when
  // there are more than eight.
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
      // A path row needs all seven fields and a finite Z. X and Y are kept separately, so a
      // non-finite one drops only that view's point.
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
  // Surface marks come from the first wavelength's ray only. Rows with i below 1 are skipped. Each
  // mark is a dashed vertical line at the Z where the ray meets the surface, labelled with the
  // surface number just above the graph.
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
    // Without bothViews the layout has a single row, so the y view must not be plotted.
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

// An optimisation sheet: the column labels and the data lines
// (No, E, Xa, Xs, Ya, Ys, parameters...).
struct MeritTable {
  std::vector<std::string> labels;
  std::vector<std::vector<double>> rows;
};

MeritTable ReadMeritSheet(const fs::path& sheet) {
  std::ifstream in(sheet, std::ios::binary);
  MeritTable table;
  std::string line;
  for (int number = 0; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 0) continue;  // the title
    if (number == 1) {
      for (const std::string& f : SplitTabs(line))
        if (!f.empty()) table.labels.push_back(f);
      continue;
    }
    table.rows.push_back(Numbers(line));
  }
  return table;
}

std::string MeritSummary(const fs::path& sheet) {
  const MeritTable table = ReadMeritSheet(sheet);
  if (table.rows.empty()) return "  (no iteration: the sheet holds its header only)\n";
  const std::vector<double>& first = table.rows.front();
  const std::vector<double>& last = table.rows.back();
  char line[512];
  std::string text;
  std::snprintf(line, sizeof line, "  %zu iterations; RMS distance to the targets E: %.4g at the start, %.4g in the last line",
                table.rows.size(), first.size() > 1 ? first[1] : NAN, last.size() > 1 ? last[1] : NAN);
  text += line;
  // Example: E going from 0.2 to 0.001 prints "(200 times smaller)". The ratio is shown only when
  // the last E is positive and the ratio is finite.
  if (first.size() > 1 && last.size() > 1 && last[1] > 0 && std::isfinite(first[1] / last[1])) {
    std::snprintf(line, sizeof line, " (%.3g times smaller)", first[1] / last[1]);
    text += line;
  }
  text += "\n";
  // Fields from index 6 on are the varied parameters. Each takes the label at the same index, or
  // "?" when the label line is shorter.
  if (last.size() > 6) {
    text += "  parameters of the last line (before its increments):";
    for (std::size_t i = 6; i < last.size(); ++i) {
      std::snprintf(line, sizeof line, " %s = %.9g", i < table.labels.size() ? table.labels[i].c_str() : "?", last[i]);
      text += line;
    }
    text += "\n";
  } else {
    text += "  no V surface: nothing was varied\n";
  }
  return text;
}

std::vector<PlotSpec> MeritPlots(const fs::path& sheet, int mode) {
  const MeritTable table = ReadMeritSheet(sheet);
  std::string s;
  std::vector<std::array<double, 2>> merit;
  for (const auto& row : table.rows)
    if (row.size() > 1 && std::isfinite(row[1]) && row[1] > 0) merit.push_back({row[0], row[1]});
  s += Datablock("merit", merit);
  // The number of parameter curves follows the label line. Rows shorter than it contribute fewer
  // points.
  const std::size_t variables = table.labels.size() > 6 ? table.labels.size() - 6 : 0;
  std::vector<std::vector<std::array<double, 2>>> parameters(variables);
  for (const auto& row : table.rows)
    for (std::size_t v = 0; v < variables && 6 + v < row.size(); ++v)
      if (std::isfinite(row[6 + v])) parameters[v].push_back({row[0], row[6 + v]});
  for (std::size_t v = 0; v < variables; ++v) s += Datablock(std::string("p").append(std::to_string(v)), parameters[v]);

  // A second panel is added only when there are parameter columns.
  s += std::string("set multiplot layout ") + (variables ? "2" : "1") + ",1 title " +
       GnuplotQuote(mode == 2 ? "Gauss-Newton optimisation of the curvatures"
                              : "Gauss-Newton optimisation of the spacings") +
       "\nset xlabel \"iteration\"\nset xtics 1\n";
  s += "set logscale y\nset format y \"%.0e\"\nset ylabel \"E (RMS distance to the targets)\"\n";
  if (merit.empty()) {
    // With nothing drawable, a white constant line over fixed ranges still makes gnuplot draw the
    // frame with the message. The label is unset so it does not reappear in the second panel.
    s += "set label \"no finite positive merit value to draw\" at graph 0.5, graph 0.5 center\n"
         "set xrange [0:1]\nset yrange [0.1:10]\nplot 1 with lines lc \"white\" notitle\nunset label\n";
  } else {
    s += "plot $merit using 1:2 with linespoints pt 7 lw 2 title \"E\"\n";
  }
  // The log scale and the fixed ranges of the empty case are undone here so the parameter panel is
  // linear and autoscaled.
  s += "unset logscale y\nset format y \"% h\"\nset autoscale\n";
  if (variables) {
    s += "set ylabel \"parameter value\"\nplot ";
    for (std::size_t v = 0; v < variables; ++v)
      s += std::string(v ? ", " : "") + "$p" + std::to_string(v) + " using 1:2 with linespoints pt 7 title " +
           GnuplotQuote(table.labels[6 + v]);
    s += "\n";
  }
  s += "unset multiplot\n";
  return {{"lensdesign-merit", s}};
}

// Problems of the second sheet, named by its file since `check` prints the
// parameter sheet's name before every problem.
void AddRaySheetProblems(const fs::path& raySheet, std::vector<SheetProblem> found,
                         std::vector<SheetProblem>& problems) {
  // found is taken by value, so its problems can be moved out.
  for (SheetProblem& p : found) {
    std::string where = raySheet.filename().string() + ": ";
    // A problem tied to a cell gets the cell address in its text. Row and column are then reset to
    // -1 so the cell is not reported as a cell of the parameter sheet.
    if (p.row >= 0) where += CellAddress(p.row, p.column) + ": ";
    p.parameter = where + p.parameter;
    p.row = p.column = -1;
    problems.push_back(std::move(p));
  }
}

std::vector<SheetProblem> CheckLens(const RunRequest& r) {
  const SheetGrid grid = ReadSheet(r.sheet.string(), lens::kLensSheet);
  std::vector<SheetProblem> problems = lens::CheckLensSheet(grid, r.mode);
  // Mode 1 checks only the lens sheet.
  if (r.mode != 2 && r.mode != 3) return problems;
  if (r.sheet2.empty()) throw RunError(r.sheet.string(), "the optimisation needs the ray sheet: give --sheet2 FILE");
  const SheetGrid rays = ReadSheet(r.sheet2.string(), lens::kLensTargetSheet);
  AddRaySheetProblems(r.sheet2, lens::CheckRaySheet(rays), problems);
  // The trial optimisation step runs only when no problem refuses the sheets.
  for (const SheetProblem& p : problems)
    if (p.refuses) return problems;
  // One step at the sheets' values shows a singular system before the run.
  auto design = std::make_unique<lens::LensDesign>();
  lens::ReadLensSheet(grid, design->lens);
  lens::ReadRaySheet(rays, design->settings, design->lens);
  for (SheetProblem& p : lens::CheckOptimisationStep(
           *design, r.mode == 2 ? lens::Parameter::kCurvature : lens::Parameter::kSpacing))
    problems.push_back(std::move(p));
  return problems;
}

// The three modes share one output sheet, and only modes 2 and 3 name a second sheet.
const Registration registration({
    "lensdesign",
    "main5",
    "exact ray tracing through spherical and plane surfaces: spot diagrams and Gauss-Newton optimisation",
    {{1, "spot diagrams: the central ray's path and the image of a ray grid, per wavelength", "lensdesign.txt", ""},
     {2, "optimises the curvatures of the V surfaces (second sheet: rays and targets)", "lensdesign-curvature.txt",
      "lensdesign-rays.txt"},
     {3, "optimises the spacings of the V surfaces (second sheet: rays and targets)", "lensdesign-spacing.txt",
      "lensdesign-rays.txt"}},
    {"OUT_M.xls"},
    [](const RunRequest& r) {
      // This makes the same test as CheckLens, so a run without the ray sheet fails with the same
      // message.
      if ((r.mode == 2 || r.mode == 3) && r.sheet2.empty())
        throw RunError(r.sheet.string(), "the optimisation needs the ray sheet: give --sheet2 FILE");
      auto design = std::make_unique<lens::LensDesign>();
      return design->Run(r.mode, r.sheet.string(), r.sheet2.string(), (r.outDir / "OUT_M.xls").string());
    },
    CheckLens,
    [](const fs::path& dir, int mode) {
      // The same OUT_M.xls is read as a spot sheet in mode 1 and as an optimisation sheet
      // otherwise.
      return mode == 1 ? SpotSummary(dir / "OUT_M.xls") : MeritSummary(dir / "OUT_M.xls");
    },
    [](const fs::path& dir, int mode) {
      return mode == 1 ? SpotPlots(dir / "OUT_M.xls") : MeritPlots(dir / "OUT_M.xls", mode);
    },
});

}  // namespace
}  // namespace quenzary::host
