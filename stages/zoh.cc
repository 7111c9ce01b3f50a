#include "zoh.h"

#include "expm.h"

namespace quenzary::stages {

DiscreteSystem ZeroOrderHold(const Matrix& A, const double* B, double h) {
  const int n = A.n;
  Matrix M(n + 1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) M.a[i][j] = A.a[i][j] * h;
    M.a[i][n] = B[i] * h;
  }
  const Matrix E = Expm(M);
  DiscreteSystem d;
  d.Ad = Matrix(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) d.Ad.a[i][j] = E.a[i][j];
    d.Bd[i] = E.a[i][n];
  }
  return d;
}

}  // namespace quenzary::stages
