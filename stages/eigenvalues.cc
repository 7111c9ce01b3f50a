#include "eigenvalues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenzary::stages {
namespace {

// The Newton step p(z)/p'(z) = 1 / trace((zI - A)^-1); 0 at an exact root.
Complex NewtonStep(const Matrix& A, Complex z) {
  const ComplexLu lu(A, z);
  if (lu.singular()) return 0;
  Complex trace = 0;
  for (int j = 0; j < A.n; ++j) {
    Complex e[kMaxOrder] = {};
    e[j] = 1;
    lu.Solve(e);
    trace += e[j];
  }
  return trace == Complex(0) ? Complex(std::numeric_limits<double>::quiet_NaN()) : Reciprocal(trace);
}

// Coefficients c[0..n] of det(zI - A) = Σ c[k] z^k (c[n] = 1) by the
// Faddeev-LeVerrier recursion M_k = A M_(k-1) + c[n-k+1] I,
// c[n-k] = -trace(A M_k) / k.
std::vector<double> CharacteristicPolynomial(const Matrix& A) {
  const int n = A.n;
  std::vector<double> c(n + 1, 0);
  c[n] = 1;
  Matrix M(n);
  for (int k = 1; k <= n; ++k) {
    M = A * M;
    for (int i = 0; i < n; ++i) M(i, i) += c[n - k + 1];
    const Matrix AM = A * M;
    double trace = 0;
    for (int i = 0; i < n; ++i) trace += AM(i, i);
    c[n - k] = -trace / k;
  }
  return c;
}

// p(z)/p'(z) by Horner's scheme.
Complex PolynomialStep(const std::vector<double>& c, Complex z) {
  Complex p = c.back(), d = 0;
  for (int k = static_cast<int>(c.size()) - 2; k >= 0; --k) {
    d = d * z + p;
    p = p * z + c[k];
  }
  if (p == Complex(0)) return 0;
  return d == Complex(0) ? Complex(std::numeric_limits<double>::quiet_NaN()) : p * Reciprocal(d);
}

// Aberth-Ehrlich sweeps with the Newton step `step` until every correction
// is below rounding or `sweeps` have been made.
template <class Step>
void Aberth(std::vector<Complex>& z, double radius, int sweeps, const Step& step) {
  const int n = static_cast<int>(z.size());
  for (int iteration = 0; iteration < sweeps; ++iteration) {
    bool converged = true;
    for (int i = 0; i < n; ++i) {
      const Complex newton = step(z[i]);
      if (!std::isfinite(newton.real()) || !std::isfinite(newton.imag())) {
        // p' vanished: nudge the estimate off this point.
        z[i] += 1e-8 * (radius + std::abs(z[i])) * Complex(0.6, 0.8);
        converged = false;
        continue;
      }
      Complex repulsion = 0;
      for (int j = 0; j < n; ++j)
        if (j != i && z[j] != z[i]) repulsion += Reciprocal(z[i] - z[j]);
      const Complex w = newton * Reciprocal(1.0 - newton * repulsion);
      z[i] -= w;
      if (!(Size(w) <= 1e-14 * (Size(z[i]) + radius))) converged = false;
    }
    if (converged) break;
  }
}

}  // namespace

std::vector<Complex> Eigenvalues(const Matrix& A) {
  const int n = A.n;
  if (!AllFinite(A)) return std::vector<Complex>(n, Complex(std::numeric_limits<double>::quiet_NaN()));
  double trace = 0;
  for (int i = 0; i < n; ++i) trace += A.a[i][i];
  const double centre = trace / n;
  const double radius = Norm1(A - centre * Matrix::Identity(n));
  std::vector<Complex> z(n, Complex(centre));
  if (radius == 0) return z;  // A = centre · I
  // Start on a circle around the mean of the eigenvalues, off the real axis.
  for (int k = 0; k < n; ++k) z[k] = centre + 0.5 * radius * std::polar(1.0, 2 * 3.14159265358979323846 * k / n + 0.7);
  const std::vector<double> c = CharacteristicPolynomial(A);
  Aberth(z, radius, 80, [&](Complex x) { return PolynomialStep(c, x); });
  Aberth(z, radius, 3, [&](Complex x) { return NewtonStep(A, x); });
  std::sort(z.begin(), z.end(), [](Complex a, Complex b) {
    if (std::abs(a) != std::abs(b)) return std::abs(a) > std::abs(b);
    return a.imag() > b.imag();
  });
  return z;
}

}  // namespace quenzary::stages
