#include "geometric_mtf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lens_analysis.h"
#include "lens_fixtures.h"

namespace quenzary::lens {
namespace {

// Spots on a square grid filling a disc of radius R around (x0, y0): the
// image of a defocused perfect lens.
std::vector<ImageRay> Disc(double R, int steps, double x0, double y0) {
  std::vector<ImageRay> rays;
  for (int p = -steps; p <= steps; ++p)
    for (int q = -steps; q <= steps; ++q)
      if (p * p + q * q <= steps * steps) rays.push_back({x0 + R * p / steps, y0 + R * q / steps, 0, 0});
  return rays;
}

TEST(GeometricMtf, UniformDiscFollowsTwoJ1OverV) {
  const double R = 0.05;
  const std::vector<ImageRay> disc = Disc(R, 150, 3, -1);
  MtfCurve c;
  MtfCurveOf(disc.data(), disc.size(), 0.6, 0.8, 40, c);
  for (int k = 1; k < kMtfPoints; k += 3) {
    const double v = 2 * M_PI * c.Frequency(k) * R;
    const double expected = std::fabs(2 * std::cyl_bessel_j(1.0, v) / v);
    EXPECT_NEAR(c.tangential[k], expected, 5e-3) << "f = " << c.Frequency(k);
    EXPECT_NEAR(c.sagittal[k], expected, 5e-3);
    // The rotated phases against the sum as written.
    EXPECT_NEAR(c.tangential[k], MtfAt(disc.data(), disc.size(), 0.6, 0.8, c.Frequency(k)), 1e-11);
    EXPECT_NEAR(c.sagittal[k], MtfAt(disc.data(), disc.size(), -0.8, 0.6, c.Frequency(k)), 1e-11);
  }
  EXPECT_EQ(c.tangential[0], 1);
  std::vector<double> scratch(disc.size());
  EXPECT_NEAR(EncircledRadius(disc.data(), disc.size(), 0.8, scratch.data()), R * std::sqrt(0.8), R / 150);
}

TEST(GeometricMtf, LineSpreadAlongOneDirectionOnly) {
  // Spots spread along x only: the MTF across x (here sagittal, the field
  // along y) stays 1.
  std::vector<ImageRay> line;
  for (int i = -50; i <= 50; ++i) line.push_back({0.001 * i, 2, 0, 0});
  MtfCurve c;
  MtfCurveOf(line.data(), line.size(), 0, 1, 500, c);
  for (int k = 0; k < kMtfPoints; ++k) EXPECT_NEAR(c.tangential[k], 1, 1e-12);
  EXPECT_LT(c.sagittal[kMtfPoints / 2], 0.2);
  EXPECT_TRUE(std::isnan(MtfAt(line.data(), 0, 1, 0, 1)));
}

TEST(GeometricMtf, NearlyPerfectSystemHasAnMtfOfOne) {
  // A concave mirror at f/100 on axis: spherical aberration of a few
  // nanometres of the length unit, against frequencies up to 10 per unit.
  LensSystem lens = fixture::MakeLens({{0, 10, {1}}, {-1 / 200.0, 100, {-1}}, {0, 0, {1}}});
  fixture::ParallelBundle(lens, 0.5, 0, 10);
  LensAnalysis a;
  RayPath ray;
  a.Run(lens, ray, {10, 0});
  const WavelengthAnalysis& w = a.perWavelength[0];
  EXPECT_LT(w.focus.RmsAt(0), 1e-6);
  EXPECT_EQ(a.cutoff, 10);
  EXPECT_EQ(a.frequency, 5);
  EXPECT_GT(w.mtfTangential, 0.9999);
  EXPECT_GT(w.mtfSagittal, 0.9999);
  for (int k = 0; k < kMtfPoints; ++k) EXPECT_GT(w.mtf.tangential[k], 0.9999);
}

}  // namespace
}  // namespace quenzary::lens
