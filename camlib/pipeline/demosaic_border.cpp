#include "camlib/pipeline/demosaic_border.h"

#include <cstddef>

namespace
{

size_t strideOf(const uint16_t *, int32_t w, uint8_t c)
{
    return (static_cast<size_t>(w) * c + 1) & ~size_t{1};
}
size_t strideOf(const uint8_t *, int32_t w, uint8_t c)
{
    return ((static_cast<size_t>(w) * 8 * c + 31) & ~size_t{31}) / 8;
}

// Truncated mean of n (0..8) samples; constant divisors let the compiler multiply instead.
inline uint32_t meanOf(uint32_t sum, uint32_t n)
{
    switch (n) {
    case 0:
        return 0;
    case 1:
        return sum;
    case 2:
        return sum / 2;
    case 3:
        return sum / 3;
    case 4:
        return sum / 4;
    default:
        return sum / n;
    }
}

// One border pixel: its own sample goes to its own channel; each other channel gets the
// truncated mean of the samples of that colour among the (up to) eight neighbours.
//
//   (x-1,y-1) (x,y-1) (x+1,y-1)
//   (x-1,y)    [x,y]  (x+1,y)
//   (x-1,y+1) (x,y+1) (x+1,y+1)
template <typename T>
void borderPixel(const uint8_t *codes, const T *src, T *out, int32_t w, int32_t h, int32_t x,
                 int32_t y, uint32_t max)
{
    uint32_t sum[3] = {0, 0, 0};
    uint32_t count[3] = {0, 0, 0};
    for (int32_t dy = -1; dy <= 1; ++dy) {
        const int32_t yy = y + dy;
        if (yy < 0 || yy >= h)
            continue;
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t xx = x + dx;
            if ((dx == 0 && dy == 0) || xx < 0 || xx >= w)
                continue;
            const uint8_t ch = codes[(yy & 1) + 2 * (xx & 1)];
            sum[ch] += src[static_cast<size_t>(yy) * w + xx];
            ++count[ch];
        }
    }
    const uint8_t own = codes[(y & 1) + 2 * (x & 1)];
    for (uint8_t ch = 0; ch < 3; ++ch) {
        if (ch == own) {
            out[ch] = src[static_cast<size_t>(y) * w + x];
            continue;
        }
        const uint32_t v = meanOf(sum[ch], count[ch]);
        out[ch] = static_cast<T>(v > max ? max : v);
    }
}

template <typename T>
void border(uint8_t p, const uint8_t *table, const T *src, T *dst, int32_t w, int32_t h,
            uint32_t max, uint8_t c, uint8_t rowOrder)
{
    if (w <= 3 || h <= 3)
        return;
    const uint8_t *codes = table + 4 * (p & 3);
    const size_t stride = strideOf(src, w, c);
    for (int32_t y = 0; y < h; ++y) {
        T *row = dst + stride * static_cast<size_t>(rowOrder ? y : h - 1 - y);
        const bool fullRow = y < 2 || y >= h - 2;
        for (int32_t x = 0; x < w; ++x) {
            // Inner rows: only columns 0, 1, w - 2 and w - 1 (distinct, as w >= 4).
            if (!fullRow && x == 2)
                x = w - 2;
            borderPixel(codes, src, row + static_cast<size_t>(x) * c, w, h, x, y, max);
        }
    }
}

} // namespace

void DemosaicBorder16(uint8_t p, const uint8_t *table, const uint16_t *src, uint16_t *dst,
                      int32_t w, int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    const unsigned b = bits < 1 ? 16 : bits > 16 ? 16 : bits;
    border(p, table, src, dst, w, h, 0xFFFFu >> (16 - b), c, rowOrder);
}

void DemosaicBorder8(uint8_t p, const uint8_t *table, const uint8_t *src, uint8_t *dst, int32_t w,
                     int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    const unsigned b = bits < 1 ? 8 : bits > 8 ? 8 : bits;
    border(p, table, src, dst, w, h, 0xFFu >> (8 - b), c, rowOrder);
}
