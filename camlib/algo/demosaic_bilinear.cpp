#include "camlib/algo/demosaic_bilinear.h"

#include <cstddef>
#include <cstdint>

#include "camlib/algo/demosaic_bilinear_simd.h"
#include "camlib/algo/raw_correct.h"
#include "camlib/algo/simd_dispatch.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/demosaic_border.h"

namespace
{

enum class Order { Bgr, Rgb };

// Colour at the even/odd sites of pattern p: 0 R, 1 G, 2 B (order-free).
constexpr uint8_t kR = 0, kG = 1, kB = 2;
constexpr uint8_t kCell[4][2][2] = {
    // [p][y & 1][x & 1]
    {{kG, kR}, {kB, kG}},
    {{kR, kG}, {kG, kB}},
    {{kB, kG}, {kG, kR}},
    {{kG, kB}, {kR, kG}},
};

inline size_t stride(const uint16_t *, int32_t w, uint8_t c)
{
    return (static_cast<size_t>(w) * c + 1) & ~size_t{1};
}
inline size_t stride(const uint8_t *, int32_t w, uint8_t c)
{
    return ((static_cast<size_t>(w) * 8 * c + 31) & ~size_t{31}) / 8;
}

// One interior row y of pixels x = 2 .. last (last - 2 odd, so the row has whole pairs).
// The row holds G and one other colour X (output channel xc); the rows above and below hold
// G and the third colour Y (output channel yc). gFirst: G sits at the even columns.
//
//   G site:  X = (left + right) / 2   Y = (up + down) / 2   G = (own + up-left) / 2
//
//            .  Y  .
//            X [G] X
//            .  Y  .
//
//   X site:  X = own   G = mean of the 4 direct   Y = mean of the 4 diagonal neighbours
//
//            Y  G  Y
//            G [X] G
//            Y  G  Y
template <typename T, bool gFirst, int C>
void interiorRow(const T *s, size_t w, T *out, int32_t x0, int32_t last, int xc, int yc)
{
    const T *up = s - w;
    const T *dn = s + w;
    auto gSite = [&](int32_t x, T *o) {
        o[1] = static_cast<T>((uint32_t{s[x]} + up[x - 1]) >> 1);
        o[xc] = static_cast<T>((uint32_t{s[x - 1]} + s[x + 1]) >> 1);
        o[yc] = static_cast<T>((uint32_t{up[x]} + dn[x]) >> 1);
    };
    auto xSite = [&](int32_t x, T *o) {
        o[xc] = s[x];
        o[1] = static_cast<T>((uint32_t{s[x - 1]} + s[x + 1] + up[x] + dn[x]) >> 2);
        o[yc] = static_cast<T>((uint32_t{up[x - 1]} + up[x + 1] + dn[x - 1] + dn[x + 1]) >> 2);
    };
    T *o = out + static_cast<size_t>(x0) * C;
    for (int32_t x = x0; x < last; x += 2, o += 2 * C) {
        if (gFirst) {
            gSite(x, o);
            xSite(x + 1, o + C);
        } else {
            xSite(x, o);
            gSite(x + 1, o + C);
        }
    }
}

template <typename T> using RowFn = int32_t (*)(const T *, size_t, T *, int32_t, int, bool);

// The vector body for three-channel rows of this processor, or null.
template <typename T> RowFn<T> rowKernel()
{
    namespace simd = calvex::algo::simd;
    const calvex::CpuFacts &cpu = calvex::algo::hostCpuFacts();
    if constexpr (sizeof(T) == 2)
        return cpu.avx2 ? simd::bilinearRow16Avx2 : cpu.ssse3 ? simd::bilinearRow16Ssse3 : nullptr;
    else
        return cpu.avx2 ? simd::bilinearRow8Avx2 : cpu.ssse3 ? simd::bilinearRow8Ssse3 : nullptr;
}

template <typename T, int C>
void interior(uint8_t p, int32_t w, int32_t h, const T *src, T *dst, uint8_t rowOrder, Order order,
              int32_t y0, int32_t y1)
{
    const int32_t lastX = 2 + 2 * ((w - 5) / 2) + 2; // one past the last interior column
    const int32_t lastY = 2 + 2 * ((h - 5) / 2) + 2;
    const size_t ds = stride(src, w, static_cast<uint8_t>(C));
    // The library's vector switch (flag 0x4000, "DisableSIMD") keeps the plain loop.
    static const RowFn<T> hostRow = rowKernel<T>();
    const RowFn<T> vectorRow = (calvex::privateFlags() & PRIVFLAG_SIMD) ? hostRow : nullptr;
    auto channel = [order](uint8_t colour) -> int {
        if (colour == kG)
            return 1;
        return (colour == kR) == (order == Order::Rgb) ? 0 : 2;
    };
    // Bottom-up output is written from its first row on (input rows last to first): the
    // processor streams ascending stores much faster than rows stored in descending order.
    const int32_t first = y0 > 2 ? y0 : 2, end = y1 < lastY ? y1 : lastY;
    for (int32_t n = 0; n < end - first; ++n) {
        const int32_t y = rowOrder ? first + n : end - 1 - n;
        const uint8_t even = kCell[p & 3][y & 1][0];
        const uint8_t odd = kCell[p & 3][y & 1][1];
        const bool gFirst = even == kG;
        const uint8_t x = gFirst ? odd : even;
        const uint8_t yColour = static_cast<uint8_t>(kR + kB - x);
        const T *s = src + static_cast<size_t>(y) * w;
        T *out = dst + ds * static_cast<size_t>(rowOrder ? y : h - 1 - y);
        // Three-channel rows go through the vector body first; it stops at an even column.
        int32_t x0 = 2;
        if (C == 3 && vectorRow)
            x0 = vectorRow(s, w, out, lastX, channel(x), gFirst);
        if (gFirst)
            interiorRow<T, true, C>(s, w, out, x0, lastX, channel(x), channel(yColour));
        else
            interiorRow<T, false, C>(s, w, out, x0, lastX, channel(x), channel(yColour));
    }
}

template <typename T>
void bilinear(uint8_t p, int32_t w, int32_t h, const T *src, T *dst, uint8_t c, uint8_t rowOrder,
              Order order, int32_t y0 = 0, int32_t y1 = INT32_MAX)
{
    if (w <= 4 || h <= 4)
        return;
    if (c == 4)
        interior<T, 4>(p, w, h, src, dst, rowOrder, order, y0, y1);
    else
        interior<T, 3>(p, w, h, src, dst, rowOrder, order, y0, y1);
}

// The whole frame in bands of rows: each band's border pixels, then its interior. The border
// columns of a row are written while the row's interior is about to be, instead of in a pass
// of their own over the whole output; the interior still overwrites what it covers.
template <typename T>
void bilinearFrame(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const T *src, T *dst,
                   uint8_t bits, uint8_t c, uint8_t rowOrder, Order order)
{
    constexpr int32_t kBand = 16;
    const int32_t bands = (h + kBand - 1) / kBand;
    const DemosaicBorderBands border(p, table, w, h, bits, c, rowOrder);
    for (int32_t b = 0; b < bands; ++b) {
        // Last band first for bottom-up output (see interior()).
        const int32_t y0 = (rowOrder ? b : bands - 1 - b) * kBand;
        const int32_t y1 = h - y0 < kBand ? h : y0 + kBand;
        border.rows(src, dst, y0, y1);
        bilinear(p, w, h, src, dst, c, rowOrder, order, y0, y1);
    }
}

} // namespace

uint8_t BayerShiftForOffset(uint8_t p, int32_t x0, int32_t y0)
{
    // Moving the cell by one column swaps its columns (p ^ 1 in the numbering above); by one
    // row swaps its rows (p ^ 2).
    return static_cast<uint8_t>((p & 3u) ^ (static_cast<uint32_t>(x0) & 1u) ^
                                ((static_cast<uint32_t>(y0) & 1u) << 1));
}

void DemosaicBilinear16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                        uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    bilinearFrame(p, table, w, h, src, dst, bits, c, rowOrder, Order::Bgr);
}

void DemosaicBilinear8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                       uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    bilinearFrame(p, table, w, h, src, dst, bits, c, rowOrder, Order::Bgr);
}

namespace calvex
{

void DemosaicBilinearRgb16(uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                           const uint16_t *src, uint16_t *dst, uint8_t bits, uint8_t c,
                           uint8_t rowOrder)
{
    bilinearFrame(p, table, w, h, src, dst, bits, c, rowOrder, Order::Rgb);
}

void DemosaicBilinearRgb8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                          uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    bilinearFrame(p, table, w, h, src, dst, bits, c, rowOrder, Order::Rgb);
}

void DemosaicBilinearRows16(bool bgr, uint8_t p, int32_t w, int32_t h, const uint16_t *src,
                            uint16_t *dst, uint8_t c, uint8_t rowOrder, int32_t y0, int32_t y1)
{
    bilinear(p, w, h, src, dst, c, rowOrder, bgr ? Order::Bgr : Order::Rgb, y0, y1);
}

void DemosaicBilinearRows8(bool bgr, uint8_t p, int32_t w, int32_t h, const uint8_t *src,
                           uint8_t *dst, uint8_t c, uint8_t rowOrder, int32_t y0, int32_t y1)
{
    bilinear(p, w, h, src, dst, c, rowOrder, bgr ? Order::Bgr : Order::Rgb, y0, y1);
}

} // namespace calvex

void ClipBits16(uint16_t *buffer, uint8_t bits, int32_t w, int32_t h, uint8_t c)
{
    calvex::algo::hostRawCorrectKernels().clipBits16(buffer, bits, w, h, c);
}
