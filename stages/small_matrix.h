// Dense matrices of the small orders a stage's linear model has (at most
// kMaxOrder rows), kept on the stack: real ones for the state-space form,
// complex LU for the resolvent (zI - A)^-1 at a point z.
#pragma once

#include <cmath>
#include <complex>

namespace quenzary::stages {

inline constexpr int kMaxOrder = 6;
using Complex = std::complex<double>;

struct Matrix {
  int n = 0;
  double a[kMaxOrder][kMaxOrder] = {};

  explicit Matrix(int order = 0) : n(order) {}
  static Matrix Identity(int order);
  double& operator()(int i, int j) { return a[i][j]; }
  double operator()(int i, int j) const { return a[i][j]; }
};

Matrix operator*(const Matrix& x, const Matrix& y);
Matrix operator+(const Matrix& x, const Matrix& y);
Matrix operator-(const Matrix& x, const Matrix& y);
Matrix operator*(double s, const Matrix& x);
// Largest column sum of magnitudes.
double Norm1(const Matrix& x);
// Every entry finite.
bool AllFinite(const Matrix& x);
// Solves A·X = B for X, overwriting B; Gaussian elimination with
// partial pivoting. False when a pivot is 0 (A singular), B then undefined.
bool Solve(Matrix A, Matrix& B);

// |re| + |im|: within a factor √2 of the modulus, without hypot.
inline double Size(Complex c) { return std::fabs(c.real()) + std::fabs(c.imag()); }
// 1/p by Smith's scaling, which neither overflows nor underflows for
// moduli the division itself could represent.
inline Complex Reciprocal(Complex p) {
  const double a = p.real(), b = p.imag();
  if (std::fabs(a) >= std::fabs(b)) {
    const double r = b / a, d = a + b * r;
    return {1 / d, -r / d};
  }
  const double r = a / b, d = a * r + b;
  return {r / d, -1 / d};
}

// LU factors of zI - A (or of any complex matrix) with row pivoting.
class ComplexLu {
 public:
  // Factors z·I - A; singular() tells whether a pivot was 0.
  ComplexLu(const Matrix& A, Complex z);
  bool singular() const { return singular_; }
  // det(zI - A).
  Complex Determinant() const;
  // Solves (zI - A)·x = b in place.
  void Solve(Complex* b) const;

 private:
  int n_;
  Complex lu_[kMaxOrder][kMaxOrder];
  Complex inverse_[kMaxOrder];  // 1 / pivot
  int pivot_[kMaxOrder];
  bool swapsOdd_ = false, singular_ = false;
};

}  // namespace quenzary::stages
