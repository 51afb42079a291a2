// 32-byte body of the byte tables (see byte_tables.h) for processors with AVX2, for three
// equal tables. Each of the table's sixteen 16-entry rows is looked up by the low half of
// every sample with a byte shuffle, and a tree of byte blends on bits 4..7 of the sample
// picks its row. A fourth byte is kept; the end of a row is done by the scalar loop.

#include "camlib/algo/byte_tables.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace calvex::algo::simd
{
namespace
{

inline __m256i lookUp(__m256i x, const __m256i (&row)[16])
{
    const __m256i low = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
    // The blend tests bit 7 of each byte: bring bit 4, 5 and 6 there (shifts within 16-bit
    // words move a byte's own bits up; what crosses from the lower byte stays below bit 7).
    const __m256i b4 = _mm256_slli_epi16(x, 3);
    const __m256i b5 = _mm256_slli_epi16(x, 2);
    const __m256i b6 = _mm256_slli_epi16(x, 1);
    __m256i a[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        a[i] = _mm256_blendv_epi8(_mm256_shuffle_epi8(row[2 * i], low),
                                  _mm256_shuffle_epi8(row[2 * i + 1], low), b4);
    __m256i b[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
        b[i] = _mm256_blendv_epi8(a[2 * i], a[2 * i + 1], b5);
    const __m256i c0 = _mm256_blendv_epi8(b[0], b[1], b6);
    const __m256i c1 = _mm256_blendv_epi8(b[2], b[3], b6);
    return _mm256_blendv_epi8(c0, c1, x);
}

} // namespace

void byteTableRowsUniformAvx2(uint8_t *px, int32_t w, int32_t rows, size_t stride, int ch,
                              const ByteTables3 &t)
{
    __m256i row[16];
    for (int i = 0; i < 16; ++i)
        row[i] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i *>(t.t[0] + 16 * i)));
    // 0xFF on the fourth byte of four-byte pixels (32 is a multiple of 4).
    const __m256i keep =
        ch == 4 ? _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)) : _mm256_setzero_si256();
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(ch);
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t *p = px + static_cast<size_t>(y) * stride;
        size_t at = 0;
        for (; at + 32 <= n; at += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + at));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + at),
                                _mm256_blendv_epi8(lookUp(x, row), x, keep));
        }
        // The rest: whole pixels, as at is a multiple of ch when ch is 4, and any byte
        // takes table 0 when ch is 3.
        for (; at < n; ++at)
            if (ch == 3 || at % 4 != 3)
                p[at] = t.t[0][p[at]];
    }
}

} // namespace calvex::algo::simd

#pragma GCC pop_options
