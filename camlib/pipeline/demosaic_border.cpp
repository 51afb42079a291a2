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

// One border pixel: its own sample goes to its own channel; each other channel gets the
// truncated mean of the samples of that colour among the (up to) eight neighbours.
//
//   (x-1,y-1) (x,y-1) (x+1,y-1)
//   (x-1,y)    [x,y]  (x+1,y)
//   (x-1,y+1) (x,y+1) (x+1,y+1)
//
// The two row neighbours share one colour (the column parity flips), as do the two column
// neighbours and the four diagonal ones, whatever the table; so the neighbours are summed as
// three groups, each limited to the frame, instead of looking up eight colours. Which groups a
// channel takes, and how many samples they hold, depend only on the site's parities and on
// which sides of it lie in the frame: a recipe holds them for one such case, and the mean is
// a multiplication by ceil(2^32 / n), exact for sums below 2^32 / n (eight 16-bit samples need
// 19 bits), 0 for no samples.
using Recipe = DemosaicBorderBands::Recipe;
using RowRecipes = DemosaicBorderBands::RowRecipes;

Recipe makeRecipe(const uint8_t *codes, int py, int px, uint32_t rowCount, uint32_t colCount)
{
    static constexpr uint64_t kReciprocal[9] = {
        0,          0x100000000, 0x80000000, 0x55555556, 0x40000000,
        0x33333334, 0x2AAAAAAB,  0x24924925, 0x20000000,
    };
    const uint8_t rowColour = codes[py + 2 * (px ^ 1)];
    const uint8_t colColour = codes[(py ^ 1) + 2 * px];
    const uint8_t diagColour = codes[(py ^ 1) + 2 * (px ^ 1)];
    Recipe r{};
    r.own = codes[py + 2 * px];
    for (uint8_t ch = 0; ch < 3; ++ch) {
        r.row[ch] = rowColour == ch ? ~0u : 0u;
        r.col[ch] = colColour == ch ? ~0u : 0u;
        r.diag[ch] = diagColour == ch ? ~0u : 0u;
        const uint32_t n =
            (r.row[ch] & rowCount) + (r.col[ch] & colCount) + (r.diag[ch] & (rowCount * colCount));
        r.reciprocal[ch] = kReciprocal[n];
    }
    return r;
}

// A row's recipes. Columns 0 and W - 1 have one row neighbour; which side it lies on does not
// change the recipe.
RowRecipes makeRowRecipes(const uint8_t *codes, int py, bool up, bool down)
{
    const uint32_t colCount = uint32_t{up} + uint32_t{down};
    RowRecipes r;
    for (int px = 0; px < 2; ++px) {
        r.edge[px] = makeRecipe(codes, py, px, 1, colCount);
        r.inner[px] = makeRecipe(codes, py, px, 2, colCount);
    }
    return r;
}

// The rows around row y: with no row above (below), that row's terms read the row below
// (above) and are masked off; frames have at least four rows.
template <typename T> struct Rows {
    const T *s, *a, *b;
    uint32_t upMask, downMask;
    Rows(const T *src, int32_t w, int32_t h, int32_t y)
    {
        const size_t sw = static_cast<size_t>(w);
        s = src + static_cast<size_t>(y) * sw;
        const bool up = y > 0, down = y < h - 1;
        a = up ? s - sw : s + sw;
        b = down ? s + sw : s - sw;
        upMask = up ? ~0u : 0u;
        downMask = down ? ~0u : 0u;
    }
};

template <typename T, bool kLeft, bool kRight>
inline void borderPixel(const Recipe &r, const Rows<T> &k, int32_t x, T *o, uint32_t max)
{
    const T *s = k.s + x, *a = k.a + x, *b = k.b + x;
    const uint32_t rowSum = (kLeft ? uint32_t{s[-1]} : 0u) + (kRight ? uint32_t{s[1]} : 0u);
    const uint32_t colSum = (uint32_t{a[0]} & k.upMask) + (uint32_t{b[0]} & k.downMask);
    const uint32_t diagSum =
        (((kLeft ? uint32_t{a[-1]} : 0u) + (kRight ? uint32_t{a[1]} : 0u)) & k.upMask) +
        (((kLeft ? uint32_t{b[-1]} : 0u) + (kRight ? uint32_t{b[1]} : 0u)) & k.downMask);
    for (uint8_t ch = 0; ch < 3; ++ch) {
        const uint32_t sum = (rowSum & r.row[ch]) + (colSum & r.col[ch]) + (diagSum & r.diag[ch]);
        const uint32_t v = static_cast<uint32_t>((sum * r.reciprocal[ch]) >> 32);
        o[ch] = static_cast<T>(v > max ? max : v);
    }
    o[r.own] = *s;
}

template <typename T>
void border(const uint8_t *codes, const RowRecipes *innerRows, const T *src, T *dst, int32_t w,
            int32_t h, uint32_t max, uint8_t c, uint8_t rowOrder, int32_t y0, int32_t y1)
{
    if (w <= 3 || h <= 3)
        return;
    const size_t stride = strideOf(src, w, c);
    const int last = (w - 1) & 1;
    // Bottom-up output is written from its first row on, as the kernels write theirs.
    const int32_t first = y0 < 0 ? 0 : y0, end = y1 < h ? y1 : h;
    for (int32_t n = 0; n < end - first; ++n) {
        const int32_t y = rowOrder ? first + n : end - 1 - n;
        T *row = dst + stride * static_cast<size_t>(rowOrder ? y : h - 1 - y);
        const Rows<T> k(src, w, h, y);
        const bool fullRow = y < 2 || y >= h - 2;
        const RowRecipes *recipes = &innerRows[y & 1];
        RowRecipes own;
        if (fullRow) {
            own = makeRowRecipes(codes, y & 1, y > 0, y < h - 1);
            recipes = &own;
        }
        const RowRecipes &r = *recipes;
        auto at = [&](int32_t x) { return row + static_cast<size_t>(x) * c; };
        // Columns 0, 1, W - 2 and W - 1 (distinct, as W >= 4); full rows also all between.
        borderPixel<T, false, true>(r.edge[0], k, 0, at(0), max);
        borderPixel<T, true, true>(r.inner[1], k, 1, at(1), max);
        if (fullRow)
            for (int32_t x = 2; x < w - 2; ++x)
                borderPixel<T, true, true>(r.inner[x & 1], k, x, at(x), max);
        borderPixel<T, true, true>(r.inner[last ^ 1], k, w - 2, at(w - 2), max);
        borderPixel<T, true, false>(r.edge[last], k, w - 1, at(w - 1), max);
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
    DemosaicBorderBands(p, table, w, h, bits, c, rowOrder).rows(src, dst, 0, h);
}

void DemosaicBorder8(uint8_t p, const uint8_t *table, const uint8_t *src, uint8_t *dst, int32_t w,
                     int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    DemosaicBorderBands(p, table, w, h, bits, c, rowOrder).rows(src, dst, 0, h);
}

DemosaicBorderBands::DemosaicBorderBands(uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                                         uint8_t bits, uint8_t c, uint8_t rowOrder)
    : codes_(table + 4 * (p & 3)), w_(w), h_(h), bits_(bits), c_(c), rowOrder_(rowOrder)
{
    // The rows between the two outer ones at each end all have rows above and below: their
    // recipes depend only on the table and the row's parity.
    for (int py = 0; py < 2; ++py)
        inner_[py] = makeRowRecipes(codes_, py, true, true);
}

void DemosaicBorderBands::rows(const uint16_t *src, uint16_t *dst, int32_t y0, int32_t y1) const
{
    border(codes_, inner_, src, dst, w_, h_, max16(bits_), c_, rowOrder_, y0, y1);
}

void DemosaicBorderBands::rows(const uint8_t *src, uint8_t *dst, int32_t y0, int32_t y1) const
{
    border(codes_, inner_, src, dst, w_, h_, max8(bits_), c_, rowOrder_, y0, y1);
}
