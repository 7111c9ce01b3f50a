#include "quenzary/dose_interval.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quenzary/report.h"

namespace quenzary::window {
namespace {

const double kPi = std::acos(-1.0);

// A two-beam line/space image I(x) = a + b·cos 2πx/p over one period
// centred on the bright space at x = 0, `n` samples a side.
Profile TwoBeam(double a, double b, double pitch, int n) {
  Profile p;
  for (int i = -n; i <= n; ++i) {
    const double x = pitch * i / (2.0 * n) * 1.5;  // ±¾ period: the neighbouring lines close the space
    p.x.push_back(x);
    p.v.push_back(a + b * std::cos(2 * kPi * x / pitch));
  }
  p.centre = n;
  return p;
}

double FeatureWidthAt(const Profile& p, double t) {
  FeatureWidth w(p.centre, t);
  for (std::size_t i = 0; i < p.x.size(); ++i) w.Add(p.x[i], p.v[i]);
  return w.value();
}

TEST(DoseInterval, PiecesAreTheWidthThatFeatureWidthMeasures) {
  // A bright space with a dip at its centre and side lobes: the width jumps
  // where the dip opens and where the lobes join.
  Profile p{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0.1, 0.45, 0.2, 0.6, 0.5, 0.4, 0.5, 0.7, 0.2, 0.45, 0.1}, 5};
  const std::vector<WidthPiece> pieces = WidthPieces(p);
  ASSERT_FALSE(pieces.empty());
  for (const WidthPiece& w : pieces)
    for (double s : {0.1, 0.5, 0.9}) {
      const double t = w.t0 + s * (w.t1 - w.t0);
      EXPECT_NEAR(w.cd0 + s * (w.cd1 - w.cd0), FeatureWidthAt(p, t), 1e-12) << "t = " << t;
    }
}

TEST(DoseInterval, TwoBeamSpaceMatchesTheClosedForm) {
  // The printed space at threshold t is (p/π)·acos((t − a)/b) wide, so the
  // dose printing width w is 1/(a + b·cos(πw/p)).
  const double a = 0.5, b = 0.4, pitch = 1, target = 0.5, tol = 0.05;
  const Profile p = TwoBeam(a, b, pitch, 1000);
  const DoseInterval d = SolveDoseInterval(p, target, tol, 1 / 0.3);
  auto dose = [&](double w) { return 1 / (a + b * std::cos(kPi * w / pitch)); };
  EXPECT_NEAR(d.toSize, dose(target), 1e-5);
  EXPECT_NEAR(d.low, dose(target - tol), 1e-5);
  EXPECT_NEAR(d.high, dose(target + tol), 1e-5);
  // On the interpolated profile itself the ends are exact.
  EXPECT_NEAR(FeatureWidthAt(p, 1 / d.low), target - tol, 1e-12);
  EXPECT_NEAR(FeatureWidthAt(p, 1 / d.high), target + tol, 1e-12);
  EXPECT_NEAR(FeatureWidthAt(p, 1 / d.toSize), target, 1e-12);
  // NILS of the cosine at the threshold a: CD·|dI/dx|/I = (p/2)·(2πb/p)/a.
  EXPECT_NEAR(Nils(p, a), kPi * b / a, 1e-5);
}

TEST(DoseInterval, NonMonotoneWidthTakesTheSolutionNearestTheNominalDose) {
  // The centre sample on a rising slope: above its intensity the centre
  // prints dark and the dark feature reaches back to the bright sample on
  // the left; below it the centre prints bright up to the dark sample on the
  // right. CD(d) falls, then rises again past d = 2: a width of 5 prints at
  // the thresholds 0.55 and 0.45.
  const Profile p{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.0}, 5};
  auto width = [&](double dose) { return FeatureWidthAt(p, 1 / dose); };
  struct Case {
    double nominal, toSize;
  } cases[] = {{1.5, 1 / 0.55}, {1.9, 1 / 0.55}, {2.1, 1 / 0.45}, {3, 1 / 0.45}};
  for (const Case& c : cases) {
    const DoseInterval d = SolveDoseInterval(p, 5, 0.2, c.nominal);
    EXPECT_NEAR(d.toSize, c.toSize, 1e-12) << "nominal dose " << c.nominal;
    // The interval stays on its side of the dip at d = 2 (width 4.44 there).
    EXPECT_TRUE(d.toSize < 2 ? d.high < 2 : d.low > 2) << "nominal dose " << c.nominal;
    EXPECT_NEAR(width(d.low), d.toSize < 2 ? 5.2 : 4.8, 1e-12);
    EXPECT_NEAR(width(d.high), d.toSize < 2 ? 4.8 : 5.2, 1e-12);
  }
}

TEST(DoseInterval, NotANumberWhenTheTargetNeverPrintsOrTheFeatureIsOpen) {
  const Profile space = TwoBeam(0.5, 0.4, 1, 100);
  // The space is never wider than the window's closed part allows.
  EXPECT_TRUE(std::isnan(SolveDoseInterval(space, 5, 0.5, 3).low));
  // A profile that never falls: no feature closes.
  const Profile flat{{0, 1, 2}, {1, 1, 1}, 1};
  const DoseInterval d = SolveDoseInterval(flat, 1, 0.1, 3);
  EXPECT_TRUE(std::isnan(d.low) && std::isnan(d.high) && std::isnan(d.toSize));
  EXPECT_TRUE(std::isnan(Nils(flat, 0.3)));
}

}  // namespace
}  // namespace quenzary::window
