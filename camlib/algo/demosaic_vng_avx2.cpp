// 256-bit bodies of the VNG interior: the shared row body (demosaic_vng_rows.h) on eight
// 32-bit lanes and on sixteen 16-bit lanes, compiled for AVX2, and the 16-bit form's row
// splitting and pixel placement. Called only when the processor has AVX2.

#include "camlib/algo/demosaic_vng_simd.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "camlib/algo/interleave3_avx2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

#define CALVEX_VNG_LANES 8
#define CALVEX_VNG_NS vng_avx2
#include "camlib/algo/demosaic_vng_rows.h"
#undef CALVEX_VNG_NS
#undef CALVEX_VNG_LANES

#define CALVEX_VNG_LANES 16
#define CALVEX_VNG_WORDS 1
#define CALVEX_VNG_NS vng_avx2_words
#include "camlib/algo/demosaic_vng_rows.h"
#undef CALVEX_VNG_NS
#undef CALVEX_VNG_WORDS
#undef CALVEX_VNG_LANES

namespace calvex::algo::simd
{
namespace
{

inline __m256i ld(const void *p)
{
    return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}
inline void st(void *p, __m256i v)
{
    _mm256_storeu_si256(static_cast<__m256i *>(p), v);
}

} // namespace

void vngSitesAvx2(const int32_t *const e[5], const int32_t *const o[5], bool green, int par,
                  int32_t i0, int32_t count, int32_t maxValue, int32_t *out1, int32_t *out2)
{
    vng_avx2::sites(e, o, green, par, i0, count, maxValue, out1, out2);
}

void vngSitesAvx2Words(const int16_t *const e[5], const int16_t *const o[5], bool green, int par,
                       int32_t i0, int32_t count, int32_t maxValue, int16_t *out1, int16_t *out2)
{
    vng_avx2_words::sites(e, o, green, par, i0, count, maxValue, out1, out2);
}

bool vngFitsWords(const uint16_t *s, size_t n)
{
    const __m256i high = _mm256_set1_epi16(int16_t(0xF000));
    size_t i = 0;
    // In blocks, so that a frame with high samples is told early.
    while (i + 16 <= n) {
        const size_t end = n - i < 4096 ? n - (n - i) % 16 : i + 4096;
        __m256i any = _mm256_setzero_si256();
        for (; i < end; i += 16)
            any = _mm256_or_si256(any, ld(s + i));
        if (!_mm256_testz_si256(any, high))
            return false;
    }
    for (; i < n; ++i)
        if (s[i] & 0xF000)
            return false;
    return true;
}

void vngSplitWords(const uint8_t *s, int32_t w, int16_t *e, int16_t *o)
{
    const __m256i low = _mm256_set1_epi16(0x00FF);
    int32_t x = 0;
    for (; x + 32 <= w; x += 32) {
        const __m256i v = ld(s + x);
        st(e + x / 2, _mm256_and_si256(v, low));
        st(o + x / 2, _mm256_srli_epi16(v, 8));
    }
    for (; x + 1 < w; x += 2)
        e[x / 2] = s[x], o[x / 2] = s[x + 1];
    if (x < w)
        e[x / 2] = s[x];
}

void vngSplitWords(const uint16_t *s, int32_t w, int16_t *e, int16_t *o)
{
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    int32_t x = 0;
    for (; x + 32 <= w; x += 32) {
        const __m256i a = ld(s + x), b = ld(s + x + 16);
        // packus works within halves: lanes come out as a0..3 b0..3 | a4..7 b4..7.
        const __m256i ev = _mm256_packus_epi32(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
        const __m256i od = _mm256_packus_epi32(_mm256_srli_epi32(a, 16), _mm256_srli_epi32(b, 16));
        st(e + x / 2, _mm256_permute4x64_epi64(ev, 0xD8));
        st(o + x / 2, _mm256_permute4x64_epi64(od, 0xD8));
    }
    for (; x + 1 < w; x += 2)
        e[x / 2] = int16_t(s[x]), o[x / 2] = int16_t(s[x + 1]);
    if (x < w)
        e[x / 2] = int16_t(s[x]);
}

int32_t vngPlaceWords(const int16_t *const ch[3][2], int32_t pairs, uint8_t *px)
{
    int32_t j = 0;
    for (; j + 16 <= pairs; j += 16, px += 96) {
        // Pixel 2 j in the low byte of word j, pixel 2 j + 1 in its high byte: 32 pixels in
        // order, 16 in each half.
        __m256i p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = _mm256_or_si256(ld(ch[k][0] + j), _mm256_slli_epi16(ld(ch[k][1] + j), 8));
        interleave3::store3<48>(interleave3::kBytes, p[0], p[1], p[2], px);
    }
    return j;
}

int32_t vngPlaceWords(const int16_t *const ch[3][2], int32_t pairs, uint16_t *px)
{
    int32_t j = 0;
    for (; j + 16 <= pairs; j += 16, px += 96) {
        // unpacklo: pixels 0..7 | 16..23, unpackhi: pixels 8..15 | 24..31.
        __m256i lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            const __m256i ev = ld(ch[k][0] + j), od = ld(ch[k][1] + j);
            lo[k] = _mm256_unpacklo_epi16(ev, od);
            hi[k] = _mm256_unpackhi_epi16(ev, od);
        }
        interleave3::store3<96>(interleave3::kWords, lo[0], lo[1], lo[2], px);
        interleave3::store3<96>(interleave3::kWords, hi[0], hi[1], hi[2], px + 24);
    }
    return j;
}

} // namespace calvex::algo::simd

#pragma GCC pop_options
