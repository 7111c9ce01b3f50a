// Eigenvalues of a small real matrix as the roots of its characteristic
// polynomial p(z) = det(zI - A), found together by the Aberth-Ehrlich
// iteration. p is never expanded into coefficients: p'(z)/p(z) is the trace
// of the resolvent (zI - A)^-1, computed from an LU factorisation at z,
// which keeps roots near the unit circle accurate.
#pragma once

#include <vector>

#include "small_matrix.h"

namespace quenzary::stages {

// The n eigenvalues, largest magnitude first. Not-a-number entries when A
// has one.
std::vector<Complex> Eigenvalues(const Matrix& A);

}  // namespace quenzary::stages
