// 64-byte body of the byte tables (see byte_tables.h) for processors with AVX-512 VBMI. Two
// two-register byte permutes look a channel's table up for 64 samples at once (entries
// 0..127 and 128..255, picked by the sample's top bit); the pixels' channel pattern selects,
// per byte, the result of its channel's table. Three-byte pixels repeat every 192 bytes, so
// a step is three vectors with fixed masks; the end of a row is done with masked loads and
// stores, which touch no byte past the row.

#include "camlib/algo/byte_tables.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")

namespace calvex::algo::simd
{
namespace
{

struct Channel {
    __m512i q[4]; // entries 0..63, 64..127, 128..191, 192..255
};

// The byte masks of channels 1, 2 and 3 (channel 0 is the rest) for a vector starting at a
// byte whose channel is `phase`.
struct Masks {
    __mmask64 k1 = 0, k2 = 0, k3 = 0;
    Masks(int ch, int phase)
    {
        for (int i = 0; i < 64; ++i) {
            const int k = (phase + i) % ch;
            const __mmask64 bit = __mmask64{1} << i;
            if (k == 1)
                k1 |= bit;
            else if (k == 2)
                k2 |= bit;
            else if (k == 3)
                k3 |= bit;
        }
    }
};

inline __m512i lookUp(__m512i x, const Channel (&c)[3], const Masks &m)
{
    const __mmask64 top = _mm512_movepi8_mask(x);
    __m512i lo = _mm512_permutex2var_epi8(c[0].q[0], x, c[0].q[1]);
    __m512i hi = _mm512_permutex2var_epi8(c[0].q[2], x, c[0].q[3]);
    lo = _mm512_mask_mov_epi8(lo, m.k1, _mm512_permutex2var_epi8(c[1].q[0], x, c[1].q[1]));
    hi = _mm512_mask_mov_epi8(hi, m.k1, _mm512_permutex2var_epi8(c[1].q[2], x, c[1].q[3]));
    lo = _mm512_mask_mov_epi8(lo, m.k2, _mm512_permutex2var_epi8(c[2].q[0], x, c[2].q[1]));
    hi = _mm512_mask_mov_epi8(hi, m.k2, _mm512_permutex2var_epi8(c[2].q[2], x, c[2].q[3]));
    const __m512i v = _mm512_mask_mov_epi8(lo, top, hi);
    return _mm512_mask_mov_epi8(v, m.k3, x); // a fourth byte is kept
}

inline __mmask64 firstBytes(size_t n)
{
    return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

} // namespace

void byteTableRowsAvx512Vbmi(uint8_t *px, int32_t w, int32_t rows, size_t stride, int ch,
                             const ByteTables3 &t)
{
    Channel c[3];
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 4; ++q)
            c[k].q[q] = _mm512_load_si512(t.t[k] + 64 * q);
    // A three-byte pattern moves by one channel per vector; a four-byte one stays.
    const int period = ch == 3 ? 3 : 1;
    const Masks m[3] = {Masks(ch, 0), Masks(ch, ch == 3 ? 1 : 0), Masks(ch, ch == 3 ? 2 : 0)};
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(ch);
    const size_t block = 64 * static_cast<size_t>(period);
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t *p = px + static_cast<size_t>(y) * stride;
        size_t at = 0;
        for (; at + block <= n; at += block)
            for (int j = 0; j < period; ++j) {
                uint8_t *v = p + at + 64 * static_cast<size_t>(j);
                _mm512_storeu_si512(v, lookUp(_mm512_loadu_si512(v), c, m[j]));
            }
        for (int j = 0; at < n; ++j, at += 64) {
            const __mmask64 k = firstBytes(n - at);
            const __m512i x = _mm512_maskz_loadu_epi8(k, p + at);
            _mm512_mask_storeu_epi8(p + at, k, lookUp(x, c, m[j]));
        }
    }
}

} // namespace calvex::algo::simd

#pragma GCC pop_options
