#pragma once
// Vector body of the colour stage's matrix step for processors with AVX2. The step's product
// tables hold t_k[v] = v q_k as wrapping 32-bit products, so for samples within 0 .. max the
// body computes the same sums by multiplying: out = min(max(sum >> 14, 0 when sum < 0), max),
// sums wrapping at 32 bits, then through `tone` when given (the tone table widened to 32 bits,
// entries 0 .. max, one form for both sample widths). Row p (w pixels, ch samples each,
// red at ir, blue at ib) is done from its start in steps of eight pixels; the first pixel not
// done is returned (the caller's table loop does the rest), which is earlier than the last
// whole step when a step holds a sample above max. Only pl_colour.cpp and the tests call it.

#include <cstdint>

namespace calvex::algo::simd
{

int32_t matrixRow16Avx2(uint16_t *p, int32_t w, int ch, int ir, int ib, const int32_t q[9],
                        int32_t max, const int32_t *tone);
int32_t matrixRow8Avx2(uint8_t *p, int32_t w, int ch, int ir, int ib, const int32_t q[9],
                       int32_t max, const int32_t *tone);
// The 8-bit body's faster form for max 255 and factors within 16 bits (steps of sixteen
// pixels); returns 0 when it does not apply. matrixRow8Avx2 starts with it.
int32_t matrixRow8PairsAvx2(uint8_t *p, int32_t w, int ch, int ir, const int32_t q[9],
                            int32_t max, const int32_t *tone);

} // namespace calvex::algo::simd
