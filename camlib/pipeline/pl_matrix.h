#pragma once
// The user colour matrix (3x3, row-major) as the pipeline takes it over.

namespace calvex
{

// Differences below 2^-23 (single-precision resolution) count as none.
constexpr double kMatrixEpsilon = 1.0 / (1 << 23);
constexpr double kIdentityMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

bool MatrixDiffersFromIdentity(const double m[9]);

} // namespace calvex

// Divides each row whose sum differs from 1 by more than 0.01 by that sum, so that the matrix
// keeps grey grey. A row summing to (almost) zero cannot be normalised and is kept as given.
void NormalizeMatrixRows(double m[9]);
