/*
 * Tests a 3x3 colour matrix against the identity and scales its rows to unit sum, in place.
 */
#include "camlib/pipeline/pl_matrix.h"

#include <cmath>

namespace calvex
{

bool MatrixDiffersFromIdentity(const double m[9])
{
    for (int i = 0; i < 9; ++i) {
        if (std::fabs(m[i] - kIdentityMatrix[i]) > kMatrixEpsilon)
            return true;
    }
    return false;
}

} // namespace calvex

void NormalizeMatrixRows(double m[9])
{
    for (int r = 0; r < 3; ++r) {
        double *row = m + 3 * r;
        const double sum = row[0] + row[1] + row[2];
        // The row 2, -0.5, 0 sums to 1.5 and becomes 1.333, -0.333, 0.
        if (std::fabs(sum) < calvex::kMatrixEpsilon || std::fabs(sum - 1.0) <= 0.01)
            continue;
        for (int c = 0; c < 3; ++c)
            row[c] /= sum;
    }
}
