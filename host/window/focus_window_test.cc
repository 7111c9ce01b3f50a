#include "quenzary/focus_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "quenzary/dose_interval.h"

namespace quenzary::window {
namespace {

const double kPi = std::acos(-1.0);
const double kNan = std::nan("");

// EL of a fraction; k = low/high at that EL.
double Ratio(double el) { return (1 - el / 2) / (1 + el / 2); }

TEST(FocusWindow, PiecewiseLinearBoundariesMatchTheClosedForm) {
  // low = L0 + α|z − z0|, high = H0 − β|z − z0| (exact on the samples, with
  // extra samples that must change nothing): the longest range with
  // L ≤ k·H is centred on z0 with half-length (k·H0 − L0)/(α + k·β).
  struct Case {
    std::vector<double> z;
    double z0, alpha, beta;
  } cases[] = {
      {{-1, 0, 1}, 0, 0.2, 0.1},
      {{-1, -0.5, 0, 0.25, 1}, 0, 0.3, 0.05},
      {{-2, -1.5, 0.5, 3}, 0.5, 0.1, 0.2},
  };
  const double L0 = 0.9, H0 = 1.1;
  for (const Case& c : cases) {
    FocusBoundaries b{c.z, {}, {}};
    for (double z : c.z) {
      b.low.push_back(L0 + c.alpha * std::fabs(z - c.z0));
      b.high.push_back(H0 - c.beta * std::fabs(z - c.z0));
    }
    EXPECT_NEAR(MaxEl(b), (H0 - L0) / ((H0 + L0) / 2), 1e-15);
    for (double el : {0.0, 0.05, 0.1, 0.15}) {
      const double k = Ratio(el), half = (k * H0 - L0) / (c.alpha + k * c.beta);
      const double reach = std::min(c.z0 - c.z.front(), c.z.back() - c.z0);
      if (half > reach) continue;  // the range would leave the sampled focus values
      const FocusRange r = LongestRange(b, el);
      EXPECT_NEAR(r.from, c.z0 - half, 1e-12) << "EL " << el;
      EXPECT_NEAR(r.to, c.z0 + half, 1e-12) << "EL " << el;
      EXPECT_NEAR(r.el(), el, 1e-12);
      EXPECT_NEAR(r.centre(), c.z0, 1e-12);
      EXPECT_NEAR(ElAtDof(b, 2 * half), el, 1e-12);
    }
  }
}

// EL of the range [a, b], from the boundaries at its ends and the samples inside.
double ElOf(const FocusBoundaries& b, double from, double to) {
  double low = -INFINITY, high = INFINITY;
  auto at = [&](const std::vector<double>& f, double z) {
    std::size_t i = 0;
    while (i + 2 < b.z.size() && z > b.z[i + 1]) ++i;
    return f[i] + (z - b.z[i]) / (b.z[i + 1] - b.z[i]) * (f[i + 1] - f[i]);
  };
  for (double z : {from, to}) low = std::max(low, at(b.low, z)), high = std::min(high, at(b.high, z));
  for (std::size_t i = 0; i < b.z.size(); ++i)
    if (b.z[i] > from && b.z[i] < to) low = std::max(low, b.low[i]), high = std::min(high, b.high[i]);
  return (high - low) / ((high + low) / 2);
}

TEST(FocusWindow, NoRangeOnAFineGridIsLongerThanTheExactOne) {
  // Random boundaries: the exact longest range reaches the EL asked, and the
  // best range of a fine grid of ranges is no longer, and shorter by less
  // than two grid steps.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(0, 1);
  for (int trial = 0; trial < 30; ++trial) {
    FocusBoundaries b;
    for (int i = 0; i < 6; ++i) {
      b.z.push_back(i == 0 ? 0 : b.z.back() + 0.2 + u(random));
      b.low.push_back(0.9 + 0.15 * u(random));
      b.high.push_back(1.05 + 0.15 * u(random));
    }
    const double el = 0.1 * u(random);
    const FocusRange exact = LongestRange(b, el);
    ASSERT_FALSE(std::isnan(exact.from)) << "trial " << trial;
    EXPECT_GE(ElOf(b, exact.from, exact.to), el - 1e-12) << "trial " << trial;
    EXPECT_NEAR(exact.el(), ElOf(b, exact.from, exact.to), 1e-12);
    const int n = 400;
    const double step = (b.z.back() - b.z.front()) / n;
    double longest = 0;
    for (int i = 0; i <= n; ++i)
      for (int j = i; j <= n; ++j)
        if ((j - i) * step > longest && ElOf(b, i * step, j * step) >= el) longest = (j - i) * step;
    EXPECT_LE(longest, exact.dof() + 1e-12) << "trial " << trial;
    EXPECT_GT(longest, exact.dof() - 2 * step) << "trial " << trial;
    // The EL–DOF curve the other way round: at that length, EL is el again
    // (more where the range already spans every focus value).
    const double back = ElAtDof(b, exact.dof());
    if (exact.dof() < b.z.back() - b.z.front() - 1e-9)
      EXPECT_NEAR(back, el, 1e-9) << "trial " << trial;
    else
      EXPECT_GE(back, el - 1e-12) << "trial " << trial;
  }
}

TEST(FocusWindow, RangeEndsWhereTheBoundariesMeetInsideASegment) {
  // low rises and k·high falls across one segment: the range of EL 0 ends
  // where they cross, z = 0.5, not at a sample.
  const FocusBoundaries b{{0, 1, 2}, {1, 1, 2}, {2, 2, 1}};
  const FocusRange r = LongestRange(b, 0);
  EXPECT_DOUBLE_EQ(r.from, 0);
  EXPECT_DOUBLE_EQ(r.to, 1.5);
  EXPECT_DOUBLE_EQ(r.high - r.low, 0);
}

TEST(FocusWindow, TwoBeamImageOverFocusMatchesTheClosedForm) {
  // I(x) = a + b(z)·cos 2πx/p with b(z) = b0·cos(πz/z1): the space of
  // width w prints at 1/(a + b·cos(πw/p)), so EL ≥ E holds while
  // b(z)·(cos(πw₋/p)·k − cos(πw₊/p)) ≥ a·(1 − k), w± = target ± tolerance.
  const double a = 0.5, b0 = 0.4, pitch = 1, z1 = 4, target = 0.5, tol = 0.05;
  FocusBoundaries b;
  for (int i = -40; i <= 40; ++i) {
    const double z = i * 0.05;
    Profile p;
    const int n = 400;
    for (int j = -n; j <= n; ++j) {
      const double x = 0.75 * pitch * j / n;
      p.x.push_back(x);
      p.v.push_back(a + b0 * std::cos(kPi * z / z1) * std::cos(2 * kPi * x / pitch));
    }
    p.centre = n;
    const DoseInterval d = SolveDoseInterval(p, target, tol, 1 / 0.3);
    b.z.push_back(z);
    b.low.push_back(d.low);
    b.high.push_back(d.high);
  }
  const double cLow = std::cos(kPi * (target - tol) / pitch), cHigh = std::cos(kPi * (target + tol) / pitch);
  const double best = 2 * (1 / (a + b0 * cHigh) - 1 / (a + b0 * cLow)) / (1 / (a + b0 * cHigh) + 1 / (a + b0 * cLow));
  EXPECT_NEAR(MaxEl(b), best, 1e-5);  // the profile's sampling
  for (double el : {0.02, 0.05, 0.08}) {
    const double k = Ratio(el);
    const double dof = 2 * z1 / kPi * std::acos(a * (1 - k) / (b0 * (k * cLow - cHigh)));
    EXPECT_NEAR(LongestRange(b, el).dof(), dof, 2e-3) << "EL " << el;
    EXPECT_NEAR(ElAtDof(b, dof), el, 2e-4) << "DOF " << dof;
  }
}

TEST(FocusWindow, AWindowThatNarrowsToNothing) {
  // The interval closes at z = ±1 and is gone beyond: ranges stop at the
  // last sampled interval; at EL above the best one there is none.
  const FocusBoundaries b{{-2, -1, 0, 1, 2}, {kNan, 1, 0.9, 1, kNan}, {kNan, 1, 1.1, 1, kNan}};
  EXPECT_NEAR(LongestRange(b, 0).dof(), 2, 1e-15);
  EXPECT_NEAR(MaxEl(b), 0.2, 1e-15);
  EXPECT_TRUE(std::isnan(LongestRange(b, 0.25).from));
  EXPECT_TRUE(std::isnan(ElAtDof(b, 2.5)));
  EXPECT_NEAR(ElAtDof(b, 1), 0.1 / 1.0, 1e-12);  // [−0.5, 0.5]: low 0.95, high 1.05
  EXPECT_FALSE(ElDofCurve(b, 11).empty());
  // Empty at every focus: nothing at all.
  const FocusBoundaries none{{0, 1}, {kNan, kNan}, {kNan, kNan}};
  EXPECT_TRUE(std::isnan(MaxEl(none)));
  EXPECT_TRUE(std::isnan(LongestRange(none, 0.05).from));
  EXPECT_TRUE(ElDofCurve(none, 11).empty());
}

TEST(FocusWindow, ARangeAtAnEndOfTheSweepIsFlagged) {
  // Closed inside the sweep: no range reaches an end. Open at the last
  // focus value: the longest ranges of low EL end there, those of high EL
  // (short, about the best focus) do not.
  const FocusBoundaries closed{{-2, -1, 0, 1, 2}, {kNan, 1, 0.9, 1, kNan}, {kNan, 1, 1.1, 1, kNan}};
  EXPECT_FALSE(ReachesSweepEnd(closed, LongestRange(closed, 0)));
  for (const ElDofPoint& p : ElDofPoints(closed, 11)) EXPECT_FALSE(p.atSweepEnd) << p.dof;
  const FocusBoundaries open{{-1, 0, 1}, {1, 0.9, 0.95}, {1, 1.1, 1.05}};
  const FocusRange wide = LongestRange(open, 0);
  EXPECT_TRUE(ReachesSweepEnd(open, wide));
  EXPECT_DOUBLE_EQ(wide.to, 1);
  EXPECT_FALSE(ReachesSweepEnd(open, LongestRange(open, MaxEl(open))));
  const std::vector<ElDofPoint> points = ElDofPoints(open, 11);
  ASSERT_GE(points.size(), 2u);
  EXPECT_FALSE(points.front().atSweepEnd);
  EXPECT_TRUE(points.back().atSweepEnd);
  EXPECT_FALSE(ReachesSweepEnd(open, FocusRange{kNan, kNan, kNan, kNan}));
}

}  // namespace
}  // namespace quenzary::window
