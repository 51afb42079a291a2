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

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "camlib/algo/demosaic_layout.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace calvex::algo::simd
{
namespace
{

constexpr int kLead = 3; // steps before the first one that the neighbours reach
constexpr size_t kTail = 8;     // steps after a chunk's last that its neighbours reach
constexpr size_t kChunk = 256; // steps of a band done between two write-backs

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

// 8 x 8 transpose: out[j] lane k = in[k] lane j.
inline void transpose8(__m256i r[8])
{
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

template <typename T> inline __m256i load8(const T *p);
template <typename T> inline void store8(T *p, __m256i v);

// The artefact pass on three planes (w x h, row y at y w, input row order), in place.
template <typename T>
void artefact(T *const plane[3], int32_t w, int32_t h, int32_t max, int32_t *work)
{
    if (w < 5 || h < 5)
        return;
    // The steps of a band go in chunks of kChunk, so that the chunk's shifted values stay in
    // the cache; index 0 of a chunk's arrays is step t0 - kLead.
    const size_t len = kChunk + kTail;
    int32_t *const old = work;              // [channel][step][16]: lanes 0-7 the band, 8 below
    int32_t *const res = work + 48 * len;   // [channel][step][8]: the results
    int32_t *const above = work + 72 * len; // [channel][step]: the updated row above the band
    ptrdiff_t t0 = 0;                       // first step of the chunk
    auto oldAt = [&](int ch, ptrdiff_t t) {
        return old + (static_cast<size_t>(ch) * len + static_cast<size_t>(t - t0 + kLead)) * 16;
    };
    auto resAt = [&](int ch, ptrdiff_t t) {
        return res + (static_cast<size_t>(ch) * len + static_cast<size_t>(t - t0 + kLead)) * 8;
    };
    auto aboveAt = [&](int ch, ptrdiff_t t) {
        return above + static_cast<size_t>(ch) * len + static_cast<size_t>(t - t0 + kLead);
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
    const ptrdiff_t steps = static_cast<ptrdiff_t>(w) + 10;

    for (int32_t y0 = 2; y0 <= h - 3; y0 += 8) {
        const int32_t rows = h - 2 - y0 < 8 ? h - 2 - y0 : 8;
        const __m256i rowValid = _mm256_cmpgt_epi32(_mm256_set1_epi32(rows), lanes);
        // Row offsets of the band's rows and the row below (-1: past the image).
        ptrdiff_t band[9];
        for (int k = 0; k <= 8; ++k)
            band[k] = y0 + k <= h - 1 ? static_cast<ptrdiff_t>(y0 + k) * w : -1;
        const ptrdiff_t aboveRow = static_cast<ptrdiff_t>(y0 - 1) * w;
        Px left, a1, a2, a3;
        for (t0 = 0; t0 < steps; t0 += static_cast<ptrdiff_t>(kChunk)) {
            const ptrdiff_t t1 = t0 + static_cast<ptrdiff_t>(kChunk) < steps
                                     ? t0 + static_cast<ptrdiff_t>(kChunk)
                                     : steps;
            // Steps t0 - 3 .. t1 + 3 of the band and the row below it in shifted order: row
            // y0 + k, column x at step x - 2 + 2k. Columns a chunk before updated are read
            // again here, but only steps from t0 on are used after the first chunk.
            // Blocks of eight steps of the eight band rows by a transpose where every row's
            // columns lie inside the image, else one value at a time.
            ptrdiff_t tb = t0 - kLead;
            for (; tb + 7 <= t1 + 3; tb += 8) {
                bool inside = true;
                for (int k = 0; k < 8; ++k)
                    inside = inside && band[k] >= 0 && tb + 2 - 2 * k >= 0 &&
                             tb + 2 - 2 * k + 7 <= w - 1;
                for (int ch = 0; ch < 3; ++ch) {
                    if (inside) {
                        __m256i r[8];
                        for (int k = 0; k < 8; ++k)
                            r[k] = load8(plane[ch] + band[k] + tb + 2 - 2 * k);
                        transpose8(r);
                        for (int j = 0; j < 8; ++j)
                            _mm256_storeu_si256(reinterpret_cast<__m256i *>(oldAt(ch, tb + j)),
                                                r[j]);
                        continue;
                    }
                    for (int k = 0; k < 8 && band[k] >= 0; ++k)
                        for (int j = 0; j < 8; ++j) {
                            const ptrdiff_t x = tb + j + 2 - 2 * k;
                            if (x >= 0 && x <= w - 1)
                                oldAt(ch, tb + j)[k] = plane[ch][band[k] + x];
                        }
                }
            }
            for (int k = 0; k <= 8 && band[k] >= 0; ++k) {
                // The rest of the steps, and the row below the band at every step.
                const ptrdiff_t shift = 2 - 2 * k;
                const ptrdiff_t x0 = std::max<ptrdiff_t>(0, (k == 8 ? t0 - kLead : tb) + shift);
                const ptrdiff_t x1 = std::min<ptrdiff_t>(w - 1, t1 + 3 + shift);
                for (int ch = 0; ch < 3; ++ch) {
                    int32_t *o = oldAt(ch, x0 - shift) + k;
                    const T *s = plane[ch] + band[k];
                    for (ptrdiff_t x = x0; x <= x1; ++x, o += 16)
                        *o = s[x];
                }
            }
            {
                // Row y0 - 1, column x at step x - 4.
                const ptrdiff_t x0 = std::max<ptrdiff_t>(1, t0 - kLead + 4);
                const ptrdiff_t x1 = std::min<ptrdiff_t>(w - 1, t1 - 1 + 4);
                for (int ch = 0; ch < 3; ++ch) {
                    int32_t *a = aboveAt(ch, x0 - 4);
                    const T *s = plane[ch] + aboveRow;
                    for (ptrdiff_t x = x0; x <= x1; ++x, ++a)
                        *a = s[x];
                }
            }
            if (t0 == 0) {
                // Before the first step every lane lies left of the interior: old values.
                left = oldPx(-1, 0);
                a1 = raise(left, -1), a2 = raise(oldPx(-2, 0), -2), a3 = raise(oldPx(-3, 0), -3);
            }
            for (ptrdiff_t t = t0; t < t1; ++t) {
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
                const __m256i x =
                    _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int32_t>(t) + 2), lane2);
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
            // The chunk's results back into the planes: row y0 + k, column t + 2 - 2k; blocks
            // of eight steps by a transpose where all eight rows' columns are interior.
            ptrdiff_t tw = t0;
            for (; tw + 7 < t1; tw += 8) {
                bool inside = rows == 8;
                for (int k = 0; k < 8; ++k)
                    inside = inside && tw + 2 - 2 * k >= 2 && tw + 2 - 2 * k + 7 <= w - 3;
                for (int ch = 0; ch < 3; ++ch) {
                    if (inside) {
                        __m256i r[8];
                        for (int j = 0; j < 8; ++j)
                            r[j] = _mm256_loadu_si256(
                                reinterpret_cast<const __m256i *>(resAt(ch, tw + j)));
                        transpose8(r);
                        for (int k = 0; k < 8; ++k)
                            store8(plane[ch] + band[k] + tw + 2 - 2 * k, r[k]);
                        continue;
                    }
                    for (int k = 0; k < rows; ++k)
                        for (int j = 0; j < 8; ++j) {
                            const ptrdiff_t x = tw + j + 2 - 2 * k;
                            if (x >= 2 && x <= w - 3)
                                plane[ch][band[k] + x] = static_cast<T>(resAt(ch, tw + j)[k]);
                        }
                }
            }
            for (int32_t k = 0; k < rows; ++k) {
                const ptrdiff_t shift = 2 - 2 * k;
                const ptrdiff_t x0 = std::max<ptrdiff_t>(2, tw + shift);
                const ptrdiff_t x1 = std::min<ptrdiff_t>(w - 3, t1 - 1 + shift);
                for (int ch = 0; ch < 3; ++ch) {
                    const int32_t *r = resAt(ch, x0 - shift) + k;
                    T *o = plane[ch] + band[k];
                    for (ptrdiff_t x = x0; x <= x1; ++x, r += 8)
                        o[x] = static_cast<T>(*r);
                }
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

template <typename T> inline void store8(T *p, __m256i v)
{
    const __m128i w16 =
        _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    if constexpr (sizeof(T) == 2)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), w16);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(w16, w16));
}

// x / 4 truncated toward zero, per lane.
inline __m256i quarter(__m256i x)
{
    return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(_mm256_srai_epi32(x, 31), 30)),
                             2);
}

inline int32_t clampI(int32_t v, int32_t max)
{
    return v < 0 ? 0 : (v > max ? max : v);
}

template <typename T>
void planarStages(const T *src, T *dst, size_t stride, int32_t w, int32_t h, uint8_t c,
                  uint8_t rowOrder, int32_t max, const uint8_t *code, int rc, T *const planes[2][3],
                  T *const lum[2], int8_t *diff, int32_t *work)
{
    const ptrdiff_t sw = w;
    const __m256i top = _mm256_set1_epi32(max);
    const __m256i zero = _mm256_setzero_si256();
    auto clamp = [&](__m256i v) { return _mm256_min_epi32(_mm256_max_epi32(v, zero), top); };
    auto at = [&](int32_t x, int32_t y) { return size_t(y) * size_t(w) + size_t(x); };

    // The ring one step outside the interior: the border routine's values in both images.
    for (int32_t y = 1; y <= h - 2; ++y) {
        const T *o = demosaicRow(static_cast<const T *>(dst), stride, h, y, rowOrder);
        const bool whole = y == 1 || y == h - 2;
        for (int32_t x = 1; x <= w - 2; x += whole ? 1 : w - 3)
            for (int ch = 0; ch < 3; ++ch)
                planes[0][ch][at(x, y)] = planes[1][ch][at(x, y)] = o[size_t(x) * c + ch];
    }

    // Green along rows (H) and columns (V); each term shifted on its own. Rows start at an
    // even column, so lane j of a step holds column parity j & 1.
    const __m256i odd = _mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1);
    for (int32_t y = 2; y <= h - 3; ++y) {
        const T *s = src + sw * y;
        T *gh = planes[0][1] + at(0, y), *gv = planes[1][1] + at(0, y);
        const bool evenGreen = code[(y & 1)] == 1, oddGreen = code[(y & 1) + 2] == 1;
        const __m256i green = evenGreen ? (oddGreen ? _mm256_set1_epi32(-1)
                                                    : _mm256_xor_si256(odd, _mm256_set1_epi32(-1)))
                                        : (oddGreen ? odd : zero);
        int32_t x = 2;
        for (; x + 8 <= w - 2; x += 8) {
            auto sh = [&](ptrdiff_t d, int k) {
                return _mm256_srai_epi32(load8(s + x + d), k);
            };
            const __m256i own = load8(s + x);
            const __m256i half0 = _mm256_srai_epi32(own, 1);
            const __m256i hz = _mm256_sub_epi32(
                _mm256_add_epi32(_mm256_add_epi32(sh(-1, 1), half0), sh(1, 1)),
                _mm256_add_epi32(sh(-2, 2), sh(2, 2)));
            const __m256i vt = _mm256_sub_epi32(
                _mm256_add_epi32(_mm256_add_epi32(sh(-sw, 1), half0), sh(sw, 1)),
                _mm256_add_epi32(sh(-2 * sw, 2), sh(2 * sw, 2)));
            store8(gh + x, _mm256_blendv_epi8(clamp(hz), own, green));
            store8(gv + x, _mm256_blendv_epi8(clamp(vt), own, green));
        }
        for (; x <= w - 3; ++x) {
            if (code[(y & 1) + 2 * (x & 1)] == 1) {
                gh[x] = gv[x] = s[x];
                continue;
            }
            const int32_t half0 = s[x] >> 1;
            gh[x] = static_cast<T>(clampI((s[x - 1] >> 1) + half0 + (s[x + 1] >> 1) -
                                              (s[x - 2] >> 2) - (s[x + 2] >> 2),
                                          max));
            gv[x] = static_cast<T>(clampI((s[x - sw] >> 1) + half0 + (s[x + sw] >> 1) -
                                              (s[x - 2 * sw] >> 2) - (s[x + 2 * sw] >> 2),
                                          max));
        }
    }

    // Red and blue from colour differences against each image's own green. In a row the
    // green sites take the other colour (k) from the row and the third from the column; the
    // k sites keep their sample and take the third colour from the diagonals.
    for (int i = 0; i < 2; ++i)
        for (int32_t y = 2; y <= h - 3; ++y) {
            const T *s = src + sw * y;
            const T *g = planes[i][1] + at(0, y);
            const int pg = code[(y & 1)] == 1 ? 0 : 1; // parity of the green sites
            const int k = code[(y & 1) + 2 * (1 - pg)];
            T *pk = planes[i][k] + at(0, y), *po = planes[i][2 - k] + at(0, y);
            const __m256i green = pg ? odd : _mm256_xor_si256(odd, _mm256_set1_epi32(-1));
            int32_t x = 2;
            for (; x + 8 <= w - 2; x += 8) {
                auto dif = [&](ptrdiff_t d) {
                    return _mm256_sub_epi32(load8(s + x + d), load8(g + x + d));
                };
                const __m256i gc = load8(g + x);
                const __m256i own = load8(s + x);
                const __m256i hz = clamp(_mm256_add_epi32(
                    gc, _mm256_add_epi32(half(dif(-1)), half(dif(1)))));
                const __m256i vt = clamp(_mm256_add_epi32(
                    gc, _mm256_add_epi32(half(dif(-sw)), half(dif(sw)))));
                const __m256i dg = clamp(_mm256_add_epi32(
                    gc, _mm256_add_epi32(_mm256_add_epi32(quarter(dif(-sw - 1)), quarter(dif(-sw + 1))),
                                         _mm256_add_epi32(quarter(dif(sw - 1)), quarter(dif(sw + 1))))));
                store8(pk + x, _mm256_blendv_epi8(own, hz, green));
                store8(po + x, _mm256_blendv_epi8(dg, vt, green));
            }
            for (; x <= w - 3; ++x) {
                auto dif = [&](ptrdiff_t d) { return int32_t(s[x + d]) - int32_t(g[x + d]); };
                const int32_t gc = g[x];
                if ((x & 1) == pg) {
                    pk[x] = static_cast<T>(clampI(gc + dif(-1) / 2 + dif(1) / 2, max));
                    po[x] = static_cast<T>(clampI(gc + dif(-sw) / 2 + dif(sw) / 2, max));
                } else {
                    pk[x] = s[x];
                    po[x] = static_cast<T>(clampI(
                        gc + dif(-sw - 1) / 4 + dif(-sw + 1) / 4 + dif(sw - 1) / 4 + dif(sw + 1) / 4,
                        max));
                }
            }
        }

    // Luminance of the interior and the ring, one sample per pixel.
    constexpr double kInv255 = 0.00392156862745098;
    const double o = max / 255;
    const __m256d kr = _mm256_set1_pd(65.481 * kInv255), kg = _mm256_set1_pd(128.553 * kInv255);
    const __m256d kb = _mm256_set1_pd(24.966 * kInv255), off = _mm256_set1_pd(16 * o);
    const __m256d topd = _mm256_set1_pd(static_cast<double>(max)), zerod = _mm256_setzero_pd();
    for (int i = 0; i < 2; ++i) {
        const T *pr = planes[i][rc], *pgr = planes[i][1], *pb = planes[i][2 - rc];
        for (int32_t y = 1; y <= h - 2; ++y) {
            const size_t r0 = at(0, y);
            T *out = lum[i] + r0;
            int32_t x = 1;
            for (; x + 8 <= w - 1; x += 8) {
                const __m256i r = load8(pr + r0 + x), gg = load8(pgr + r0 + x),
                              b = load8(pb + r0 + x);
                __m128i part[2];
                for (int hh = 0; hh < 2; ++hh) {
                    auto half4 = [&](__m256i v) {
                        return _mm256_cvtepi32_pd(hh ? _mm256_extracti128_si256(v, 1)
                                                     : _mm256_castsi256_si128(v));
                    };
                    const __m256d v = _mm256_sub_pd(
                        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(kr, half4(r)),
                                                    _mm256_mul_pd(kg, half4(gg))),
                                      _mm256_mul_pd(kb, half4(b))),
                        off);
                    part[hh] = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, zerod), topd));
                }
                store8(out + x, _mm256_set_m128i(part[1], part[0]));
            }
            for (; x <= w - 2; ++x) {
                const double v = 65.481 * kInv255 * pr[r0 + x] + 128.553 * kInv255 * pgr[r0 + x] +
                                 24.966 * kInv255 * pb[r0 + x] - 16 * o;
                out[x] = static_cast<T>(v > max ? max : v < 0 ? 0 : static_cast<int32_t>(v));
            }
        }
    }

    // Homogeneity difference (row-wise count minus column-wise count).
    std::memset(diff, 0, size_t(w) * size_t(h));
    for (int32_t y = 2; y <= h - 3; ++y) {
        const T *yh = lum[0] + at(0, y), *yv = lum[1] + at(0, y);
        int8_t *dd = diff + at(0, y);
        for (int32_t x = homogeneity(yh, yv, w, dd); x <= w - 3; ++x) {
            auto d = [](const T *p, ptrdiff_t a) { return std::abs(int32_t(p[0]) - int32_t(p[a])); };
            const int32_t hl = d(yh + x, -1), hr = d(yh + x, 1), hu = d(yh + x, -sw),
                          hd = d(yh + x, sw);
            const int32_t vl = d(yv + x, -1), vr = d(yv + x, 1), vu = d(yv + x, -sw),
                          vd = d(yv + x, sw);
            const int32_t l = std::min(std::max(hl, hr), std::max(vu, vd));
            const int32_t nh = (hl <= l) + (hr <= l) + (hu <= l) + (hd <= l);
            const int32_t nv = (vl <= l) + (vr <= l) + (vu <= l) + (vd <= l);
            dd[x] = static_cast<int8_t>(nh - nv);
        }
    }

    // Choice: the row-wise image only where the 3 x 3 sum of differences is positive.
    for (int32_t y = 2; y <= h - 3; ++y) {
        const int8_t *a = diff + at(0, y - 1), *b = a + w, *d = b + w;
        const size_t r0 = at(0, y);
        auto box = [&](int32_t x) {
            int32_t sum = 0;
            for (int32_t xx = x - 1; xx <= x + 1; ++xx)
                sum += a[xx] + b[xx] + d[xx];
            return sum;
        };
        int32_t x = 2;
        for (; x + 8 <= w - 2; x += 8) {
            auto col = [&](ptrdiff_t dx) {
                auto ld = [&](const int8_t *p) {
                    return _mm256_cvtepi8_epi32(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + x + dx)));
                };
                return _mm256_add_epi32(_mm256_add_epi32(ld(a), ld(b)), ld(d));
            };
            const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(col(-1), col(0)), col(1));
            const __m256i rowWise = _mm256_cmpgt_epi32(sum, zero);
            for (int ch = 0; ch < 3; ++ch)
                store8(planes[0][ch] + r0 + x,
                       _mm256_blendv_epi8(load8(planes[1][ch] + r0 + x),
                                          load8(planes[0][ch] + r0 + x), rowWise));
        }
        for (; x <= w - 3; ++x)
            if (box(x) <= 0)
                for (int ch = 0; ch < 3; ++ch)
                    planes[0][ch][r0 + x] = planes[1][ch][r0 + x];
    }

    // Artefact pass on the chosen planes (their ring is the border routine's), then the
    // interior into dst's channels 0-2.
    artefact(planes[0], w, h, max, work);
    for (int32_t y = 2; y <= h - 3; ++y) {
        T *px = demosaicRow(dst, stride, h, y, rowOrder) + 2 * size_t(c);
        const size_t r0 = at(0, y);
        const T *p0 = planes[0][0] + r0, *p1 = planes[0][1] + r0, *p2 = planes[0][2] + r0;
        for (int32_t x = 2; x <= w - 3; ++x, px += c) {
            px[0] = p0[x];
            px[1] = p1[x];
            px[2] = p2[x];
        }
    }
}

} // namespace

void ahdPlanarStages16Avx2(const uint16_t *src, uint16_t *dst, size_t stride, int32_t w, int32_t h,
                           uint8_t c, uint8_t rowOrder, int32_t max, const uint8_t *code, int rc,
                           uint16_t *const planes[2][3], uint16_t *const lum[2], int8_t *diff,
                           int32_t *work)
{
    planarStages(src, dst, stride, w, h, c, rowOrder, max, code, rc, planes, lum, diff, work);
}
void ahdPlanarStages8Avx2(const uint8_t *src, uint8_t *dst, size_t stride, int32_t w, int32_t h,
                          uint8_t c, uint8_t rowOrder, int32_t max, const uint8_t *code, int rc,
                          uint8_t *const planes[2][3], uint8_t *const lum[2], int8_t *diff,
                          int32_t *work)
{
    planarStages(src, dst, stride, w, h, c, rowOrder, max, code, rc, planes, lum, diff, work);
}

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
    (void)w; // one chunk at a time, whatever the width
    return 75 * (kChunk + kTail) + 64;
}

} // namespace calvex::algo::simd

#pragma GCC pop_options
