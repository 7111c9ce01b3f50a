#include "eigenvalues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quenzary::stages {
namespace {

// The companion matrix of the monic polynomial with these roots.
Matrix Companion(const std::vector<Complex>& roots) {
  std::vector<Complex> c{1};
  for (Complex r : roots) {
    std::vector<Complex> next(c.size() + 1, 0);
    for (std::size_t i = 0; i < c.size(); ++i) next[i] += c[i], next[i + 1] -= r * c[i];
    c = next;
  }
  const int n = static_cast<int>(roots.size());
  Matrix A(n);
  for (int j = 0; j < n; ++j) A(0, j) = -c[j + 1].real();
  for (int i = 1; i < n; ++i) A(i, i - 1) = 1;
  return A;
}

// Every expected root is found once, within `tolerance`.
void ExpectRoots(const std::vector<Complex>& found, std::vector<Complex> expected, double tolerance, const char* what) {
  ASSERT_EQ(found.size(), expected.size()) << what;
  for (Complex f : found) {
    auto nearest = std::min_element(expected.begin(), expected.end(),
                                    [f](Complex a, Complex b) { return std::abs(a - f) < std::abs(b - f); });
    EXPECT_LE(std::abs(*nearest - f), tolerance * std::max(1.0, std::abs(f))) << what << ": " << f;
    expected.erase(nearest);
  }
}

// V D V^-1 for D of 2x2 blocks r (cos φ, -sin φ; sin φ, cos φ) with
// eigenvalues r e^(±jφ), and 1x1 blocks, V a fixed well-conditioned matrix:
// eigenvalues that rounding moves by little, however close together.
Matrix Similar(const std::vector<Complex>& blocks) {
  Matrix D(0);
  for (Complex b : blocks) D.n += b.imag() != 0 ? 2 : 1;
  int k = 0;
  for (Complex b : blocks) {
    if (b.imag() != 0) {
      D(k, k) = D(k + 1, k + 1) = b.real();
      D(k, k + 1) = -b.imag(), D(k + 1, k) = b.imag();
      k += 2;
    } else {
      D(k, k) = b.real();
      k += 1;
    }
  }
  Matrix V = Matrix::Identity(D.n);
  for (int i = 0; i < D.n; ++i)
    for (int j = 0; j < D.n; ++j) V(i, j) += 0.3 * std::sin(1.0 + 3 * i + j);
  Matrix Vinv = Matrix::Identity(D.n);
  EXPECT_TRUE(Solve(V, Vinv));
  return V * D * Vinv;
}

TEST(Eigenvalues, CloseEigenvaluesByTheUnitCircle) {
  // A lightly damped pole pair 1e-5 rad from an undamped pair, as the
  // movable base gives them.
  const Complex near = std::polar(0.9999998, 0.0062), on = std::polar(1.0, 0.00621);
  const std::vector<Complex> e = Eigenvalues(Similar({near, on, 0.1}));
  ExpectRoots(e, {near, std::conj(near), on, std::conj(on), 0.1}, 1e-12, "close pairs");
}

TEST(Eigenvalues, RootsOfKnownPolynomials) {
  const Complex j(0, 1);
  const struct {
    const char* what;
    std::vector<Complex> roots;
    double tolerance;
  } cases[] = {
      {"simple real", {0.97, 0.85, 0.097}, 1e-13},
      {"spread magnitudes", {1e-5, -9.87, 0.5 + 0.2 * j, 0.5 - 0.2 * j}, 1e-12},
      {"double root at 1", {1.0, 1.0, -0.5}, 1e-7},
  };
  for (const auto& c : cases) ExpectRoots(Eigenvalues(Companion(c.roots)), c.roots, c.tolerance, c.what);
}

TEST(Eigenvalues, LargestFirstAndMultiplesOfTheIdentity) {
  Matrix A(3);
  A(0, 0) = 0.2, A(0, 1) = 5, A(1, 1) = -0.9, A(2, 2) = 0.5, A(1, 2) = 3;  // triangular
  const std::vector<Complex> e = Eigenvalues(A);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_NEAR(e[0].real(), -0.9, 1e-14);
  EXPECT_NEAR(e[1].real(), 0.5, 1e-14);
  EXPECT_NEAR(e[2].real(), 0.2, 1e-14);
  for (Complex z : Eigenvalues(2.5 * Matrix::Identity(4))) EXPECT_EQ(z, Complex(2.5));
}

}  // namespace
}  // namespace quenzary::stages
