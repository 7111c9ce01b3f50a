#include "seidel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lens_fixtures.h"
#include "paraxial.h"

namespace quenzary::lens {
namespace {

// Transverse aberration along x on the paraxial image plane of the start
// ray (X, 0) at angle U, relative to the paraxial image point. The lens's
// image surface lies on that plane.
double Aberration(const LensSystem& lens, double X, double Y, double U, double& y) {
  RayPath ray;
  ray.X[0] = X, ray.Y[0] = Y, ray.U[0] = U;
  TraceRay(lens, ray);
  LensSystem chief = lens;
  chief.startU[0] = U;
  y = ray.Y[lens.surfaceCount];
  return ray.X[lens.surfaceCount] - ParaxialFiguresOf(chief, 1).imageX;
}

TEST(Seidel, SumsPredictTheExactTraceAtSmallApertureAndField) {
  // The Cooke triplet with its image surface on the paraxial focus, a pupil
  // and a field a tenth of its own; the central ray starts on the axis, so
  // the stop is the start plane.
  LensSystem lens = fixture::CookeTriplet();
  lens.spacing[7] = ParaxialFiguresOf(lens, 1).bfl;
  ComputeVertexPositions(lens);
  const double h = 1.5, field = 0.02;
  fixture::ParallelBundle(lens, h, field, 1);
  SeidelSums s;
  SeidelSumsOf(lens, 1, s);
  ASSERT_EQ(s.reason, nullptr);
  const double k = 1 / (2 * s.imageSlope);  // e = k (sum)

  // Each term scaled to the full pupil (or field) and extrapolated from the
  // half and the full one (Richardson), which removes the fifth order.
  double yy;
  auto spherical = [&](double r) { return Aberration(lens, r, 0, 0, yy) * (h / r) * (h / r) * (h / r); };
  EXPECT_NEAR((4 * spherical(h / 2) - spherical(h)) / 3 / (k * s.total[kSI]), 1, 0.03);

  // Tangential coma: the mean of the rays at +rho and -rho minus the chief ray.
  auto coma = [&](double r) {
    return ((Aberration(lens, r, 0, field, yy) + Aberration(lens, -r, 0, field, yy)) / 2 -
            Aberration(lens, 0, 0, field, yy)) * (h / r) * (h / r);
  };
  EXPECT_NEAR((4 * coma(h / 2) - coma(h)) / 3 / (k * 3 * s.total[kSII]), 1, 0.03);

  // Tangential and sagittal focal lines: the odd part at small pupil, less
  // the spherical aberration.
  auto tangential = [&](double r) {
    return (Aberration(lens, r, 0, field, yy) - Aberration(lens, -r, 0, field, yy)) / 2 * (h / r);
  };
  auto sagittal = [&](double r) {
    Aberration(lens, 0, r, field, yy);
    return yy * (h / r);
  };
  const double t = (4 * tangential(h / 4) - tangential(h / 2)) / 3;
  const double sg = (4 * sagittal(h / 4) - sagittal(h / 2)) / 3;
  EXPECT_NEAR(t / (k * (3 * s.total[kSIII] + s.total[kSIV])), 1, 0.03);
  EXPECT_NEAR(sg / (k * (s.total[kSIII] + s.total[kSIV])), 1, 0.03);

  // Distortion: the chief ray against the paraxial image point.
  auto distortion = [&](double U) { return Aberration(lens, 0, 0, U, yy) * (field / U) * (field / U) * (field / U); };
  EXPECT_NEAR((4 * distortion(field / 2) - distortion(field)) / 3 / (k * s.total[kSV]), 1, 0.03);

  // Colour is zero at one wavelength.
  EXPECT_EQ(s.CL, 0);
}

TEST(Seidel, SingleSurfaceSphericalAberrationAgainstExactGeometry) {
  // A parallel ray at height y meets a sphere of radius R from n to n2 at
  // sin I = y / R and crosses the axis R (1 + sin I' / sin(I - I')) behind
  // the vertex; the paraxial focus lies n2 R / (n2 - n) behind it. The
  // longitudinal difference tends to -SI / (2 n2 u'^2).
  const double R = 40, n2 = 1.6, y = 0.8;
  const LensSystem lens = fixture::MakeLens({{0, 0, {1}}, {1 / R, 100, {n2}}, {0, 0, {n2}}});
  LensSystem bundle = lens;
  fixture::ParallelBundle(bundle, y, 0, 1);
  SeidelSums s;
  SeidelSumsOf(bundle, 1, s);
  const double I = std::asin(y / R), Ir = std::asin(std::sin(I) / n2);
  const double exact = R * (1 + std::sin(Ir) / std::sin(I - Ir)) - n2 * R / (n2 - 1);
  const double u = s.imageSlope / n2;
  EXPECT_NEAR(-s.total[kSI] / (2 * n2 * u * u) / exact, 1, 1e-3);
  EXPECT_NEAR(s.total[kSI], y * y * y * y / (R * R * R) * (n2 - 1) / (n2 * n2), 1e-15);
}

TEST(Seidel, PlaneParallelPlateAndThePetzvalSum) {
  // A plate t thick in the diverging cone of a point on the start plane:
  // S = -t (n^2 - 1) / n^3 u^(4-j) ubar^j, no Petzval term.
  const double t = 6, n = 1.5, u = 0.05, ub = -0.1;
  LensSystem plate = fixture::MakeLens({{0, 20, {1}}, {0, t, {n}}, {0, 30, {1}}, {0, 0, {1}}});
  plate.fanMode = 2;
  plate.angleRadius = std::atan(u);
  plate.startX[0] = 1;
  plate.startU[0] = std::atan(-ub);
  SeidelSums s;
  SeidelSumsOf(plate, 1, s);
  const double g = -t * (n * n - 1) / (n * n * n);
  EXPECT_NEAR(s.total[kSI], g * u * u * u * u, 1e-15);
  EXPECT_NEAR(s.total[kSII], g * u * u * u * ub, 1e-15);
  EXPECT_NEAR(s.total[kSIII], g * u * u * ub * ub, 1e-15);
  EXPECT_EQ(s.total[kSIV], 0);
  EXPECT_NEAR(s.total[kSV], g * u * ub * ub * ub, 1e-15);

  // The triplet: SIV = H^2 sum c (n' - n) / (n n'), and its published
  // Petzval radius, -2.935 focal lengths.
  LensSystem triplet = fixture::CookeTriplet();
  fixture::ParallelBundle(triplet, 12.5, 0.2, 1);
  SeidelSumsOf(triplet, 1, s);
  const double glass[] = {1, 1.61272, 1, 1.64769, 1, 1, 1.61272, 1};
  double petzval = 0;
  for (int k = 1; k <= 7; ++k) petzval += triplet.curvature[k] * (glass[k] - glass[k - 1]) / (glass[k] * glass[k - 1]);
  EXPECT_NEAR(s.petzvalSum, petzval, 1e-15);
  EXPECT_NEAR(s.total[kSIV], s.lagrange * s.lagrange * petzval, 1e-15);
  EXPECT_NEAR(-1 / (petzval * ParaxialFiguresOf(triplet, 1).efl), -2.935, 1e-3);
}

TEST(Seidel, AxialColourMovesTheParaxialFocus) {
  // A singlet at two close wavelengths: the focus moves by -CL / (n' u'^2).
  LensSystem lens =
      fixture::MakeLens({{0, 5, {1, 1}}, {1 / 60.0, 5, {1.5, 1.501}}, {-1 / 60.0, 55, {1, 1}}, {0, 0, {1, 1}}});
  fixture::ParallelBundle(lens, 5, 0.05, 1);
  SeidelSums s;
  SeidelSumsOf(lens, 2, s);
  const double u = s.imageSlope;  // image index 1
  const double moved = ParaxialFiguresOf(lens, 2).bfl - ParaxialFiguresOf(lens, 1).bfl;
  EXPECT_NEAR(-s.CL / (u * u) / moved, 1, 2e-3);
}

TEST(Seidel, NotANumberWithTheReasonWhereTheSymmetryOrThePupilIsMissing) {
  LensSystem lens = fixture::ExampleDoublet();
  fixture::ParallelBundle(lens, 12.5, 0.01, 1);
  lens.decentreY[2] = 0.1;
  SeidelSums s;
  SeidelSumsOf(lens, 1, s);
  ASSERT_NE(s.reason, nullptr);
  EXPECT_NE(std::string(s.reason).find("decentred"), std::string::npos);
  EXPECT_TRUE(std::isnan(s.total[kSI]) && std::isnan(s.surface[2][kSV]) && std::isnan(s.CL));
  EXPECT_TRUE(std::isfinite(ParaxialFiguresOf(lens, 1).efl));  // of the centred system

  lens.decentreY[2] = 0;
  lens.fanMode = 0;
  SeidelSumsOf(lens, 1, s);
  EXPECT_NE(s.reason, nullptr);
}

}  // namespace
}  // namespace quenzary::lens
