// 128-bit body of the bilinear interior for three-channel output: eight pixels of a row per
// step in 16-bit lanes, both site kinds computed for every lane and the right one picked by
// the lane's column parity, then interleaved into pixels with byte shuffles. Needs SSSE3 (the
// shuffles); called only when the processor has it.
//
// Exact truncating means without wider lanes (16-bit samples may use the whole range):
//   floor((a + b) / 2)          = (a & b) + ((a ^ b) >> 1)
//   floor((a + b + c + d) / 4)  = floor((f1 + f2 + (o1 & o2)) / 2), f1, f2 the two pair means
//                                 and o1, o2 the pairs' odd bits

#include "camlib/algo/demosaic_bilinear_simd.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "camlib/algo/interleave3_masks.h"

#define CALVEX_SSSE3 __attribute__((target("ssse3")))

namespace calvex::algo::simd
{
namespace
{

CALVEX_SSSE3 inline __m128i avgFloor(__m128i a, __m128i b)
{
    return _mm_add_epi16(_mm_and_si128(a, b), _mm_srli_epi16(_mm_xor_si128(a, b), 1));
}

CALVEX_SSSE3 inline __m128i mean4(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i one = _mm_set1_epi16(1);
    const __m128i f1 = avgFloor(a, b);
    const __m128i f2 = avgFloor(c, d);
    const __m128i carry = _mm_and_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
    const __m128i odd = _mm_and_si128(_mm_and_si128(carry, _mm_xor_si128(f1, f2)), one);
    return _mm_add_epi16(avgFloor(f1, f2), odd);
}

CALVEX_SSSE3 inline __m128i pick(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

using interleave3::kBytes;
using interleave3::kWords;

CALVEX_SSSE3 inline void store3(const interleave3::Masks &il, __m128i p0, __m128i p1, __m128i p2,
                                void *out)
{
    auto *o = static_cast<__m128i *>(out);
    for (int v = 0; v < 3; ++v) {
        const __m128i a =
            _mm_shuffle_epi8(p0, _mm_loadu_si128(reinterpret_cast<const __m128i *>(il.m[v][0])));
        const __m128i b =
            _mm_shuffle_epi8(p1, _mm_loadu_si128(reinterpret_cast<const __m128i *>(il.m[v][1])));
        const __m128i c =
            _mm_shuffle_epi8(p2, _mm_loadu_si128(reinterpret_cast<const __m128i *>(il.m[v][2])));
        _mm_storeu_si128(o + v, _mm_or_si128(_mm_or_si128(a, b), c));
    }
}

// Eight lanes of samples (16-bit) at column x of the rows above, at and below.
struct Taps {
    __m128i um1, u0, up1, cm1, c0, cp1, dm1, d0, dp1;
};

// The three output planes (channel 0, 1, 2) of eight pixels; even lanes are at even columns.
CALVEX_SSSE3 inline void planes(const Taps &t, bool gFirst, int xc, __m128i out[3])
{
    const __m128i evenLanes = _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1);
    const __m128i gLanes = gFirst ? evenLanes : _mm_xor_si128(evenLanes, _mm_set1_epi16(-1));
    const __m128i hAvg = avgFloor(t.cm1, t.cp1);
    const __m128i vAvg = avgFloor(t.u0, t.d0);
    const __m128i gDiag = avgFloor(t.c0, t.um1);
    const __m128i four = mean4(t.cm1, t.cp1, t.u0, t.d0);
    const __m128i diag = mean4(t.um1, t.up1, t.dm1, t.dp1);
    const __m128i g = pick(gLanes, gDiag, four);
    const __m128i x = pick(gLanes, hAvg, t.c0);
    const __m128i y = pick(gLanes, vAvg, diag);
    out[1] = g;
    out[xc] = x;
    out[2 - xc] = y;
}

CALVEX_SSSE3 inline __m128i load16(const uint16_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

CALVEX_SSSE3 inline __m128i load8(const uint8_t *p, int half)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return half ? _mm_unpackhi_epi8(v, _mm_setzero_si128())
                : _mm_unpacklo_epi8(v, _mm_setzero_si128());
}

} // namespace

// Row y of the interior from column 2 on, in steps of 8 pixels while the step ends before
// `last` (one past the last interior column); returns the first column not done.
CALVEX_SSSE3 int32_t bilinearRow16Ssse3(const uint16_t *s, size_t w, uint16_t *out, int32_t last,
                                        int xc, bool gFirst)
{
    const uint16_t *u = s - w;
    const uint16_t *d = s + w;
    int32_t x = 2;
    for (; x + 8 <= last; x += 8) {
        const Taps t{load16(u + x - 1), load16(u + x), load16(u + x + 1),
                     load16(s + x - 1), load16(s + x), load16(s + x + 1),
                     load16(d + x - 1), load16(d + x), load16(d + x + 1)};
        __m128i p[3];
        planes(t, gFirst, xc, p);
        store3(kWords, p[0], p[1], p[2], out + size_t(x) * 3);
    }
    return x;
}

CALVEX_SSSE3 int32_t bilinearRow8Ssse3(const uint8_t *s, size_t w, uint8_t *out, int32_t last,
                                       int xc, bool gFirst)
{
    const uint8_t *u = s - w;
    const uint8_t *d = s + w;
    int32_t x = 2;
    // Loads read 16 bytes from x + 1: the step must end one column early.
    for (; x + 16 <= last - 1; x += 16) {
        __m128i p[2][3];
        for (int half = 0; half < 2; ++half) {
            const Taps t{load8(u + x - 1, half), load8(u + x, half), load8(u + x + 1, half),
                         load8(s + x - 1, half), load8(s + x, half), load8(s + x + 1, half),
                         load8(d + x - 1, half), load8(d + x, half), load8(d + x + 1, half)};
            planes(t, gFirst, xc, p[half]);
        }
        store3(kBytes, _mm_packus_epi16(p[0][0], p[1][0]), _mm_packus_epi16(p[0][1], p[1][1]),
               _mm_packus_epi16(p[0][2], p[1][2]), out + size_t(x) * 3);
    }
    return x;
}

} // namespace calvex::algo::simd
