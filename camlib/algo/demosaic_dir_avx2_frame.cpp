// 256-bit whole-frame form of the mode-2 demosaic for three-channel frames whose samples fit
// 12 bits, for processors with AVX2. It is the 512-bit form (demosaic_dir_avx512.cpp) on 16
// lanes of 16 bits and computes the plain form's samples exactly, by the same arguments:
//   - every value fits 16 signed bits (samples and greens at most 4095, sums of five of them);
//   - the green estimates are shifted arithmetically instead of divided with truncation: they
//     differ only below 0, where both are clamped to 0;
//   - the interpolation by green divides in single precision (see demosaic_dir_rows.h); the
//     32-bit products and divisors of the even and the odd lanes come from multiply-adds
//     against a zero neighbour, and a word blend merges the two quotients.
// Compared with the row bodies on 32-bit lanes (demosaic_dir_rows.h), whose time went mostly
// to splitting rows into 32-bit planes and to placing every result into the interleaved output
// one sample at a time, rows are split once into planes of 16-bit samples by shuffles, pass 1
// keeps only the green of the red/blue sites, and passes 2 and 3 write whole pixels: without
// byte permutes across the register, each channel is packed (8-bit output: with saturation)
// and spread into place by in-lane byte shuffles, and the 128-bit halves are paired in
// ascending order for the stores. A row's last step is stored through a small buffer, so
// nothing outside the interior of the row is touched; reads past a row's end come from the
// planes' slack. The border rows are written by the border routine a row ahead of the
// interior, while the output rows are in the cache.

#include "camlib/algo/demosaic_dir_simd.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "camlib/algo/demosaic_layout.h"
#include "camlib/pipeline/demosaic_border.h"

#pragma GCC push_options
#pragma GCC target("avx2")
// Measured: the higher level (mostly its inlining and unrolling of the row loops) takes a
// tenth off the 8-bit frame and a quarter off the 16-bit one.
#pragma GCC optimize("O3")

namespace calvex::algo::simd
{
namespace
{

using V = __m256i;
constexpr int32_t kLanes = 16;
constexpr int32_t kTop = 4095; // the largest sample the 16-bit lanes take

// The even (p[0]) and odd (p[1]) columns of a row, 16-bit.
struct Planes {
    const int16_t *p[2];
};

inline V loadV(const void *p)
{
    return _mm256_loadu_si256(static_cast<const V *>(p));
}
inline void storeV(void *p, V v)
{
    _mm256_storeu_si256(static_cast<V *>(p), v);
}

// Row r at column x + DX for the sites x = 2 (i + k) + PAR, k = 0 .. 15.
template <int PAR, int DX> inline V at(const Planes &r, int32_t i)
{
    constexpr int col = PAR + DX;
    constexpr int offset = col >= 0 ? col / 2 : (col - 1) / 2;
    return loadV(r.p[col & 1] + i + offset);
}

inline V splat(int16_t v)
{
    return _mm256_set1_epi16(v);
}
inline V sub(V a, V b)
{
    return _mm256_sub_epi16(a, b);
}
inline V add(V a, V b)
{
    return _mm256_add_epi16(a, b);
}
inline V ad(V a, V b)
{
    return _mm256_abs_epi16(_mm256_sub_epi16(a, b));
}
inline V clampTo(V v, V max)
{
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), max);
}
// yes where the mask's words are all ones, else no.
inline V select(V mask, V yes, V no)
{
    return _mm256_blendv_epi8(no, yes, mask);
}

// n / d of 32-bit lanes in single precision, truncated.
inline V quotient(V n, V d)
{
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
}

// The interpolation by green (the plain form is InterpolateByGreen), clamped to 0 .. max
// unless CLAMP is false (8-bit samples of 8 bits: the saturating pack of the output clamps
// them; unclamped, the ratio lies between q1 and q2 and the mean within -127 .. 382).
template <bool CLAMP> inline V byGreen(V g1, V g0, V g2, V q1, V q2, V max)
{
    // g0 is strictly between the greens when g0 - g1 and g0 - g2 are not 0 and of opposite
    // signs: the first with the sign of the second is then negative. Measured a little faster
    // than the sign of their product's high half (a multiply and a shift).
    const V dg = sub(g0, g1), dg2 = sub(g0, g2);
    const V inside = _mm256_cmpgt_epi16(_mm256_setzero_si256(), _mm256_sign_epi16(dg, dg2));
    // (2 g0 - g1 - g2) / 4 truncated toward zero, plus (q1 + q2) / 2.
    const V t = add(dg, dg2);
    const V t4 = _mm256_sign_epi16(_mm256_srli_epi16(_mm256_abs_epi16(t), 2), t);
    const V mean = add(t4, _mm256_srli_epi16(add(q1, q2), 1));
    // q1 + (q2 - q1) (g0 - g1) / (g2 - g1); outside lanes are not used and may divide by 0
    // (inside lanes never do): the frame runs with floating-point exceptions masked.
    const V dq = sub(q2, q1);
    const V den = sub(g2, g1);
    // The even and odd lanes widened to 32 bits by multiply-adds against a zero neighbour.
    const V evenWord = _mm256_set1_epi32(0xFFFF);
    const V r0 = quotient(_mm256_madd_epi16(dq, _mm256_and_si256(dg, evenWord)),
                          _mm256_madd_epi16(den, _mm256_set1_epi32(1)));
    const V r1 = quotient(_mm256_madd_epi16(dq, _mm256_andnot_si256(evenWord, dg)),
                          _mm256_madd_epi16(den, _mm256_set1_epi32(0x10000)));
    // The quotients fit 16 bits: the low word of each 32-bit lane.
    const V ratio = add(q1, _mm256_blend_epi16(r0, _mm256_slli_epi32(r1, 16), 0xAA));
    const V v = select(inside, ratio, mean);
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
        const V dn2 = ad(n2, c), ds2 = ad(s2, c), de2 = ad(e2, c), dw2 = ad(w2, c);
        const V up = add(vert, add(dn2, dn2));
        const V down = add(vert, add(ds2, ds2));
        const V right = add(horz, add(de2, de2));
        const V left = add(horz, add(dw2, dw2));
        // The estimate (3 a + c + b - d) / 4 of each direction, a the near sample along it,
        // b the one opposite, d the far one: (c + a + b) + 2 a - d. All four, then three
        // selections, measured faster than selecting a and d through nested blends (seven).
        const V sumV = add(c, add(n1, s1)), sumH = add(c, add(w1, e1));
        const V estUp = sub(add(sumV, add(n1, n1)), n2);
        const V estDown = sub(add(sumV, add(s1, s1)), s2);
        const V estRight = sub(add(sumH, add(e1, e1)), e2);
        const V estLeft = sub(add(sumH, add(w1, w1)), w2);
        // The smallest gradient, ties to up, right, left, down in that order: up against
        // right, left against down, then the two winners.
        const V rightWins = _mm256_cmpgt_epi16(up, right);
        const V downWins = _mm256_cmpgt_epi16(left, down);
        const V first = _mm256_min_epi16(up, right), second = _mm256_min_epi16(left, down);
        const V e1st = select(rightWins, estRight, estUp);
        const V e2nd = select(downWins, estDown, estLeft);
        const V g = _mm256_srai_epi16(select(_mm256_cmpgt_epi16(first, second), e2nd, e1st), 2);
        storeV(out + i, clampTo(g, max));
    }
}

// Three channels interleaved within each 128-bit lane: 48 bytes (three blocks of 16) from
// three vectors of 16 samples (8-bit) or 8 samples (16-bit). Every position of a block takes
// exactly one channel, and over the three blocks each channel takes each position once: one
// in-lane shuffle per channel puts each of its samples at the position it takes in its block
// (rotate[ch]), and blends pick each block's positions from the three shuffled channels.
struct Interleave8 {
    // The channels' vectors pack their even-column and odd-column words with saturation, per
    // lane eight even then eight odd samples: pixel j of the lane's 16 is at byte
    // 8 (j & 1) + j / 2. Byte k of block m is channel (m + k) % 3 of pixel (16 m + k) / 3.
    int8_t rotate[3][32];
    int8_t takes[3][32]; // takes[ch]: the bytes k with k % 16 % 3 == ch set
    constexpr Interleave8() : rotate(), takes()
    {
        for (int ch = 0; ch < 3; ++ch)
            for (int k = 0; k < 32; ++k) {
                const int m = ((ch - k % 16) % 3 + 3) % 3, j = (16 * m + k % 16) / 3;
                rotate[ch][k] = int8_t(8 * (j & 1) + j / 2);
                takes[ch][k] = int8_t(k % 16 % 3 == ch ? -1 : 0);
            }
    }
};
struct Interleave16 {
    // The channels' vectors hold their samples in pixel order. Word k of block m is channel
    // (2 m + k) % 3 of pixel (8 m + k) / 3.
    int8_t rotate[3][32];
    constexpr Interleave16() : rotate()
    {
        for (int ch = 0; ch < 3; ++ch)
            for (int k = 0; k < 32; ++k) {
                const int w = (k % 16) / 2, m = (2 * (ch - w) % 3 + 6) % 3, j = (8 * m + w) / 3;
                rotate[ch][k] = int8_t(2 * j + (k & 1));
            }
    }
};
constexpr Interleave8 kInterleave8;
constexpr Interleave16 kInterleave16;

// The words of block m that channel ch takes, as a word-blend selector.
constexpr int takes16(int m, int ch)
{
    int bits = 0;
    for (int k = 0; k < 8; ++k)
        if ((2 * m + k) % 3 == ch)
            bits |= 1 << k;
    return bits;
}
template <int M> inline V block16(const V *r)
{
    return _mm256_blend_epi16(_mm256_blend_epi16(r[0], r[1], takes16(M, 1)), r[2], takes16(M, 2));
}
inline void interleave16(const V *ch, V *out)
{
    V r[3];
    for (int c = 0; c < 3; ++c)
        r[c] = _mm256_shuffle_epi8(ch[c], loadV(kInterleave16.rotate[c]));
    out[0] = block16<0>(r);
    out[1] = block16<1>(r);
    out[2] = block16<2>(r);
}
inline void interleave8(const V *ch, V *out)
{
    V r[3];
    for (int c = 0; c < 3; ++c)
        r[c] = _mm256_shuffle_epi8(ch[c], loadV(kInterleave8.rotate[c]));
    // Block m takes channel c at the bytes k with k % 3 == (c - m) % 3.
    const V t0 = loadV(kInterleave8.takes[0]), t1 = loadV(kInterleave8.takes[1]),
            t2 = loadV(kInterleave8.takes[2]);
    out[0] = _mm256_blendv_epi8(_mm256_blendv_epi8(r[0], r[1], t1), r[2], t2);
    out[1] = _mm256_blendv_epi8(_mm256_blendv_epi8(r[0], r[1], t0), r[2], t1);
    out[2] = _mm256_blendv_epi8(_mm256_blendv_epi8(r[0], r[1], t2), r[2], t0);
}

// Stores n vectors at o, or only their first `bytes` bytes (through a buffer) when fewer.
template <int N> inline void storeRun(void *o, const V *v, size_t bytes)
{
    if (bytes >= sizeof(V) * N) {
        for (int k = 0; k < N; ++k)
            storeV(static_cast<char *>(o) + sizeof(V) * k, v[k]);
        return;
    }
    alignas(32) char buffer[sizeof(V) * N];
    for (int k = 0; k < N; ++k)
        storeV(buffer + sizeof(V) * k, v[k]);
    std::memcpy(o, buffer, bytes);
}

// Pixels col0 .. col0 + 31 (up to and including lastCol) of an output row from the channels'
// even-column (ev) and odd-column (od) vectors.
inline void emit(uint8_t *row, int32_t col0, int32_t lastCol, const V *ev, const V *od)
{
    // The samples are clamped to 0 .. 255: the saturating pack keeps them.
    const V ch[3] = {_mm256_packus_epi16(ev[0], od[0]), _mm256_packus_epi16(ev[1], od[1]),
                     _mm256_packus_epi16(ev[2], od[2])};
    V o[3];
    interleave8(ch, o);
    // Lane 0 holds pixels 0 .. 15 (bytes 0 .. 47), lane 1 pixels 16 .. 31.
    const V run[3] = {_mm256_permute2x128_si256(o[0], o[1], 0x20),
                      _mm256_permute2x128_si256(o[2], o[0], 0x30),
                      _mm256_permute2x128_si256(o[1], o[2], 0x31)};
    storeRun<3>(row + size_t(3) * size_t(col0), run, size_t(3) * size_t(lastCol - col0 + 1));
}
inline void emit(uint16_t *row, int32_t col0, int32_t lastCol, const V *ev, const V *od)
{
    // Pixel order: lo holds pixels 0 .. 7 and 16 .. 23, hi 8 .. 15 and 24 .. 31.
    V lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
        lo[c] = _mm256_unpacklo_epi16(ev[c], od[c]);
        hi[c] = _mm256_unpackhi_epi16(ev[c], od[c]);
    }
    V a[3], b[3];
    interleave16(lo, a);
    interleave16(hi, b);
    const V run[6] = {
        _mm256_permute2x128_si256(a[0], a[1], 0x20), _mm256_permute2x128_si256(a[2], b[0], 0x20),
        _mm256_permute2x128_si256(b[1], b[2], 0x20), _mm256_permute2x128_si256(a[0], a[1], 0x31),
        _mm256_permute2x128_si256(a[2], b[0], 0x31), _mm256_permute2x128_si256(b[1], b[2], 0x31)};
    storeRun<6>(row + size_t(3) * size_t(col0), run, size_t(6) * size_t(lastCol - col0 + 1));
}

// Passes 2 and 3 of row y, whose green sites have parity GP, into its output row: at the green
// sites the row's colour (channel k) from left and right and the other from above and below;
// at the red/blue sites the other colour along the smoother diagonal (NE-SW wins equal
// scores). s[r] is source row y - 2 + r, g[r] the green of row y - 1 + r. The same columns of
// a later output row (ahead, null for none) are asked into the cache meanwhile.
template <int GP, int K, bool CLAMP, typename T>
__attribute__((always_inline)) inline void colourStep(const Planes *s, const Planes *g, int32_t i,
                                                      int32_t lastCol, V max, T *out,
                                                      const T *ahead)
{
    constexpr int XP = 1 - GP;
    if (ahead) {
        const char *line = reinterpret_cast<const char *>(ahead + size_t(6) * size_t(i));
        for (size_t b = 0; b < 3 * 32 * sizeof(T); b += 64)
            _mm_prefetch(line + b, _MM_HINT_T0);
    }
    const V cg = at<GP, 0>(s[2], i);
    // In this order (the diagonal scores, the row's colour, the diagonal colour, the column's
    // colour) the step measured a twentieth faster than in the order of the sites.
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
    const V nw = _mm256_cmpgt_epi16(neSw, nwSe);
    const V a = byGreen<CLAMP>(at<GP, -1>(g[1], i), cg, at<GP, 1>(g[1], i), at<GP, -1>(s[2], i),
                               at<GP, 1>(s[2], i), max);
    const V d = byGreen<CLAMP>(select(nw, gNW, gNE), gc, select(nw, gSE, gSW), select(nw, sNW, sNE),
                               select(nw, sSE, sSW), max);
    const V v = byGreen<CLAMP>(at<GP, 0>(g[0], i), cg, at<GP, 0>(g[2], i), at<GP, 0>(s[1], i),
                               at<GP, 0>(s[3], i), max);

    // By channel: at the green sites, at the red/blue sites.
    const V green[3] = {K == 0 ? a : v, cg, K == 0 ? v : a};
    const V colour[3] = {K == 0 ? c : d, gc, K == 0 ? d : c};
    emit(out, 2 * i, lastCol, GP == 0 ? green : colour, GP == 0 ? colour : green);
}
template <int GP, int K, bool CLAMP, typename T>
void colourRow(const Planes *s, const Planes *g, int32_t w, V max, T *out, const T *ahead)
{
    // Whole steps, then the last step if any.
    int32_t i = 1;
    for (; 2 * i + 31 <= w - 3; i += kLanes)
        colourStep<GP, K, CLAMP>(s, g, i, 2 * i + 31, max, out, ahead);
    if (2 * i <= w - 3)
        colourStep<GP, K, CLAMP>(s, g, i, w - 3, max, out, ahead);
}

// Splits a source row into its planes, asking for the next row (null after the last) to be
// brought into the cache meanwhile; false when a 16-bit sample exceeds kTop.
inline bool split(const uint8_t *s, const uint8_t *next, int32_t w, int16_t *e, int16_t *o)
{
    // Per lane the eight even bytes, then the eight odd ones.
    const V order = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4,
                                     6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    for (int32_t x = 0; x < w; x += 32) {
        if (next && (x & 63) == 0)
            _mm_prefetch(reinterpret_cast<const char *>(next + x), _MM_HINT_T0);
        V in;
        if (w - x >= 32) {
            in = loadV(s + x);
        } else {
            alignas(32) uint8_t rest[32] = {};
            std::memcpy(rest, s + x, size_t(w - x));
            in = loadV(rest);
        }
        // Quadwords: even, odd of lane 0, even, odd of lane 1; evens first.
        const V v = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(in, order), 0xD8);
        storeV(e + x / 2, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
        storeV(o + x / 2, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
    }
    return true;
}
inline bool split(const uint16_t *s, const uint16_t *next, int32_t w, int16_t *e, int16_t *o)
{
    const V low = _mm256_set1_epi32(0xFFFF);
    V most = _mm256_setzero_si256();
    for (int32_t x = 0; x < w; x += 32) {
        if (next)
            _mm_prefetch(reinterpret_cast<const char *>(next + x), _MM_HINT_T0);
        V a, b;
        if (w - x >= 32) {
            a = loadV(s + x);
            b = loadV(s + x + 16);
        } else {
            alignas(32) uint16_t rest[32] = {};
            std::memcpy(rest, s + x, sizeof(uint16_t) * size_t(w - x));
            a = loadV(rest);
            b = loadV(rest + 16);
        }
        most = _mm256_max_epu16(most, _mm256_max_epu16(a, b));
        // Packs of the low (even) and high (odd) words, per lane a's four then b's four.
        const V ev = _mm256_packus_epi32(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
        const V od = _mm256_packus_epi32(_mm256_srli_epi32(a, 16), _mm256_srli_epi32(b, 16));
        storeV(e + x / 2, _mm256_permute4x64_epi64(ev, 0xD8));
        storeV(o + x / 2, _mm256_permute4x64_epi64(od, 0xD8));
    }
    const V above = _mm256_subs_epu16(most, _mm256_set1_epi16(kTop));
    return _mm256_testz_si256(above, above) != 0;
}

#include "camlib/algo/demosaic_dir_frame.h"

// Floating-point exceptions masked for the frame, and the caller's control and flags put back
// after it: the lanes that do not interpolate divide by whatever their greens give, 0 among
// them, which must neither trap in a caller that unmasks exceptions nor raise its flags.
// Measured a thirtieth faster than turning their zero divisors into 1.
class MaskedFpExceptions
{
  public:
    MaskedFpExceptions() { _mm_setcsr(saved_ | kAllMasks); }
    ~MaskedFpExceptions() { _mm_setcsr(saved_); }
    MaskedFpExceptions(const MaskedFpExceptions &) = delete;
    MaskedFpExceptions &operator=(const MaskedFpExceptions &) = delete;

  private:
    static constexpr unsigned kAllMasks = 0x1F80;
    const unsigned saved_ = _mm_getcsr();
};

} // namespace

bool Demosaic2FrameAvx2(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                        uint16_t *dst, uint8_t bits, uint8_t rowOrder)
{
    const MaskedFpExceptions masked;
    return frame(p, table, w, h, src, dst, bits, rowOrder);
}
bool Demosaic2FrameAvx2(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                        uint8_t *dst, uint8_t bits, uint8_t rowOrder)
{
    const MaskedFpExceptions masked;
    return frame(p, table, w, h, src, dst, bits, rowOrder);
}

} // namespace calvex::algo::simd

#pragma GCC pop_options
