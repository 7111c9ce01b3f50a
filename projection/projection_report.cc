// The projection image as the host presents it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "projection.h"
#include "quenzary/report.h"
#include "quenzary/result_reader.h"
#include "quenzary/elementary.h"

namespace quenzary::projection {
namespace {

// The optical axis: sample h = N/2.
long OpticalAxis(long count) { return count / 2; }

std::string Ranges(const ImageShape& shape) {
  const double dx = shape.xs.size() > 1 ? (shape.xs[1] - shape.xs[0]) / 2 : 0.5;
  const double dy = shape.lines > 1 ? (shape.lastY - shape.firstY) / (shape.lines - 1) / 2 : 0.5;
  return "set xrange [" + PlotNumber(shape.xs.front() - dx) + ":" + PlotNumber(shape.xs.back() + dx) + "]\n" +
         "set yrange [" + PlotNumber(shape.firstY - dy) + ":" + PlotNumber(shape.lastY + dy) + "]\n";
}

// |F| from the two spectrum sheets, line by line, as a matrix block with a
// floor six decades below the largest value.
void WriteSpectrumMagnitude(std::ostream& s, const fs::path& re, const fs::path& im, const ImageShape& shape) {
  auto pass = [&](auto&& each) {
    ResultReader a(re), b(im);
    std::string title;
    std::vector<double> ra, rb;
    a.Next(title), b.Next(title);
    a.NextNumbers(ra), b.NextNumbers(rb);
    while (a.NextNumbers(ra) && b.NextNumbers(rb))
      if (ra.size() == shape.xs.size() + 1 && rb.size() == ra.size()) each(ra, rb);
  };
  double largest = 0;
  pass([&](const std::vector<double>& ra, const std::vector<double>& rb) {
    for (std::size_t i = 1; i < ra.size(); ++i)
      if (const double m = quenzary::hypot(ra[i], rb[i]); std::isfinite(m)) largest = std::max(largest, m);
  });
  const double floor = largest > 0 ? largest * 1e-6 : 1e-12;
  s << "$F << EOD\n" << shape.xs.size();
  for (double x : shape.xs) s << "\t" << PlotNumber(x);
  s << "\n";
  pass([&](const std::vector<double>& ra, const std::vector<double>& rb) {
    s << PlotNumber(ra[0]);
    for (std::size_t i = 1; i < ra.size(); ++i) s << "\t" << PlotNumber(std::max(quenzary::hypot(ra[i], rb[i]), floor));
    s << "\n";
  });
  s << "EOD\n"
    << "set cbrange [" << PlotNumber(floor) << ":" << PlotNumber(largest > 0 ? largest : 1.0) << "]\n";
}

std::vector<PlotSpec> Plots(const fs::path& dir) {
  const fs::path image = dir / kIntensitySheet;
  const ImageShape shape = ShapeOf(image, 1);
  if (shape.xs.empty() || shape.lines != static_cast<long>(shape.xs.size())) return {};
  const std::vector<std::string> titles = ReadTitles(image);
  const std::string title = titles.empty() ? "" : titles[0];
  const long h = OpticalAxis(shape.lines);
  std::vector<PlotSpec> plots;
  plots.push_back({"projection_intensity", [=](std::ostream& s) {
                     WriteMatrixBlock(s, "II", image, 1);
                     s << "set title " << GnuplotQuote(title) << "\n"
                       << "set size ratio -1\nset xlabel \"x (unit of Δ)\"\nset ylabel \"y\"\n"
                       << "set cblabel \"intensity\" offset 1.5,0\n"
                       << "set palette rgbformulae 7,5,15\nset grid front\n"
                       << Ranges(shape) << "plot $II nonuniform matrix using 1:2:3 with image notitle\n";
                   }});
  plots.push_back({"projection_cross_section", [=](std::ostream& s) {
                     WriteCentreCuts(s, image, 1, h, h);
                     s << "set title " << GnuplotQuote(title + ": cross-sections through the centre") << "\n"
                       << "set xlabel \"position (unit of Δ)\"\nset ylabel \"intensity\"\nset yrange [0:*]\n"
                       << "set key top right\n"
                       << "plot $X using 1:2 with linespoints lw 2 pt 7 ps 0.5 title \"along x through the axis\", "
                       << "$Y using 1:2 with linespoints lw 2 pt 7 ps 0.5 title \"along y through the axis\"\n";
                   }});
  const fs::path re = dir / kSpectrumRealSheet, im = dir / kSpectrumImagSheet;
  const ImageShape spectrum = ShapeOf(re, 1);
  if (spectrum.xs.size() == shape.xs.size() && spectrum.lines == shape.lines)
    plots.push_back({"projection_spectrum", [=](std::ostream& s) {
                       WriteSpectrumMagnitude(s, re, im, spectrum);
                       s << "set title \"|F|: magnitude of the mask spectrum (" << kSpectrumRealSheet << ", "
                         << kSpectrumImagSheet << ")\"\n"
                         << "set size ratio -1\nset xlabel \"direction sine along x (frequency · λ)\"\n"
                         << "set ylabel \"direction sine along y\"\nset cblabel \"|F|\" offset 1.5,0\n"
                         << "set logscale cb\nset format cb \"1e%T\"\n"
                         << "set palette rgbformulae 34,35,36\nset grid front\n"
                         << Ranges(spectrum) << "plot $F nonuniform matrix using 1:2:3 with image notitle\n";
                     }});
  return plots;
}

// The process window over focus: defocus z is its focus.
const Registration registration(ImageModule(
    {.name = "projection",
     .entry = "main4",
     .description = "partially coherent image of a mask of rectangles through a projection lens with defocus and "
                    "wavefront error",
     .modes = {{0, "", "projection.txt", "", &ProjectionTable(), nullptr}},
     .outputs = {kSpectrumRealSheet, kSpectrumImagSheet, kIntensitySheet},
     .run =
         [](const RunRequest& r) {
           // One imaging object per process (about 2.4 MB): a sweep's worker
           // runs case after case in it, and a case whose mask spectrum
           // depends on the same values as the case before reuses that
           // spectrum.
           static std::mutex lock;
           static std::unique_ptr<Projection> run;
           const std::lock_guard<std::mutex> hold(lock);
           if (!run) run = std::make_unique<Projection>();
           return run->Run(r.sheet.string(), r.outDir.string());
         },
     .plots = [](const fs::path& dir, int) { return Plots(dir); }},
    {.sheet = kIntensitySheet,
     .titleLines = 1,
     .centre = OpticalAxis,
     .where = "the optical axis, sample h = N/2",
     .focus = "z",
     // The demo's window: the example's 0.3 um spaces printed 0.3 ± 10 % wide.
     .example = {"--focus", "z=-2:2:0.1", "--target-cd", "0.3", "--cd-tolerance", "10%"}}));

// The focus-exposure matrix of the example: the widths over defocus and
// intensity threshold, one run per defocus.
const SweepExampleRegistration focusExposure({"projection", "projection-focus-exposure", {"z=-0.6:0.6:0.1"}, {{"threshold", "0.2:0.4:0.025"}}});

}  // namespace
}  // namespace quenzary::projection
