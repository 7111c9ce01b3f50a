#include "expm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quenzary::stages {
namespace {

Matrix Of(int n, std::vector<double> v) {
  Matrix m(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m(i, j) = v[i * n + j];
  return m;
}

// Exponentials known in closed form, across the scaling thresholds.
TEST(Expm, ClosedForms) {
  const double e = std::exp(1.0);
  const double c = std::cos(40.0), s = std::sin(40.0);
  // -49, 24; -64, 31 has eigenvalues -1 (vector (1, 2)) and -17 (vector (3, 4)).
  const double a = std::exp(-1.0), b = std::exp(-17.0);
  const struct {
    const char* what;
    Matrix A, expected;
  } cases[] = {
      {"zero", Matrix(3), Matrix::Identity(3)},
      {"diagonal", Of(3, {1, 0, 0, 0, -2, 0, 0, 0, 0.5}),
       Of(3, {e, 0, 0, 0, std::exp(-2.0), 0, 0, 0, std::exp(0.5)})},
      {"nilpotent", Of(3, {0, 1, 0, 0, 0, 1, 0, 0, 0}), Of(3, {1, 1, 0.5, 0, 1, 1, 0, 0, 1})},
      {"Jordan block", Of(2, {-3, 1, 0, -3}), Of(2, {std::exp(-3.0), std::exp(-3.0), 0, std::exp(-3.0)})},
      {"rotation by 40 rad (squared 3 times)", Of(2, {0, -40, 40, 0}), Of(2, {c, -s, s, c})},
      {"non-normal, two scales", Of(2, {-49, 24, -64, 31}),
       Of(2, {-2 * a + 3 * b, 1.5 * a - 1.5 * b, -4 * a + 4 * b, 3 * a - 2 * b})},  // V diag(a, b) V^-1
  };
  for (const auto& k : cases) {
    const Matrix E = Expm(k.A);
    for (int i = 0; i < k.A.n; ++i)
      for (int j = 0; j < k.A.n; ++j)
        EXPECT_NEAR(E(i, j), k.expected(i, j), 2e-14 * Norm1(k.expected)) << k.what << " (" << i << "," << j << ")";
  }
}

// e^A e^-A = I for a matrix without special structure.
TEST(Expm, InverseIsTheExponentialOfMinusA) {
  const Matrix A = Of(4, {0.3, -1.2, 2.5, 0.1, 4.0, -0.7, 0.2, 1.9, -2.2, 0.4, 1.1, -3.0, 0.9, 2.8, -1.6, 0.05});
  const Matrix P = Expm(A) * Expm(-1.0 * A);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(P(i, j), i == j ? 1 : 0, 1e-12);
}

TEST(Expm, NotFiniteOrOverflowingGivesNotANumber) {
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e200, 800.0}) {
    const Matrix E = Expm(Of(2, {v, 0, 0, 1}));
    EXPECT_TRUE(std::isnan(E(0, 0)) && std::isnan(E(1, 1))) << v;
  }
}

}  // namespace
}  // namespace quenzary::stages
