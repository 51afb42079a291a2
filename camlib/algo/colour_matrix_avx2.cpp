// 256-bit body of the colour matrix step (see colour_matrix_simd.h): eight pixels per step.
// The step's 3 or 4 interleaved channels are split by byte shuffles into 32-bit lanes, three
// wrapping multiply-adds give each output channel, byte shuffles interleave the results again
// (a fourth channel keeps its bytes), and the tone table is looked up in place. Compiled
// for AVX2; called only when the processor has it.

#include "camlib/algo/colour_matrix_simd.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace calvex::algo::simd
{
namespace
{

// Shuffle masks for eight pixels of `ch` channels of S-byte samples, held in `regs` 16-byte
// registers (the last one partly used for 8-bit three-channel pixels).
template <typename T, int CH> struct Masks {
    static constexpr int S = sizeof(T);
    static constexpr int regs = (8 * CH * S + 15) / 16;
    // split[k][r]: channel k's eight samples (packed from byte 0) out of register r.
    alignas(16) uint8_t split[3][4][16];
    // join[k][r]: register r's bytes that come from channel k's packed samples.
    alignas(16) uint8_t join[3][4][16];
    // keep[r]: 0xFF where register r holds a fourth-channel byte.
    alignas(16) uint8_t keep[4][16];

    Masks()
    {
        const int ch = CH;
        const int bytes = 8 * ch * S;
        for (int k = 0; k < 3; ++k)
            for (int r = 0; r < 4; ++r)
                for (int i = 0; i < 16; ++i)
                    split[k][r][i] = join[k][r][i] = 0x80;
        for (int r = 0; r < 4; ++r)
            for (int i = 0; i < 16; ++i)
                keep[r][i] = 0;
        for (int at = 0; at < bytes; ++at) {
            const int sample = at / S, b = at % S;
            const int k = sample % ch, j = sample / ch;
            const int r = at / 16, pos = at % 16;
            if (k == 3) {
                keep[r][pos] = 0xFF;
                continue;
            }
            split[k][r][j * S + b] = static_cast<uint8_t>(pos);
            join[k][r][pos] = static_cast<uint8_t>(j * S + b);
        }
    }
};

inline __m128i mask(const uint8_t *m)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(m));
}

template <typename T>
inline __m256i widen(__m128i packed)
{
    if constexpr (sizeof(T) == 2)
        return _mm256_cvtepu16_epi32(packed);
    else
        return _mm256_cvtepu8_epi32(packed);
}

// Eight 32-bit lanes (0 .. 65535) to eight packed samples from byte 0.
template <typename T>
inline __m128i narrow(__m256i v)
{
    const __m128i w16 =
        _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    if constexpr (sizeof(T) == 2)
        return w16;
    else
        return _mm_packus_epi16(w16, w16);
}

template <typename T, int CH, int IR, bool Tone>
int32_t matrixRow(T *p, int32_t w, const int32_t q[9], int32_t max, const int32_t *tone)
{
    constexpr int ir = IR, ib = 2 - IR;
    static const Masks<T, CH> m;
    constexpr int ch = CH;
    constexpr int regs = Masks<T, CH>::regs;
    // The last register of eight 8-bit three-channel pixels holds 8 bytes, not 16.
    constexpr bool halfLast = sizeof(T) == 1 && ch == 3;
    const __m256i q0 = _mm256_set1_epi32(q[0]), q1 = _mm256_set1_epi32(q[1]);
    const __m256i q2 = _mm256_set1_epi32(q[2]), q3 = _mm256_set1_epi32(q[3]);
    const __m256i q4 = _mm256_set1_epi32(q[4]), q5 = _mm256_set1_epi32(q[5]);
    const __m256i q6 = _mm256_set1_epi32(q[6]), q7 = _mm256_set1_epi32(q[7]);
    const __m256i q8 = _mm256_set1_epi32(q[8]);
    const __m256i top = _mm256_set1_epi32(max);
    const __m256i zero = _mm256_setzero_si256();
    auto value = [&](__m256i sum) {
        // sum >> 14 keeps the sign, so a negative sum gives a negative value: limited to 0.
        return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, 14), zero), top);
    };
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        T *const first = p + static_cast<ptrdiff_t>(x) * ch;
        uint8_t *px = reinterpret_cast<uint8_t *>(first);
        __m128i in[4];
        for (int r = 0; r < regs; ++r)
            in[r] = halfLast && r == regs - 1
                        ? _mm_loadl_epi64(reinterpret_cast<const __m128i *>(px + 16 * r))
                        : _mm_loadu_si128(reinterpret_cast<const __m128i *>(px + 16 * r));
        __m256i chan[3];
        for (int k = 0; k < 3; ++k) {
            __m128i packed = _mm_shuffle_epi8(in[0], mask(m.split[k][0]));
            for (int r = 1; r < regs; ++r)
                packed = _mm_or_si128(packed, _mm_shuffle_epi8(in[r], mask(m.split[k][r])));
            chan[k] = widen<T>(packed);
        }
        const __m256i a = chan[ir], b = chan[1], c = chan[ib];
        const __m256i over = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(a, top), _mm256_cmpgt_epi32(b, top)),
            _mm256_cmpgt_epi32(c, top));
        if (!_mm256_testz_si256(over, over))
            break;
        auto dot = [&](__m256i qa, __m256i qb, __m256i qc) {
            return _mm256_add_epi32(
                _mm256_add_epi32(_mm256_mullo_epi32(a, qa), _mm256_mullo_epi32(b, qb)),
                _mm256_mullo_epi32(c, qc));
        };
        __m128i out[3];
        out[ir] = narrow<T>(value(dot(q0, q1, q2)));
        out[1] = narrow<T>(value(dot(q3, q4, q5)));
        out[ib] = narrow<T>(value(dot(q6, q7, q8)));
        for (int r = 0; r < regs; ++r) {
            __m128i v = _mm_and_si128(in[r], mask(m.keep[r]));
            for (int k = 0; k < 3; ++k)
                v = _mm_or_si128(v, _mm_shuffle_epi8(out[k], mask(m.join[k][r])));
            if (halfLast && r == regs - 1)
                _mm_storel_epi64(reinterpret_cast<__m128i *>(px + 16 * r), v);
            else
                _mm_storeu_si128(reinterpret_cast<__m128i *>(px + 16 * r), v);
        }
        if constexpr (Tone)
            for (int k = 0; k < 8; ++k) {
                T *o = first + k * ch;
                o[ir] = static_cast<T>(tone[o[ir]]);
                o[1] = static_cast<T>(tone[o[1]]);
                o[ib] = static_cast<T>(tone[o[ib]]);
            }
    }
    return x;
}

template <typename T>
int32_t matrixRowAny(T *p, int32_t w, int ch, int ir, const int32_t q[9], int32_t max,
                     const int32_t *tone)
{
    const bool red0 = ir == 0;
    if (ch == 4) {
        if (tone)
            return red0 ? matrixRow<T, 4, 0, true>(p, w, q, max, tone)
                        : matrixRow<T, 4, 2, true>(p, w, q, max, tone);
        return red0 ? matrixRow<T, 4, 0, false>(p, w, q, max, tone)
                    : matrixRow<T, 4, 2, false>(p, w, q, max, tone);
    }
    if (tone)
        return red0 ? matrixRow<T, 3, 0, true>(p, w, q, max, tone)
                    : matrixRow<T, 3, 2, true>(p, w, q, max, tone);
    return red0 ? matrixRow<T, 3, 0, false>(p, w, q, max, tone)
                : matrixRow<T, 3, 2, false>(p, w, q, max, tone);
}

} // namespace

int32_t matrixRow16Avx2(uint16_t *p, int32_t w, int ch, int ir, int ib, const int32_t q[9],
                        int32_t max, const int32_t *tone)
{
    (void)ib; // always 2 - ir
    return matrixRowAny(p, w, ch, ir, q, max, tone);
}
int32_t matrixRow8Avx2(uint8_t *p, int32_t w, int ch, int ir, int ib, const int32_t q[9],
                       int32_t max, const int32_t *tone)
{
    (void)ib;
    const int32_t done = matrixRow8PairsAvx2(p, w, ch, ir, q, max, tone);
    return done + matrixRowAny(p + static_cast<ptrdiff_t>(done) * ch, w - done, ch, ir, q, max,
                               tone);
}

} // namespace calvex::algo::simd

#pragma GCC pop_options
