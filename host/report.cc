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
      } else if (!right_) {
        right_ = true;
        rightAt_ = at;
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
                          double threshold) {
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
    }
    alongY.Add(row[1 + cx]);
    widthY.Add(row[0], row[1 + cx]);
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
  return {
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
}

FigureSetting ThresholdSetting() {
  return {"threshold", 0.3, "intensity (1: the open field) at which width_x and width_y are measured (images)"};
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
