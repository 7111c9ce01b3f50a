// Eigenvalues of a small real matrix as the roots of its characteristic
// polynomial p(z) = det(zI - A), found together by the Aberth-Ehrlich
// iteration: first on the coefficients of p (Faddeev-LeVerrier), cheaply,
// then polished on p itself, whose p'(z)/p(z) is the trace of the
// resolvent (zI - A)^-1 from an LU factorisation at z; that keeps roots near
// the unit circle as accurate as the matrix allows.
#pragma once

#include <vector>

#include "small_matrix.h"

namespace quenzary::stages {

// The n eigenvalues, largest magnitude first. Not-a-number entries when A
// has one.
std::vector<Complex> Eigenvalues(const Matrix& A);

}  // namespace quenzary::stages
