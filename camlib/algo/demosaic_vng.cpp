#include "camlib/algo/demosaic_vng.h"

#include <cstddef>
#include <cstdlib>

#include "camlib/algo/demosaic_layout.h"
#include "camlib/pipeline/demosaic_border.h"

using calvex::clampTo;

namespace
{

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

// The 5 x 5 neighbourhood of one pixel: at(dx, dy) = s(x + dx, y + dy).
template <typename T> struct Window {
    const T *rows[5]; // rows y - 2 .. y + 2, each pointing at column x
    int32_t at(int dx, int dy) const { return rows[dy + 2][dx]; }
};

inline int32_t ad(int32_t a, int32_t b)
{
    return std::abs(a - b);
}

// The eight directions N, E, W, S, NE, SE, NW, SW share the selection rule: the threshold is
// min + max / 2 over the gradients, and a direction takes part when its gradient is at most
// the threshold (the smallest always does).
struct Sums {
    int32_t a = 0, g = 0, b = 0, n = 0;
};

inline int32_t threshold(const int32_t (&grad)[8])
{
    int32_t lo = grad[0], hi = grad[0];
    for (int i = 1; i < 8; ++i) {
        lo = grad[i] < lo ? grad[i] : lo;
        hi = grad[i] > hi ? grad[i] : hi;
    }
    return lo + hi / 2;
}

// The axial gradients N, E, W, S, the same at every site.
template <typename T> void axialGradients(const Window<T> &s, int32_t *g)
{
    const int32_t c0 = s.at(0, 0);
    g[0] = ad(s.at(0, -1), s.at(0, 1)) + ad(s.at(0, -2), c0) +
           (ad(s.at(-1, -1), s.at(-1, 1)) >> 1) + (ad(s.at(1, -1), s.at(1, 1)) >> 1) +
           (ad(s.at(-1, -2), s.at(-1, 0)) >> 1) + (ad(s.at(1, -2), s.at(1, 0)) >> 1);
    g[1] = ad(s.at(1, 0), s.at(-1, 0)) + ad(s.at(2, 0), c0) + (ad(s.at(1, -1), s.at(-1, -1)) >> 1) +
           (ad(s.at(1, 1), s.at(-1, 1)) >> 1) + (ad(s.at(2, -1), s.at(0, -1)) >> 1) +
           (ad(s.at(2, 1), s.at(0, 1)) >> 1);
    g[2] = ad(s.at(-1, 0), s.at(1, 0)) + ad(s.at(-2, 0), c0) +
           (ad(s.at(-1, -1), s.at(1, -1)) >> 1) + (ad(s.at(-1, 1), s.at(1, 1)) >> 1) +
           (ad(s.at(-2, -1), s.at(0, -1)) >> 1) + (ad(s.at(-2, 1), s.at(0, 1)) >> 1);
    g[3] = ad(s.at(0, 1), s.at(0, -1)) + ad(s.at(0, 2), c0) + (ad(s.at(-1, 1), s.at(-1, -1)) >> 1) +
           (ad(s.at(1, 1), s.at(1, -1)) >> 1) + (ad(s.at(-1, 2), s.at(-1, 0)) >> 1) +
           (ad(s.at(1, 2), s.at(1, 0)) >> 1);
}

// R or B site: a = own colour X, g = G, b = the other colour Y.
template <typename T> Sums redBlueSite(const Window<T> &s)
{
    const int32_t c0 = s.at(0, 0);
    int32_t grad[8];
    axialGradients(s, grad);
    grad[4] = ad(s.at(1, -1), s.at(-1, 1)) + ad(s.at(2, -2), c0) +
              (ad(s.at(0, -1), s.at(-1, 0)) >> 1) + (ad(s.at(1, 0), s.at(0, 1)) >> 1) +
              (ad(s.at(1, -2), s.at(0, -1)) >> 1) + (ad(s.at(2, -1), s.at(1, 0)) >> 1);
    grad[5] = ad(s.at(1, 1), s.at(-1, -1)) + ad(s.at(2, 2), c0) +
              (ad(s.at(1, 0), s.at(0, -1)) >> 1) + (ad(s.at(0, 1), s.at(-1, 0)) >> 1) +
              (ad(s.at(1, 2), s.at(0, 1)) >> 1) + (ad(s.at(2, 1), s.at(1, 0)) >> 1);
    grad[6] = ad(s.at(-1, -1), s.at(1, 1)) + ad(s.at(-2, -2), c0) +
              (ad(s.at(-1, 0), s.at(0, 1)) >> 1) + (ad(s.at(0, -1), s.at(1, 0)) >> 1) +
              (ad(s.at(-1, -2), s.at(0, -1)) >> 1) + (ad(s.at(-2, -1), s.at(-1, 0)) >> 1);
    grad[7] = ad(s.at(-1, 1), s.at(1, -1)) + ad(s.at(-2, 2), c0) +
              (ad(s.at(0, 1), s.at(1, 0)) >> 1) + (ad(s.at(-1, 0), s.at(0, -1)) >> 1) +
              (ad(s.at(-2, 1), s.at(-1, 0)) >> 1) + (ad(s.at(-1, 2), s.at(0, 1)) >> 1);
    const int32_t t = threshold(grad);
    Sums sum;
    auto add = [&](int dir, int32_t x, int32_t g, int32_t y) {
        if (grad[dir] > t)
            return;
        sum.a += x, sum.g += g, sum.b += y, ++sum.n;
    };
    add(0, (s.at(0, -2) + c0) >> 1, s.at(0, -1), (s.at(-1, -1) + s.at(1, -1)) >> 1);
    add(1, (s.at(2, 0) + c0) >> 1, s.at(1, 0), (s.at(1, -1) + s.at(1, 1)) >> 1);
    add(2, (s.at(-2, 0) + c0) >> 1, s.at(-1, 0), (s.at(-1, -1) + s.at(-1, 1)) >> 1);
    add(3, (s.at(0, 2) + c0) >> 1, s.at(0, 1), (s.at(-1, 1) + s.at(1, 1)) >> 1);
    add(4, (s.at(2, -2) + c0) >> 1, (s.at(1, 0) + s.at(0, -1) + s.at(1, -2) + s.at(2, -1)) >> 2,
        s.at(1, -1));
    add(5, (s.at(2, 2) + c0) >> 1, (s.at(0, 1) + s.at(1, 0) + s.at(2, 1) + s.at(1, 2)) >> 2,
        s.at(1, 1));
    add(6, (s.at(-2, -2) + c0) >> 1, (s.at(-1, 0) + s.at(0, -1) + s.at(-1, -2) + s.at(-2, -1)) >> 2,
        s.at(-1, -1));
    add(7, (s.at(-2, 2) + c0) >> 1, (s.at(0, 1) + s.at(-1, 0) + s.at(-2, 1) + s.at(-1, 2)) >> 2,
        s.at(-1, 1));
    return sum;
}

// G site: a = the colour A left and right, g = G, b = the colour V above and below.
template <typename T> Sums greenSite(const Window<T> &s)
{
    const int32_t c0 = s.at(0, 0);
    int32_t grad[8];
    axialGradients(s, grad);
    grad[4] = ad(s.at(1, -1), s.at(-1, 1)) + ad(s.at(2, -2), c0) + ad(s.at(2, -1), s.at(0, 1)) +
              ad(s.at(1, -2), s.at(-1, 0));
    grad[5] = ad(s.at(1, 1), s.at(-1, -1)) + ad(s.at(2, 2), c0) + ad(s.at(2, 1), s.at(0, -1)) +
              ad(s.at(1, 2), s.at(-1, 0));
    grad[6] = ad(s.at(-1, -1), s.at(1, 1)) + ad(s.at(-2, -2), c0) + ad(s.at(-2, -1), s.at(0, 1)) +
              ad(s.at(-1, -2), s.at(1, 0));
    grad[7] = ad(s.at(-1, 1), s.at(1, -1)) + ad(s.at(-2, 2), c0) + ad(s.at(-2, 1), s.at(0, -1)) +
              ad(s.at(-1, 2), s.at(1, 0));
    const int32_t t = threshold(grad);
    Sums sum;
    auto add = [&](int dir, int32_t a, int32_t g, int32_t v) {
        if (grad[dir] > t)
            return;
        sum.a += a, sum.g += g, sum.b += v, ++sum.n;
    };
    add(0, (s.at(-1, 0) + s.at(1, 0) + s.at(-1, -2) + s.at(1, -2)) >> 2, (s.at(0, -2) + c0) >> 1,
        s.at(0, -1));
    add(1, s.at(1, 0), (s.at(2, 0) + c0) >> 1,
        (s.at(0, -1) + s.at(0, 1) + s.at(2, -1) + s.at(2, 1)) >> 2);
    add(2, s.at(-1, 0), (s.at(-2, 0) + c0) >> 1,
        (s.at(-2, -1) + s.at(0, -1) + s.at(-2, 1) + s.at(0, 1)) >> 2);
    add(3, (s.at(-1, 0) + s.at(1, 0) + s.at(-1, 2) + s.at(1, 2)) >> 2, (s.at(0, 2) + c0) >> 1,
        s.at(0, 1));
    add(4, (s.at(1, 0) + s.at(1, -2)) >> 1, s.at(1, -1), (s.at(0, -1) + s.at(2, -1)) >> 1);
    add(5, (s.at(1, 0) + s.at(1, 2)) >> 1, s.at(1, 1), (s.at(0, 1) + s.at(2, 1)) >> 1);
    add(6, (s.at(-1, 0) + s.at(-1, -2)) >> 1, s.at(-1, -1), (s.at(0, -1) + s.at(-2, -1)) >> 1);
    add(7, (s.at(-1, 0) + s.at(-1, 2)) >> 1, s.at(-1, 1), (s.at(0, 1) + s.at(-2, 1)) >> 1);
    return sum;
}

// One implementation for both output orders: the colour-code table says which channel takes
// each site's own colour.
template <typename T>
void vng(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const T *src, T *dst, uint8_t bits,
         uint8_t c, uint8_t rowOrder)
{
    border(p, table, src, dst, w, h, bits, c, rowOrder);
    if (w <= 4 || h <= 4)
        return;
    const uint8_t *code = table + 4 * (p & 3);
    const int32_t max = calvex::demosaicMax<T>(bits);
    const size_t stride = calvex::demosaicStride(dst, w, c);
    for (int32_t y = 2; y <= h - 3; ++y) {
        T *o = calvex::demosaicRow(dst, stride, h, y, rowOrder);
        Window<T> win;
        for (int i = 0; i < 5; ++i)
            win.rows[i] = src + static_cast<ptrdiff_t>(w) * (y - 2 + i) + 2;
        for (int32_t x = 2; x <= w - 3;
             ++x, ++win.rows[0], ++win.rows[1], ++win.rows[2], ++win.rows[3], ++win.rows[4]) {
            const int k = code[(y & 1) + 2 * (x & 1)];
            const int32_t c0 = win.at(0, 0);
            T *px = o + static_cast<size_t>(x) * c;
            if (k != 1) {
                const Sums s = redBlueSite(win);
                px[k] = static_cast<T>(c0);
                px[1] = static_cast<T>(clampTo(c0 + (s.g - s.a) / s.n, max));
                px[2 - k] = static_cast<T>(clampTo(c0 + (s.b - s.a) / s.n, max));
            } else {
                const int a = code[(y & 1) + 2 * ((x + 1) & 1)];
                const Sums s = greenSite(win);
                px[1] = static_cast<T>(c0);
                px[a] = static_cast<T>(clampTo(c0 + (s.a - s.g) / s.n, max));
                px[2 - a] = static_cast<T>(clampTo(c0 + (s.b - s.g) / s.n, max));
            }
        }
    }
}

} // namespace

void DemosaicVngBgr16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                      uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    vng(p, table, w, h, src, dst, bits, c, rowOrder);
}
void DemosaicVngBgr8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                     uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    vng(p, table, w, h, src, dst, bits, c, rowOrder);
}

namespace calvex
{

void DemosaicVngRgb16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                      uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    vng(p, table, w, h, src, dst, bits, c, rowOrder);
}
void DemosaicVngRgb8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                     uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    vng(p, table, w, h, src, dst, bits, c, rowOrder);
}

} // namespace calvex
