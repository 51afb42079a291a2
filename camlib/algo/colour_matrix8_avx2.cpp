// 256-bit body of the colour matrix step for 8-bit samples whose nine Q14 factors fit in 16
// bits: sixteen pixels per step, the products formed as pairs of 16-bit multiplies added
// into 32 bits (R q0 + G q1, then B q2). With samples of at most 255 the products and sums
// are exact and far from wrapping, so they equal the 32-bit table sums; the limit to
// 0 .. 255 is the saturation of packing the shifted sums to 16 and then 8 bits. Compiled for
// AVX2; called only when the processor has it.

#include "camlib/algo/colour_matrix_simd.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace calvex::algo::simd
{
namespace
{

// Shuffle masks for sixteen pixels of CH bytes, held in CH 16-byte registers.
template <int CH> struct PairMasks {
    // split[k][r]: channel k's sixteen samples out of register r.
    alignas(16) uint8_t split[3][CH][16];
    // join[k][r]: register r's bytes from channel k's sixteen results.
    alignas(16) uint8_t join[3][CH][16];
    // keep[r]: 0xFF where register r holds a fourth-channel byte.
    alignas(16) uint8_t keep[CH][16];

    PairMasks()
    {
        for (int r = 0; r < CH; ++r)
            for (int i = 0; i < 16; ++i) {
                keep[r][i] = 0;
                for (int k = 0; k < 3; ++k)
                    split[k][r][i] = join[k][r][i] = 0x80;
            }
        for (int at = 0; at < 16 * CH; ++at) {
            const int k = at % CH, j = at / CH, r = at / 16, pos = at % 16;
            if (k == 3) {
                keep[r][pos] = 0xFF;
                continue;
            }
            split[k][r][j] = static_cast<uint8_t>(pos);
            join[k][r][pos] = static_cast<uint8_t>(j);
        }
    }
};

inline __m128i mask(const uint8_t *m)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(m));
}

// Two 16-bit factors (a for the even lane, b for the odd one) in every 32-bit lane.
inline __m256i pair(int32_t a, int32_t b)
{
    return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(b) << 16) |
                                                  (static_cast<uint32_t>(a) & 0xFFFFu)));
}

template <int CH, int IR, bool Tone>
int32_t pairsRow(uint8_t *p, int32_t w, const int32_t q[9], const int32_t *tone)
{
    constexpr int ir = IR, ib = 2 - IR;
    static const PairMasks<CH> m;
    const __m256i rg[3] = {pair(q[0], q[1]), pair(q[3], q[4]), pair(q[6], q[7])};
    const __m256i b0[3] = {pair(q[2], 0), pair(q[5], 0), pair(q[8], 0)};
    const __m256i zero = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        uint8_t *px = p + static_cast<ptrdiff_t>(x) * CH;
        __m128i in[CH];
#pragma GCC unroll 4
        for (int r = 0; r < CH; ++r)
            in[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px + 16 * r));
        __m256i chan[3];
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            __m128i packed = _mm_shuffle_epi8(in[0], mask(m.split[k][0]));
#pragma GCC unroll 3
            for (int r = 1; r < CH; ++r)
                packed = _mm_or_si128(packed, _mm_shuffle_epi8(in[r], mask(m.split[k][r])));
            chan[k] = _mm256_cvtepu8_epi16(packed);
        }
        // Pixels 0-3 and 8-11 in the low pairs, 4-7 and 12-15 in the high ones.
        const __m256i rgLo = _mm256_unpacklo_epi16(chan[ir], chan[1]);
        const __m256i rgHi = _mm256_unpackhi_epi16(chan[ir], chan[1]);
        const __m256i bLo = _mm256_unpacklo_epi16(chan[ib], zero);
        const __m256i bHi = _mm256_unpackhi_epi16(chan[ib], zero);
        // Sixteen results in pixel order (the pack undoes the unpack's lane split), 16 bits.
        auto colour = [&](int o) {
            const __m256i lo =
                _mm256_add_epi32(_mm256_madd_epi16(rgLo, rg[o]), _mm256_madd_epi16(bLo, b0[o]));
            const __m256i hi =
                _mm256_add_epi32(_mm256_madd_epi16(rgHi, rg[o]), _mm256_madd_epi16(bHi, b0[o]));
            return _mm256_packs_epi32(_mm256_srai_epi32(lo, 14), _mm256_srai_epi32(hi, 14));
        };
        const __m256i r16 = colour(0), g16 = colour(1), b16 = colour(2);
        // Bytes 0..255; quarters reordered to R 0-15, G 0-15 and B 0-15, B.
        const __m256i rgBytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(r16, g16), 0xD8);
        const __m256i bBytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(b16, b16), 0xD8);
        __m128i out[3];
        out[ir] = _mm256_castsi256_si128(rgBytes);
        out[1] = _mm256_extracti128_si256(rgBytes, 1);
        out[ib] = _mm256_castsi256_si128(bBytes);
#pragma GCC unroll 4
        for (int r = 0; r < CH; ++r) {
            __m128i v = _mm_and_si128(in[r], mask(m.keep[r]));
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k)
                v = _mm_or_si128(v, _mm_shuffle_epi8(out[k], mask(m.join[k][r])));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(px + 16 * r), v);
        }
        if constexpr (Tone)
#pragma GCC unroll 16
            for (int k = 0; k < 16; ++k) {
                uint8_t *o = px + k * CH;
                o[ir] = static_cast<uint8_t>(tone[o[ir]]);
                o[1] = static_cast<uint8_t>(tone[o[1]]);
                o[ib] = static_cast<uint8_t>(tone[o[ib]]);
            }
    }
    return x;
}

template <int CH, int IR>
int32_t pairsRowTone(uint8_t *p, int32_t w, const int32_t q[9], const int32_t *tone)
{
    return tone ? pairsRow<CH, IR, true>(p, w, q, tone) : pairsRow<CH, IR, false>(p, w, q, tone);
}

} // namespace

int32_t matrixRow8PairsAvx2(uint8_t *p, int32_t w, int ch, int ir, const int32_t q[9], int32_t max,
                            const int32_t *tone)
{
    if (max != 255 || (ch != 3 && ch != 4) || (ir != 0 && ir != 2))
        return 0;
    for (int k = 0; k < 9; ++k)
        if (q[k] < -32768 || q[k] > 32767)
            return 0;
    if (ch == 3)
        return ir == 0 ? pairsRowTone<3, 0>(p, w, q, tone) : pairsRowTone<3, 2>(p, w, q, tone);
    return ir == 0 ? pairsRowTone<4, 0>(p, w, q, tone) : pairsRowTone<4, 2>(p, w, q, tone);
}

} // namespace calvex::algo::simd

#pragma GCC pop_options
