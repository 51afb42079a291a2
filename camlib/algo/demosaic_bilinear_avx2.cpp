// 256-bit bodies of the bilinear interior for three-channel output. 16-bit samples: the
// 128-bit body's method (see demosaic_bilinear_ssse3.cpp) on sixteen 16-bit lanes; 8-bit
// samples: see row8 below. The pixels are interleaved by interleave3_avx2.h. Called only when
// the processor has AVX2.
//
// Exact truncating means without wider lanes (16-bit samples may use the whole range):
//   floor((a + b) / 2)          = (a & b) + ((a ^ b) >> 1)
//   floor((a + b + c + d) / 4)  = floor((f1 + f2 + (o1 & o2)) / 2), f1, f2 the two pair means
//                                 and o1, o2 the pairs' odd bits

#include "camlib/algo/demosaic_bilinear_simd.h"

#include "camlib/algo/interleave3_avx2.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define CALVEX_AVX2 __attribute__((target("avx2")))

namespace calvex::algo::simd
{
namespace
{

CALVEX_AVX2 inline __m256i avgFloor(__m256i a, __m256i b)
{
    return _mm256_add_epi16(_mm256_and_si256(a, b), _mm256_srli_epi16(_mm256_xor_si256(a, b), 1));
}

CALVEX_AVX2 inline __m256i mean4(__m256i a, __m256i b, __m256i c, __m256i d)
{
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i f1 = avgFloor(a, b);
    const __m256i f2 = avgFloor(c, d);
    const __m256i carry = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    const __m256i odd = _mm256_and_si256(_mm256_and_si256(carry, _mm256_xor_si256(f1, f2)), one);
    return _mm256_add_epi16(avgFloor(f1, f2), odd);
}

CALVEX_AVX2 inline __m256i pick(__m256i mask, __m256i a, __m256i b)
{
    return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
}

// Eight lanes of samples (16-bit) at column x of the rows above, at and below.
struct Taps {
    __m256i um1, u0, up1, cm1, c0, cp1, dm1, d0, dp1;
};

// The three output planes (channel 0, 1, 2) of eight pixels; even lanes are at even columns.
template <int XC> CALVEX_AVX2 inline void planes(const Taps &t, bool gFirst, __m256i out[3])
{
    const __m256i evenLanes =
        _mm256_set_epi16(0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1);
    const __m256i gLanes = gFirst ? evenLanes : _mm256_xor_si256(evenLanes, _mm256_set1_epi16(-1));
    const __m256i hAvg = avgFloor(t.cm1, t.cp1);
    const __m256i vAvg = avgFloor(t.u0, t.d0);
    const __m256i gDiag = avgFloor(t.c0, t.um1);
    const __m256i four = mean4(t.cm1, t.cp1, t.u0, t.d0);
    const __m256i diag = mean4(t.um1, t.up1, t.dm1, t.dp1);
    const __m256i g = pick(gLanes, gDiag, four);
    const __m256i x = pick(gLanes, hAvg, t.c0);
    const __m256i y = pick(gLanes, vAvg, diag);
    out[1] = g;
    out[XC] = x;
    out[2 - XC] = y;
}

CALVEX_AVX2 inline __m256i ld(const uint8_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

CALVEX_AVX2 inline __m256i load16(const uint16_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

} // namespace

namespace
{

// The non-green colour of the row goes to channel XC (0 or 2), a template argument so that the
// planes stay in registers.
template <int XC>
CALVEX_AVX2 int32_t row16(const uint16_t *s, size_t w, uint16_t *out, int32_t last, bool gFirst)
{
    const uint16_t *u = s - w;
    const uint16_t *d = s + w;
    int32_t x = 2;
    for (; x + 16 <= last; x += 16) {
        const Taps t{load16(u + x - 1), load16(u + x), load16(u + x + 1),
                     load16(s + x - 1), load16(s + x), load16(s + x + 1),
                     load16(d + x - 1), load16(d + x), load16(d + x + 1)};
        __m256i p[3];
        planes<XC>(t, gFirst, p);
        interleave3::store3<48>(interleave3::kWords, p[0], p[1], p[2], out + size_t(x) * 3);
    }
    return x;
}

} // namespace

// Row y of the interior from column 2 on, in steps of 16 (32) pixels while the step ends
// before `last` (one past the last interior column); returns the first column not done.
CALVEX_AVX2 int32_t bilinearRow16Avx2(const uint16_t *s, size_t w, uint16_t *out, int32_t last,
                                      int xc, bool gFirst)
{
    return xc ? row16<2>(s, w, out, last, gFirst) : row16<0>(s, w, out, last, gFirst);
}

namespace
{

// 8-bit rows, 32 pixels (16 column pairs c = x + 2 j, c + 1) per step: the samples of a load
// are split into 16-bit lanes of its even and odd bytes, so each kind of site is computed
// only where it is, with exact truncating sums, and the two results are joined into bytes
// again before the interleave.
struct Split {
    __m256i even, odd;
};
CALVEX_AVX2 inline Split split8(const uint8_t *p)
{
    const __m256i v = ld(p);
    return {_mm256_and_si256(v, _mm256_set1_epi16(0x00FF)), _mm256_srli_epi16(v, 8)};
}
CALVEX_AVX2 inline __m256i evens8(const uint8_t *p)
{
    return _mm256_and_si256(ld(p), _mm256_set1_epi16(0x00FF));
}
// p[2], p[4], ... p[32]: the odd bytes of the load at p + 1, which ends at p[32].
CALVEX_AVX2 inline __m256i evensFrom2(const uint8_t *p)
{
    return _mm256_srli_epi16(ld(p + 1), 8);
}
CALVEX_AVX2 inline __m256i half16(__m256i a, __m256i b)
{
    return _mm256_srli_epi16(_mm256_add_epi16(a, b), 1);
}
CALVEX_AVX2 inline __m256i quarter16(__m256i a, __m256i b, __m256i c, __m256i d)
{
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_add_epi16(c, d)), 2);
}
// Bytes of pixel order from the values of the even and the odd columns.
CALVEX_AVX2 inline __m256i join8(__m256i even, __m256i odd)
{
    return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

// Loads read from x - 1 to x + 32, inside the row (x + 32 <= last <= w - 1): the row below an
// interior row may be the frame's last, with nothing after it.
template <bool gFirst, int XC>
CALVEX_AVX2 int32_t row8(const uint8_t *s, size_t w, uint8_t *out, int32_t last)
{
    const uint8_t *u = s - w;
    const uint8_t *d = s + w;
    int32_t x = 2;
    for (; x + 32 <= last; x += 32) {
        const Split c = split8(s + x), up = split8(u + x), dn = split8(d + x);
        const __m256i cOm = evens8(s + x - 1), cE2 = evensFrom2(s + x);
        __m256i g, xv, yv;
        if (gFirst) {
            // G at c: G = (s[c] + u[c - 1]) / 2, X = (s[c - 1] + s[c + 1]) / 2,
            // Y = (u[c] + d[c]) / 2. X at c + 1: G = mean of s[c], s[c + 2], u[c + 1],
            // d[c + 1]; Y = mean of u[c], u[c + 2], d[c], d[c + 2].
            const __m256i uOm = evens8(u + x - 1), uE2 = evensFrom2(u + x);
            const __m256i dE2 = evensFrom2(d + x);
            g = join8(half16(c.even, uOm), quarter16(c.even, cE2, up.odd, dn.odd));
            xv = join8(half16(cOm, c.odd), c.odd);
            yv = join8(half16(up.even, dn.even), quarter16(up.even, uE2, dn.even, dE2));
        } else {
            // X at c: G = mean of s[c - 1], s[c + 1], u[c], d[c]; Y = mean of u[c - 1],
            // u[c + 1], d[c - 1], d[c + 1]. G at c + 1: G = (s[c + 1] + u[c]) / 2,
            // X = (s[c] + s[c + 2]) / 2, Y = (u[c + 1] + d[c + 1]) / 2.
            const __m256i uOm = evens8(u + x - 1), dOm = evens8(d + x - 1);
            g = join8(quarter16(cOm, c.odd, up.even, dn.even), half16(c.odd, up.even));
            xv = join8(c.even, half16(c.even, cE2));
            yv = join8(quarter16(uOm, up.odd, dOm, dn.odd), half16(up.odd, dn.odd));
        }
        __m256i p[3];
        p[1] = g;
        p[XC] = xv;
        p[2 - XC] = yv;
        interleave3::store3<48>(interleave3::kBytes, p[0], p[1], p[2], out + size_t(x) * 3);
    }
    return x;
}

} // namespace

CALVEX_AVX2 int32_t bilinearRow8Avx2(const uint8_t *s, size_t w, uint8_t *out, int32_t last, int xc,
                                     bool gFirst)
{
    if (gFirst)
        return xc ? row8<true, 2>(s, w, out, last) : row8<true, 0>(s, w, out, last);
    return xc ? row8<false, 2>(s, w, out, last) : row8<false, 0>(s, w, out, last);
}

} // namespace calvex::algo::simd
