#include "expm.h"

#include <cmath>
#include <limits>

namespace quenzary::stages {
namespace {

// Coefficients of the [13/13] Padé approximant of e^x.
constexpr double kPade13[14] = {64764752532480000.0, 32382376266240000.0, 7771770303897600.0,
                                1187353796428800.0,  129060195264000.0,   10559470521600.0,
                                670442572800.0,      33522128640.0,       1323241920.0,
                                40840800.0,          960960.0,            16380.0,
                                182.0,               1.0};
// Largest 1-norm for which the approximant is accurate to double rounding.
constexpr double kTheta13 = 5.371920351148152;

Matrix NotANumber(int n) {
  Matrix m(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m.a[i][j] = std::numeric_limits<double>::quiet_NaN();
  return m;
}

}  // namespace

Matrix Expm(const Matrix& A) {
  const int n = A.n;
  const double norm = Norm1(A);
  // e^A of such a norm overflows in any case (and 2^s would not fit).
  if (!AllFinite(A) || !(norm < 1e6)) return NotANumber(n);
  int s = 0;
  if (norm > kTheta13) s = static_cast<int>(std::ceil(std::log2(norm / kTheta13)));
  const Matrix X = std::ldexp(1.0, -s) * A;
  const Matrix I = Matrix::Identity(n);
  const Matrix X2 = X * X, X4 = X2 * X2, X6 = X4 * X2;
  const double* b = kPade13;
  const Matrix U = X * (X6 * (b[13] * X6 + b[11] * X4 + b[9] * X2) + b[7] * X6 + b[5] * X4 + b[3] * X2 + b[1] * I);
  const Matrix V = X6 * (b[12] * X6 + b[10] * X4 + b[8] * X2) + b[6] * X6 + b[4] * X4 + b[2] * X2 + b[0] * I;
  // r13(X) = (V - U)^-1 (V + U), then squared s times.
  Matrix R = V + U;
  if (!Solve(V - U, R)) return NotANumber(n);
  for (int k = 0; k < s; ++k) R = R * R;
  return AllFinite(R) ? R : NotANumber(n);
}

}  // namespace quenzary::stages
