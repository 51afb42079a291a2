// 256-bit body of the dynamic defect scan: the smallest and largest of the eight same-channel
// neighbours of a run of samples. Carries the avx2 target itself; called only when the
// processor has AVX2.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define CALVEX_AVX2 __attribute__((target("avx2")))

namespace calvex::algo::simd
{
namespace
{
template <typename T> CALVEX_AVX2 inline __m256i ld(const T *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
} // namespace

// For i in [from, to): lo[i] / hi[i] = min / max of up[i - d], up[i], up[i + d], cur[i - d],
// cur[i + d], dn[i - d], dn[i], dn[i + d]. Returns the first i not done.
CALVEX_AVX2 size_t neighbourBounds16Avx2(const uint16_t *up, const uint16_t *cur,
                                         const uint16_t *dn, size_t from, size_t to, size_t d,
                                         uint16_t *lo, uint16_t *hi)
{
    size_t i = from;
    for (; i + 16 <= to; i += 16) {
        const __m256i a = ld(up + i - d), b = ld(up + i), c = ld(up + i + d);
        const __m256i e = ld(cur + i - d), f = ld(cur + i + d);
        const __m256i g = ld(dn + i - d), h = ld(dn + i), k = ld(dn + i + d);
        __m256i mn = _mm256_min_epu16(_mm256_min_epu16(a, b), _mm256_min_epu16(c, e));
        mn = _mm256_min_epu16(mn, _mm256_min_epu16(_mm256_min_epu16(f, g), _mm256_min_epu16(h, k)));
        __m256i mx = _mm256_max_epu16(_mm256_max_epu16(a, b), _mm256_max_epu16(c, e));
        mx = _mm256_max_epu16(mx, _mm256_max_epu16(_mm256_max_epu16(f, g), _mm256_max_epu16(h, k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lo + i), mn);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(hi + i), mx);
    }
    return i;
}

CALVEX_AVX2 size_t neighbourBounds8Avx2(const uint8_t *up, const uint8_t *cur, const uint8_t *dn,
                                        size_t from, size_t to, size_t d, uint8_t *lo, uint8_t *hi)
{
    size_t i = from;
    for (; i + 32 <= to; i += 32) {
        const __m256i a = ld(up + i - d), b = ld(up + i), c = ld(up + i + d);
        const __m256i e = ld(cur + i - d), f = ld(cur + i + d);
        const __m256i g = ld(dn + i - d), h = ld(dn + i), k = ld(dn + i + d);
        __m256i mn = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, e));
        mn = _mm256_min_epu8(mn, _mm256_min_epu8(_mm256_min_epu8(f, g), _mm256_min_epu8(h, k)));
        __m256i mx = _mm256_max_epu8(_mm256_max_epu8(a, b), _mm256_max_epu8(c, e));
        mx = _mm256_max_epu8(mx, _mm256_max_epu8(_mm256_max_epu8(f, g), _mm256_max_epu8(h, k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lo + i), mn);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(hi + i), mx);
    }
    return i;
}

} // namespace calvex::algo::simd
