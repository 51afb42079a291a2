// 128-bit bodies of the raw preparation kernels. The element-wise ones need only SSE2, part
// of every x86-64 processor; the narrowing and the unpack use SSSE3 byte shuffles and carry
// that target themselves, so the dispatcher calls them only when the processor has SSSE3.

#include "camlib/algo/raw_prep_simd.h"

#include <immintrin.h>

#define CALVEX_SSSE3 __attribute__((target("ssse3")))

namespace calvex::algo::simd
{

size_t subtract16Sse2(uint16_t *p, size_t n, uint16_t offset)
{
    const __m128i k = _mm_set1_epi16(static_cast<short>(offset));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto *v = reinterpret_cast<__m128i *>(p + i);
        _mm_store_si128(v, _mm_sub_epi16(_mm_load_si128(v), k));
    }
    return i;
}

size_t subtract8Sse2(uint8_t *p, size_t n, uint8_t offset)
{
    const __m128i k = _mm_set1_epi8(static_cast<char>(offset));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto *v = reinterpret_cast<__m128i *>(p + i);
        _mm_store_si128(v, _mm_sub_epi8(_mm_load_si128(v), k));
    }
    return i;
}

size_t shiftLeft16Sse2(uint16_t *p, size_t n, unsigned shift)
{
    // A count above 15 clears the lanes, as the scalar definition does.
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto *v = reinterpret_cast<__m128i *>(p + i);
        _mm_store_si128(v, _mm_sll_epi16(_mm_load_si128(v), count));
    }
    return i;
}

size_t reflect16Sse2(uint16_t *p, size_t n, uint16_t top)
{
    const __m128i k = _mm_set1_epi16(static_cast<short>(top));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto *v = reinterpret_cast<__m128i *>(p + i);
        _mm_store_si128(v, _mm_sub_epi16(k, _mm_load_si128(v)));
    }
    return i;
}

size_t complement8Sse2(uint8_t *p, size_t n)
{
    const __m128i ones = _mm_set1_epi8(-1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto *v = reinterpret_cast<__m128i *>(p + i);
        _mm_store_si128(v, _mm_xor_si128(_mm_load_si128(v), ones));
    }
    return i;
}

CALVEX_SSSE3 size_t narrow16To8Ssse3(const uint16_t *src, uint8_t *dst, size_t n, unsigned shift)
{
    // After the shift each sample's result is its low byte: gather bytes 0, 2, ..., 14.
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m128i lowBytes =
        _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 8));
        a = _mm_shuffle_epi8(_mm_srl_epi16(a, count), lowBytes);
        b = _mm_shuffle_epi8(_mm_srl_epi16(b, count), lowBytes);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_unpacklo_epi64(a, b));
    }
    return i;
}

CALVEX_SSSE3 size_t unpack12Ssse3(const uint8_t *src, size_t srcBytes, uint8_t *dst)
{
    // 12 packed bytes (4 pairs) per step, loaded as 16:
    //
    //   bytes  b0 b1 b2 | b3 b4 b5 | ...     ->  words  [b0 b1] [b1 b2] [b3 b4] [b4 b5] ...
    //   even word & 0x0FFF = b0 + 256 (b1 & 15);  odd word >> 4 = (b1 >> 4) + 16 b2
    const __m128i shuffle = _mm_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    const __m128i evenMask = _mm_set1_epi32(0x00000FFF);
    const __m128i oddMask = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    size_t in = 0;
    size_t out = 0;
    for (; in + 16 <= srcBytes; in += 12, out += 8) {
        const __m128i w =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + in)), shuffle);
        const __m128i r =
            _mm_or_si128(_mm_and_si128(w, evenMask), _mm_and_si128(_mm_srli_epi16(w, 4), oddMask));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 2 * out), r);
    }
    return out;
}

} // namespace calvex::algo::simd
