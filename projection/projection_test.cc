#include "projection.h"

#include <gtest/gtest.h>

#include "quenzary/test_support.h"
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "quenzary/entry.h"
#include "quenzary/sjis.h"

namespace quenzary::projection {
namespace {

using namespace quenzary::test;  // fs, Slurp, FreshDir, Lines
using cplx = std::complex<double>;

// An i-line lens on a window of N samples: the pupil radius R = N·Δ·NA/λ
// is N/8 samples.
ProjectionParams Lens(int N) {
  ProjectionParams p;
  p.N = N, p.delta = 0.05, p.lambda = 0.365, p.NA = 0.365 / (8 * 0.05), p.sigma = 0;
  return p;
}

// Every lens term switched on, and a tilted partially coherent source.
ProjectionParams Aberrated(int N) {
  ProjectionParams p = Lens(N);
  p.NA = 0.6, p.sigma = 0.5, p.sx = 0.03, p.sy = -0.02, p.z = 0.4;
  p.A3x = 0.02, p.A4x = -0.03, p.A3y = 0.015, p.A4y = 0.025;
  return p;
}

// Rectangles of random size, place and complex amplitude, some reaching past
// the window and some given end before start.
std::vector<MaskRect> RandomMask(int count, int N, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> edge(-0.6 * N, 0.6 * N), amp(-1, 1);
  std::vector<MaskRect> rects;
  for (int k = 0; k < count; ++k) rects.push_back({amp(gen), amp(gen), edge(gen), edge(gen), edge(gen), edge(gen)});
  return rects;
}

std::unique_ptr<Projection> Make(ProjectionParams p, const std::vector<MaskRect>& rects) {
  auto run = std::make_unique<Projection>();
  p.M = static_cast<int>(rects.size());
  run->SetParameters(p, rects);
  return run;
}

double Largest(const Matrix& V, int N) {
  double largest = 0;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) largest = std::max(largest, std::fabs(V[i][j]));
  return largest;
}

// Largest difference of the first N × N values, relative to the largest of `reference`.
double RelativeDifference(const Matrix& V, const Matrix& reference, int N) {
  double diff = 0;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) diff = std::max(diff, std::fabs(V[i][j] - reference[i][j]));
  return diff / Largest(reference, N);
}

// The sheet of `p` with M = `M` and the rectangles `rects`.
void WriteSheet(const fs::path& path, ProjectionParams p, const std::vector<MaskRect>& rects, int M) {
  p.M = M;
  std::vector<std::vector<std::string>> records;
  for (const MaskRect& r : rects) {
    records.push_back({"-"});
    for (double v : {r.a_re, r.a_im, r.x1, r.x2, r.y1, r.y2}) records.back().push_back(CellText(v, CellKind::kReal));
  }
  test::WriteSheet(path, ProjectionTable(), p, {records});
}

TEST(Projection, TitlesAreTheShiftJisOfTheirTexts) {
  for (const HeaderText* t : {&kIntensityTitle, &kSpectrumRealTitle, &kSpectrumImagTitle})
    EXPECT_EQ(SjisToUtf8(t->sjis), t->utf8);
}

// ---------------------------------------------------------------------------
// Fast Fourier transform and the lens transform

TEST(Fft, MatchesTheDirectSumForEveryLength) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> value(-1, 1);
  Fft fft;
  for (int n = 1; n <= Fft::kMaxLength; ++n) {
    std::vector<Complex> x(n);
    for (Complex& c : x) c = {value(gen), value(gen)};
    const std::vector<Complex> in = x;
    fft.Prepare(n);
    fft.Inverse(x.data());
    double error = 0, scale = 0;
    for (int m = 0; m < n; ++m) {
      std::complex<long double> sum = 0;
      for (int k = 0; k < n; ++k)
        sum += std::complex<long double>(in[k].re, in[k].im) *
               std::polar(1.0L, 6.283185307179586476925286766559005768L * (long double)(k * m % n) / n);
      error = std::max(error, (double)std::abs(std::complex<long double>(x[m].re, x[m].im) - sum));
      scale = std::max(scale, (double)std::abs(sum));
    }
    EXPECT_LT(error, 1e-15 * n * scale) << "n = " << n;
  }
  fft.Prepare(0);
  EXPECT_EQ(fft.length(), 0);
  fft.Prepare(Fft::kMaxLength + 1);
  EXPECT_EQ(fft.length(), 0);
}

// The lens transform on a single non-zero sample without lens phase is the
// centred inverse DFT kernel, halved at the ends; at zero frequency it is
// exact whatever the defocus and wavefront; n = 1 has no interval at all.
TEST(PupilTransform, SingleSamplesGiveTheCentredKernel) {
  struct Case {
    int n, k;
    bool lensPhase;  // defocus and wavefront terms on
  } cases[] = {{1, 0, true}, {2, 0, false}, {2, 1, false}, {5, 0, false}, {5, 2, false},
               {5, 4, false}, {8, 4, true}, {8, 0, false}, {8, 7, false}, {8, 3, false}, {16, 8, true}};
  const cplx g(0.75, -0.5);
  for (const Case& c : cases) {
    ProjectionParams p = Lens(c.n);
    if (c.lensPhase) p.z = 0.7, p.A3x = 0.1, p.A4x = 0.2, p.A3y = -0.3, p.A4y = 0.4;
    for (Method method : {Method::kLiteral, Method::kFast}) {
      auto run = Make(p, {});
      std::vector<double> re(c.n, 0.0), im(c.n, 0.0);
      re[c.k] = g.real(), im[c.k] = g.imag();
      if (method == Method::kLiteral)
        run->PupilTransform1D(re.data(), im.data(), c.n, 1);
      else
        run->PupilTransform1DFast(re.data(), im.data(), c.n, 1);
      const double kappa = c.n * 0.5;
      const double weight = c.n == 1 ? 0 : (c.k == 0 || c.k == c.n - 1) ? 0.5 : 1;
      for (int m = 0; m < c.n; ++m) {
        const cplx expected = weight * g * std::polar(1.0, 2 * M_PI * (c.k - kappa) * (m - kappa) / c.n);
        const std::string where = "n = " + std::to_string(c.n) + ", k = " + std::to_string(c.k) +
                                  ", m = " + std::to_string(m) + (method == Method::kFast ? " (fast)" : "");
        if (c.lensPhase && method == Method::kLiteral) {
          EXPECT_EQ(re[m], expected.real()) << where;  // zero phase: exact
          EXPECT_EQ(im[m], expected.imag()) << where;
        } else {
          EXPECT_NEAR(re[m], expected.real(), 1e-14) << where;
          EXPECT_NEAR(im[m], expected.imag(), 1e-14) << where;
        }
      }
    }
  }
}

TEST(PupilTransform, TwoSamplesAreOneTrapezoid) {
  ProjectionParams p = Lens(2);
  p.z = 0.3, p.A3y = 0.05, p.A4y = 0.02;
  auto run = Make(p, {});
  double re[2] = {0.3, -0.7}, im[2] = {0.4, 0.2};
  const cplx g0(re[0], im[0]), g1(re[1], im[1]);
  auto theta = [&](double t, double x) {
    const double q = p.lambda / (2 * p.NA * p.delta), rho = t * q;
    const double phi = t * x - p.z * p.lambda * t * t / (2 * 2 * p.delta * p.delta) +
                       (p.A4y * rho + p.A3y) * rho * rho * rho * (2 / p.lambda);
    return phi * kPi * 2 / 2;
  };
  run->PupilTransform1D(re, im, 2, 1);
  for (int m = 0; m < 2; ++m) {
    const cplx expected = 0.5 * (g0 * std::polar(1.0, theta(-1, m - 1)) + g1 * std::polar(1.0, theta(0, m - 1)));
    EXPECT_NEAR(re[m], expected.real(), 1e-15);
    EXPECT_NEAR(im[m], expected.imag(), 1e-15);
  }
}

TEST(PupilTransform, FastAgreesWithTheLiteralSumWithEveryLensTerm) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> value(-1, 1);
  for (int n : {3, 4, 5, 6, 7, 12, 31, 64, 97, 128}) {
    for (int axis : {1, 2}) {
      auto run = Make(Aberrated(n), {});
      std::vector<double> re(n), im(n);
      for (int k = 0; k < n; ++k) re[k] = value(gen), im[k] = value(gen);
      std::vector<double> fastRe = re, fastIm = im;
      run->PupilTransform1D(re.data(), im.data(), n, axis);
      run->PupilTransform1DFast(fastRe.data(), fastIm.data(), n, axis);
      double diff = 0, largest = 0;
      for (int m = 0; m < n; ++m) {
        diff = std::max({diff, std::fabs(fastRe[m] - re[m]), std::fabs(fastIm[m] - im[m])});
        largest = std::max({largest, std::fabs(re[m]), std::fabs(im[m])});
      }
      EXPECT_LT(diff, 1e-12 * largest) << "n = " << n << ", axis " << axis;
    }
  }
}

TEST(PupilTransform, LengthsBeyondItsStorageLeaveTheVectorAlone) {
  auto run = Make(Aberrated(128), {});
  std::vector<double> re(2000, 0.5), im(2000, -0.5);
  run->PupilTransform1D(re.data(), im.data(), 1025, 1);
  run->PupilTransform1DFast(re.data(), im.data(), 129, 1);
  EXPECT_EQ(std::count(re.begin(), re.end(), 0.5), 2000);
  EXPECT_EQ(std::count(im.begin(), im.end(), -0.5), 2000);
}

// ---------------------------------------------------------------------------
// Mask spectrum and image

TEST(Projection, FullWindowGivesUnitSpectrumAndUniformImage) {
  // The whole window at amplitude 1 passes only zero frequency, which no
  // defocus or wavefront term can alter. The literal routine runs on a
  // smaller window to keep the test quick.
  for (auto [N, method] : {std::pair{128, Method::kFast}, std::pair{16, Method::kLiteral}}) {
    ProjectionParams p = Aberrated(N);
    p.sigma = 0, p.sx = p.sy = 0;
    const double h = N / 2;
    auto run = Make(p, {{1, 0, -h, h, -h, h}});
    method == Method::kFast ? run->ComputeMaskSpectrumFast() : run->ComputeMaskSpectrum();
    EXPECT_DOUBLE_EQ(run->Fr()[N / 2][N / 2], 1.0);
    run->Fr()[N / 2][N / 2] = 0;
    EXPECT_LT(Largest(run->Fr(), N), 1e-14) << "N = " << N;
    EXPECT_LT(Largest(run->Fi(), N), 1e-14) << "N = " << N;
    run->Fr()[N / 2][N / 2] = 1;
    method == Method::kFast ? run->ComputeImageIntensityFast() : run->ComputeImageIntensity();
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) ASSERT_NEAR(run->II()[i][j], 1.0, 1e-12) << i << ", " << j << " N = " << N;
  }
}

TEST(Projection, CentreSymmetricRealMaskHasRealSpectrum) {
  // Two bars and a cross, each mirrored through the centre.
  const std::vector<MaskRect> mask = {{1, 0, -20, -12, -5, 30}, {1, 0, 12, 20, -30, 5},
                                      {0.5, 0, -3, 3, -40, 40}, {-0.25, 0, -40, 40, -2.5, 2.5}};
  auto run = Make(Lens(128), mask);
  for (Method method : {Method::kLiteral, Method::kFast}) {
    method == Method::kFast ? run->ComputeMaskSpectrumFast() : run->ComputeMaskSpectrum();
    EXPECT_LT(Largest(run->Fi(), 128), 1e-15 * Largest(run->Fr(), 128));
  }
}

TEST(Projection, EdgesAreCutAtTheWindowAndReversedEdgesFlipTheSign) {
  const int N = 32;
  auto past = Make(Lens(N), {{1, 0.5, -100, 7.25, -3, 1e9}});
  auto cut = Make(Lens(N), {{1, 0.5, -16, 7.25, -3, 16}});
  auto reversed = Make(Lens(N), {{1, 0.5, 7.25, -16, -3, 16}});
  EXPECT_EQ(past->rect(0).x1, -16);
  EXPECT_EQ(past->rect(0).y2, 16);
  for (auto* run : {past.get(), cut.get(), reversed.get()}) run->ComputeMaskSpectrum();
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      EXPECT_EQ(past->Fr()[i][j], cut->Fr()[i][j]);
      EXPECT_EQ(reversed->Fr()[i][j], -cut->Fr()[i][j]);
      EXPECT_EQ(reversed->Fi()[i][j], -cut->Fi()[i][j]);
    }
}

TEST(Projection, CoherentSourceIsTheImageOfThePupilCutSpectrum) {
  // σ = 0: the 13 points coincide, and the image is |transform of the
  // pupil-cut spectrum|², computed here by hand.
  const int N = 12;
  ProjectionParams p = Aberrated(N);
  p.sigma = 0, p.NA = 0.365 / (4 * 0.05);  // R = N/4 = 3
  auto run = Make(p, RandomMask(5, N, 3));
  run->ComputeMaskSpectrum();
  Matrix spectrumRe = run->Fr(), spectrumIm = run->Fi();
  auto coherent = Make(p, {});
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const bool in = (i - 6) * (i - 6) + (j - 6) * (j - 6) <= 9;
      coherent->Fr()[i][j] = in ? spectrumRe[i][j] : 0;
      coherent->Fi()[i][j] = in ? spectrumIm[i][j] : 0;
    }
  coherent->PupilTransform2D();
  for (Method method : {Method::kLiteral, Method::kFast}) {
    run->Fr() = spectrumRe, run->Fi() = spectrumIm;
    method == Method::kFast ? run->ComputeImageIntensityFast() : run->ComputeImageIntensity();
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) {
        const double e = coherent->Fr()[i][j] * coherent->Fr()[i][j] + coherent->Fi()[i][j] * coherent->Fi()[i][j];
        ASSERT_NEAR(run->II()[i][j], e, 1e-14) << i << ", " << j;
      }
  }
}

TEST(Projection, OuterSourcePointsRoundedPastThePupilAddNoLight) {
  // R = 3.6: the points (±2, 0), (0, ±2) round to a shift of 4 samples,
  // outside the pupil, so a clear mask gets 9/13 of the light.
  const int N = 16;
  ProjectionParams p = Lens(N);
  p.NA = 3.6 * p.lambda / (N * p.delta), p.sigma = 1;
  for (Method method : {Method::kLiteral, Method::kFast}) {
    auto run = Make(p, {{1, 0, -8, 8, -8, 8}});
    run->ComputeMaskSpectrum();
    method == Method::kFast ? run->ComputeImageIntensityFast() : run->ComputeImageIntensity();
    EXPECT_NEAR(run->II()[3][11], 9.0 / 13, 1e-13);
    EXPECT_NEAR(run->II()[8][8], 9.0 / 13, 1e-13);
  }
}

// The fast spectrum and image against the literal ones, with every lens
// term, tilt and partial coherence, on odd and even windows.
TEST(Projection, FastRunAgreesWithTheLiteralRun) {
  for (int N : {2, 5, 8, 9, 16, 17, 24}) {
    auto literal = Make(Aberrated(N), RandomMask(40, N, N));
    auto fast = Make(Aberrated(N), RandomMask(40, N, N));
    literal->ComputeMaskSpectrum();
    fast->ComputeMaskSpectrumFast();
    EXPECT_LT(RelativeDifference(fast->Fr(), literal->Fr(), N), 1e-13) << "N = " << N;
    EXPECT_LT(RelativeDifference(fast->Fi(), literal->Fi(), N), 1e-13) << "N = " << N;
    literal->ComputeImageIntensity();
    fast->ComputeImageIntensityFast();
    EXPECT_GT(Largest(literal->II(), N), 0) << "N = " << N;
    EXPECT_LT(RelativeDifference(fast->II(), literal->II(), N), 1e-12) << "N = " << N;
  }
}

TEST(Projection, SingleSampleWindowGivesADarkImage) {
  ProjectionParams p = Lens(1);
  for (Method method : {Method::kLiteral, Method::kFast}) {
    auto run = Make(p, {{1, 0, -1, 1, -1, 1}});
    run->ComputeMaskSpectrum();
    method == Method::kFast ? run->ComputeImageIntensityFast() : run->ComputeImageIntensity();
    EXPECT_EQ(run->II()[0][0], 0.0);
  }
}

// ---------------------------------------------------------------------------
// Sheets

TEST(ResultSheets, FixedFormatMatchesPrintf) {
  const double values[] = {0.0,         -0.0,     1e-7,     -1e-7,   4.9999995e-7, 5e-7,     -5e-7,    0.0000015,
                           0.0000025,   0.5,      2.5e-6,   1.0 / 3, -2.0 / 3,     123456.789, 1e22,   -1.7e308,
                           4.9e-324,    1e15 + 0.3, HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan("")};
  for (double v : values) {
    char ours[kMaxField], theirs[kMaxField];
    const std::size_t n = FormatReal("%f", 2, v, ours);
    std::snprintf(theirs, sizeof theirs, "%f", v);
    EXPECT_EQ(std::string(ours, n), theirs) << v;
  }
}

// The matrix sheet as the C library's printf writes it, line by line, with
// CR LF line ends: the reference the sheet writer must equal byte for byte.
std::string PrintfMatrixSheet(const Matrix& V, const ProjectionParams& p, const HeaderText& title, bool spectrum) {
  const int N = p.N, h = N / 2;
  auto label = [&](int k) { return spectrum ? (k - h) * p.lambda / (p.N * p.delta) : (k - h) * p.delta; };
  std::string text(title.sjis), field(512, '\0');
  auto put = [&](double v) { text.append(field.data(), std::snprintf(field.data(), field.size(), "%f\t", v)); };
  for (int k = 0; k < N; ++k) put(label(k));
  text += "\n";
  for (int j = 0; j < N; ++j) {
    put(label(j));
    for (int i = 0; i < N; ++i) put(V[i][j]);
    text += "\n";
  }
  text += "\n";
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

TEST(ResultSheets, LayoutAndPrintfGiveTheSameBytes) {
  // N = 5: h = 2 in the labels; values of every awkward kind.
  ProjectionParams p = Lens(5);
  auto run = Make(p, {});
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> value(-2, 2);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) run->Fr()[i][j] = value(gen) * std::pow(10.0, (i * 5 + j) % 13 - 9);
  run->Fr()[0][0] = -0.0, run->Fr()[1][0] = -1e-9, run->Fr()[2][0] = std::nan(""), run->Fr()[3][0] = 1e200;
  const fs::path dir = FreshDir("layout");
  run->WriteMatrixSheet((dir / "fast.xls").string(), run->Fr(), kSpectrumRealTitle, true, Method::kFast);
  const std::string sheet = Slurp(dir / "fast.xls");
  EXPECT_EQ(sheet, PrintfMatrixSheet(run->Fr(), p, kSpectrumRealTitle, true));
  const std::vector<std::string> lines = Lines(sheet);
  ASSERT_EQ(lines.size(), 1u + 1 + 5 + 1);
  EXPECT_EQ(lines[0] + "\n", std::string(kSpectrumRealTitle.sjis).substr(0, kSpectrumRealTitle.sjis.size() - 1));
  // Direction sines (k - 2)·λ/(N·Δ) = (k - 2)·1.46.
  EXPECT_EQ(lines[1], "\t-2.920000\t-1.460000\t0.000000\t1.460000\t2.920000\t");
  EXPECT_EQ(lines[2].rfind("-2.920000\t-0.000000\t-0.000000\t", 0), 0u) << lines[2];
  EXPECT_EQ(lines.back(), "");

  // The image sheet labels are positions (k - 2)·Δ.
  run->WriteMatrixSheet((dir / "image.xls").string(), run->II(), kIntensityTitle, false, Method::kFast);
  EXPECT_EQ(Lines(Slurp(dir / "image.xls"))[1], "\t-0.100000\t-0.050000\t0.000000\t0.050000\t0.100000\t");
  EXPECT_EQ(Slurp(dir / "image.xls"), PrintfMatrixSheet(run->II(), p, kIntensityTitle, false));
}

// ---------------------------------------------------------------------------
// Runs from a sheet

TEST(ProjectionRun, CapsAndRowsBeyondTheGrid) {
  const fs::path dir = FreshDir("caps");
  ProjectionParams p = Lens(500);
  std::vector<MaskRect> rects(kMaxRects + 20, MaskRect{1, 0, -200, 10, -3, 3});
  WriteSheet(dir / "IN_FM.txt", p, rects, 5000);
  const SheetGrid grid = ReadSheet((dir / "IN_FM.txt").string(), kProjectionSheet);
  auto run = std::make_unique<Projection>();
  run->ReadParameters(grid);
  EXPECT_EQ(run->params().N, 128);
  EXPECT_EQ(run->params().M, 1000);
  EXPECT_EQ(run->rect(0).x1, -64) << "clamped with h of the capped N";
  EXPECT_EQ(run->rect(kMaxRects - 1).x2, 10) << "the last rectangle, in row 1015, is read";

  std::vector<std::string> messages;
  for (const SheetProblem& problem : ProjectionTable().Check(grid)) {
    EXPECT_FALSE(problem.refuses) << problem.message;
    messages.push_back(CellAddress(problem.row, problem.column) + " " + problem.parameter);
  }
  for (const char* expected : {"C2 N", "C14 M", "D16 x1", "A1016 "})
    EXPECT_NE(std::find(messages.begin(), messages.end(), expected), messages.end()) << expected;
}

// With the most rectangles a sheet may give, the last one is part of the
// mask: here the only opening, so that the image is dark without it.
TEST(ProjectionRun, TheThousandthRectangleMakesTheImage) {
  const fs::path dir = FreshDir("last-rect");
  std::vector<MaskRect> rects(kMaxRects - 1, MaskRect{0, 0, -1, 1, -1, 1});
  rects.push_back({1, 0, -2, 2, -2, 2});
  WriteSheet(dir / "IN_FM.txt", Lens(8), rects, kMaxRects);
  auto run = std::make_unique<Projection>();
  ASSERT_EQ(run->Run((dir / "IN_FM.txt").string(), dir.string()), 0);
  EXPECT_GT(run->II()[4][4], 0.1);
}

TEST(ProjectionRun, RefusesWhatWouldBeNotANumberAndLeavesNoSheets) {
  struct Case {
    int N;
    double delta, lambda, NA;
    const char* cell;  // the refusing cell, or "" for none
  } cases[] = {{16, 0.05, 0.365, 0, "C5"}, {16, 0.05, -0.365, 0.6, "C4"}, {2, 0, 0.365, 0.6, "C3"},
               {16, 0.05, 0.365, std::nan(""), "C5"}, {1, 0, 0, 0, ""}, {0, 0, 0, 0, ""}};
  for (const Case& c : cases) {
    const fs::path dir = FreshDir("refuse");
    ProjectionParams p = Lens(c.N);
    p.delta = c.delta, p.lambda = c.lambda, p.NA = c.NA;
    WriteSheet(dir / "IN_FM.txt", p, {{1, 0, -1, 1, -1, 1}}, 1);
    for (const char* name : {kSpectrumRealSheet, kSpectrumImagSheet, kIntensitySheet})
      std::ofstream(dir / name) << "stale\n";
    const std::vector<std::string> outputs = {(dir / kSpectrumRealSheet).string(),
                                              (dir / kSpectrumImagSheet).string(), (dir / kIntensitySheet).string()};
    auto run = std::make_unique<Projection>();
    const int status = RunEntry(outputs, [&] { return run->Run((dir / "IN_FM.txt").string(), dir.string()); });
    if (*c.cell) {
      EXPECT_NE(status, 0) << c.cell;
      for (const std::string& out : outputs) EXPECT_FALSE(fs::exists(out)) << out;
      const std::vector<SheetProblem> problems =
          ProjectionTable().Check(ReadSheet((dir / "IN_FM.txt").string(), kProjectionSheet));
      ASSERT_FALSE(problems.empty());
      EXPECT_TRUE(problems.back().refuses);
      EXPECT_EQ(CellAddress(problems.back().row, problems.back().column), c.cell);
    } else {
      EXPECT_EQ(status, 0) << "N = " << c.N;
      const std::vector<std::string> lines = Lines(Slurp(dir / kIntensitySheet));
      if (c.N <= 0) {  // title, corner tab, closing empty line
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], "\t");
        EXPECT_EQ(lines[2], "");
        EXPECT_EQ(Lines(Slurp(dir / kSpectrumImagSheet)).size(), 3u);
      } else {
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], "0.000000\t0.000000\t") << "the single-sample image is dark";
        // λ = Δ = 0: the spectrum labels and the tilt offset are 0/0.
        EXPECT_EQ(Lines(Slurp(dir / kSpectrumRealSheet))[2], "-nan\t-nan\t");
      }
    }
  }
}

}  // namespace
}  // namespace quenzary::projection
