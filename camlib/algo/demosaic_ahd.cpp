#include "camlib/algo/demosaic_ahd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "camlib/algo/demosaic_ahd_simd.h"
#include "camlib/algo/demosaic_bilinear.h"
#include "camlib/algo/demosaic_layout.h"
#include "camlib/algo/simd_dispatch.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/demosaic_border.h"
#include "camlib/pipeline/pl_pipeline.h"

using calvex::clampTo;

namespace calvex
{

namespace
{

constexpr double kInv255 = 0.00392156862745098;

// The luminance before limiting; o = max / 255 (integer division) as a double. The fast path
// and ahdYCbCr share it, so both round alike.
inline double lumaOf(int32_t r, int32_t g, int32_t b, double o)
{
    return 65.481 * kInv255 * r + 128.553 * kInv255 * g + 24.966 * kInv255 * b - 16 * o;
}

} // namespace

void ahdYCbCr(int32_t r, int32_t g, int32_t b, int32_t max, int32_t out[3])
{
    const double o = max / 255;
    const double v[3] = {
        lumaOf(r, g, b, o),
        -37.797 * kInv255 * r - 74.203 * kInv255 * g + 112 * kInv255 * b - 128 * o,
        112 * kInv255 * r - 93.786 * kInv255 * g - 18.214 * kInv255 * b - 128 * o,
    };
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] > max ? max : v[i] < 0 ? 0 : static_cast<int32_t>(v[i]);
}

} // namespace calvex

namespace
{

enum class Order { Bgr, Rgb };
enum Block { kImgH, kImgV, kYccH, kYccV, kTolL, kTolC, kHomH, kHomV, kBlocks };

inline void border(uint8_t p, const uint8_t *table, const uint16_t *src, uint16_t *dst, int32_t w,
                   int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    DemosaicBorder16(p, table, src, dst, w, h, bits, c, rowOrder);
}
inline void border(uint8_t p, const uint8_t *table, const uint8_t *src, uint8_t *dst, int32_t w,
                   int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    DemosaicBorder8(p, table, src, dst, w, h, bits, c, rowOrder);
}

inline void bilinear(Order order, uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                     const uint16_t *src, uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    (order == Order::Rgb ? calvex::DemosaicBilinearRgb16
                         : DemosaicBilinear16)(p, table, w, h, src, dst, bits, c, rowOrder);
}
inline void bilinear(Order order, uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                     const uint8_t *src, uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    (order == Order::Rgb ? calvex::DemosaicBilinearRgb8
                         : DemosaicBilinear8)(p, table, w, h, src, dst, bits, c, rowOrder);
}

// A block of at least `bytes`: the one the pipeline holds when it is large enough, else a new
// one replacing it. Null when the allocation fails (the old block is gone then too).
uint8_t *reserve(calvex::PlScratch &s, size_t bytes)
{
    if (s.data && s.bytes >= bytes)
        return s.data.get();
    s.data.reset();
    s.bytes = 0;
    const size_t rounded = (bytes + 1023) / 1024 * 1024;
    void *mem = std::aligned_alloc(1024, rounded);
    if (!mem)
        return nullptr;
    s.data = {static_cast<uint8_t *>(mem), std::free};
    s.bytes = rounded;
    return s.data.get();
}

// The largest width and height of the model's resolution list (0 x 0 without a model).
void modelLargest(const PLPipeline &pl, size_t &w, size_t &h)
{
    w = h = 0;
    if (!pl.Model)
        return;
    const uint32_t n = std::min<uint32_t>(pl.Model->preview, 16);
    for (uint32_t i = 0; i < n; ++i) {
        w = std::max<size_t>(w, pl.Model->res[i].width);
        h = std::max<size_t>(h, pl.Model->res[i].height);
    }
}

template <typename T> struct Scratch {
    T *img[2]; // H, V: c samples per pixel, output stride, input row order
    T *ycc[2]; // YH, YV: the same layout, Y, Cb, Cr
    T *tolL;   // one per pixel
    T *tolC;   // one per pixel
    T *hom[2]; // hH, hV: one per pixel
};

template <typename T>
bool obtain(PLPipeline &pl, int32_t w, int32_t h, uint8_t c, size_t stride, Scratch<T> &out)
{
    size_t mw, mh;
    modelLargest(pl, mw, mh);
    const T *typed = nullptr;
    const size_t imgSamples =
        std::max(stride * size_t(h), calvex::demosaicStride(typed, int32_t(mw), c) * mh);
    const size_t mapSamples = std::max(size_t(w) * size_t(h), mw * mh);
    uint8_t *b[kBlocks];
    for (int i = 0; i < kBlocks; ++i) {
        const size_t samples = i < kTolL ? imgSamples : mapSamples;
        b[i] = reserve(pl.AhdScratch[i], samples * sizeof(T));
        if (!b[i])
            return false;
    }
    out.img[0] = reinterpret_cast<T *>(b[kImgH]);
    out.img[1] = reinterpret_cast<T *>(b[kImgV]);
    out.ycc[0] = reinterpret_cast<T *>(b[kYccH]);
    out.ycc[1] = reinterpret_cast<T *>(b[kYccV]);
    out.tolL = reinterpret_cast<T *>(b[kTolL]);
    out.tolC = reinterpret_cast<T *>(b[kTolC]);
    out.hom[0] = reinterpret_cast<T *>(b[kHomH]);
    out.hom[1] = reinterpret_cast<T *>(b[kHomV]);
    return true;
}

// Median of an even count of values: the mean of the two middle ones, truncated.
template <int N> int32_t median(int32_t (&v)[N])
{
    std::sort(v, v + N);
    return (v[N / 2 - 1] + v[N / 2]) / 2;
}

// The plain per-pixel form after the border routine, with the scratch obtained: used when
// the library's vector switch (flag 0x4000) is off, and whenever chrominance could be
// non-zero; the fast form must give the same samples.
template <typename T>
void ahdPlain(Order order, const Scratch<T> &sc, const uint8_t *code, int32_t w, int32_t h,
              const T *src, T *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    const size_t stride = calvex::demosaicStride(dst, w, c);
    const int32_t max = calvex::demosaicMax<T>(bits);
    const ptrdiff_t sw = w;
    const ptrdiff_t pc = c;
    const ptrdiff_t row = static_cast<ptrdiff_t>(stride);
    auto site = [&](int32_t x, int32_t y) { return code[(y & 1) + 2 * (x & 1)]; };

    // The pixels one step outside the interior keep the border routine's values in both
    // directional images; the interior is overwritten below.
    for (int32_t y = 1; y <= h - 2; ++y) {
        const T *o = calvex::demosaicRow(static_cast<const T *>(dst), stride, h, y, rowOrder);
        for (T *im : sc.img)
            std::memcpy(im + row * y, o, stride * sizeof(T));
    }

    // Green along rows (H) and along columns (V); each term shifted on its own.
    for (int32_t y = 2; y <= h - 3; ++y) {
        const T *s = src + sw * y;
        T *gh = sc.img[0] + row * y + 1;
        T *gv = sc.img[1] + row * y + 1;
        for (int32_t x = 2; x <= w - 3; ++x) {
            const ptrdiff_t at = pc * x;
            if (site(x, y) == 1) {
                gh[at] = gv[at] = s[x];
                continue;
            }
            const int32_t half = s[x] >> 1;
            gh[at] = static_cast<T>(clampTo(
                (s[x - 1] >> 1) + half + (s[x + 1] >> 1) - (s[x - 2] >> 2) - (s[x + 2] >> 2), max));
            gv[at] = static_cast<T>(clampTo((s[x - sw] >> 1) + half + (s[x + sw] >> 1) -
                                                (s[x - 2 * sw] >> 2) - (s[x + 2 * sw] >> 2),
                                            max));
        }
    }

    // Red and blue from colour differences against each image's own green.
    for (T *im : sc.img) {
        for (int32_t y = 2; y <= h - 3; ++y) {
            const T *s = src + sw * y;
            T *o = im + row * y;
            for (int32_t x = 2; x <= w - 3; ++x) {
                T *px = o + pc * x;
                const int32_t g = px[1];
                auto diff = [&](ptrdiff_t ds, ptrdiff_t dp) { return s[x + ds] - px[dp + 1]; };
                const int k = site(x, y);
                if (k == 1) {
                    const int a = site(x + 1, y);
                    px[a] = static_cast<T>(clampTo(g + diff(-1, -pc) / 2 + diff(1, pc) / 2, max));
                    px[2 - a] =
                        static_cast<T>(clampTo(g + diff(-sw, -row) / 2 + diff(sw, row) / 2, max));
                } else {
                    px[k] = s[x];
                    px[2 - k] = static_cast<T>(
                        clampTo(g + diff(-sw - 1, -row - pc) / 4 + diff(-sw + 1, -row + pc) / 4 +
                                    diff(sw - 1, row - pc) / 4 + diff(sw + 1, row + pc) / 4,
                                max));
                }
            }
        }
    }

    // Luminance/chrominance of the interior and the ring around it.
    const int rc = order == Order::Rgb ? 0 : 2;
    for (int i = 0; i < 2; ++i)
        for (int32_t y = 1; y <= h - 2; ++y) {
            const T *in = sc.img[i] + row * y;
            T *out = sc.ycc[i] + row * y;
            for (int32_t x = 1; x <= w - 2; ++x) {
                const T *px = in + pc * x;
                int32_t v[3];
                calvex::ahdYCbCr(px[rc], px[1], px[2 - rc], max, v);
                T *q = out + pc * x;
                q[0] = static_cast<T>(v[0]), q[1] = static_cast<T>(v[1]),
                q[2] = static_cast<T>(v[2]);
            }
        }

    // Tolerances: the smaller of the larger horizontal step in YH and the larger vertical
    // step in YV.
    auto dy = [](const T *a, const T *b) { return std::abs(int32_t(a[0]) - int32_t(b[0])); };
    auto dc2 = [](const T *a, const T *b) {
        const int64_t cb = int64_t(a[1]) - b[1], cr = int64_t(a[2]) - b[2];
        return cb * cb + cr * cr;
    };
    constexpr int64_t kTop = std::numeric_limits<T>::max();
    for (int32_t y = 2; y <= h - 3; ++y)
        for (int32_t x = 2; x <= w - 3; ++x) {
            const T *qh = sc.ycc[0] + row * y + pc * x;
            const T *qv = sc.ycc[1] + row * y + pc * x;
            const int32_t l = std::min(std::max(dy(qh, qh - pc), dy(qh, qh + pc)),
                                       std::max(dy(qv, qv - row), dy(qv, qv + row)));
            const int64_t c2 = std::min(std::max(dc2(qh, qh - pc), dc2(qh, qh + pc)),
                                        std::max(dc2(qv, qv - row), dc2(qv, qv + row)));
            const int64_t ec = static_cast<int64_t>(std::sqrt(static_cast<double>(c2)));
            sc.tolL[size_t(y) * w + x] = static_cast<T>(l);
            sc.tolC[size_t(y) * w + x] = static_cast<T>(std::min(ec, kTop));
        }

    // Homogeneity: how many points of the plus-shaped neighbourhood lie within tolerance.
    const size_t pixels = size_t(w) * size_t(h);
    for (int i = 0; i < 2; ++i) {
        std::memset(sc.hom[i], 0, pixels * sizeof(T));
        for (int32_t y = 2; y <= h - 3; ++y)
            for (int32_t x = 2; x <= w - 3; ++x) {
                const T *q = sc.ycc[i] + row * y + pc * x;
                const int32_t l = sc.tolL[size_t(y) * w + x];
                const int64_t ec = sc.tolC[size_t(y) * w + x];
                int count = 0;
                for (ptrdiff_t d : {ptrdiff_t{0}, -pc, pc, -row, row})
                    count += dy(q + d, q) <= l && dc2(q + d, q) <= ec * ec;
                sc.hom[i][size_t(y) * w + x] = static_cast<T>(count);
            }
    }

    // Choice: the row-wise image only where it is strictly more homogeneous.
    for (int32_t y = 2; y <= h - 3; ++y) {
        T *o = calvex::demosaicRow(dst, stride, h, y, rowOrder);
        for (int32_t x = 2; x <= w - 3; ++x) {
            int32_t sum[2] = {0, 0};
            for (int i = 0; i < 2; ++i)
                for (int32_t yy = y - 1; yy <= y + 1; ++yy)
                    for (int32_t xx = x - 1; xx <= x + 1; ++xx)
                        sum[i] += sc.hom[i][size_t(yy) * w + xx];
            const T *from = sc.img[sum[0] > sum[1] ? 0 : 1] + row * y + pc * x;
            T *px = o + pc * x;
            px[0] = from[0], px[1] = from[1], px[2] = from[2];
        }
    }

    // Artefact pass in place, raster order over the interior: pixels above and to the left
    // are already updated when a pixel is computed.
    const ptrdiff_t down = rowOrder ? row : -row;
    const ptrdiff_t around[8] = {-down - pc, -down,     -down + pc, -pc,
                                 pc,         down - pc, down,       down + pc};
    const ptrdiff_t direct[4] = {-down, -pc, pc, down};
    for (int32_t y = 2; y <= h - 3; ++y) {
        T *o = calvex::demosaicRow(dst, stride, h, y, rowOrder);
        for (int32_t x = 2; x <= w - 3; ++x) {
            T *px = o + pc * x;
            const int32_t g = px[1];
            int32_t d0[8], d2[8];
            for (int i = 0; i < 8; ++i) {
                const T *q = px + around[i];
                d0[i] = int32_t(q[0]) - q[1];
                d2[i] = int32_t(q[2]) - q[1];
            }
            const int32_t n0 = clampTo(g + median(d0), max);
            const int32_t n2 = clampTo(g + median(d2), max);
            px[0] = static_cast<T>(n0);
            px[2] = static_cast<T>(n2);
            int32_t e0[4], e2[4];
            for (int i = 0; i < 4; ++i) {
                const T *q = px + direct[i];
                e0[i] = int32_t(q[1]) - q[0];
                e2[i] = int32_t(q[1]) - q[2];
            }
            px[1] = static_cast<T>(clampTo((n0 + median(e0) + n2 + median(e2)) / 2, max));
        }
    }
}

// True when Cb and Cr are 0 for every input at this maximum: their one positive coefficient
// (112 / 255) times max stays below the offset 128 (max / 255). This holds at every depth
// from 8 to 16 bits; the fast form rests on it and leaves chrominance out.
bool chromaAlwaysZero(int32_t max)
{
    const double o = max / 255;
    return 112 * calvex::kInv255 * max - 128 * o < -1;
}

// Two lanes of work (channels 0 and 2) in one vector, so that the median networks below run
// without branches; the other two lanes idle.
typedef int32_t V4 __attribute__((vector_size(16)));

__attribute__((always_inline)) inline void compareSwap(V4 &a, V4 &b)
{
    const V4 lo = a < b ? a : b;
    b = a < b ? b : a;
    a = lo;
}

// Per lane, the mean of the 4th and 5th smallest of eight values, truncated (as median<8>):
// Batcher's odd-even merge network, reduced to the comparisons those two depend on.
__attribute__((always_inline)) inline V4 median8(V4 v0, V4 v1, V4 v2, V4 v3, V4 v4, V4 v5, V4 v6,
                                                 V4 v7)
{
    compareSwap(v0, v1), compareSwap(v2, v3), compareSwap(v4, v5), compareSwap(v6, v7);
    compareSwap(v0, v2), compareSwap(v1, v3), compareSwap(v4, v6), compareSwap(v5, v7);
    compareSwap(v1, v2), compareSwap(v5, v6);
    compareSwap(v0, v4), compareSwap(v1, v5), compareSwap(v2, v6), compareSwap(v3, v7);
    compareSwap(v2, v4), compareSwap(v3, v5);
    compareSwap(v3, v4);
    const V4 sum = v3 + v4;
    return (sum + ((sum >> 31) & 1)) >> 1; // truncated toward zero, as / 2
}

// Per lane, the mean of the two middle values of four, truncated (as median<4>).
__attribute__((always_inline)) inline V4 median4(V4 a, V4 b, V4 c, V4 d)
{
    const V4 ab = a < b ? a : b, cd = c < d ? c : d;
    const V4 lo = ab < cd ? ab : cd;
    const V4 abx = a < b ? b : a, cdx = c < d ? d : c;
    const V4 hi = abx < cdx ? cdx : abx;
    const V4 sum = a + b + c + d - lo - hi;
    return (sum + ((sum >> 31) & 1)) >> 1;
}

// The fast form's artefact pass, in place, raster order over the interior: pixels above and to
// the left are already updated when a pixel is computed. Compiled twice below: for the base
// instruction set and with SSE4.1, whose 32-bit minimum and maximum halve the median
// networks' work.
template <typename T>
__attribute__((always_inline)) inline void artefactRows(T *dst, size_t stride, int32_t w, int32_t h,
                                                        uint8_t c, uint8_t rowOrder, int32_t max)
{
    const ptrdiff_t pc = c;
    const ptrdiff_t row = static_cast<ptrdiff_t>(stride);
    const ptrdiff_t down = rowOrder ? row : -row;
    const ptrdiff_t around[8] = {-down - pc, -down,     -down + pc, -pc,
                                 pc,         down - pc, down,       down + pc};
    const ptrdiff_t direct[4] = {-down, -pc, pc, down};
    for (int32_t y = 2; y <= h - 3; ++y) {
        T *px = calvex::demosaicRow(dst, stride, h, y, rowOrder) + pc * 2;
        for (int32_t x = 2; x <= w - 3; ++x, px += pc) {
            const int32_t g = px[1];
            V4 d[8];
            for (int i = 0; i < 8; ++i) {
                const T *q = px + around[i];
                d[i] = V4{int32_t(q[0]) - q[1], int32_t(q[2]) - q[1], 0, 0};
            }
            const V4 m = median8(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
            const int32_t n0 = clampTo(g + m[0], max);
            const int32_t n2 = clampTo(g + m[1], max);
            px[0] = static_cast<T>(n0);
            px[2] = static_cast<T>(n2);
            V4 e[4];
            for (int i = 0; i < 4; ++i) {
                const T *q = px + direct[i];
                e[i] = V4{int32_t(q[1]) - q[0], int32_t(q[1]) - q[2], 0, 0};
            }
            const V4 me = median4(e[0], e[1], e[2], e[3]);
            px[1] = static_cast<T>(clampTo((n0 + me[0] + n2 + me[1]) / 2, max));
        }
    }
}

template <typename T>
__attribute__((target("sse4.1"))) void artefactSse41(T *dst, size_t stride, int32_t w, int32_t h,
                                                     uint8_t c, uint8_t rowOrder, int32_t max)
{
    artefactRows(dst, stride, w, h, c, rowOrder, max);
}

template <typename T>
void artefactBase(T *dst, size_t stride, int32_t w, int32_t h, uint8_t c, uint8_t rowOrder,
                  int32_t max)
{
    artefactRows(dst, stride, w, h, c, rowOrder, max);
}

// The fast form: the same stages by rows, without per-pixel branches. Luminance alone is kept
// (chromaAlwaysZero), in planes of one sample per pixel; the chrominance tolerance is then 0
// and every chrominance test holds. The homogeneity maps enter the choice as one map of
// differences: the row-wise sum exceeds the column-wise one exactly when the 3 x 3 sum of
// their differences is positive.
inline int32_t lumaAvx2(const uint16_t *px, int c, int rc, int32_t n, double o, int32_t max,
                        uint16_t *out)
{
    return calvex::algo::simd::ahdLuma16Avx2(px, c, rc, n, o, max, out);
}
inline int32_t lumaAvx2(const uint8_t *px, int c, int rc, int32_t n, double o, int32_t max,
                        uint8_t *out)
{
    return calvex::algo::simd::ahdLuma8Avx2(px, c, rc, n, o, max, out);
}
inline int32_t homogeneityAvx2(const uint16_t *yh, const uint16_t *yv, int32_t w, int8_t *dd)
{
    return calvex::algo::simd::ahdHomogeneity16Avx2(yh, yv, w, dd);
}
inline int32_t homogeneityAvx2(const uint8_t *yh, const uint8_t *yv, int32_t w, int8_t *dd)
{
    return calvex::algo::simd::ahdHomogeneity8Avx2(yh, yv, w, dd);
}

inline void planarAvx2(const uint16_t *src, uint16_t *dst, size_t stride, int32_t w, int32_t h,
                       uint8_t c, uint8_t rowOrder, int32_t max, const uint8_t *code, int rc,
                       uint16_t *const planes[2][3], uint16_t *const lum[2], int8_t *diff,
                       int32_t *wave)
{
    calvex::algo::simd::ahdPlanarStages16Avx2(src, dst, stride, w, h, c, rowOrder, max, code, rc,
                                              planes, lum, diff, wave);
}
inline void planarAvx2(const uint8_t *src, uint8_t *dst, size_t stride, int32_t w, int32_t h,
                       uint8_t c, uint8_t rowOrder, int32_t max, const uint8_t *code, int rc,
                       uint8_t *const planes[2][3], uint8_t *const lum[2], int8_t *diff,
                       int32_t *wave)
{
    calvex::algo::simd::ahdPlanarStages8Avx2(src, dst, stride, w, h, c, rowOrder, max, code, rc,
                                             planes, lum, diff, wave);
}

// True when each row of the colour-code table has one green site and one red or blue site:
// then a row's two parities write different channels and the stages can run on planes.
bool onePairPerRow(const uint8_t *code)
{
    for (int r = 0; r < 2; ++r) {
        const uint8_t a = code[r], b = code[r + 2];
        const bool pair = (a == 1 && (b == 0 || b == 2)) || (b == 1 && (a == 0 || a == 2));
        if (!pair)
            return false;
    }
    return true;
}

// `wave`: the work area of the AVX2 artefact pass, or null for the one-row-at-a-time pass.
template <typename T>
void ahdFast(Order order, const Scratch<T> &sc, const uint8_t *code, int32_t w, int32_t h,
             const T *src, T *dst, uint8_t bits, uint8_t c, uint8_t rowOrder, int32_t *wave)
{
    const size_t stride = calvex::demosaicStride(dst, w, c);
    const int32_t max = calvex::demosaicMax<T>(bits);
    const ptrdiff_t sw = w;
    const ptrdiff_t pc = c;
    const ptrdiff_t row = static_cast<ptrdiff_t>(stride);
    const size_t step = size_t(2) * c;

    if (wave && onePairPerRow(code)) {
        // AVX2: the same stages on planes (an image block holds three w x h planes), the
        // wavefront artefact pass on the chosen planes, then the interior into dst.
        const size_t plane = size_t(w) * size_t(h);
        T *const planes[2][3] = {{sc.img[0], sc.img[0] + plane, sc.img[0] + 2 * plane},
                                 {sc.img[1], sc.img[1] + plane, sc.img[1] + 2 * plane}};
        T *const lum[2] = {sc.ycc[0], sc.ycc[1]};
        planarAvx2(src, dst, stride, w, h, c, rowOrder, max, code, order == Order::Rgb ? 0 : 2,
                   planes, lum, reinterpret_cast<int8_t *>(sc.hom[0]), wave);
        return;
    }

    // The ring one step outside the interior keeps the border routine's values in both
    // images: rows 1 and H - 2 whole, columns 1 and W - 2 of the rows between.
    for (int32_t y = 1; y <= h - 2; ++y) {
        const T *o = calvex::demosaicRow(static_cast<const T *>(dst), stride, h, y, rowOrder);
        for (T *im : sc.img) {
            if (y == 1 || y == h - 2) {
                std::memcpy(im + row * y, o, stride * sizeof(T));
                continue;
            }
            for (int32_t x : {1, w - 2})
                for (int k = 0; k < 3; ++k)
                    im[row * y + pc * x + k] = o[pc * x + k];
        }
    }

    // Green along rows (H) and along columns (V); each term shifted on its own.
    for (int32_t y = 2; y <= h - 3; ++y) {
        const T *s = src + sw * y;
        for (int par = 0; par < 2; ++par) {
            const int32_t first = 2 + par;
            T *gh = sc.img[0] + row * y + pc * first + 1;
            T *gv = sc.img[1] + row * y + pc * first + 1;
            if (code[(y & 1) + 2 * par] == 1) {
                for (int32_t x = first; x <= w - 3; x += 2, gh += step, gv += step)
                    *gh = *gv = s[x];
                continue;
            }
            for (int32_t x = first; x <= w - 3; x += 2, gh += step, gv += step) {
                const int32_t half = s[x] >> 1;
                *gh = static_cast<T>(clampTo((s[x - 1] >> 1) + half + (s[x + 1] >> 1) -
                                                 (s[x - 2] >> 2) - (s[x + 2] >> 2),
                                             max));
                *gv = static_cast<T>(clampTo((s[x - sw] >> 1) + half + (s[x + sw] >> 1) -
                                                 (s[x - 2 * sw] >> 2) - (s[x + 2 * sw] >> 2),
                                             max));
            }
        }
    }

    // Red and blue from colour differences against each image's own green.
    for (T *im : sc.img)
        for (int32_t y = 2; y <= h - 3; ++y) {
            const T *s = src + sw * y;
            for (int par = 0; par < 2; ++par) {
                const int32_t first = 2 + par;
                T *px = im + row * y + pc * first;
                const int k = code[(y & 1) + 2 * par];
                if (k == 1) {
                    const int a = code[(y & 1) + 2 * (1 - par)];
                    for (int32_t x = first; x <= w - 3; x += 2, px += step) {
                        const int32_t g = px[1];
                        const int32_t l = s[x - 1] - px[1 - pc], r = s[x + 1] - px[1 + pc];
                        const int32_t u = s[x - sw] - px[1 - row], d = s[x + sw] - px[1 + row];
                        px[a] = static_cast<T>(clampTo(g + l / 2 + r / 2, max));
                        px[2 - a] = static_cast<T>(clampTo(g + u / 2 + d / 2, max));
                    }
                    continue;
                }
                for (int32_t x = first; x <= w - 3; x += 2, px += step) {
                    const int32_t g = px[1];
                    const int32_t nw = s[x - sw - 1] - px[1 - row - pc];
                    const int32_t ne = s[x - sw + 1] - px[1 - row + pc];
                    const int32_t sw1 = s[x + sw - 1] - px[1 + row - pc];
                    const int32_t se = s[x + sw + 1] - px[1 + row + pc];
                    px[k] = s[x];
                    px[2 - k] =
                        static_cast<T>(clampTo(g + nw / 4 + ne / 4 + sw1 / 4 + se / 4, max));
                }
            }
        }

    // Luminance of the interior and the ring around it, one sample per pixel.
    const int rc = order == Order::Rgb ? 0 : 2;
    const double o = max / 255;
    T *lum[2] = {sc.ycc[0], sc.ycc[1]};
    const bool avx2 = wave != nullptr; // the processor has AVX2
    for (int i = 0; i < 2; ++i)
        for (int32_t y = 1; y <= h - 2; ++y) {
            const T *px = sc.img[i] + row * y + pc;
            T *out = lum[i] + size_t(y) * w;
            int32_t x = 1;
            if (avx2) {
                x += lumaAvx2(px, c, rc, w - 2, o, max, out + 1);
                px += pc * (x - 1);
            }
            for (; x <= w - 2; ++x, px += pc) {
                const double v = calvex::lumaOf(px[rc], px[1], px[2 - rc], o);
                out[x] = static_cast<T>(v > max ? max : v < 0 ? 0 : static_cast<int32_t>(v));
            }
        }

    // Homogeneity difference: points of the plus-shaped neighbourhood within the luminance
    // tolerance, row-wise count minus column-wise count (the centre counts in both).
    int8_t *diff = reinterpret_cast<int8_t *>(sc.hom[0]);
    std::memset(diff, 0, size_t(w) * size_t(h));
    for (int32_t y = 2; y <= h - 3; ++y) {
        const T *yh = lum[0] + size_t(y) * w;
        const T *yv = lum[1] + size_t(y) * w;
        int8_t *dd = diff + size_t(y) * w;
        for (int32_t x = avx2 ? homogeneityAvx2(yh, yv, w, dd) : 2; x <= w - 3; ++x) {
            const int32_t ch = yh[x], cv = yv[x];
            const int32_t hl = std::abs(ch - yh[x - 1]), hr = std::abs(ch - yh[x + 1]);
            const int32_t hu = std::abs(ch - yh[x - sw]), hd = std::abs(ch - yh[x + sw]);
            const int32_t vl = std::abs(cv - yv[x - 1]), vr = std::abs(cv - yv[x + 1]);
            const int32_t vu = std::abs(cv - yv[x - sw]), vd = std::abs(cv - yv[x + sw]);
            const int32_t l = std::min(std::max(hl, hr), std::max(vu, vd));
            const int32_t nh = (hl <= l) + (hr <= l) + (hu <= l) + (hd <= l);
            const int32_t nv = (vl <= l) + (vr <= l) + (vu <= l) + (vd <= l);
            dd[x] = static_cast<int8_t>(nh - nv);
        }
    }

    // Choice: the row-wise image only where it is strictly more homogeneous.
    std::vector<int32_t> cols(size_t(w), 0);
    for (int32_t y = 2; y <= h - 3; ++y) {
        const int8_t *a = diff + size_t(y - 1) * w, *b = a + w, *d = b + w;
        for (int32_t x = 1; x <= w - 2; ++x)
            cols[x] = a[x] + b[x] + d[x];
        T *out = calvex::demosaicRow(dst, stride, h, y, rowOrder) + pc * 2;
        const T *fh = sc.img[0] + row * y + pc * 2;
        const T *fv = sc.img[1] + row * y + pc * 2;
        for (int32_t x = 2; x <= w - 3; ++x, out += pc, fh += pc, fv += pc) {
            const T *from = cols[x - 1] + cols[x] + cols[x + 1] > 0 ? fh : fv;
            out[0] = from[0], out[1] = from[1], out[2] = from[2];
        }
    }

    // Artefact pass in place (see artefactRows).
    if (calvex::algo::hostCpuFacts().sse41)
        artefactSse41(dst, stride, w, h, c, rowOrder, max);
    else
        artefactBase(dst, stride, w, h, c, rowOrder, max);
}

template <typename T>
void ahd(Order order, PLPipeline *pl, uint8_t p, const uint8_t *table, int32_t w, int32_t h,
         const T *src, T *dst, uint8_t c, uint8_t rowOrder)
{
    uint8_t bits = sizeof(T) == 1 ? 8 : pl->BitDepth;
    if (bits < 8 || bits > 16)
        bits = 16;
    border(p, table, src, dst, w, h, bits, c, rowOrder);
    if (w <= 4 || h <= 4)
        return;
    const size_t stride = calvex::demosaicStride(dst, w, c);
    Scratch<T> sc;
    if (!obtain(*pl, w, h, c, stride, sc)) {
        calvex::logError("%s: no scratch for %d x %d, bilinear instead", "DemosaicAhd", w, h);
        bilinear(order, p, table, w, h, src, dst, bits, c, rowOrder);
        return;
    }
    const uint8_t *code = table + 4 * (p & 3);
    if ((calvex::privateFlags() & PRIVFLAG_SIMD) && chromaAlwaysZero(calvex::demosaicMax<T>(bits))) {
        // The fast form leaves the chrominance tolerance map unused: its block also holds the
        // AVX2 artefact pass's work area (grown when the width needs more).
        int32_t *wave = nullptr;
        if (calvex::algo::hostCpuFacts().avx2) {
            const size_t words = calvex::algo::simd::ahdArtefactScratchWords(w);
            wave = reinterpret_cast<int32_t *>(reserve(pl->AhdScratch[kTolC], words * 4));
            if (wave)
                std::memset(wave, 0, words * 4);
        }
        ahdFast(order, sc, code, w, h, src, dst, bits, c, rowOrder, wave);
    } else
        ahdPlain(order, sc, code, w, h, src, dst, bits, c, rowOrder);
}

} // namespace

void DemosaicAhdRgb16(PLPipeline *pl, uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                      const uint16_t *src, uint16_t *dst, uint8_t c, uint8_t rowOrder)
{
    ahd(Order::Rgb, pl, p, table, w, h, src, dst, c, rowOrder);
}
void DemosaicAhdBgr16(PLPipeline *pl, uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                      const uint16_t *src, uint16_t *dst, uint8_t c, uint8_t rowOrder)
{
    ahd(Order::Bgr, pl, p, table, w, h, src, dst, c, rowOrder);
}
void DemosaicAhdRgb8(PLPipeline *pl, uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                     const uint8_t *src, uint8_t *dst, uint8_t c, uint8_t rowOrder)
{
    ahd(Order::Rgb, pl, p, table, w, h, src, dst, c, rowOrder);
}
void DemosaicAhdBgr8(PLPipeline *pl, uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                     const uint8_t *src, uint8_t *dst, uint8_t c, uint8_t rowOrder)
{
    ahd(Order::Bgr, pl, p, table, w, h, src, dst, c, rowOrder);
}
