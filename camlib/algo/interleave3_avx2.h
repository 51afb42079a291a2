#pragma once
// Three planes of samples interleaved into three-channel pixels with byte shuffles, for the
// AVX2 bodies of the demosaics. The shuffles work within each 128-bit half, so each half is
// interleaved on its own and stored to its own place. Include only in translation units
// compiled for AVX2 (or whose callers are): the helpers carry the AVX2 target themselves.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "camlib/algo/interleave3_masks.h"

namespace calvex::algo::simd::interleave3
{

using algo::interleave3::kBytes;
using algo::interleave3::kWords;
using algo::interleave3::Masks;

// A 16-byte shuffle mask in both halves.
__attribute__((target("avx2"))) inline __m256i mask(const uint8_t *m)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m)));
}

// Output vector v of the interleave.
__attribute__((target("avx2"), always_inline)) inline __m256i
shuffled(const Masks &il, int v, __m256i p0, __m256i p1, __m256i p2)
{
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(p0, mask(il.m[v][0])),
                                           _mm256_shuffle_epi8(p1, mask(il.m[v][1]))),
                           _mm256_shuffle_epi8(p2, mask(il.m[v][2])));
}

template <size_t kHalfBytes>
__attribute__((target("avx2"), always_inline)) inline void storeHalves(__m256i r, uint8_t *o)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(r));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + kHalfBytes), _mm256_extracti128_si256(r, 1));
}

// Each half of p0, p1, p2 holds one run of pixels (16 of bytes, 8 of words); the low halves'
// pixels go to out, the high halves' to out + kHalfBytes. When the two runs are adjacent
// (kHalfBytes = 48) the halves are joined into three 32-byte stores.
template <size_t kHalfBytes>
__attribute__((target("avx2"), always_inline)) inline void store3(const Masks &il, __m256i p0,
                                                                  __m256i p1, __m256i p2, void *out)
{
    auto *o = static_cast<uint8_t *>(out);
    // Written out, not as a loop: the three results stay in registers.
    const __m256i r[3] = {shuffled(il, 0, p0, p1, p2), shuffled(il, 1, p0, p1, p2),
                          shuffled(il, 2, p0, p1, p2)};
    if constexpr (kHalfBytes == 48) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o),
                            _mm256_permute2x128_si256(r[0], r[1], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32),
                            _mm256_permute2x128_si256(r[2], r[0], 0x30));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 64),
                            _mm256_permute2x128_si256(r[1], r[2], 0x31));
    } else {
        storeHalves<kHalfBytes>(r[0], o);
        storeHalves<kHalfBytes>(r[1], o + 16);
        storeHalves<kHalfBytes>(r[2], o + 32);
    }
}

} // namespace calvex::algo::simd::interleave3
