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

// Truncated mean of n (0..8) samples: sum / n as a multiplication by ceil(2^32 / n), exact
// for sums below 2^32 / n (eight 16-bit samples need 19 bits), and 0 for no samples. A table
// instead of a switch: which case a pixel takes changes from pixel to pixel along the border.
inline uint32_t meanOf(uint32_t sum, uint32_t n)
{
    static constexpr uint64_t kReciprocal[9] = {
        0,           0x100000000, 0x80000000, 0x55555556, 0x40000000,
        0x33333334,  0x2AAAAAAB,  0x24924925, 0x20000000,
    };
    return static_cast<uint32_t>((sum * kReciprocal[n]) >> 32);
}

// One border pixel: its own sample goes to its own channel; each other channel gets the
// truncated mean of the samples of that colour among the (up to) eight neighbours.
//
//   (x-1,y-1) (x,y-1) (x+1,y-1)
//   (x-1,y)    [x,y]  (x+1,y)
//   (x-1,y+1) (x,y+1) (x+1,y+1)
//
// The two row neighbours share one colour (the column parity flips), as do the two column
// neighbours and the four diagonal ones, whatever the table; so the neighbours are summed as
// three groups, each limited to the frame, instead of looking up eight colours.
template <typename T>
void borderPixel(const uint8_t *codes, const T *src, T *out, int32_t w, int32_t h, int32_t x,
                 int32_t y, uint32_t max)
{
    const size_t sw = static_cast<size_t>(w);
    const T *s = src + static_cast<size_t>(y) * sw + static_cast<size_t>(x);
    const bool left = x > 0, right = x < w - 1, up = y > 0, down = y < h - 1;
    const uint32_t rowSum = (left ? uint32_t{s[-1]} : 0u) + (right ? uint32_t{s[1]} : 0u);
    const uint32_t rowCount = uint32_t{left} + uint32_t{right};
    uint32_t colSum = 0, colCount = 0, diagSum = 0, diagCount = 0;
    if (up) {
        const T *a = s - sw;
        colSum += a[0], ++colCount;
        if (left)
            diagSum += a[-1], ++diagCount;
        if (right)
            diagSum += a[1], ++diagCount;
    }
    if (down) {
        const T *b = s + sw;
        colSum += b[0], ++colCount;
        if (left)
            diagSum += b[-1], ++diagCount;
        if (right)
            diagSum += b[1], ++diagCount;
    }
    const int py = y & 1, px = x & 1;
    const uint8_t rowColour = codes[py + 2 * (px ^ 1)];
    const uint8_t colColour = codes[(py ^ 1) + 2 * px];
    const uint8_t diagColour = codes[(py ^ 1) + 2 * (px ^ 1)];
    const uint8_t own = codes[py + 2 * px];
    for (uint8_t ch = 0; ch < 3; ++ch) {
        if (ch == own) {
            out[ch] = *s;
            continue;
        }
        const uint32_t sum = (rowColour == ch ? rowSum : 0u) + (colColour == ch ? colSum : 0u) +
                             (diagColour == ch ? diagSum : 0u);
        const uint32_t n = (rowColour == ch ? rowCount : 0u) + (colColour == ch ? colCount : 0u) +
                           (diagColour == ch ? diagCount : 0u);
        const uint32_t v = meanOf(sum, n);
        out[ch] = static_cast<T>(v > max ? max : v);
    }
}

template <typename T>
void border(uint8_t p, const uint8_t *table, const T *src, T *dst, int32_t w, int32_t h,
            uint32_t max, uint8_t c, uint8_t rowOrder, int32_t y0, int32_t y1)
{
    if (w <= 3 || h <= 3)
        return;
    const uint8_t *codes = table + 4 * (p & 3);
    const size_t stride = strideOf(src, w, c);
    // Bottom-up output is written from its first row on, as the kernels write theirs.
    const int32_t first = y0 < 0 ? 0 : y0, end = y1 < h ? y1 : h;
    for (int32_t n = 0; n < end - first; ++n) {
        const int32_t y = rowOrder ? first + n : end - 1 - n;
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

uint32_t max16(uint8_t bits)
{
    const unsigned b = bits < 1 ? 16 : bits > 16 ? 16 : bits;
    return 0xFFFFu >> (16 - b);
}
uint32_t max8(uint8_t bits)
{
    const unsigned b = bits < 1 ? 8 : bits > 8 ? 8 : bits;
    return 0xFFu >> (8 - b);
}

} // namespace

void DemosaicBorder16(uint8_t p, const uint8_t *table, const uint16_t *src, uint16_t *dst,
                      int32_t w, int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    border(p, table, src, dst, w, h, max16(bits), c, rowOrder, 0, h);
}

void DemosaicBorder8(uint8_t p, const uint8_t *table, const uint8_t *src, uint8_t *dst, int32_t w,
                     int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    border(p, table, src, dst, w, h, max8(bits), c, rowOrder, 0, h);
}

void DemosaicBorderRows16(uint8_t p, const uint8_t *table, const uint16_t *src, uint16_t *dst,
                          int32_t w, int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder,
                          int32_t y0, int32_t y1)
{
    border(p, table, src, dst, w, h, max16(bits), c, rowOrder, y0, y1);
}

void DemosaicBorderRows8(uint8_t p, const uint8_t *table, const uint8_t *src, uint8_t *dst,
                         int32_t w, int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder,
                         int32_t y0, int32_t y1)
{
    border(p, table, src, dst, w, h, max8(bits), c, rowOrder, y0, y1);
}
