#include "camlib/algo/demosaic_dir.h"

#include <cstdlib>

#include "camlib/algo/demosaic_layout.h"
#include "camlib/pipeline/demosaic_border.h"

using calvex::clampTo;

int32_t InterpolateByGreen(int32_t g1, int32_t g0, int32_t g2, int32_t q1, int32_t q2)
{
    const int32_t lo = g1 < g2 ? g1 : g2;
    const int32_t hi = g1 < g2 ? g2 : g1;
    if (g0 <= lo || g0 >= hi)
        return (2 * g0 - g1 - g2) / 4 + (q1 + q2) / 2;
    // 16-bit samples make the product up to 33 bits wide.
    const int64_t num = int64_t{q2 - q1} * (g0 - g1);
    return q1 + static_cast<int32_t>(num / (g2 - g1));
}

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

// One implementation for both output orders: the colour-code table says which channel takes
// each site's own colour.
template <typename T>
void demosaic2(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const T *src, T *dst,
               uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    border(p, table, src, dst, w, h, bits, c, rowOrder);
    if (w <= 4 || h <= 4)
        return;
    const uint8_t *code = table + 4 * (p & 3);
    const int32_t max = calvex::demosaicMax<T>(bits);
    const size_t stride = calvex::demosaicStride(dst, w, c);
    const ptrdiff_t sw = w;
    // Output row of input row y, and its step to the output row of input row y + 1.
    const ptrdiff_t down = rowOrder ? ptrdiff_t(stride) : -ptrdiff_t(stride);

    // Pass 1: green everywhere, the own colour at R and B sites.
    for (int32_t y = 2; y <= h - 3; ++y) {
        const T *s = src + sw * y;
        T *o = calvex::demosaicRow(dst, stride, h, y, rowOrder);
        for (int32_t x = 2; x <= w - 3; ++x) {
            const int k = code[(y & 1) + 2 * (x & 1)];
            const int32_t C = s[x];
            T *px = o + size_t(x) * c;
            if (k == 1) {
                px[1] = static_cast<T>(C);
                continue;
            }
            px[k] = static_cast<T>(C);
            const int32_t n1 = s[x - sw], s1 = s[x + sw], w1 = s[x - 1], e1 = s[x + 1];
            const int32_t vert = std::abs(n1 - s1), horz = std::abs(w1 - e1);
            const int32_t up = vert + 2 * std::abs(s[x - 2 * sw] - C);
            const int32_t right = horz + 2 * std::abs(s[x + 2] - C);
            const int32_t left = horz + 2 * std::abs(s[x - 2] - C);
            const int32_t dn = vert + 2 * std::abs(s[x + 2 * sw] - C);
            int32_t g;
            if (up <= right && up <= left && up <= dn)
                g = (3 * n1 + C + s1 - s[x - 2 * sw]) / 4;
            else if (right <= left && right <= dn)
                g = (3 * e1 + C + w1 - s[x + 2]) / 4;
            else if (left <= dn)
                g = (3 * w1 + C + e1 - s[x - 2]) / 4;
            else
                g = (3 * s1 + C + n1 - s[x + 2 * sw]) / 4;
            px[1] = static_cast<T>(clampTo(g, max));
        }
    }

    // Passes 2 and 3 read only pass 1's green and input samples.
    const ptrdiff_t pc = c;
    for (int32_t y = 2; y <= h - 3; ++y) {
        const T *s = src + sw * y;
        T *o = calvex::demosaicRow(dst, stride, h, y, rowOrder);
        for (int32_t x = 2; x <= w - 3; ++x) {
            const int k = code[(y & 1) + 2 * (x & 1)];
            T *px = o + size_t(x) * c;
            const int32_t C = s[x];
            if (k == 1) {
                // The row's colour from left and right, the other from above and below.
                const int a = code[(y & 1) + 2 * ((x + 1) & 1)];
                const int v = 2 - a;
                px[a] = static_cast<T>(clampTo(
                    InterpolateByGreen(px[1 - pc], C, px[1 + pc], s[x - 1], s[x + 1]), max));
                px[v] = static_cast<T>(clampTo(
                    InterpolateByGreen(px[1 - down], C, px[1 + down], s[x - sw], s[x + sw]), max));
                continue;
            }
            const int32_t G = px[1];
            const int32_t gNE = px[1 - down + pc], gSW = px[1 + down - pc];
            const int32_t gNW = px[1 - down - pc], gSE = px[1 + down + pc];
            const int32_t sNE = s[x - sw + 1], sSW = s[x + sw - 1];
            const int32_t sNW = s[x - sw - 1], sSE = s[x + sw + 1];
            const int32_t neSw = std::abs(G - gSW) + std::abs(gNE - G) + std::abs(sNE - sSW) +
                                 std::abs(s[x - 2 * sw + 2] - C) + std::abs(C - s[x + 2 * sw - 2]);
            const int32_t nwSe = std::abs(G - gSE) + std::abs(gNW - G) + std::abs(sNW - sSE) +
                                 std::abs(s[x - 2 * sw - 2] - C) + std::abs(C - s[x + 2 * sw + 2]);
            const int32_t v = nwSe < neSw ? InterpolateByGreen(gNW, G, gSE, sNW, sSE)
                                          : InterpolateByGreen(gNE, G, gSW, sNE, sSW);
            px[2 - k] = static_cast<T>(clampTo(v, max));
        }
    }
}

} // namespace

void Demosaic2Rgb16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                    uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    demosaic2(p, table, w, h, src, dst, bits, c, rowOrder);
}
void Demosaic2Bgr16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                    uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    demosaic2(p, table, w, h, src, dst, bits, c, rowOrder);
}
void Demosaic2Rgb8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                   uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    demosaic2(p, table, w, h, src, dst, bits, c, rowOrder);
}
void Demosaic2Bgr8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                   uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    demosaic2(p, table, w, h, src, dst, bits, c, rowOrder);
}
