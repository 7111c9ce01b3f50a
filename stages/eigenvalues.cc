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
  return trace == Complex(0) ? Complex(std::numeric_limits<double>::quiet_NaN()) : 1.0 / trace;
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
  for (int k = 0; k < n; ++k) z[k] = centre + 0.5 * radius * std::polar(1.0, 2 * M_PI * k / n + 0.7);
  for (int iteration = 0; iteration < 500; ++iteration) {
    bool converged = true;
    for (int i = 0; i < n; ++i) {
      const Complex step = NewtonStep(A, z[i]);
      if (!std::isfinite(step.real()) || !std::isfinite(step.imag())) {
        // The trace vanished: nudge the estimate off this point.
        z[i] += 1e-8 * (radius + std::abs(z[i])) * Complex(0.6, 0.8);
        converged = false;
        continue;
      }
      Complex repulsion = 0;
      for (int j = 0; j < n; ++j)
        if (j != i && z[j] != z[i]) repulsion += 1.0 / (z[i] - z[j]);
      const Complex w = step / (1.0 - step * repulsion);
      z[i] -= w;
      if (!(std::abs(w) <= 1e-14 * (std::abs(z[i]) + radius))) converged = false;
    }
    if (converged) break;
  }
  std::sort(z.begin(), z.end(), [](Complex a, Complex b) {
    if (std::abs(a) != std::abs(b)) return std::abs(a) > std::abs(b);
    return a.imag() > b.imag();
  });
  return z;
}

}  // namespace quenzary::stages
