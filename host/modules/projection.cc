// Host registration of the projection imaging module.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "../module.h"
#include "projection.h"
#include "quenzary/sheet.h"

namespace quenzary::host {
namespace {

namespace pj = quenzary::projection;

// A matrix sheet read back: the title, the column labels (first index i),
// the line labels (second index j) and values[j][i] as the lines hold them.
struct MatrixSheet {
  std::string title;
  std::vector<double> xs, ys;
  std::vector<std::vector<double>> values;
};

MatrixSheet ReadMatrixSheet(const fs::path& path) {
  const ResultTable table = ReadResultTable(path);
  MatrixSheet sheet;
  if (!table.titles.empty()) sheet.title = table.titles[0];
  if (table.rows.empty()) return sheet;
  // Each line ends in a tab, so its last field is empty; the label line
  // starts with the empty corner cell.
  const std::vector<double>& labels = table.rows[0];
  // The corner cell and the empty trailing field are skipped. A label line of N + 2 fields gives N
  // column labels.
  for (std::size_t k = 1; k + 1 < labels.size(); ++k) sheet.xs.push_back(labels[k]);
  const std::size_t N = sheet.xs.size();
  for (std::size_t r = 1; r < table.rows.size(); ++r) {
    const std::vector<double>& row = table.rows[r];
    // Lines shorter than a label plus N values are skipped.
    if (row.size() < N + 1) continue;  // the closing empty line
    sheet.ys.push_back(row[0]);
    // Copies exactly N values after the line label, dropping the trailing empty field.
    sheet.values.emplace_back(row.begin() + 1, row.begin() + 1 + static_cast<std::ptrdiff_t>(N));
  }
  return sheet;
}

// (Imax - Imin)/(Imax + Imin) of a line of values.
double Contrast(const std::vector<double>& line) {
  // Example: values from 0.2 to 1.0 give (1.0 - 0.2)/(1.0 + 0.2) ≈ 0.667.
  if (line.empty()) return std::nan("");
  const auto [lo, hi] = std::minmax_element(line.begin(), line.end());
  return (*hi - *lo) / (*hi + *lo);
}

std::string Summary(const fs::path& dir) {
  const MatrixSheet image = ReadMatrixSheet(dir / pj::kIntensitySheet);
  const std::size_t N = image.xs.size();
  // Only a square N × N image is summarised.
  if (N == 0 || image.values.size() != N) return "  (no image: N is not above 0)\n";
  std::size_t iMax = 0, jMax = 0, iMin = 0, jMin = 0;
  for (std::size_t j = 0; j < N; ++j)
    for (std::size_t i = 0; i < N; ++i) {
      // Strict comparisons keep the first extreme in the scan order, j then i.
      if (image.values[j][i] > image.values[jMax][iMax]) iMax = i, jMax = j;
      if (image.values[j][i] < image.values[jMin][iMin]) iMin = i, jMin = j;
    }
  // N = 64 gives h = 32, and odd N = 5 gives the middle sample 2.
  const std::size_t h = N / 2;  // the optical axis
  // alongX is line h at y = ys[h], and alongY is column h at x = xs[h].
  std::vector<double> alongX = image.values[h], alongY;
  for (std::size_t j = 0; j < N; ++j) alongY.push_back(image.values[j][h]);

  const MatrixSheet re = ReadMatrixSheet(dir / pj::kSpectrumRealSheet);
  const MatrixSheet im = ReadMatrixSheet(dir / pj::kSpectrumImagSheet);
  double largest = 0, zero = std::nan("");
  // Without both spectrum sheets of N lines, the largest magnitude prints 0 and the zero-frequency
  // value prints NaN.
  if (re.values.size() == N && im.values.size() == N) {
    for (std::size_t j = 0; j < N; ++j)
      for (std::size_t i = 0; i < N; ++i) largest = std::max(largest, std::hypot(re.values[j][i], im.values[j][i]));
    zero = std::hypot(re.values[h][h], im.values[h][h]);
  }
  char text[1024];
  std::snprintf(text, sizeof text,
                "  intensity: largest %.6g at (%g, %g), smallest %.6g at (%g, %g) (%zu x %zu samples)\n"
                "  contrast (Imax - Imin)/(Imax + Imin) along the centre line: in x (y = %g) %.4f, in y (x = %g) %.4f\n"
                "  mask spectrum: |F| at zero frequency %.6g (mean transmission), largest %.6g\n",
                image.values[jMax][iMax], image.xs[iMax], image.ys[jMax], image.values[jMin][iMin], image.xs[iMin],
                image.ys[jMin], N, N, image.ys[h], Contrast(alongX), image.xs[h], Contrast(alongY), zero, largest);
  return text;
}

// A gnuplot data block in the layout of "nonuniform matrix".
std::string MatrixBlock(const std::string& name, const MatrixSheet& sheet,
                        const std::vector<std::vector<double>>& values) {
  // Layout: a first line of N followed by the x labels, then one line per y with its values.
  // values is passed separately so derived data can be written on another sheet's axes.
  std::string s = "$" + name + " << EOD\n" + std::to_string(sheet.xs.size());
  char field[64];
  for (double x : sheet.xs) {
    std::snprintf(field, sizeof field, "\t%.9g", x);
    s += field;
  }
  s += "\n";
  for (std::size_t j = 0; j < values.size(); ++j) {
    std::snprintf(field, sizeof field, "%.9g", sheet.ys[j]);
    s += field;
    for (double v : values[j]) {
      std::snprintf(field, sizeof field, "\t%.6g", v);
      s += field;
    }
    s += "\n";
  }
  return s + "EOD\n";
}

// Image axes reach half a sample beyond the outer sample centres.
std::string Ranges(const MatrixSheet& sheet) {
  // Half the spacing of the first two samples, or 0.5 with a single sample. Example: xs -2 … 2 in
  // steps of 1 gives the range [-2.5:2.5].
  const double dx = sheet.xs.size() > 1 ? (sheet.xs[1] - sheet.xs[0]) / 2 : 0.5;
  const double dy = sheet.ys.size() > 1 ? (sheet.ys[1] - sheet.ys[0]) / 2 : 0.5;
  char text[256];
  std::snprintf(text, sizeof text, "set xrange [%.9g:%.9g]\nset yrange [%.9g:%.9g]\n", sheet.xs.front() - dx,
                sheet.xs.back() + dx, sheet.ys.front() - dy, sheet.ys.back() + dy);
  return text;
}

std::vector<PlotSpec> Plots(const fs::path& dir) {
  const MatrixSheet image = ReadMatrixSheet(dir / pj::kIntensitySheet);
  const std::size_t N = image.xs.size();
  // Without a square image no plot is made at all, not even the spectrum.
  if (N == 0 || image.values.size() != N) return {};
  std::vector<PlotSpec> plots;

  std::string s = MatrixBlock("II", image, image.values);
  s += "set title " + GnuplotQuote(image.title) + "\n";
  s += "set size ratio -1\nset xlabel \"x (unit of Δ)\"\nset ylabel \"y\"\nset cblabel \"intensity\" offset 1.5,0\n";
  s += "set palette rgbformulae 7,5,15\nset grid front\n" + Ranges(image);
  s += "plot $II nonuniform matrix using 1:2:3 with image notitle\n";
  plots.push_back({"projection_intensity", s});

  // Cross-sections through the optical axis, sample h in both directions.
  const std::size_t h = N / 2;
  s = "$X << EOD\n";
  char line[128];
  for (std::size_t i = 0; i < N; ++i) {
    std::snprintf(line, sizeof line, "%.9g\t%.9g\n", image.xs[i], image.values[h][i]);
    s += line;
  }
  s += "EOD\n$Y << EOD\n";
  for (std::size_t j = 0; j < N; ++j) {
    std::snprintf(line, sizeof line, "%.9g\t%.9g\n", image.ys[j], image.values[j][h]);
    s += line;
  }
  s += "EOD\n";
  s += "set title " + GnuplotQuote(image.title + ": cross-sections through the centre") + "\n";
  // The intensity axis starts at 0 so the contrast of the curves is not exaggerated.
  s += "set xlabel \"position (unit of Δ)\"\nset ylabel \"intensity\"\nset yrange [0:*]\nset key top right\n";
  std::snprintf(line, sizeof line, "plot $X using 1:2 with linespoints lw 2 pt 7 ps 0.5 title \"along x at y = %g\", ",
                image.ys[h]);
  s += line;
  std::snprintf(line, sizeof line, "$Y using 1:2 with linespoints lw 2 pt 7 ps 0.5 title \"along y at x = %g\"\n",
                image.xs[h]);
  s += line;
  plots.push_back({"projection_cross_section", s});

  const MatrixSheet re = ReadMatrixSheet(dir / pj::kSpectrumRealSheet);
  const MatrixSheet im = ReadMatrixSheet(dir / pj::kSpectrumImagSheet);
  // re's x labels must also number N, because the block and ranges below are built from re.
  if (re.values.size() == N && im.values.size() == N && re.xs.size() == N) {
    std::vector<std::vector<double>> magnitude(N, std::vector<double>(N));
    double largest = 0;
    for (std::size_t j = 0; j < N; ++j)
      for (std::size_t i = 0; i < N; ++i) {
        magnitude[j][i] = std::hypot(re.values[j][i], im.values[j][i]);
        if (std::isfinite(magnitude[j][i])) largest = std::max(largest, magnitude[j][i]);
      }
    // Six decades below the largest value; what is smaller (or printed as 0) sits at the floor.
    const double floor = largest > 0 ? largest * 1e-6 : 1e-12;
    for (auto& row : magnitude)
      for (double& v : row) v = std::max(v, floor);
    s = MatrixBlock("F", re, magnitude);
    s += "set title \"|F|: magnitude of the mask spectrum (" + std::string("OUT_MR.xls, OUT_MI.xls") + ")\"\n";
    s += "set size ratio -1\nset xlabel \"direction sine along x (frequency · λ)\"\n";
    s += "set ylabel \"direction sine along y\"\nset cblabel \"|F|\" offset 1.5,0\nset logscale cb\nset format cb \"1e%T\"\n";
    char range[128];
    // With no positive magnitude the upper bound becomes 1.0, so the range stays above the floor.
    std::snprintf(range, sizeof range, "set cbrange [%.9g:%.9g]\n", floor, largest > 0 ? largest : 1.0);
    s += range;
    s += "set palette rgbformulae 34,35,36\nset grid front\n" + Ranges(re);
    s += "plot $F nonuniform matrix using 1:2:3 with image notitle\n";
    plots.push_back({"projection_spectrum", s});
  }
  return plots;
}

const Registration registration({
    "projection",
    "main4",
    "partially coherent image of a mask of rectangles through a projection lens with defocus and wavefront error",
    {{0, "", "projection.txt", ""}},
    {pj::kSpectrumRealSheet, pj::kSpectrumImagSheet, pj::kIntensitySheet},
    [](const RunRequest& r) {
      auto run = std::make_unique<pj::Projection>();  // about 1.9 MB of matrices
      // The run writes the three sheets listed above into the output directory, where Summary and
      // Plots read them back.
      return run->Run(r.sheet.string(), r.outDir.string());
    },
    [](const RunRequest& r) { return pj::ProjectionTable().Check(ReadSheet(r.sheet.string(), pj::kProjectionSheet)); },
    [](const fs::path& dir, int) { return Summary(dir); },
    [](const fs::path& dir, int) { return Plots(dir); },
});

}  // namespace
}  // namespace quenzary::host
