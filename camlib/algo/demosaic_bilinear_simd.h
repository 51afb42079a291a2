#pragma once
// Vector bodies of the bilinear interior for three-channel rows, one translation unit per
// instruction set. Each does row y of the interior (s points at its input row, w samples per
// row, out at its output row) from column 2 on, in whole steps that end before `last` (one
// past the last interior column), and returns the first column it did not do (even). xc is
// the output channel of the row's non-green colour; gFirst: green sits at the even columns.
// Only demosaic_bilinear.cpp and the tests call them, and only on processors that have the
// instruction set.

#include <cstddef>
#include <cstdint>

namespace calvex::algo::simd
{

int32_t bilinearRow16Ssse3(const uint16_t *s, size_t w, uint16_t *out, int32_t last, int xc,
                           bool gFirst);
int32_t bilinearRow8Ssse3(const uint8_t *s, size_t w, uint8_t *out, int32_t last, int xc,
                          bool gFirst);
int32_t bilinearRow16Avx2(const uint16_t *s, size_t w, uint16_t *out, int32_t last, int xc,
                          bool gFirst);
int32_t bilinearRow8Avx2(const uint8_t *s, size_t w, uint8_t *out, int32_t last, int xc,
                         bool gFirst);

} // namespace calvex::algo::simd
