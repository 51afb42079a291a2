#pragma once
// Vector bodies of the VNG interior, one translation unit per vector width. Each does the
// sites of one kind (green or red/blue) and one column parity of a row, from planar rows:
// e[r] / o[r] hold the even / odd columns of source row y - 2 + r as 32-bit samples. Sites
// i0 .. i0 + count - 1 (site i at column 2 i + par) are done; green sites write the colour
// left and right to out1 and the colour above and below to out2, red/blue sites green to out1
// and the other colour to out2, each clamped to 0 .. maxValue. The planar rows and outputs
// need kVngSlack entries of slack past their last used entry. Only demosaic_vng.cpp and the
// tests call them; the AVX2 one only on processors that have AVX2.

#include <cstdint>

namespace calvex::algo::simd
{

constexpr int32_t kVngSlack = 10;

void vngSitesSse(const int32_t *const e[5], const int32_t *const o[5], bool green, int par,
                 int32_t i0, int32_t count, int32_t maxValue, int32_t *out1, int32_t *out2);
void vngSitesAvx2(const int32_t *const e[5], const int32_t *const o[5], bool green, int par,
                  int32_t i0, int32_t count, int32_t maxValue, int32_t *out1, int32_t *out2);

} // namespace calvex::algo::simd
