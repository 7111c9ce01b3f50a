// The blocked mask spectrum against the rectangle-by-rectangle sum, bit for
// bit, and the reuse of a kept spectrum between runs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "projection.h"
#include "quenzary/test_support.h"

namespace quenzary::projection {
namespace {

namespace fs = std::filesystem;

// Rectangles of random size, place and amplitude; some reach past the
// window, some end before they start, some have no width, some share the
// edges of an earlier one along x or y. Amplitudes come in runs of complex,
// real (a_im = ±0) and unit ones.
std::vector<MaskRect> RandomRects(int count, int N, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> edge(-0.6 * N, 0.6 * N), amp(-1, 1);
  std::uniform_int_distribution<int> pick(0, 9);
  std::vector<MaskRect> rects;
  int kind = 0;
  for (int k = 0; k < count; ++k) {
    MaskRect r{amp(gen), amp(gen), edge(gen), edge(gen), edge(gen), edge(gen)};
    if (pick(gen) < 3) kind = pick(gen) % 4;
    if (kind == 1) r.a_im = 0;
    if (kind == 2) r.a_im = -0.0;
    if (kind == 3) r.a_re = 1, r.a_im = 0;
    if (k % 7 == 3) r.x2 = r.x1;
    if (k >= 5 && k % 3 == 0) r.x1 = rects[k - 5].x1, r.x2 = rects[k - 5].x2;
    if (k >= 2 && k % 4 == 1) r.y1 = rects[k / 2].y1, r.y2 = rects[k / 2].y2;
    rects.push_back(r);
  }
  return rects;
}

// The first N × N values of both matrices, as bytes.
::testing::AssertionResult SameBits(const Matrix& a, const Matrix& b, int N) {
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      if (std::memcmp(&a[i][j], &b[i][j], sizeof(double)) != 0)
        return ::testing::AssertionFailure() << "[" << i << "][" << j << "]: " << a[i][j] << " against " << b[i][j];
  return ::testing::AssertionSuccess();
}

// Odd, even and tiny windows; fewer rectangles than a block, whole blocks
// and a block plus one; with and without tilt (without it zero frequency
// falls on a sample and takes the u = 0 branch).
TEST(MaskSpectrum, BlockedSumHasTheBitsOfTheRectangleByRectangleSum) {
  struct Case {
    int N, M;
    double sx, sy;
  } cases[] = {{128, 1000, 0.013, -0.021}, {128, 1, 0, 0},   {127, 77, 0, 0.004}, {64, 33, 0.01, 0},
               {100, 64, 0, 0},            {5, 40, 0.2, 0.1}, {2, 3, 0, 0},        {1, 2, 0, 0},
               {31, 0, 0, 0}};
  for (const Case& c : cases) {
    ProjectionParams p;
    p.N = c.N, p.M = c.M, p.delta = 0.03, p.lambda = 0.365, p.NA = 0.57, p.sx = c.sx, p.sy = c.sy;
    auto literal = std::make_unique<Projection>();
    auto blocked = std::make_unique<Projection>();
    const std::vector<MaskRect> rects = RandomRects(c.M, c.N, 1000 * c.N + c.M);
    literal->SetParameters(p, rects);
    blocked->SetParameters(p, rects);
    // Stale values where the blocked routine must start from zero.
    for (auto& row : blocked->Fr()) row.fill(1e300);
    for (auto& row : blocked->Fi()) row.fill(-1e300);
    literal->ComputeMaskSpectrum();
    blocked->ComputeMaskSpectrumFast();
    EXPECT_TRUE(SameBits(blocked->Fr(), literal->Fr(), c.N)) << "N = " << c.N << ", M = " << c.M;
    EXPECT_TRUE(SameBits(blocked->Fi(), literal->Fi(), c.N)) << "N = " << c.N << ", M = " << c.M;
  }
}

void WriteSheet(const fs::path& path, const ProjectionParams& p, const std::vector<MaskRect>& rects) {
  std::ofstream out(path, std::ios::binary);
  const double scalars[] = {double(p.N), p.delta, p.lambda, p.NA, p.sigma, p.sx,  p.sy,
                            p.z,         p.A3x,   p.A4x,    p.A3y, p.A4y, double(rects.size())};
  char line[512];
  out << "projection\r\n";
  for (double v : scalars) {
    std::snprintf(line, sizeof line, "-\t-\t%.17g\r\n", v);
    out << line;
  }
  out << "rectangles\r\n";
  for (const MaskRect& r : rects) {
    std::snprintf(line, sizeof line, "-\t%.17g\t%.17g\t%.17g\t%.17g\t%.17g\t%.17g\r\n", r.a_re, r.a_im, r.x1, r.x2,
                  r.y1, r.y2);
    out << line;
  }
}

// Runs in one object, one after the other, against the same runs each in
// a fresh object: the kept spectrum is used exactly when nothing it
// depends on changed, and the sheets are those of a fresh run either way.
TEST(MaskSpectrum, AKeptSpectrumServesOnlyTheSameMask) {
  ProjectionParams p;
  p.N = 32, p.delta = 0.03, p.lambda = 0.365, p.NA = 0.57, p.sigma = 0.5, p.sx = 0.01, p.z = 0.3;
  const std::vector<MaskRect> rects = RandomRects(40, p.N, 9);
  struct Step {
    const char* what;
    void (*change)(ProjectionParams&, std::vector<MaskRect>&);
    bool reused;
  } steps[] = {
      {"first run", [](ProjectionParams&, std::vector<MaskRect>&) {}, false},
      {"defocus", [](ProjectionParams& q, std::vector<MaskRect>&) { q.z = -0.2; }, true},
      {"wavefront and σ", [](ProjectionParams& q, std::vector<MaskRect>&) { q.A4y = 0.02, q.sigma = 0.3; }, true},
      {"last rectangle's y2", [](ProjectionParams&, std::vector<MaskRect>& r) { r.back().y2 += 0.5; }, false},
      {"unchanged again", [](ProjectionParams&, std::vector<MaskRect>&) {}, true},
      {"a_im of the first", [](ProjectionParams&, std::vector<MaskRect>& r) { r[0].a_im = -r[0].a_im; }, false},
      {"tilt along y", [](ProjectionParams& q, std::vector<MaskRect>&) { q.sy = 0.002; }, false},
      {"λ, with tilt", [](ProjectionParams& q, std::vector<MaskRect>&) { q.lambda = 0.248; }, false},
      {"one rectangle fewer", [](ProjectionParams&, std::vector<MaskRect>& r) { r.pop_back(); }, false},
      {"N", [](ProjectionParams& q, std::vector<MaskRect>&) { q.N = 31; }, false},
      {"edge beyond the window, clamped alike", [](ProjectionParams&, std::vector<MaskRect>& r) { r[1].x1 = 1e6; },
       false},
      {"another edge beyond it", [](ProjectionParams&, std::vector<MaskRect>& r) { r[1].x1 = 2e6; }, true},
  };
  auto kept = std::make_unique<Projection>();
  std::vector<MaskRect> current = rects;
  for (const Step& step : steps) {
    step.change(p, current);
    const fs::path dir = test::FreshDir("mask-reuse");
    fs::create_directories(dir / "fresh");
    WriteSheet(dir / kParameterSheet, p, current);
    auto fresh = std::make_unique<Projection>();
    ASSERT_EQ(fresh->Run((dir / kParameterSheet).string(), (dir / "fresh").string()), 0) << step.what;
    ASSERT_EQ(kept->Run((dir / kParameterSheet).string(), dir.string()), 0) << step.what;
    EXPECT_EQ(kept->spectrumReused(), step.reused) << step.what;
    for (const char* sheet : {kSpectrumRealSheet, kSpectrumImagSheet, kIntensitySheet})
      EXPECT_EQ(test::Slurp(dir / sheet), test::Slurp(dir / "fresh" / sheet)) << step.what << ": " << sheet;
  }
}

}  // namespace
}  // namespace quenzary::projection
