// Exact discretisation of dx/dt = A x + B u for an input u held constant
// over each sampling period h (zero-order hold):
//   x[k+1] = Ad x[k] + Bd u[k],  Ad = e^(A h),  Bd = ∫0^h e^(A t) dt B,
// both read from the exponential of the augmented matrix [[A, B], [0, 0]] h.
#pragma once

#include "small_matrix.h"

namespace quenzary::stages {

struct DiscreteSystem {
  Matrix Ad;
  double Bd[kMaxOrder] = {};
};

// A of order at most kMaxOrder - 1 (the augmented matrix is one larger).
DiscreteSystem ZeroOrderHold(const Matrix& A, const double* B, double h);

}  // namespace quenzary::stages
