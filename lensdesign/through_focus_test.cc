#include "through_focus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lens_analysis.h"
#include "lens_fixtures.h"

namespace quenzary::lens {
namespace {

// The RMS radius on a shifted plane, ray by ray: the reference of the quadratic.
double DirectRms(const std::vector<ImageRay>& rays, double s) {
  double cx = 0, cy = 0;
  for (const ImageRay& r : rays) cx += r.x - r.a * s, cy += r.y - r.b * s;
  cx /= rays.size(), cy /= rays.size();
  double sum = 0;
  for (const ImageRay& r : rays) {
    const double dx = r.x - r.a * s - cx, dy = r.y - r.b * s - cy;
    sum += dx * dx + dy * dy;
  }
  return std::sqrt(sum / rays.size());
}

TEST(ThroughFocus, QuadraticMatchesTheRaysAndFindsAPerfectFocus) {
  // Rays through the point (3, -2) on the plane 0.5 behind the image surface,
  // off the axis, plus a scatter that no plane removes.
  std::vector<ImageRay> rays;
  for (int i = -3; i <= 3; ++i)
    for (int j = -3; j <= 3; ++j) {
      const double a = 0.01 * i, b = 0.013 * j;
      rays.push_back({3 + a * 0.5, -2 + b * 0.5, a, b});
    }
  FocusCurve f = FocusCurveOf(rays.data(), rays.size());
  EXPECT_NEAR(f.bestShift, 0.5, 1e-12);
  EXPECT_NEAR(f.bestRms, 0, 1e-14);
  for (ImageRay& r : rays) r.x += 1e-3 * (r.a > 0) - 1e-4 * (r.b < 0);
  f = FocusCurveOf(rays.data(), rays.size());
  for (double s : {-1.0, 0.0, 0.3, 0.5, 2.0}) EXPECT_NEAR(f.RmsAt(s), DirectRms(rays, s), 1e-12);
  EXPECT_NEAR(f.bestRms, DirectRms(rays, f.bestShift), 1e-15);
  EXPECT_LT(f.bestRms, DirectRms(rays, f.bestShift + 1e-3));
  EXPECT_LT(f.bestRms, DirectRms(rays, f.bestShift - 1e-3));

  // No ray, or only parallel ones: no best focus.
  EXPECT_TRUE(std::isnan(FocusCurveOf(rays.data(), 0).bestShift));
  const std::vector<ImageRay> parallel = {{0, 0, 0.1, 0}, {1, 0, 0.1, 0}};
  f = FocusCurveOf(parallel.data(), parallel.size());
  EXPECT_TRUE(std::isnan(f.bestShift));
  EXPECT_EQ(f.RmsAt(7), 0.5);
}

// Rays that all leave the image surface with the same slopes have no best
// focus, however their mean rounds: the mean of 317 slopes of 0.1 is not
// 0.1 exactly, and the deviations from it must not make a focus of the
// rounding. Through flat surfaces, of glass or a mirror, or none, a
// parallel bundle stays parallel.
TEST(ThroughFocus, ParallelRaysHaveNoBestFocus) {
  for (double slope : {0.0, 0.1, -0.0087266, 1e-300, 3.0}) {
    std::vector<ImageRay> rays;
    for (int i = 0; i < 317; ++i) rays.push_back({0.1 * i - 7, std::sin(i) + 2, slope, slope / 3});
    const FocusCurve f = FocusCurveOf(rays.data(), rays.size());
    EXPECT_TRUE(std::isnan(f.bestShift)) << "slope " << slope << ": " << f.bestShift;
    EXPECT_TRUE(std::isnan(f.bestRms)) << "slope " << slope;
    EXPECT_NEAR(f.RmsAt(5), f.RmsAt(0), 1e-12 * f.RmsAt(0)) << "slope " << slope;
  }
  const struct {
    const char* what;
    LensSystem lens;
  } flat[] = {
      {"no optics", fixture::MakeLens({{0, 20, {1}}, {0, 0, {1}}})},
      {"a plate", fixture::MakeLens({{0, 20, {1, 1}}, {0, 6, {1.5, 1.52}}, {0, 50, {1, 1}}, {0, 0, {1, 1}}})},
      {"a flat mirror", fixture::MakeLens({{0, 20, {1}}, {0, -50, {-1}}, {0, 0, {-1}}})},
      {"the doublet with every surface flat", [] {
         LensSystem lens = fixture::ExampleDoublet();
         for (int k = 0; k <= lens.surfaceCount; ++k) lens.curvature[k] = 0;
         return lens;
       }()},
  };
  for (const auto& c : flat) {
    LensSystem lens = c.lens;
    fixture::ParallelBundle(lens, 12.5, 0.0087266, 10);
    LensAnalysis a;
    RayPath ray;
    a.Run(lens, ray, {});
    for (int w = 1; w <= a.wavelengths; ++w) {
      const FocusCurve& f = a.perWavelength[w - 1].focus;
      EXPECT_GT(f.rays, 0) << c.what;
      EXPECT_TRUE(std::isnan(f.bestShift)) << c.what << " w" << w << ": " << f.bestShift;
      EXPECT_TRUE(std::isnan(f.bestRms)) << c.what << " w" << w;
    }
    EXPECT_TRUE(std::isnan(a.allFocus.bestShift)) << c.what << ": " << a.allFocus.bestShift;
    EXPECT_TRUE(std::isnan(a.allFocus.bestRms)) << c.what;
  }
}

TEST(ThroughFocus, SphericalAberrationPutsTheBestFocusBetweenParaxialAndMarginalFocus) {
  // A strong plano-convex singlet, curved side to the light, at f/2.5.
  LensSystem lens = fixture::MakeLens({{0, 0, {1}}, {1 / 50.0, 8, {1.5}}, {0, 94.67, {1}}, {0, 0, {1}}});
  fixture::ParallelBundle(lens, 20, 0, 40);
  LensAnalysis a;
  RayPath ray;
  a.Run(lens, ray, {});
  const WavelengthAnalysis& w = a.perWavelength[0];
  // The marginal ray's crossing of the axis.
  ray.X[0] = 20, ray.Y[0] = 0, ray.U[0] = 0;
  TraceRay(lens, ray);
  const double marginal = ray.X[3] / std::tan(ray.U[2]);  // shift from the image surface
  EXPECT_LT(marginal, w.paraxial.focusShift - 0.5);         // undercorrected: the marginal focus comes first
  EXPECT_GT(w.focus.bestShift, marginal);
  EXPECT_LT(w.focus.bestShift, w.paraxial.focusShift);
  EXPECT_LT(w.focus.bestRms, w.focus.RmsAt(0));
}

}  // namespace
}  // namespace quenzary::lens
