// Dense matrices of the small orders a stage's linear model has (at most
// kMaxOrder rows), kept on the stack: real ones for the state-space form,
// complex LU for the resolvent (zI - A)^-1 at a point z.
#pragma once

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
  int pivot_[kMaxOrder];
  bool swapsOdd_ = false, singular_ = false;
};

}  // namespace quenzary::stages
