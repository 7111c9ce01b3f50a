// Helpers every module's report shares: gnuplot quoting, numbers for
// scripts, and the key figures of an intensity image.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "quenzary/module.h"

namespace quenzary {

// Quotes a UTF-8 text for a gnuplot script.
std::string GnuplotQuote(const std::string& text);
// A number as a script or data block holds it (9 significant digits).
std::string PlotNumber(double value);

// (largest − smallest)/(largest + smallest) of the finite values seen:
// 0 for a uniform line (all-zero included), not-a-number without a finite value.
class Contrast {
 public:
  void Add(double value);
  double value() const;
  double largest() const { return hi_; }
  double smallest() const { return lo_; }
  bool any() const { return any_; }

 private:
  bool any_ = false;
  double lo_ = 0, hi_ = 0;
};

// The width of the feature at sample `centre` of a line: the region around
// it where the intensity stays on the same side of `threshold` (at or above
// it: a bright feature; below it: a dark one), from the crossing before the
// centre to the crossing after it, each placed by linear interpolation
// between the two samples around it. Samples come in order of position.
// Not-a-number when the feature reaches either end of the line, when the
// centre is not among the samples, or when a sample at a bounding crossing
// is not finite.
class FeatureWidth {
 public:
  FeatureWidth(long centre, double threshold) : centre_(centre), threshold_(threshold) {}
  void Add(double position, double value);
  double value() const;
  // The bounding crossings: their positions, and the index of the later
  // sample of each one's interpolation segment (-1 before one is found).
  double leftAt() const { return leftAt_; }
  double rightAt() const { return rightAt_; }
  long leftSegment() const { return left_ ? leftK_ : -1; }
  long rightSegment() const { return right_ ? rightK_ : -1; }

 private:
  long centre_;
  double threshold_;
  long k_ = 0;
  double lastPosition_ = 0, lastValue_ = 0;
  bool left_ = false, right_ = false;
  double leftAt_ = 0, rightAt_ = 0;
  long leftK_ = -1, rightK_ = -1;
};

// The key figures of an intensity sheet as proximity and projection write
// it: after `titleLines` title lines, a line of x positions after an empty
// corner cell, then per line its y position and the intensities along x.
// The centre line in x is line `centre(lines)`, the one in y column
// `centre(columns)`.
struct ImageFigures {
  double largest, smallest;
  double contrastX, contrastY;  // along the centre lines
  double widthX, widthY;        // of the feature at the centre sample
  double centreX, centreY;      // position of the centre sample
};
// `profiles`, when given, receives the centre line in x and the centre
// column in y as the widths read them.
struct CentreProfiles {
  window::Profile x, y;
};
ImageFigures AnalyseImage(const std::filesystem::path& sheet, int titleLines, long (*centre)(long count),
                          double threshold, CentreProfiles* profiles = nullptr);
// The six figures above as key figures, and their documentation; `centre`
// says which sample is the centre one.
std::vector<KeyFigure> ImageKeyFigures(const ImageFigures& f);
// ImageFigureInfo includes the process window's figures.
std::vector<FigureInfo> ImageFigureInfo(const std::string& centre);
// The threshold setting of the feature width.
FigureSetting ThresholdSetting();

// The process window of an image's feature: its settings (target-cd,
// cd-tolerance, cd-axis, el, dof), the definitions of its figures (per
// image and over a focus sweep), and the per-image figures dose_low,
// dose_high, dose_to_size and nils, from the image's centre profiles and
// the settings (threshold included).
std::vector<FigureSetting> ProcessWindowSettings();
// The threshold and the process window's settings: the settings of an image.
std::vector<FigureSetting> ImageSettings();
std::vector<FigureInfo> ProcessWindowFigureInfo();
std::vector<KeyFigure> ProcessWindowKeyFigures(const CentreProfiles& profiles, const FigureSettings& settings);
// The allowed |CD − target| of the settings: cd-tolerance as a length, or
// as a percentage of target-cd when negative (−10: 10 %).
double CdTolerance(const FigureSettings& settings);
double CdTolerance(double target, double tolerance);
// The image figures and the process window's of an intensity sheet.
std::vector<KeyFigure> ImageSheetKeyFigures(const std::filesystem::path& sheet, int titleLines,
                                            long (*centre)(long count), const FigureSettings& settings);
// The centre line in x (axis 0) or centre column in y (axis 1) of a sheet.
window::Profile ImageProfile(const std::filesystem::path& sheet, int titleLines, long (*centre)(long count), int axis);

// The intensity image among a module's result sheets.
struct ImageSheet {
  std::string sheet;             // its name
  int titleLines;                // lines of titles above the image
  long (*centre)(long count);    // the centre sample of `count` samples
  std::string where;             // what the centre is, for the documentation
  std::string focus;             // the parameter that is the process window's focus
  std::vector<std::string> example = {};  // the demo's window options (ImageAccess::example)
};
// `m` with the settings, key figures and documentation of the image and
// its access for the process window: what every module of images shares.
ModuleDescriptor ImageModule(ModuleDescriptor m, const ImageSheet& image);

// The size of an intensity sheet, its positions along x and the range of
// its y positions.
struct ImageShape {
  std::vector<double> xs;
  long lines = 0;
  double firstY = 0, lastY = 0;
};
ImageShape ShapeOf(const std::filesystem::path& sheet, int titleLines);
// The sheet as a gnuplot data block in the layout of "nonuniform matrix":
// the column count in the corner, no trailing tabs.
void WriteMatrixBlock(std::ostream& script, const std::string& name, const std::filesystem::path& sheet,
                      int titleLines);
// Data blocks $X (position, intensity along the centre line in x) and $Y
// (along the centre column in y).
void WriteCentreCuts(std::ostream& script, const std::filesystem::path& sheet, int titleLines, long lineIndex,
                     long columnIndex);

}  // namespace quenzary
