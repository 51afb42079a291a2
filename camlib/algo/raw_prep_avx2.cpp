// 256-bit bodies of the raw preparation kernels. Every function carries the avx2 target
// itself, so nothing in this file runs unless the dispatcher saw AVX2 on the processor.

#include "camlib/algo/raw_prep_simd.h"

#include <immintrin.h>

#define CALVEX_AVX2 __attribute__((target("avx2")))

namespace calvex::algo::simd
{

CALVEX_AVX2 size_t subtract16Avx2(uint16_t *p, size_t n, uint16_t offset)
{
    const __m256i k = _mm256_set1_epi16(static_cast<short>(offset));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto *v = reinterpret_cast<__m256i *>(p + i);
        _mm256_store_si256(v, _mm256_sub_epi16(_mm256_load_si256(v), k));
    }
    return i;
}

CALVEX_AVX2 size_t subtract8Avx2(uint8_t *p, size_t n, uint8_t offset)
{
    const __m256i k = _mm256_set1_epi8(static_cast<char>(offset));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        auto *v = reinterpret_cast<__m256i *>(p + i);
        _mm256_store_si256(v, _mm256_sub_epi8(_mm256_load_si256(v), k));
    }
    return i;
}

CALVEX_AVX2 size_t shiftLeft16Avx2(uint16_t *p, size_t n, unsigned shift)
{
    // A count above 15 clears the lanes, as the scalar definition does.
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto *v = reinterpret_cast<__m256i *>(p + i);
        _mm256_store_si256(v, _mm256_sll_epi16(_mm256_load_si256(v), count));
    }
    return i;
}

CALVEX_AVX2 size_t reflect16Avx2(uint16_t *p, size_t n, uint16_t top)
{
    const __m256i k = _mm256_set1_epi16(static_cast<short>(top));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto *v = reinterpret_cast<__m256i *>(p + i);
        _mm256_store_si256(v, _mm256_sub_epi16(k, _mm256_load_si256(v)));
    }
    return i;
}

CALVEX_AVX2 size_t complement8Avx2(uint8_t *p, size_t n)
{
    const __m256i ones = _mm256_set1_epi8(-1);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        auto *v = reinterpret_cast<__m256i *>(p + i);
        _mm256_store_si256(v, _mm256_xor_si256(_mm256_load_si256(v), ones));
    }
    return i;
}

CALVEX_AVX2 size_t narrow16To8Avx2(const uint16_t *src, uint8_t *dst, size_t n, unsigned shift)
{
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m256i low = _mm256_set1_epi16(0x00FF);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 16));
        a = _mm256_and_si256(_mm256_srl_epi16(a, count), low);
        b = _mm256_and_si256(_mm256_srl_epi16(b, count), low);
        // packus works per 128-bit lane: a.lo b.lo a.hi b.hi; the permute restores order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), packed);
    }
    return i;
}

CALVEX_AVX2 size_t unpack12Avx2(const uint8_t *src, size_t srcBytes, uint8_t *dst)
{
    // 24 packed bytes (8 pairs) per step, 12 in each 128-bit lane, lane 1 loaded from src + 12:
    //
    //   bytes  b0 b1 b2 | b3 b4 b5 | ...     ->  words  [b0 b1] [b1 b2] [b3 b4] [b4 b5] ...
    //   even word & 0x0FFF = b0 + 256 (b1 & 15);  odd word >> 4 = (b1 >> 4) + 16 b2
    //
    // The lane-1 load reads 16 bytes from src + 12, so a step needs 28 bytes of row.
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 0,
                                             1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    const __m256i evenMask = _mm256_set1_epi32(0x00000FFF);
    const __m256i oddMask = _mm256_set1_epi32(static_cast<int>(0xFFFF0000u));
    size_t in = 0;
    size_t out = 0;
    for (; in + 28 <= srcBytes; in += 24, out += 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + in));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + in + 12));
        const __m256i w = _mm256_shuffle_epi8(
            _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), shuffle);
        const __m256i r = _mm256_or_si256(_mm256_and_si256(w, evenMask),
                                          _mm256_and_si256(_mm256_srli_epi16(w, 4), oddMask));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 2 * out), r);
    }
    return out;
}

} // namespace calvex::algo::simd
