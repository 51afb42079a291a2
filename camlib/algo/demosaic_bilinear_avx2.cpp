// 256-bit body of the bilinear interior for three-channel output: the 128-bit body's method
// (see demosaic_bilinear_ssse3.cpp) on sixteen 16-bit lanes. The shuffles work within each
// 128-bit half, so each half is interleaved on its own and stored to its own place. Called
// only when the processor has AVX2.
//
// Exact truncating means without wider lanes (16-bit samples may use the whole range):
//   floor((a + b) / 2)          = (a & b) + ((a ^ b) >> 1)
//   floor((a + b + c + d) / 4)  = floor((f1 + f2 + (o1 & o2)) / 2), f1, f2 the two pair means
//                                 and o1, o2 the pairs' odd bits

#include "camlib/algo/demosaic_bilinear_simd.h"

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

// Shuffle masks that interleave three planes into pixels: for output vector v and plane ch,
// byte k takes the plane's element of pixel (n v + k / e) / 3 when that element is channel ch
// (e bytes per element, n elements per vector), else zero.
struct Interleave {
    uint8_t m[3][3][16];
    constexpr explicit Interleave(int e) : m()
    {
        const int n = 16 / e;
        for (int v = 0; v < 3; ++v)
            for (int ch = 0; ch < 3; ++ch)
                for (int k = 0; k < 16; ++k) {
                    const int g = n * v + k / e;
                    m[v][ch][k] = g % 3 == ch ? uint8_t((g / 3) * e + k % e) : uint8_t(0x80);
                }
    }
};
constexpr Interleave kWords(2);
constexpr Interleave kBytes(1);

// A 16-byte shuffle mask in both halves.
CALVEX_AVX2 inline __m256i mask(const uint8_t *m)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m)));
}

CALVEX_AVX2 inline void store3(const Interleave &il, __m256i p0, __m256i p1, __m256i p2, void *out,
                               size_t halfBytes)
{
    auto *o = static_cast<uint8_t *>(out);
    for (int v = 0; v < 3; ++v) {
        const __m256i r =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(p0, mask(il.m[v][0])),
                                            _mm256_shuffle_epi8(p1, mask(il.m[v][1]))),
                            _mm256_shuffle_epi8(p2, mask(il.m[v][2])));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16 * v), _mm256_castsi256_si128(r));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + halfBytes + 16 * v),
                         _mm256_extracti128_si256(r, 1));
    }
}

// Eight lanes of samples (16-bit) at column x of the rows above, at and below.
struct Taps {
    __m256i um1, u0, up1, cm1, c0, cp1, dm1, d0, dp1;
};

// The three output planes (channel 0, 1, 2) of eight pixels; even lanes are at even columns.
CALVEX_AVX2 inline void planes(const Taps &t, bool gFirst, int xc, __m256i out[3])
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
    out[xc] = x;
    out[2 - xc] = y;
}

CALVEX_AVX2 inline __m256i ld(const uint8_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

CALVEX_AVX2 inline __m256i load16(const uint16_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

CALVEX_AVX2 inline __m256i half8(__m256i a, __m256i b)
{
    const __m256i one = _mm256_set1_epi8(1);
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
}

CALVEX_AVX2 inline __m256i quarter8(__m256i a, __m256i b, __m256i c, __m256i e)
{
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i f1 = half8(a, b);
    const __m256i f2 = half8(c, e);
    const __m256i carry = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, e));
    const __m256i odd = _mm256_and_si256(_mm256_and_si256(carry, _mm256_xor_si256(f1, f2)), one);
    return _mm256_add_epi8(half8(f1, f2), odd);
}

} // namespace

// Row y of the interior from column 2 on, in steps of 16 (32) pixels while the step ends
// before `last` (one past the last interior column); returns the first column not done.
CALVEX_AVX2 int32_t bilinearRow16Avx2(const uint16_t *s, size_t w, uint16_t *out, int32_t last,
                                      int xc, bool gFirst)
{
    const uint16_t *u = s - w;
    const uint16_t *d = s + w;
    int32_t x = 2;
    for (; x + 16 <= last; x += 16) {
        const Taps t{load16(u + x - 1), load16(u + x), load16(u + x + 1),
                     load16(s + x - 1), load16(s + x), load16(s + x + 1),
                     load16(d + x - 1), load16(d + x), load16(d + x + 1)};
        __m256i p[3];
        planes(t, gFirst, xc, p);
        store3(kWords, p[0], p[1], p[2], out + size_t(x) * 3, 48);
    }
    return x;
}

// 8-bit samples stay in byte lanes: 32 pixels per step. With avg = (a + b + 1) >> 1 (the
// rounding average of the instruction set), floor((a + b) / 2) = avg - ((a ^ b) & 1).
CALVEX_AVX2 int32_t bilinearRow8Avx2(const uint8_t *s, size_t w, uint8_t *out, int32_t last, int xc,
                                     bool gFirst)
{
    const uint8_t *u = s - w;
    const uint8_t *d = s + w;
    const __m256i evenBytes = _mm256_set1_epi16(0x00FF);
    const __m256i gBytes = gFirst ? evenBytes : _mm256_xor_si256(evenBytes, _mm256_set1_epi8(-1));
    int32_t x = 2;
    // Loads read 32 bytes from x + 1: the step must end one column early.
    for (; x + 32 <= last - 1; x += 32) {
        const __m256i um1 = ld(u + x - 1), u0 = ld(u + x), up1 = ld(u + x + 1);
        const __m256i cm1 = ld(s + x - 1), c0 = ld(s + x), cp1 = ld(s + x + 1);
        const __m256i dm1 = ld(d + x - 1), d0 = ld(d + x), dp1 = ld(d + x + 1);
        __m256i p[3];
        p[1] = pick(gBytes, half8(c0, um1), quarter8(cm1, cp1, u0, d0));
        p[xc] = pick(gBytes, half8(cm1, cp1), c0);
        p[2 - xc] = pick(gBytes, half8(u0, d0), quarter8(um1, up1, dm1, dp1));
        store3(kBytes, p[0], p[1], p[2], out + size_t(x) * 3, 48);
    }
    return x;
}

} // namespace calvex::algo::simd
