#include "quenzary/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "quenzary/result_reader.h"

namespace quenzary {

std::string GnuplotQuote(const std::string& text) {
  // Scripts use a non-enhanced terminal, so only quotes and backslashes
  // need escaping.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string PlotNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

void Contrast::Add(double value) {
  if (!std::isfinite(value)) return;
  if (!any_) lo_ = hi_ = value;
  // Finite values: plain comparisons, which compile to single
  // instructions where fmin and fmax are calls (a whole image passes here).
  if (value < lo_) lo_ = value;
  if (value > hi_) hi_ = value;
  any_ = true;
}

double Contrast::value() const {
  if (!any_) return std::nan("");
  if (hi_ == lo_) return 0;
  return (hi_ - lo_) / (hi_ + lo_);
}

void FeatureWidth::Add(double position, double value) {
  const long k = k_++;
  if (k > 0) {
    const bool before = lastValue_ >= threshold_, now = value >= threshold_;
    const bool finite = std::isfinite(lastValue_) && std::isfinite(value);
    if (before != now || !finite) {
      const double at = finite ? lastPosition_ + (threshold_ - lastValue_) / (value - lastValue_) *
                                                     (position - lastPosition_)
                               : std::nan("");
      if (k <= centre_) {
        left_ = true;
        leftAt_ = at;
        leftK_ = k;
      } else if (!right_) {
        right_ = true;
        rightAt_ = at;
        rightK_ = k;
      }
    }
  }
  lastPosition_ = position;
  lastValue_ = value;
}

double FeatureWidth::value() const {
  if (centre_ < 0 || centre_ >= k_ || !left_ || !right_) return std::nan("");
  return std::fabs(rightAt_ - leftAt_);
}

ImageFigures AnalyseImage(const std::filesystem::path& sheet, int titleLines, long (*centre)(long count),
                          double threshold, CentreProfiles* profiles) {
  const double nan = std::nan("");
  ImageFigures f{nan, nan, nan, nan, nan, nan, nan, nan};
  ResultReader reader(sheet);
  std::vector<double> xs, row;
  std::string title;
  for (int i = 0; i < titleLines; ++i)
    if (!reader.Next(title)) return f;
  if (!reader.NextNumbers(xs) || xs.size() < 2) return f;
  xs.erase(xs.begin());  // the corner cell
  const std::size_t columns = xs.size();
  // First pass: the number of lines of values, counting their fields as
  // NextNumbers would find them, without reading the numbers.
  long lines = 0;
  while (reader.Next(title)) {
    const std::size_t fields = title.empty() ? 0
                                             : static_cast<std::size_t>(std::count(title.begin(), title.end(), '\t')) +
                                                   (title.back() == '\t' ? 0 : 1);
    if (fields >= columns + 1) ++lines;
  }
  if (lines == 0) return f;
  const long cx = centre(static_cast<long>(columns)), cy = centre(lines);
  if (cx < 0 || cx >= static_cast<long>(columns) || cy < 0 || cy >= lines) return f;
  f.centreX = xs[cx];

  reader.Rewind();
  for (int i = 0; i <= titleLines; ++i) reader.Next(title);
  Contrast all, alongX, alongY;
  FeatureWidth widthX(cx, threshold), widthY(cy, threshold);
  for (long line = 0; reader.NextNumbers(row);) {
    if (row.size() < columns + 1) continue;
    for (std::size_t i = 0; i < columns; ++i) all.Add(row[1 + i]);
    if (line == cy) {
      f.centreY = row[0];
      for (std::size_t i = 0; i < columns; ++i) {
        alongX.Add(row[1 + i]);
        widthX.Add(xs[i], row[1 + i]);
      }
      if (profiles) profiles->x = {xs, {row.begin() + 1, row.begin() + 1 + static_cast<long>(columns)}, cx};
    }
    alongY.Add(row[1 + cx]);
    widthY.Add(row[0], row[1 + cx]);
    if (profiles) {
      profiles->y.x.push_back(row[0]);
      profiles->y.v.push_back(row[1 + cx]);
      profiles->y.centre = cy;
    }
    ++line;
  }
  if (all.any()) f.largest = all.largest(), f.smallest = all.smallest();
  f.contrastX = alongX.value();
  f.contrastY = alongY.value();
  f.widthX = widthX.value();
  f.widthY = widthY.value();
  return f;
}

std::vector<KeyFigure> ImageKeyFigures(const ImageFigures& f) {
  const std::vector<FigureInfo> info = ImageFigureInfo("the centre sample");
  return {FigureOf(info, "largest_intensity", f.largest), FigureOf(info, "smallest_intensity", f.smallest),
          FigureOf(info, "contrast_x", f.contrastX),      FigureOf(info, "contrast_y", f.contrastY),
          FigureOf(info, "width_x", f.widthX),            FigureOf(info, "width_y", f.widthY)};
}

std::vector<FigureInfo> ImageFigureInfo(const std::string& centre) {
  std::vector<FigureInfo> info{
      {"largest_intensity", "-", "largest intensity in the window (1: the open field)"},
      {"smallest_intensity", "-", "smallest intensity in the window"},
      {"contrast_x", "-",
       "(Imax − Imin)/(Imax + Imin) along the centre line in x (the line through " + centre +
           "); 0 for a uniform line"},
      {"contrast_y", "-", "the same along the centre column in y"},
      {"width_x", "L",
       "width along the centre line of the feature at " + centre +
           ": the run of samples on the same side of --threshold as the centre sample (at or above: a bright "
           "space; below: a dark line), between the two threshold crossings placed by linear interpolation; "
           "not-a-number when the feature reaches the edge of the window"},
      {"width_y", "L", "the same along the centre column in y"},
  };
  std::vector<FigureInfo> window = ProcessWindowFigureInfo();
  info.insert(info.end(), window.begin(), window.end());
  return info;
}

FigureSetting ThresholdSetting() {
  return {"threshold", 0.3, "intensity (1: the open field) at which width_x and width_y are measured (images)"};
}

namespace {

// "10%": 10; a plain number as itself.
bool ParsePercent(const std::string& text, double& value) {
  const bool percent = !text.empty() && text.back() == '%';
  return ParseSettingValue(FigureSetting{"", 0, ""}, percent ? text.substr(0, text.size() - 1) : text, value);
}

}  // namespace

std::vector<FigureSetting> ProcessWindowSettings() {
  return {
      {"target-cd", 0, "target width of the process window (L; 0: none, the dose figures are not-a-number)"},
      {"cd-tolerance", -10,
       "allowed deviation of CD from the target in the process window: a length, or a percentage of the target "
       "(10%, held as −10)",
       [](const std::string& text, double& value) {
         if (text.empty() || text.back() != '%') return ParsePercent(text, value);
         if (!ParsePercent(text, value) || value <= 0) return false;
         value = -value;
         return true;
       }},
      {"cd-axis", 0, "the width of the process window: x (0) along the centre line, y (1) along the centre column",
       [](const std::string& text, double& value) {
         if (text == "x" || text == "0") return value = 0, true;
         if (text == "y" || text == "1") return value = 1, true;
         return false;
       }},
      {"el", 5, "exposure latitude (%) at which the process window's dof_at_el is taken (5 or 5%)", ParsePercent},
      {"dof", 0, "depth of focus (L) at which the process window's el_at_dof is taken; 0: not asked"},
  };
}

std::vector<FigureSetting> ImageSettings() {
  std::vector<FigureSetting> settings{ThresholdSetting()};
  for (FigureSetting& s : ProcessWindowSettings()) settings.push_back(std::move(s));
  return settings;
}

double CdTolerance(double target, double tolerance) { return tolerance < 0 ? -tolerance / 100 * target : tolerance; }

double CdTolerance(const FigureSettings& settings) {
  return CdTolerance(settings.at("target-cd"), settings.at("cd-tolerance"));
}

std::vector<FigureInfo> ProcessWindowFigureInfo() {
  return {
      {"dose_low", "-",
       "lower end of the process window's dose interval of this image: relative dose d prints where d·I ≥ 1, so "
       "the printed edge lies where I = 1/d (--threshold is 1/d) and CD(d) is width_x (width_y with --cd-axis y) "
       "at threshold 1/d; the interval is the range of d in which CD(d) differs from --target-cd by at most "
       "--cd-tolerance that contains dose_to_size, solved exactly on the interpolated profile; not-a-number where no dose prints "
       "the target (the feature not closed, or never as wide as the target) or without --target-cd"},
      {"dose_high", "-", "upper end of that interval (infinite when the width stays within tolerance down to I = 0)"},
      {"dose_to_size", "-",
       "the dose printing exactly --target-cd: CD(d) = target; where several doses do, the one nearest 1/--threshold"},
      {"nils", "-",
       "normalised image log slope at the two crossings at --threshold: CD times the mean over the two edges of "
       "the slope's magnitude over the intensity (dI/dx)/I, each slope that of the edge's interpolation segment; "
       "not-a-number where the width is"},
      {"max_el", "%",
       "over a focus sweep (quenzary window): with dose_low(z) and dose_high(z) joined linearly between the "
       "sampled focus values, EL(R) = (min_R dose_high − max_R dose_low) / ((min_R dose_high + max_R dose_low)/2) "
       "for a focus range R, and DOF(R) its length; max_el is the largest EL of any range (the best single focus)"},
      {"dof_at_el", "L",
       "over a focus sweep: the longest focus range with EL ≥ --el, computed exactly on the piecewise-linear "
       "boundaries; ranges never cross a focus value where the image has no interval; not-a-number when no "
       "range reaches --el. In the focus parameter's unit (L for the defocus or the gap; a focus parameter that "
       "is no length, such as NA, its own)"},
      {"el_at_dof", "%",
       "over a focus sweep: the largest EL of a range of length --dof (the EL–DOF curve at --dof); not-a-number "
       "without --dof or when no range that long has a common dose"},
      {"best_focus", "L", "over a focus sweep: the centre of the range of dof_at_el, in the focus parameter's unit"},
      {"best_dose", "-", "over a focus sweep: the mid dose of that range, (min dose_high + max dose_low)/2"},
      {"dof_at_sweep_end", "-",
       "over a focus sweep: 1 when the range of dof_at_el reaches the first or the last focus value of the sweep "
       "(the window may go on beyond it: dof_at_el is a lower bound, and quenzary window says so), 0 when it lies "
       "inside; not-a-number without a range"},
  };
}

std::vector<KeyFigure> ProcessWindowKeyFigures(const CentreProfiles& profiles, const FigureSettings& settings) {
  const window::Profile& p = settings.at("cd-axis") == 1 ? profiles.y : profiles.x;
  const double threshold = settings.at("threshold"), target = settings.at("target-cd");
  const double tolerance = CdTolerance(settings);
  const double nan = std::nan("");
  window::DoseInterval d{nan, nan, nan};
  if (target > 0 && tolerance > 0 && tolerance < target && threshold > 0)
    d = window::SolveDoseInterval(p, target, tolerance, 1 / threshold);
  const std::vector<FigureInfo> info = ProcessWindowFigureInfo();
  return {FigureOf(info, "dose_low", d.low), FigureOf(info, "dose_high", d.high),
          FigureOf(info, "dose_to_size", d.toSize), FigureOf(info, "nils", window::Nils(p, threshold))};
}

std::vector<KeyFigure> ImageSheetKeyFigures(const std::filesystem::path& sheet, int titleLines,
                                            long (*centre)(long count), const FigureSettings& settings) {
  CentreProfiles profiles;
  std::vector<KeyFigure> figures =
      ImageKeyFigures(AnalyseImage(sheet, titleLines, centre, settings.at("threshold"), &profiles));
  for (KeyFigure& f : ProcessWindowKeyFigures(profiles, settings)) figures.push_back(std::move(f));
  return figures;
}

ModuleDescriptor ImageModule(ModuleDescriptor m, const ImageSheet& image) {
  m.settings = ImageSettings();
  m.figureInfo = ImageFigureInfo(image.where);
  m.figures = [image](const fs::path& dir, int, const FigureSettings& settings) {
    return ImageSheetKeyFigures(dir / image.sheet, image.titleLines, image.centre, settings);
  };
  m.image = {.focus = image.focus,
             .profile = [image](const fs::path& dir, int, int axis) {
               return ImageProfile(dir / image.sheet, image.titleLines, image.centre, axis);
             },
             .example = image.example};
  return m;
}

window::Profile ImageProfile(const std::filesystem::path& sheet, int titleLines, long (*centre)(long count),
                             int axis) {
  CentreProfiles profiles;
  AnalyseImage(sheet, titleLines, centre, 0.5, &profiles);
  return axis == 1 ? profiles.y : profiles.x;
}

ImageShape ShapeOf(const std::filesystem::path& sheet, int titleLines) {
  ImageShape shape;
  ResultReader reader(sheet);
  std::string title;
  for (int i = 0; i < titleLines; ++i) reader.Next(title);
  if (!reader.NextNumbers(shape.xs) || shape.xs.empty()) return shape;
  shape.xs.erase(shape.xs.begin());
  std::vector<double> row;
  while (reader.NextNumbers(row)) {
    if (row.size() < shape.xs.size() + 1) continue;
    if (shape.lines++ == 0) shape.firstY = row[0];
    shape.lastY = row[0];
  }
  return shape;
}

void WriteMatrixBlock(std::ostream& script, const std::string& name, const std::filesystem::path& sheet,
                      int titleLines) {
  const ImageShape shape = ShapeOf(sheet, titleLines);
  ResultReader reader(sheet);
  std::string line;
  for (int i = 0; i < titleLines; ++i) reader.Next(line);
  script << "$" << name << " << EOD\n";
  for (bool first = true; reader.Next(line); first = false) {
    if (!line.empty() && line.back() == '\t') line.pop_back();
    if (line.empty()) continue;
    if (first) script << shape.xs.size();
    script << line << "\n";
  }
  script << "EOD\n";
}

void WriteCentreCuts(std::ostream& script, const std::filesystem::path& sheet, int titleLines, long lineIndex,
                     long columnIndex) {
  ResultReader reader(sheet);
  std::string title;
  std::vector<double> xs, row;
  for (int i = 0; i < titleLines; ++i) reader.Next(title);
  reader.NextNumbers(xs);
  if (!xs.empty()) xs.erase(xs.begin());
  script << "$X << EOD\n";
  for (long line = 0; reader.NextNumbers(row);) {
    if (row.size() < xs.size() + 1 || columnIndex >= static_cast<long>(xs.size())) continue;
    if (line == lineIndex)
      for (std::size_t i = 0; i < xs.size(); ++i) script << PlotNumber(xs[i]) << "\t" << PlotNumber(row[1 + i]) << "\n";
    ++line;
  }
  script << "EOD\n$Y << EOD\n";
  reader.Rewind();
  for (int i = 0; i <= titleLines; ++i) reader.Next(title);
  while (reader.NextNumbers(row))
    if (row.size() >= xs.size() + 1 && columnIndex < static_cast<long>(xs.size()))
      script << PlotNumber(row[0]) << "\t" << PlotNumber(row[1 + columnIndex]) << "\n";
  script << "EOD\n";
}

}  // namespace quenzary
