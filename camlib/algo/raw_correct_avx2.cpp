// 256-bit bodies of the raw correction kernels. Every function carries the avx2 target itself,
// so nothing here runs unless the dispatcher saw AVX2 on the processor.

#include "camlib/algo/raw_correct_simd.h"

#include <immintrin.h>

#define CALVEX_AVX2 __attribute__((target("avx2")))
// The flat-field bodies start on a cache line: their loops are short enough that where the
// linker happens to place them moves the in-cache speed by a tenth or more.
#define CALVEX_HOT_BODY __attribute__((aligned(64)))

namespace calvex::algo::simd
{
namespace
{

// Eight samples widened to 32 bits: (v g mod 2^32) >> 12, limited to max. The shifted value
// is below 2^20, so a signed minimum is safe.
CALVEX_AVX2 inline __m256i ffc8Lanes(__m256i v, const uint32_t *g, __m256i max)
{
    const __m256i gains = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(g));
    return _mm256_min_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(v, gains), 12), max);
}

} // namespace

CALVEX_AVX2 CALVEX_HOT_BODY size_t ffc16Avx2(uint16_t *p, const uint32_t *g, size_t n, uint32_t max)
{
    const __m256i m = _mm256_set1_epi32(static_cast<int>(max));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 8));
        const __m256i a = ffc8Lanes(_mm256_cvtepu16_epi32(lo), g + i, m);
        const __m256i b = ffc8Lanes(_mm256_cvtepu16_epi32(hi), g + i + 8, m);
        // packus works per 128-bit lane: a0 b0 a1 b1 -> a0 a1 b0 b1.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + i), packed);
    }
    return i;
}

CALVEX_AVX2 CALVEX_HOT_BODY size_t ffc8Avx2(uint8_t *p, const uint32_t *g, size_t n)
{
    const __m256i m = _mm256_set1_epi32(255);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m256i a = ffc8Lanes(_mm256_cvtepu8_epi32(v), g + i, m);
        const __m256i b = ffc8Lanes(_mm256_cvtepu8_epi32(_mm_srli_si128(v, 8)), g + i + 8, m);
        const __m256i w = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), bytes);
    }
    return i;
}

CALVEX_AVX2 size_t subDark16Avx2(uint16_t *p, const uint16_t *d, size_t n)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto *v = reinterpret_cast<__m256i *>(p + i);
        const __m256i k = _mm256_load_si256(reinterpret_cast<const __m256i *>(d + i));
        _mm256_store_si256(v, _mm256_subs_epu16(_mm256_load_si256(v), k));
    }
    return i;
}

CALVEX_AVX2 size_t subDark8Avx2(uint8_t *p, const uint8_t *d, size_t n)
{
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        auto *v = reinterpret_cast<__m256i *>(p + i);
        const __m256i k = _mm256_load_si256(reinterpret_cast<const __m256i *>(d + i));
        _mm256_store_si256(v, _mm256_subs_epu8(_mm256_load_si256(v), k));
    }
    return i;
}

CALVEX_AVX2 size_t subConst16Avx2(uint16_t *p, size_t n, uint16_t k)
{
    const __m256i kv = _mm256_set1_epi16(static_cast<short>(k));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto *v = reinterpret_cast<__m256i *>(p + i);
        _mm256_store_si256(v, _mm256_subs_epu16(_mm256_load_si256(v), kv));
    }
    return i;
}

CALVEX_AVX2 size_t subConst8Avx2(uint8_t *p, size_t n, uint8_t k)
{
    const __m256i kv = _mm256_set1_epi8(static_cast<char>(k));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        auto *v = reinterpret_cast<__m256i *>(p + i);
        _mm256_store_si256(v, _mm256_subs_epu8(_mm256_load_si256(v), kv));
    }
    return i;
}

CALVEX_AVX2 size_t min16Avx2(uint16_t *p, size_t n, uint16_t max)
{
    const __m256i m = _mm256_set1_epi16(static_cast<short>(max));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto *v = reinterpret_cast<__m256i *>(p + i);
        _mm256_store_si256(v, _mm256_min_epu16(_mm256_load_si256(v), m));
    }
    return i;
}

CALVEX_AVX2 size_t subPair16Avx2(uint16_t *p, size_t n, uint16_t even, uint16_t odd)
{
    const __m256i k = _mm256_set1_epi32(static_cast<int>(uint32_t{even} | uint32_t{odd} << 16));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto *v = reinterpret_cast<__m256i *>(p + i);
        _mm256_storeu_si256(v, _mm256_subs_epu16(_mm256_loadu_si256(v), k));
    }
    return i;
}

CALVEX_AVX2 size_t subPair8Avx2(uint8_t *p, size_t n, uint8_t even, uint8_t odd)
{
    const __m256i k = _mm256_set1_epi16(static_cast<short>(even | odd << 8));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        auto *v = reinterpret_cast<__m256i *>(p + i);
        _mm256_storeu_si256(v, _mm256_subs_epu8(_mm256_loadu_si256(v), k));
    }
    return i;
}

} // namespace calvex::algo::simd
