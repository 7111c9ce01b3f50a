#include "paraxial.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lens_fixtures.h"

namespace quenzary::lens {
namespace {

using fixture::MakeLens;

TEST(Paraxial, ThickLensInAirAgainstItsClosedForms) {
  struct Case {
    double c1, c2, t, n;
  };
  const Case cases[] = {{1 / 50.0, -1 / 50.0, 5, 1.5},     // biconvex
                        {1 / 30.0, 1 / 80.0, 8, 1.7},      // positive meniscus
                        {0, -1 / 40.0, 4, 1.52},           // plano-convex, plane side first
                        {-1 / 60.0, 1 / 45.0, 3, 1.6}};    // biconcave
  for (const Case& c : cases) {
    const LensSystem lens = MakeLens({{0, 10, {1}}, {c.c1, c.t, {c.n}}, {c.c2, 70, {1}}, {0, 0, {1}}});
    const ParaxialFigures p = ParaxialFiguresOf(lens, 1);
    const double power = (c.n - 1) * (c.c1 - c.c2) + (c.n - 1) * (c.n - 1) * c.t * c.c1 * c.c2 / c.n;
    const double f = 1 / power;
    EXPECT_NEAR(p.efl, f, 1e-9 * std::fabs(f));
    EXPECT_NEAR(p.bfl, f * (1 - (c.n - 1) * c.t * c.c1 / c.n), 1e-9 * std::fabs(f));
    EXPECT_NEAR(p.ffd, -f * (1 + (c.n - 1) * c.t * c.c2 / c.n), 1e-9 * std::fabs(f));
    EXPECT_NEAR(p.principalFront, -f * (c.n - 1) * c.t * c.c2 / c.n, 1e-9 * std::fabs(f));
    EXPECT_NEAR(p.principalRear, -f * (c.n - 1) * c.t * c.c1 / c.n, 1e-9 * std::fabs(f));
    EXPECT_NEAR(p.focusShift, p.bfl - 70, 1e-9 * std::fabs(f));  // object at infinity (fan mode 0)
  }
}

TEST(Paraxial, SeparatedThinLensesAndTheirConjugates) {
  // Two lenses of no thickness, powers p1 and p2, d apart.
  const double p1 = 1 / 80.0, p2 = -1 / 120.0, d = 15, n = 1.5;
  const LensSystem lens = MakeLens({{0, 30, {1}},
                                    {p1 / (n - 1), 0, {n}},
                                    {0, d, {1}},
                                    {0, 0, {n}},
                                    {-p2 / (n - 1), 50, {1}},
                                    {0, 0, {1}}});
  const ParaxialFigures p = ParaxialFiguresOf(lens, 1);
  const double power = p1 + p2 - d * p1 * p2;
  EXPECT_NEAR(p.efl, 1 / power, 1e-9);
  EXPECT_NEAR(p.bfl, (1 - d * p1) / power, 1e-9);
  EXPECT_NEAR(p.ffd, -(1 - d * p2) / power, 1e-9);

  // Fan mode 2: the object is the start point, 30 in front of the first
  // lens; image by the lens equation lens after lens.
  LensSystem near = lens;
  near.fanMode = 2;
  near.startX[0] = 2;
  near.startY[0] = -1;
  const ParaxialFigures q = ParaxialFiguresOf(near, 1);
  const double v1 = 1 / (p1 - 1 / 30.0);            // image of the first lens, behind it
  const double s2 = v1 - d;                          // as a (virtual) object of the second
  const double v2 = 1 / (p2 + 1 / s2);
  const double m = (v1 / -30.0) * (v2 / s2);
  EXPECT_NEAR(q.imageDistance, v2, 1e-9 * std::fabs(v2));
  EXPECT_NEAR(q.focusShift, v2 - 50, 1e-9 * std::fabs(v2));
  EXPECT_NEAR(q.magnification, m, 1e-12);
  EXPECT_NEAR(q.imageX, 2 * m, 1e-12);
  EXPECT_NEAR(q.imageY, -m, 1e-12);
  EXPECT_TRUE(std::isnan(p.magnification));
}

TEST(Paraxial, CookeTripletOfTheTextbook) {
  const ParaxialFigures p = ParaxialFiguresOf(fixture::CookeTriplet(), 1);
  // Published to three decimals.
  EXPECT_NEAR(p.efl, 101.181, 1e-3);
  EXPECT_NEAR(p.bfl, 77.405, 1e-3);
  EXPECT_NEAR(p.focusShift, 0, 1e-3);
}

TEST(Paraxial, ConcaveMirrorFocusesAtHalfItsRadiusLikeTheExactTrace) {
  // R = -200 (centre on the side the light comes from): f = 100; the image
  // surface 100 behind the mirror in the unfolded coordinates.
  LensSystem lens = MakeLens({{0, 50, {1}}, {-1 / 200.0, 100, {-1}}, {0, 0, {1}}});
  const ParaxialFigures p = ParaxialFiguresOf(lens, 1);
  EXPECT_NEAR(p.efl, 100, 1e-12);
  EXPECT_NEAR(p.bfl, 100, 1e-12);
  EXPECT_NEAR(p.focusShift, 0, 1e-12);
  // A ray 0.01 off the axis crosses it where the paraxial focus is.
  RayPath ray;
  ray.X[0] = 0.01;
  TraceRay(lens, ray);
  const double crossing = ray.Z[2] - ray.X[2] / std::tan(ray.U[1]);
  EXPECT_NEAR(crossing - lens.vertexZ[0], 100, 1e-4);
  // The field: a small angle lands at -f tan U on the focal plane.
  lens.startU[0] = 1e-3;
  EXPECT_NEAR(ParaxialFiguresOf(lens, 1).imageX, -100 * std::tan(1e-3), 1e-12);
}

TEST(Paraxial, UndefinedFiguresAreNotANumber) {
  const LensSystem imageOnly = MakeLens({{0, 10, {1}}, {0, 0, {1}}});
  const LensSystem flat = MakeLens({{0, 10, {1}}, {0, 5, {1.5}}, {0, 5, {1}}, {0, 0, {1}}});  // no power
  const LensSystem dark = MakeLens({{0, 10, {1}}, {0.01, 5, {0}}, {0, 5, {1}}, {0, 0, {1}}});  // index 0
  for (const LensSystem* lens : {&imageOnly, &flat, &dark}) {
    const ParaxialFigures p = ParaxialFiguresOf(*lens, 1);
    EXPECT_TRUE(std::isnan(p.efl) && std::isnan(p.bfl) && std::isnan(p.focusShift) && std::isnan(p.imageX));
  }
}

}  // namespace
}  // namespace quenzary::lens
