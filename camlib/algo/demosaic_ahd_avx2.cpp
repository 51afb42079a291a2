// 256-bit body of the AHD artefact pass (see demosaic_ahd_simd.h): a band of eight rows at a
// time, lane k holding row y0 + k shifted 2k columns, so that one step updates one pixel of
// each row and every neighbour a lane reads is in the state the raster order gives it:
//
//   above (row y - 1, updated)    lane k - 1 at steps t - 3, t - 2, t - 1: the three results
//                                 before this step, moved up one lane, the row above the band
//                                 entering lane 0;
//   left (updated)                this lane's result of step t - 1;
//   right and below (not updated) the band's old values at steps t + 1 and t + 1 .. t + 3.
//
// The band's old values are laid out once in that shifted order; the results go back to the
// image after the band. Lanes whose pixel lies outside the interior keep their old value.
// Compiled for AVX2; called only when the processor has it.

#include "camlib/algo/demosaic_ahd_simd.h"

#include <immintrin.h>

#include <initializer_list>

#include "camlib/algo/demosaic_layout.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace calvex::algo::simd
{
namespace
{

constexpr int kLead = 3; // steps before the first one that the neighbours reach
constexpr size_t kTail = 20;

inline void sortPair(__m256i &a, __m256i &b)
{
    const __m256i lo = _mm256_min_epi32(a, b);
    b = _mm256_max_epi32(a, b);
    a = lo;
}

// x / 2 truncated toward zero, per lane.
inline __m256i half(__m256i x)
{
    return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 31)), 1);
}

// The mean of the 4th and 5th smallest of eight values, truncated: Batcher's odd-even merge
// network reduced to the comparisons those two depend on.
inline __m256i median8(__m256i v0, __m256i v1, __m256i v2, __m256i v3, __m256i v4, __m256i v5,
                       __m256i v6, __m256i v7)
{
    sortPair(v0, v1), sortPair(v2, v3), sortPair(v4, v5), sortPair(v6, v7);
    sortPair(v0, v2), sortPair(v1, v3), sortPair(v4, v6), sortPair(v5, v7);
    sortPair(v1, v2), sortPair(v5, v6);
    sortPair(v0, v4), sortPair(v1, v5), sortPair(v2, v6), sortPair(v3, v7);
    sortPair(v2, v4), sortPair(v3, v5);
    sortPair(v3, v4);
    return half(_mm256_add_epi32(v3, v4));
}

// The mean of the two middle values of four, truncated: (sum - min - max) / 2.
inline __m256i median4(__m256i a, __m256i b, __m256i c, __m256i d)
{
    const __m256i lo = _mm256_min_epi32(_mm256_min_epi32(a, b), _mm256_min_epi32(c, d));
    const __m256i hi = _mm256_max_epi32(_mm256_max_epi32(a, b), _mm256_max_epi32(c, d));
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(a, b), _mm256_add_epi32(c, d));
    return half(_mm256_sub_epi32(_mm256_sub_epi32(sum, lo), hi));
}

inline __m256i load(const int32_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

struct Px {
    __m256i v[3];
};

template <typename T>
void artefact(T *dst, size_t stride, int32_t w, int32_t h, uint8_t c, uint8_t rowOrder,
              int32_t max, int32_t *work)
{
    if (w < 5 || h < 5)
        return;
    const size_t len = static_cast<size_t>(w) + kTail;
    int32_t *const old = work;            // [channel][step][16]: lanes 0-7 the band, 8 below
    int32_t *const res = work + 48 * len; // [channel][step][8]: the results
    int32_t *const above = work + 72 * len; // [channel][step]: the updated row above the band
    auto oldAt = [&](int ch, ptrdiff_t t) {
        return old + (static_cast<size_t>(ch) * len + static_cast<size_t>(t + kLead)) * 16;
    };
    auto resAt = [&](int ch, ptrdiff_t t) {
        return res + (static_cast<size_t>(ch) * len + static_cast<size_t>(t + kLead)) * 8;
    };
    auto aboveAt = [&](int ch, ptrdiff_t t) {
        return above + static_cast<size_t>(ch) * len + static_cast<size_t>(t + kLead);
    };
    const __m256i top = _mm256_set1_epi32(max);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lane2 = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i up1 = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const __m256i lastCol = _mm256_set1_epi32(w - 3);
    const __m256i one = _mm256_set1_epi32(1);
    auto clamp = [&](__m256i v) { return _mm256_min_epi32(_mm256_max_epi32(v, zero), top); };
    // The row above lane k at step s: lane k - 1 of that step's results, lane 0 from the row
    // above the band.
    auto raise = [&](const Px &r, ptrdiff_t s) {
        Px u;
        for (int ch = 0; ch < 3; ++ch)
            u.v[ch] = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(r.v[ch], up1),
                                         _mm256_set1_epi32(*aboveAt(ch, s)), 1);
        return u;
    };
    auto oldPx = [&](ptrdiff_t t, int lane) {
        Px p;
        for (int ch = 0; ch < 3; ++ch)
            p.v[ch] = load(oldAt(ch, t) + lane);
        return p;
    };

    for (int32_t y0 = 2; y0 <= h - 3; y0 += 8) {
        const int32_t rows = h - 2 - y0 < 8 ? h - 2 - y0 : 8;
        // The band (and the row below it) in shifted order: row y0 + k, column x at step
        // x - 2 + 2k.
        for (int k = 0; k <= 8 && y0 + k <= h - 1; ++k) {
            const T *row = demosaicRow(static_cast<const T *>(dst), stride, h, y0 + k, rowOrder);
            for (int ch = 0; ch < 3; ++ch) {
                int32_t *o = oldAt(ch, 2 * k - 2) + k;
                const T *s = row + ch;
                for (int32_t x = 0; x < w; ++x, o += 16, s += c)
                    *o = *s;
            }
        }
        {
            // Row y0 - 1, column x at step x - 4 (x = 0 is never read).
            const T *row =
                demosaicRow(static_cast<const T *>(dst), stride, h, y0 - 1, rowOrder);
            for (int ch = 0; ch < 3; ++ch) {
                int32_t *a = aboveAt(ch, -3);
                const T *s = row + c + ch;
                for (int32_t x = 1; x < w; ++x, ++a, s += c)
                    *a = *s;
            }
        }
        const __m256i rowValid = _mm256_cmpgt_epi32(_mm256_set1_epi32(rows), lanes);

        // Before the first step every lane lies left of the interior: old values throughout.
        Px left = oldPx(-1, 0);
        Px a1 = raise(left, -1), a2 = raise(oldPx(-2, 0), -2), a3 = raise(oldPx(-3, 0), -3);
        const ptrdiff_t steps = static_cast<ptrdiff_t>(w) + 10;
        for (ptrdiff_t t = 0; t < steps; ++t) {
            const Px centre = oldPx(t, 0), right = oldPx(t + 1, 0);
            const Px dl = oldPx(t + 1, 1), dn = oldPx(t + 2, 1), dr = oldPx(t + 3, 1);
            const Px *around[8] = {&a3, &a2, &a1, &left, &right, &dl, &dn, &dr};
            __m256i n[3];
            for (int ch : {0, 2}) {
                __m256i d[8];
                for (int i = 0; i < 8; ++i)
                    d[i] = _mm256_sub_epi32(around[i]->v[ch], around[i]->v[1]);
                n[ch] = clamp(_mm256_add_epi32(
                    centre.v[1], median8(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7])));
            }
            const Px *direct[4] = {&a2, &left, &right, &dn};
            __m256i sum = _mm256_add_epi32(n[0], n[2]);
            for (int ch : {0, 2}) {
                __m256i e[4];
                for (int i = 0; i < 4; ++i)
                    e[i] = _mm256_sub_epi32(direct[i]->v[1], direct[i]->v[ch]);
                sum = _mm256_add_epi32(sum, median4(e[0], e[1], e[2], e[3]));
            }
            n[1] = clamp(half(sum));
            // Interior lanes: column t + 2 - 2k within 2 .. w - 3, row within the band.
            const __m256i x = _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int32_t>(t) + 2), lane2);
            const __m256i inside = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpgt_epi32(x, one),
                                 _mm256_cmpgt_epi32(_mm256_add_epi32(lastCol, one), x)),
                rowValid);
            Px now;
            for (int ch = 0; ch < 3; ++ch) {
                now.v[ch] = _mm256_blendv_epi8(centre.v[ch], n[ch], inside);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(resAt(ch, t)), now.v[ch]);
            }
            a3 = a2;
            a2 = a1;
            a1 = raise(now, t);
            left = now;
        }

        // The results back into the image.
        for (int32_t k = 0; k < rows; ++k) {
            T *row = demosaicRow(dst, stride, h, y0 + k, rowOrder);
            for (int ch = 0; ch < 3; ++ch) {
                const int32_t *r = resAt(ch, 2 * k) + k;
                T *o = row + 2 * c + ch;
                for (int32_t x = 2; x <= w - 3; ++x, r += 8, o += c)
                    *o = static_cast<T>(*r);
            }
        }
    }
}

template <typename T> inline __m256i load8(const T *p)
{
    if constexpr (sizeof(T) == 2)
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    else
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}

template <typename T>
int32_t luma(const T *px, int c, int rc, int32_t n, double o, int32_t max, T *out)
{
    // The same products and sums in the same order as the scalar expression (no fused
    // multiply-add), so every value rounds alike.
    constexpr double kInv255 = 0.00392156862745098;
    const __m256d kr = _mm256_set1_pd(65.481 * kInv255), kg = _mm256_set1_pd(128.553 * kInv255);
    const __m256d kb = _mm256_set1_pd(24.966 * kInv255), off = _mm256_set1_pd(16 * o);
    const __m256d top = _mm256_set1_pd(static_cast<double>(max)), zero = _mm256_setzero_pd();
    const int bc = 2 - rc;
    int32_t x = 0;
    for (; x + 4 <= n; x += 4, px += 4 * c, out += 4) {
        const __m128i r = _mm_setr_epi32(px[rc], px[c + rc], px[2 * c + rc], px[3 * c + rc]);
        const __m128i g = _mm_setr_epi32(px[1], px[c + 1], px[2 * c + 1], px[3 * c + 1]);
        const __m128i b = _mm_setr_epi32(px[bc], px[c + bc], px[2 * c + bc], px[3 * c + bc]);
        const __m256d v = _mm256_sub_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(kr, _mm256_cvtepi32_pd(r)),
                                        _mm256_mul_pd(kg, _mm256_cvtepi32_pd(g))),
                          _mm256_mul_pd(kb, _mm256_cvtepi32_pd(b))),
            off);
        // Above max: max; below 0: 0; else truncated (limiting first gives the same).
        const __m128i y = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, zero), top));
        out[0] = static_cast<T>(_mm_extract_epi32(y, 0));
        out[1] = static_cast<T>(_mm_extract_epi32(y, 1));
        out[2] = static_cast<T>(_mm_extract_epi32(y, 2));
        out[3] = static_cast<T>(_mm_extract_epi32(y, 3));
    }
    return x;
}

template <typename T> int32_t homogeneity(const T *yh, const T *yv, int32_t w, int8_t *dd)
{
    int32_t x = 2;
    for (; x + 8 <= w - 2; x += 8) {
        auto d = [&](const T *p, ptrdiff_t at) {
            return _mm256_abs_epi32(_mm256_sub_epi32(load8(p + x), load8(p + x + at)));
        };
        const __m256i hl = d(yh, -1), hr = d(yh, 1), hu = d(yh, -w), hd = d(yh, w);
        const __m256i vl = d(yv, -1), vr = d(yv, 1), vu = d(yv, -w), vd = d(yv, w);
        const __m256i l = _mm256_min_epi32(_mm256_max_epi32(hl, hr), _mm256_max_epi32(vu, vd));
        // Points outside the tolerance count -1 each: row-wise within minus column-wise
        // within = column-wise outside minus row-wise outside.
        auto outside = [&](__m256i a, __m256i b, __m256i c, __m256i e) {
            return _mm256_add_epi32(
                _mm256_add_epi32(_mm256_cmpgt_epi32(a, l), _mm256_cmpgt_epi32(b, l)),
                _mm256_add_epi32(_mm256_cmpgt_epi32(c, l), _mm256_cmpgt_epi32(e, l)));
        };
        const __m256i diff = _mm256_sub_epi32(outside(hl, hr, hu, hd), outside(vl, vr, vu, vd));
        const __m128i w16 =
            _mm_packs_epi32(_mm256_castsi256_si128(diff), _mm256_extracti128_si256(diff, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dd + x), _mm_packs_epi16(w16, w16));
    }
    return x;
}

} // namespace

int32_t ahdLuma16Avx2(const uint16_t *px, int c, int rc, int32_t n, double o, int32_t max,
                      uint16_t *out)
{
    return luma(px, c, rc, n, o, max, out);
}
int32_t ahdLuma8Avx2(const uint8_t *px, int c, int rc, int32_t n, double o, int32_t max,
                     uint8_t *out)
{
    return luma(px, c, rc, n, o, max, out);
}
int32_t ahdHomogeneity16Avx2(const uint16_t *yh, const uint16_t *yv, int32_t w, int8_t *dd)
{
    return homogeneity(yh, yv, w, dd);
}
int32_t ahdHomogeneity8Avx2(const uint8_t *yh, const uint8_t *yv, int32_t w, int8_t *dd)
{
    return homogeneity(yh, yv, w, dd);
}

size_t ahdArtefactScratchWords(int32_t w)
{
    return 75 * (static_cast<size_t>(w > 0 ? w : 0) + kTail) + 64;
}

void ahdArtefact16Avx2(uint16_t *dst, size_t stride, int32_t w, int32_t h, uint8_t c,
                       uint8_t rowOrder, int32_t max, int32_t *work)
{
    artefact(dst, stride, w, h, c, rowOrder, max, work);
}
void ahdArtefact8Avx2(uint8_t *dst, size_t stride, int32_t w, int32_t h, uint8_t c,
                      uint8_t rowOrder, int32_t max, int32_t *work)
{
    artefact(dst, stride, w, h, c, rowOrder, max, work);
}

} // namespace calvex::algo::simd

#pragma GCC pop_options
