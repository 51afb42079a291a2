#pragma once
// Small routines the pipeline and the camera layer share.

#include <cstdint>

// Nine Q14 entries (16384 = 1.0), row-major, to doubles.
void MatrixQ14ToDouble(double out[9], const int32_t in[9]);
// The default progress callback of the firmware-update parser: ignores its argument.
int32_t UpdateNoProgress(int32_t progress);
