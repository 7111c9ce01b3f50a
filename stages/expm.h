// The matrix exponential e^A of a small dense matrix: scaling and squaring
// with the diagonal Padé approximant of degree 13.
#pragma once

#include "small_matrix.h"

namespace quenzary::stages {

// e^A. A matrix with an entry that is not finite, or one so large that
// e^A overflows, gives a matrix of not-a-number.
Matrix Expm(const Matrix& A);

}  // namespace quenzary::stages
