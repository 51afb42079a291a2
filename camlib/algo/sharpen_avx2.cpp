// 256-bit bodies of the unsharp-mask combination. Every function carries the avx2 target
// itself, so nothing here runs unless the caller saw AVX2 on the processor.
//
// Per sample, in 32-bit lanes (8 per register):
//   d = s - b;  v = s + ((a * d) >> 7)  (arithmetic shift);  v = min(max(v, 0), max)
//   where t > 0 and |d| <= t: v = min(s, max)
// Samples of a fourth channel (every fourth from the run start when c = 4) keep s.

#include "camlib/algo/sharpen.h"

#include <immintrin.h>

#define CALVEX_AVX2 __attribute__((target("avx2")))

namespace
{

struct Rule {
    __m256i a, t, max, zero;
    bool threshold;
};

// Eight 32-bit samples.
CALVEX_AVX2 inline __m256i rule8(const Rule &r, __m256i s, __m256i b)
{
    const __m256i d = _mm256_sub_epi32(s, b);
    __m256i v = _mm256_add_epi32(s, _mm256_srai_epi32(_mm256_mullo_epi32(r.a, d), 7));
    v = _mm256_min_epi32(_mm256_max_epi32(v, r.zero), r.max);
    if (r.threshold) {
        const __m256i keep = _mm256_cmpgt_epi32(_mm256_add_epi32(r.t, _mm256_set1_epi32(1)),
                                                _mm256_abs_epi32(d)); // |d| <= t
        v = _mm256_blendv_epi8(v, _mm256_min_epi32(s, r.max), keep);
    }
    return v;
}

// Sixteen 16-bit samples, in order.
CALVEX_AVX2 inline __m256i rule16(const Rule &r, __m256i s, __m256i b)
{
    const __m256i s0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(s));
    const __m256i s1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(s, 1));
    const __m256i b0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(b));
    const __m256i b1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(b, 1));
    const __m256i packed = _mm256_packus_epi32(rule8(r, s0, b0), rule8(r, s1, b1));
    return _mm256_permute4x64_epi64(packed, 0xD8);
}

CALVEX_AVX2 Rule makeRule(int32_t a, int32_t t, int32_t max)
{
    return Rule{_mm256_set1_epi32(a), _mm256_set1_epi32(t), _mm256_set1_epi32(max),
                _mm256_setzero_si256(), t > 0};
}

} // namespace

namespace calvex::algo
{

CALVEX_AVX2 void sharpenRun16Avx2(const uint16_t *src, const uint16_t *blur, uint16_t *out,
                                  size_t n, int32_t c, int32_t a, int32_t t, int32_t max)
{
    const Rule r = makeRule(a, t, max);
    const bool four = c == 4;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(blur + i));
        __m256i v = rule16(r, s, b);
        if (four)
            v = _mm256_blend_epi16(v, s, 0x88); // words 3 and 7 of each half
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
    }
    for (; i < n; ++i)
        out[i] = (four && (i & 3) == 3) ? src[i]
                                         : static_cast<uint16_t>(sharpenSample(src[i], blur[i], a, t, max));
}

CALVEX_AVX2 void sharpenRun8Avx2(const uint8_t *src, const uint8_t *blur, uint8_t *out, size_t n,
                                 int32_t c, int32_t a, int32_t t)
{
    const Rule r = makeRule(a, t, 255);
    const bool four = c == 4;
    const __m256i fourth = _mm256_set1_epi32(int32_t(0xFF000000u));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(blur + i));
        const __m256i lo = rule16(r, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(s)),
                                  _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
        const __m256i hi = rule16(r, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(s, 1)),
                                  _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
        __m256i v = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        if (four)
            v = _mm256_blendv_epi8(v, s, fourth);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
    }
    for (; i < n; ++i)
        out[i] = (four && (i & 3) == 3) ? src[i]
                                         : static_cast<uint8_t>(sharpenSample(src[i], blur[i], a, t, 255));
}

} // namespace calvex::algo
