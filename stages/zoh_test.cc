#include "zoh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quenzary::stages {
namespace {

// Held-input discretisations known in closed form.
TEST(ZeroOrderHold, ClosedForms) {
  for (double h : {1e-4, 0.01, 0.7}) {
    // Double integrator: x'' = 3 u.
    Matrix A(2);
    A(0, 1) = 1;
    const double B[2] = {0, 3};
    DiscreteSystem d = ZeroOrderHold(A, B, h);
    EXPECT_DOUBLE_EQ(d.Ad(0, 0), 1);
    EXPECT_NEAR(d.Ad(0, 1), h, 1e-15 * h);
    EXPECT_NEAR(d.Bd[0], 1.5 * h * h, 1e-14 * h * h);
    EXPECT_NEAR(d.Bd[1], 3 * h, 1e-14 * h);

    // First order: x' = -a x + u.
    const double a = 7;
    Matrix F(1);
    F(0, 0) = -a;
    const double one[1] = {1};
    d = ZeroOrderHold(F, one, h);
    EXPECT_NEAR(d.Ad(0, 0), std::exp(-a * h), 1e-15);
    EXPECT_NEAR(d.Bd[0], -std::expm1(-a * h) / a, 1e-15 * h);

    // Undamped oscillator: x'' = -w² x + u.
    const double w = 60;
    Matrix O(2);
    O(0, 1) = 1, O(1, 0) = -w * w;
    const double b[2] = {0, 1};
    d = ZeroOrderHold(O, b, h);
    const double c = std::cos(w * h), s = std::sin(w * h);
    // Up to the rounding of the squarings, which grows with w h.
    const double e = 1e-14 * (1 + w * h);
    EXPECT_NEAR(d.Ad(0, 0), c, e);
    EXPECT_NEAR(d.Ad(0, 1), s / w, e / w);
    EXPECT_NEAR(d.Ad(1, 0), -w * s, e * w);
    EXPECT_NEAR(d.Bd[0], (1 - c) / (w * w), e / (w * w));
    EXPECT_NEAR(d.Bd[1], s / w, e / w);
  }
}

}  // namespace
}  // namespace quenzary::stages
