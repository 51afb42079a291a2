// 128-bit bodies of the raw correction kernels. The flat-field bodies need SSE4.1 (32-bit
// multiply, signed 32-bit minimum, unsigned 32-to-16 pack) and carry that target; the rest
// use SSE2 only, which every x86-64 processor has.

#include "camlib/algo/raw_correct_simd.h"

#include <immintrin.h>

// The attribute enables SSE4.1 for single functions, so the rest of the file keeps the baseline
// instruction set. These functions may only run after a check of cpu.sse41, which
// selectRawCorrectKernels makes before storing them.
#define CALVEX_SSE41 __attribute__((target("sse4.1")))
// The flat-field bodies start on a cache line: their loops are short enough that where the
// linker happens to place them moves the in-cache speed by a tenth or more.
#define CALVEX_HOT_BODY __attribute__((aligned(64)))

namespace calvex::algo::simd
{
namespace
{

// Expects v to hold four samples already zero-extended to 32 bits, and reads four gains from g.
// The multiply keeps the low 32 bits of each product, matching the scalar loops.
CALVEX_SSE41 inline __m128i ffc4Lanes(__m128i v, const uint32_t *g, __m128i max)
{
    const __m128i gains = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g));
    return _mm_min_epi32(_mm_srli_epi32(_mm_mullo_epi32(v, gains), 12), max);
}

} // namespace

CALVEX_SSE41 CALVEX_HOT_BODY size_t ffc16Sse41(uint16_t *p, const uint32_t *g, size_t n,
                                               uint32_t max)
{
    const __m128i m = _mm_set1_epi32(static_cast<int>(max));
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    // Only whole groups of eight are done; the caller finishes from the returned index, which is 0
    // when n is below 8.
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        // Interleaving with zero widens the samples to 32 bits without sign extension, so 65535
        // stays 65535.
        const __m128i a = ffc4Lanes(_mm_unpacklo_epi16(v, zero), g + i, m);
        const __m128i b = ffc4Lanes(_mm_unpackhi_epi16(v, zero), g + i + 4, m);
        // The pack puts a before b, so sample order is kept without the permute that the 256-bit
        // form needs. Its saturation changes nothing, since both inputs are already limited to
        // max.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), _mm_packus_epi32(a, b));
    }
    return i;
}

CALVEX_SSE41 CALVEX_HOT_BODY size_t ffc8Sse41(uint8_t *p, const uint32_t *g, size_t n)
{
    const __m128i m = _mm_set1_epi32(255);
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    // One load of 16 bytes needs 16 gains of 32 bits, hence four calls of ffc4Lanes per step.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i lo = _mm_unpacklo_epi8(v, zero);
        const __m128i hi = _mm_unpackhi_epi8(v, zero);
        const __m128i a = ffc4Lanes(_mm_unpacklo_epi16(lo, zero), g + i, m);
        const __m128i b = ffc4Lanes(_mm_unpackhi_epi16(lo, zero), g + i + 4, m);
        const __m128i c = ffc4Lanes(_mm_unpacklo_epi16(hi, zero), g + i + 8, m);
        const __m128i d = ffc4Lanes(_mm_unpackhi_epi16(hi, zero), g + i + 12, m);
        // Narrowing takes two steps, 32 to 16 and 16 to 8 bits. Both are lossless because the
        // lanes are already at most 255.
        const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(a, b), _mm_packus_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), bytes);
    }
    return i;
}

// Both p and d must be 16-byte aligned, as the aligned loads fault otherwise; dfcRun ensures this
// before the call.
size_t subDark16Sse2(uint16_t *p, const uint16_t *d, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto *v = reinterpret_cast<__m128i *>(p + i);
        const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i *>(d + i));
        _mm_store_si128(v, _mm_subs_epu16(_mm_load_si128(v), k));
    }
    return i;
}

size_t subDark8Sse2(uint8_t *p, const uint8_t *d, size_t n)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto *v = reinterpret_cast<__m128i *>(p + i);
        const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i *>(d + i));
        // The unsigned saturating subtraction stops at 0, so 10 - 12 gives 0 rather than 254, as
        // subSat does in the scalar parts.
        _mm_store_si128(v, _mm_subs_epu8(_mm_load_si128(v), k));
    }
    return i;
}

size_t subConst16Sse2(uint16_t *p, size_t n, uint16_t k)
{
    const __m128i kv = _mm_set1_epi16(static_cast<short>(k));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto *v = reinterpret_cast<__m128i *>(p + i);
        _mm_store_si128(v, _mm_subs_epu16(_mm_load_si128(v), kv));
    }
    return i;
}

size_t subConst8Sse2(uint8_t *p, size_t n, uint8_t k)
{
    // The cast only satisfies the intrinsic's signed parameter; the bits are unchanged and the
    // subtraction reads them as unsigned.
    const __m128i kv = _mm_set1_epi8(static_cast<char>(k));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto *v = reinterpret_cast<__m128i *>(p + i);
        _mm_store_si128(v, _mm_subs_epu8(_mm_load_si128(v), kv));
    }
    return i;
}

size_t min16Sse2(uint16_t *p, size_t n, uint16_t max)
{
    // SSE2 has no unsigned 16-bit minimum: min(v, m) = v - max(v - m, 0), the inner term a
    // saturating subtraction.
    const __m128i m = _mm_set1_epi16(static_cast<short>(max));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto *v = reinterpret_cast<__m128i *>(p + i);
        const __m128i x = _mm_load_si128(v);
        // With m = 4095, x = 5000 gives 5000 - 905 = 4095, while x = 100 gives 100 - 0 = 100.
        _mm_store_si128(v, _mm_sub_epi16(x, _mm_subs_epu16(x, m)));
    }
    return i;
}

size_t subPair16Sse2(uint16_t *p, size_t n, uint16_t even, uint16_t odd)
{
    // On little-endian x86 the low half of each 32-bit lane is the earlier sample, so even goes
    // there and odd into the high half.
    const __m128i k = _mm_set1_epi32(static_cast<int>(uint32_t{even} | uint32_t{odd} << 16));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto *v = reinterpret_cast<__m128i *>(p + i);
        _mm_storeu_si128(v, _mm_subs_epu16(_mm_loadu_si128(v), k));
    }
    // The count is a multiple of 8, so a caller continuing from it still starts at an even index.
    return i;
}

size_t subPair8Sse2(uint8_t *p, size_t n, uint8_t even, uint8_t odd)
{
    // For even = 16 and odd = 18 the word is 0x1210, stored as bytes 16, 18, which repeats the
    // pair along the vector.
    const __m128i k = _mm_set1_epi16(static_cast<short>(even | odd << 8));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto *v = reinterpret_cast<__m128i *>(p + i);
        _mm_storeu_si128(v, _mm_subs_epu8(_mm_loadu_si128(v), k));
    }
    return i;
}

} // namespace calvex::algo::simd
