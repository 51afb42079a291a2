// 512-bit form of the mode-2 interior for three-channel frames whose samples fit 12 bits, for
// processors with AVX-512 F, BW and VBMI. It computes the plain form's samples exactly, on
// 32 lanes of 16 bits instead of the 32-bit lanes of the narrower bodies:
//   - every value fits 16 signed bits: samples and greens are at most 4095, the largest
//     sums are five of them (the green estimates, the diagonal scores), and the means of the
//     interpolation by green stay within -8190 .. 8190;
//   - the green estimates are shifted arithmetically instead of divided with truncation:
//     they differ only below 0, where both are clamped to 0;
//   - the interpolation by green divides in single precision as the 256-bit body does at
//     12 bits (see demosaic_dir_rows.h); its 32-bit products and divisors of the even and
//     the odd lanes come from multiply-adds against a zero neighbour, and a word permute
//     merges the two quotients.
// Rows are split once into even and odd columns (planes of 16-bit samples), so a vector of
// one plane holds sites of one kind; pass 1 keeps only the green of the red/blue sites (the
// green sites' green is their own sample, read from the source plane), and passes 2 and 3
// write their three channels straight into the output with byte or word permutes. Loads at
// the end of a row are masked, the stores of a row's last step are masked to the interior,
// so nothing outside the frame is touched. The border rows are written by the border routine a row ahead of the
// interior, while the output rows are in the cache.

#include "camlib/algo/demosaic_dir_simd.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "camlib/algo/demosaic_layout.h"
#include "camlib/pipeline/demosaic_border.h"

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")
// GCC 12 takes the undefined pass-through operand inside many AVX-512 intrinsics (permutes,
// extracts, conversions) for an uninitialised read once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace calvex::algo::simd
{
namespace
{

using V = __m512i;
constexpr int32_t kLanes = 32;
constexpr int32_t kTop = 4095; // the largest sample the 16-bit lanes take

// The even (p[0]) and odd (p[1]) columns of a row, 16-bit.
struct Planes {
    const int16_t *p[2];
};

// Row r at column x + DX for the sites x = 2 (i + k) + PAR, k = 0 .. 31.
template <int PAR, int DX> inline V at(const Planes &r, int32_t i)
{
    constexpr int col = PAR + DX;
    constexpr int offset = col >= 0 ? col / 2 : (col - 1) / 2;
    return _mm512_loadu_si512(r.p[col & 1] + i + offset);
}

inline V splat(int16_t v)
{
    return _mm512_set1_epi16(v);
}
inline V sub(V a, V b)
{
    return _mm512_sub_epi16(a, b);
}
inline V add(V a, V b)
{
    return _mm512_add_epi16(a, b);
}
inline V ad(V a, V b)
{
    return _mm512_abs_epi16(_mm512_sub_epi16(a, b));
}
inline V clampTo(V v, V max)
{
    return _mm512_min_epi16(_mm512_max_epi16(v, _mm512_setzero_si512()), max);
}

// n / d of 32-bit lanes in single precision, truncated.
typedef int32_t VI32 __attribute__((vector_size(64)));
typedef float VF32 __attribute__((vector_size(64)));
inline V quotient(V n, V d)
{
    const VF32 q = __builtin_convertvector(VI32(n), VF32) / __builtin_convertvector(VI32(d), VF32);
    return V(__builtin_convertvector(q, VI32));
}

// The interpolation by green (the plain form is InterpolateByGreen), clamped to 0 .. max
// unless CLAMP is false (8-bit samples of 8 bits: the saturating pack of the output clamps
// them; unclamped, the ratio lies between q1 and q2 and the mean within -127 .. 382).
template <bool CLAMP> inline V byGreen(V g1, V g0, V g2, V q1, V q2, V max)
{
    // g0 is strictly between the greens when (g0 - g1) (g0 - g2) < 0: the sign of the 32-bit
    // product is that of its high half.
    const V dg = sub(g0, g1), dg2 = sub(g0, g2);
    const __mmask32 inside = _mm512_movepi16_mask(_mm512_mulhi_epi16(dg, dg2));
    // (2 g0 - g1 - g2) / 4 truncated toward zero, plus (q1 + q2) / 2.
    const V t = add(dg, dg2);
    const V t4 = _mm512_srai_epi16(
        _mm512_mask_add_epi16(t, _mm512_movepi16_mask(t), t, _mm512_set1_epi16(3)), 2);
    const V mean = add(t4, _mm512_srli_epi16(add(q1, q2), 1));
    // q1 + (q2 - q1) (g0 - g1) / (g2 - g1); outside lanes divide by 1 and are not used.
    const V dq = sub(q2, q1);
    const V den = _mm512_mask_sub_epi16(_mm512_set1_epi16(1), inside, g2, g1);
    // The even and odd lanes widened to 32 bits by multiply-adds against a zero neighbour.
    const V evenWord = _mm512_set1_epi32(0xFFFF), oddWord = _mm512_set1_epi32(int32_t(0xFFFF0000));
    const V r0 = quotient(_mm512_madd_epi16(dq, _mm512_and_si512(dg, evenWord)),
                          _mm512_madd_epi16(den, _mm512_set1_epi32(1)));
    const V r1 = quotient(_mm512_madd_epi16(dq, _mm512_and_si512(dg, oddWord)),
                          _mm512_madd_epi16(den, _mm512_set1_epi32(0x10000)));
    static constexpr struct Merge {
        uint16_t idx[32];
        constexpr Merge() : idx()
        {
            for (int k = 0; k < 32; ++k)
                idx[k] = uint16_t(k & 1 ? 32 + k - 1 : k);
        }
    } kMerge;
    const V ratio = add(q1, _mm512_permutex2var_epi16(r0, _mm512_loadu_si512(kMerge.idx), r1));
    const V v = _mm512_mask_mov_epi16(mean, inside, ratio);
    return CLAMP ? clampTo(v, max) : v;
}

// Pass 1 for the red/blue sites of parity PAR, sites 1 .. count: their green from the
// smoothest of the four directions (ties go up, right, left, down) into out[i]. s[r] is
// source row y - 2 + r.
template <int PAR> void greenAtColour(const Planes *s, int32_t count, V max, int16_t *out)
{
    for (int32_t i = 1; i <= count; i += kLanes) {
        const V c = at<PAR, 0>(s[2], i);
        const V n1 = at<PAR, 0>(s[1], i), s1 = at<PAR, 0>(s[3], i);
        const V n2 = at<PAR, 0>(s[0], i), s2 = at<PAR, 0>(s[4], i);
        const V w1 = at<PAR, -1>(s[2], i), e1 = at<PAR, 1>(s[2], i);
        const V w2 = at<PAR, -2>(s[2], i), e2 = at<PAR, 2>(s[2], i);
        const V vert = ad(n1, s1), horz = ad(w1, e1);
        const V up = add(vert, _mm512_slli_epi16(ad(n2, c), 1));
        const V down = add(vert, _mm512_slli_epi16(ad(s2, c), 1));
        const V right = add(horz, _mm512_slli_epi16(ad(e2, c), 1));
        const V left = add(horz, _mm512_slli_epi16(ad(w2, c), 1));
        // The smallest gradient; of equal ones the later choices below win.
        const V least = _mm512_min_epi16(_mm512_min_epi16(up, right), _mm512_min_epi16(left, down));
        const __mmask32 isLeft = _mm512_cmpeq_epi16_mask(left, least);
        const __mmask32 isRight = _mm512_cmpeq_epi16_mask(right, least);
        const __mmask32 isUp = _mm512_cmpeq_epi16_mask(up, least);
        // The estimate (3 a + c + b - d) / 4 of the chosen direction, a the near sample
        // along it, b the one opposite, d the far one: (c + a + b) + 2 a - d.
        V a = _mm512_mask_mov_epi16(s1, isLeft, w1);
        a = _mm512_mask_mov_epi16(a, isRight, e1);
        a = _mm512_mask_mov_epi16(a, isUp, n1);
        V d = _mm512_mask_mov_epi16(s2, isLeft, w2);
        d = _mm512_mask_mov_epi16(d, isRight, e2);
        d = _mm512_mask_mov_epi16(d, isUp, n2);
        const V sumV = add(c, add(n1, s1)), sumH = add(c, add(w1, e1));
        const V sum = _mm512_mask_mov_epi16(sumV, (isLeft | isRight) & ~isUp, sumH);
        const V g = _mm512_srai_epi16(sub(add(sum, _mm512_slli_epi16(a, 1)), d), 2);
        _mm512_storeu_si512(out + i, clampTo(g, max));
    }
}

// Byte and word permutes that interleave three channels into pixels.
struct Interleave8 {
    // Byte k of output vector m is channel (64 m + k) % 3 of pixel j = (64 m + k) / 3. A
    // channel's vector packs its even-column and odd-column words with saturation, per 128-bit
    // lane eight even then eight odd samples: pixel j's sample is at byte 16 (j / 16) +
    // 8 (j & 1) + (j / 2) % 8.
    uint8_t pair[3][64];  // channels 0 and 1 (1 adds 64)
    uint8_t third[3][64]; // channel 2
    uint64_t thirdMask[3];
    constexpr Interleave8() : pair(), third(), thirdMask()
    {
        for (int m = 0; m < 3; ++m)
            for (int k = 0; k < 64; ++k) {
                const int b = 64 * m + k, j = b / 3, ch = b % 3;
                const int idx = 16 * (j / 16) + 8 * (j & 1) + (j / 2) % 8;
                pair[m][k] = uint8_t(ch == 1 ? 64 + idx : idx);
                third[m][k] = uint8_t(idx);
                if (ch == 2)
                    thirdMask[m] |= uint64_t{1} << k;
            }
    }
};
struct Interleave16 {
    uint16_t pixels[2][32]; // even/odd planes to pixels 32 h .. 32 h + 31
    uint16_t pair[3][32];
    uint16_t third[3][32];
    uint32_t thirdMask[3];
    constexpr Interleave16() : pixels(), pair(), third(), thirdMask()
    {
        for (int h = 0; h < 2; ++h)
            for (int j = 0; j < 32; ++j) {
                const int px = 32 * h + j;
                pixels[h][j] = uint16_t((px & 1) * 32 + px / 2);
            }
        for (int m = 0; m < 3; ++m)
            for (int k = 0; k < 32; ++k) {
                const int b = 32 * m + k, j = b / 3, ch = b % 3;
                pair[m][k] = uint16_t(ch == 1 ? 32 + j : j);
                third[m][k] = uint16_t(j);
                if (ch == 2)
                    thirdMask[m] |= uint32_t{1} << k;
            }
    }
};
constexpr Interleave8 kInterleave8;
constexpr Interleave16 kInterleave16;

// The lowest n bits set (n may be 0 or below, or 64 and above).
inline uint64_t lowBits64(int32_t n)
{
    return n <= 0 ? 0 : n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// Pixels col0 .. col0 + 63 (up to and including lastCol) of an output row from the channels'
// even-column (ev) and odd-column (od) vectors.
inline void emit(uint8_t *row, int32_t col0, int32_t lastCol, const V *ev, const V *od)
{
    // The samples are clamped to 0 .. 255: the saturating pack keeps them.
    const V ch0 = _mm512_packus_epi16(ev[0], od[0]), ch1 = _mm512_packus_epi16(ev[1], od[1]);
    const V ch2 = _mm512_packus_epi16(ev[2], od[2]);
    const int32_t bytes = 3 * (lastCol - col0 + 1);
    uint8_t *o = row + size_t(3) * size_t(col0);
    for (int m = 0; m < 3; ++m) {
        V t = _mm512_permutex2var_epi8(ch0, _mm512_loadu_si512(kInterleave8.pair[m]), ch1);
        t = _mm512_mask_permutexvar_epi8(t, kInterleave8.thirdMask[m],
                                         _mm512_loadu_si512(kInterleave8.third[m]), ch2);
        if (bytes >= 192)
            _mm512_storeu_si512(o + 64 * m, t);
        else
            _mm512_mask_storeu_epi8(o + 64 * m, lowBits64(bytes - 64 * m), t);
    }
}
inline void emit(uint16_t *row, int32_t col0, int32_t lastCol, const V *ev, const V *od)
{
    for (int h = 0; h < 2; ++h) {
        const int32_t pixels = lastCol - (col0 + 32 * h) + 1;
        if (pixels <= 0)
            return;
        const V order = _mm512_loadu_si512(kInterleave16.pixels[h]);
        V ch[3];
        for (int c = 0; c < 3; ++c)
            ch[c] = _mm512_permutex2var_epi16(ev[c], order, od[c]);
        const int32_t words = 3 * (pixels < 32 ? pixels : 32);
        uint16_t *o = row + size_t(3) * size_t(col0 + 32 * h);
        for (int m = 0; m < 3 && 32 * m < words; ++m) {
            V t = _mm512_permutex2var_epi16(ch[0], _mm512_loadu_si512(kInterleave16.pair[m]),
                                            ch[1]);
            t = _mm512_mask_permutexvar_epi16(t, kInterleave16.thirdMask[m],
                                              _mm512_loadu_si512(kInterleave16.third[m]), ch[2]);
            if (words - 32 * m >= 32)
                _mm512_storeu_si512(o + 32 * m, t);
            else
                _mm512_mask_storeu_epi16(o + 32 * m, __mmask32(lowBits64(words - 32 * m)), t);
        }
    }
}

// Passes 2 and 3 of row y, whose green sites have parity GP, into its output row: at the green
// sites the row's colour (channel k) from left and right and the other from above and below;
// at the red/blue sites the other colour along the smoother diagonal (NE-SW wins equal
// scores). s[r] is source row y - 2 + r, g[r] the green of row y - 1 + r. The same columns of
// a later output row (ahead, null for none) are asked into the cache for writing meanwhile:
// a frame's output seldom fits the caches, and stores that wait for their lines to be read
// stall the loop.
template <int GP, int K, bool CLAMP, typename T>
__attribute__((always_inline)) inline void colourStep(const Planes *s, const Planes *g, int32_t i,
                                                      int32_t lastCol, V max, T *out,
                                                      const T *ahead)
{
    constexpr int XP = 1 - GP;
    if (ahead) {
        const char *line = reinterpret_cast<const char *>(ahead + size_t(6) * size_t(i));
        for (size_t b = 0; b < 3 * 64 * sizeof(T); b += 64)
            _mm_prefetch(line + b, _MM_HINT_ET0);
    }
    const V cg = at<GP, 0>(s[2], i);
    const V a = byGreen<CLAMP>(at<GP, -1>(g[1], i), cg, at<GP, 1>(g[1], i), at<GP, -1>(s[2], i),
                               at<GP, 1>(s[2], i), max);
    const V v = byGreen<CLAMP>(at<GP, 0>(g[0], i), cg, at<GP, 0>(g[2], i), at<GP, 0>(s[1], i),
                               at<GP, 0>(s[3], i), max);

    const V c = at<XP, 0>(s[2], i);
    const V gc = at<XP, 0>(g[1], i);
    const V gNE = at<XP, 1>(g[0], i), gSW = at<XP, -1>(g[2], i);
    const V gNW = at<XP, -1>(g[0], i), gSE = at<XP, 1>(g[2], i);
    const V sNE = at<XP, 1>(s[1], i), sSW = at<XP, -1>(s[3], i);
    const V sNW = at<XP, -1>(s[1], i), sSE = at<XP, 1>(s[3], i);
    const V neSw =
        add(add(add(ad(gc, gSW), ad(gNE, gc)), add(ad(sNE, sSW), ad(at<XP, 2>(s[0], i), c))),
            ad(c, at<XP, -2>(s[4], i)));
    const V nwSe =
        add(add(add(ad(gc, gSE), ad(gNW, gc)), add(ad(sNW, sSE), ad(at<XP, -2>(s[0], i), c))),
            ad(c, at<XP, 2>(s[4], i)));
    const __mmask32 nw = _mm512_cmplt_epi16_mask(nwSe, neSw);
    const V d = byGreen<CLAMP>(
        _mm512_mask_mov_epi16(gNE, nw, gNW), gc, _mm512_mask_mov_epi16(gSW, nw, gSE),
        _mm512_mask_mov_epi16(sNE, nw, sNW), _mm512_mask_mov_epi16(sSW, nw, sSE), max);

    // By channel: at the green sites, at the red/blue sites.
    const V green[3] = {K == 0 ? a : v, cg, K == 0 ? v : a};
    const V colour[3] = {K == 0 ? c : d, gc, K == 0 ? d : c};
    emit(out, 2 * i, lastCol, GP == 0 ? green : colour, GP == 0 ? colour : green);
}
template <int GP, int K, bool CLAMP, typename T>
void colourRow(const Planes *s, const Planes *g, int32_t w, V max, T *out, const T *ahead)
{
    // Whole steps (the test on the stores' extent is known at compile time: the last column
    // passed is past the step's), then the last step if any.
    int32_t i = 1;
    for (; 2 * i + 63 <= w - 3; i += kLanes)
        colourStep<GP, K, CLAMP>(s, g, i, 2 * i + 63, max, out, ahead);
    if (2 * i <= w - 3)
        colourStep<GP, K, CLAMP>(s, g, i, w - 3, max, out, ahead);
}

// Splits a source row into its planes, asking for the next row (null after the last) to be
// brought into the cache meanwhile; false when a 16-bit sample exceeds kTop.
inline bool split(const uint8_t *s, const uint8_t *next, int32_t w, int16_t *e, int16_t *o)
{
    static constexpr struct EvenOdd {
        uint8_t idx[64];
        constexpr EvenOdd() : idx()
        {
            for (int k = 0; k < 32; ++k)
                idx[k] = uint8_t(2 * k), idx[32 + k] = uint8_t(2 * k + 1);
        }
    } kEvenOdd;
    const V order = _mm512_loadu_si512(kEvenOdd.idx);
    for (int32_t x = 0; x < w; x += 64) {
        if (next)
            _mm_prefetch(reinterpret_cast<const char *>(next + x), _MM_HINT_T0);
        const V in = w - x >= 64 ? _mm512_loadu_si512(s + x)
                                 : _mm512_maskz_loadu_epi8(lowBits64(w - x), s + x);
        const V v = _mm512_permutexvar_epi8(order, in);
        _mm512_storeu_si512(e + x / 2, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(v)));
        _mm512_storeu_si512(o + x / 2, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(v, 1)));
    }
    return true;
}
inline bool split(const uint16_t *s, const uint16_t *next, int32_t w, int16_t *e, int16_t *o)
{
    static constexpr struct EvenOdd {
        uint16_t even[32], odd[32];
        constexpr EvenOdd() : even(), odd()
        {
            for (int k = 0; k < 32; ++k)
                even[k] = uint16_t(2 * k), odd[k] = uint16_t(2 * k + 1);
        }
    } kEvenOdd;
    const V even = _mm512_loadu_si512(kEvenOdd.even), odd = _mm512_loadu_si512(kEvenOdd.odd);
    const V top = _mm512_set1_epi16(kTop);
    __mmask32 above = 0;
    for (int32_t x = 0; x < w; x += 64) {
        if (next) {
            _mm_prefetch(reinterpret_cast<const char *>(next + x), _MM_HINT_T0);
            if (x + 32 < w)
                _mm_prefetch(reinterpret_cast<const char *>(next + x + 32), _MM_HINT_T0);
        }
        const bool whole = w - x >= 64;
        const V a = whole ? _mm512_loadu_si512(s + x)
                          : _mm512_maskz_loadu_epi16(__mmask32(lowBits64(w - x)), s + x);
        const V b = whole ? _mm512_loadu_si512(s + x + 32)
                          : _mm512_maskz_loadu_epi16(__mmask32(lowBits64(w - x - 32)), s + x + 32);
        above |= _mm512_cmpgt_epu16_mask(a, top) | _mm512_cmpgt_epu16_mask(b, top);
        _mm512_storeu_si512(e + x / 2, _mm512_permutex2var_epi16(a, even, b));
        _mm512_storeu_si512(o + x / 2, _mm512_permutex2var_epi16(a, odd, b));
    }
    return above == 0;
}

#include "camlib/algo/demosaic_dir_frame.h"

} // namespace

bool Demosaic2FrameAvx512(uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                          const uint16_t *src, uint16_t *dst, uint8_t bits, uint8_t rowOrder)
{
    return frame(p, table, w, h, src, dst, bits, rowOrder);
}
bool Demosaic2FrameAvx512(uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                          const uint8_t *src, uint8_t *dst, uint8_t bits, uint8_t rowOrder)
{
    return frame(p, table, w, h, src, dst, bits, rowOrder);
}

} // namespace calvex::algo::simd

#pragma GCC diagnostic pop
#pragma GCC pop_options
