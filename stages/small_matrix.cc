#include "small_matrix.h"

#include <cmath>
#include <utility>

namespace quenzary::stages {

Matrix Matrix::Identity(int order) {
  Matrix m(order);
  for (int i = 0; i < order; ++i) m.a[i][i] = 1;
  return m;
}

Matrix operator*(const Matrix& x, const Matrix& y) {
  Matrix r(x.n);
  for (int i = 0; i < x.n; ++i)
    for (int k = 0; k < x.n; ++k)
      for (int j = 0; j < x.n; ++j) r.a[i][j] += x.a[i][k] * y.a[k][j];
  return r;
}

Matrix operator+(const Matrix& x, const Matrix& y) {
  Matrix r(x.n);
  for (int i = 0; i < x.n; ++i)
    for (int j = 0; j < x.n; ++j) r.a[i][j] = x.a[i][j] + y.a[i][j];
  return r;
}

Matrix operator-(const Matrix& x, const Matrix& y) {
  Matrix r(x.n);
  for (int i = 0; i < x.n; ++i)
    for (int j = 0; j < x.n; ++j) r.a[i][j] = x.a[i][j] - y.a[i][j];
  return r;
}

Matrix operator*(double s, const Matrix& x) {
  Matrix r(x.n);
  for (int i = 0; i < x.n; ++i)
    for (int j = 0; j < x.n; ++j) r.a[i][j] = s * x.a[i][j];
  return r;
}

double Norm1(const Matrix& x) {
  double largest = 0;
  for (int j = 0; j < x.n; ++j) {
    double sum = 0;
    for (int i = 0; i < x.n; ++i) sum += std::fabs(x.a[i][j]);
    if (!(sum <= largest)) largest = sum;  // a not-a-number column wins
  }
  return largest;
}

bool AllFinite(const Matrix& x) {
  for (int i = 0; i < x.n; ++i)
    for (int j = 0; j < x.n; ++j)
      if (!std::isfinite(x.a[i][j])) return false;
  return true;
}

bool Solve(Matrix A, Matrix& B) {
  const int n = A.n;
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(A.a[i][k]) > std::fabs(A.a[p][k])) p = i;
    if (A.a[p][k] == 0) return false;
    std::swap(A.a[p], A.a[k]);
    std::swap(B.a[p], B.a[k]);
    for (int i = k + 1; i < n; ++i) {
      const double f = A.a[i][k] / A.a[k][k];
      for (int j = k; j < n; ++j) A.a[i][j] -= f * A.a[k][j];
      for (int j = 0; j < B.n; ++j) B.a[i][j] -= f * B.a[k][j];
    }
  }
  for (int k = n - 1; k >= 0; --k)
    for (int j = 0; j < B.n; ++j) {
      double s = B.a[k][j];
      for (int i = k + 1; i < n; ++i) s -= A.a[k][i] * B.a[i][j];
      B.a[k][j] = s / A.a[k][k];
    }
  return true;
}

ComplexLu::ComplexLu(const Matrix& A, Complex z) : n_(A.n) {
  for (int i = 0; i < n_; ++i)
    for (int j = 0; j < n_; ++j) lu_[i][j] = (i == j ? z : Complex(0)) - A.a[i][j];
  for (int k = 0; k < n_; ++k) {
    int p = k;
    for (int i = k + 1; i < n_; ++i)
      if (Size(lu_[i][k]) > Size(lu_[p][k])) p = i;
    pivot_[k] = p;
    if (p != k) {
      std::swap(lu_[p], lu_[k]);
      swapsOdd_ = !swapsOdd_;
    }
    if (lu_[k][k] == Complex(0)) {
      singular_ = true;
      inverse_[k] = 0;
      continue;
    }
    inverse_[k] = Reciprocal(lu_[k][k]);
    for (int i = k + 1; i < n_; ++i) {
      const Complex f = lu_[i][k] * inverse_[k];
      lu_[i][k] = f;
      for (int j = k + 1; j < n_; ++j) lu_[i][j] -= f * lu_[k][j];
    }
  }
}

Complex ComplexLu::Determinant() const {
  Complex d = swapsOdd_ ? -1.0 : 1.0;
  for (int k = 0; k < n_; ++k) d *= lu_[k][k];
  return d;
}

void ComplexLu::Solve(Complex* b) const {
  // The whole rows were swapped, multipliers included: permute first.
  for (int k = 0; k < n_; ++k) std::swap(b[k], b[pivot_[k]]);
  for (int k = 0; k < n_; ++k)
    for (int i = k + 1; i < n_; ++i) b[i] -= lu_[i][k] * b[k];
  for (int k = n_ - 1; k >= 0; --k) {
    Complex s = b[k];
    for (int j = k + 1; j < n_; ++j) s -= lu_[k][j] * b[j];
    b[k] = s * inverse_[k];
  }
}

}  // namespace quenzary::stages
