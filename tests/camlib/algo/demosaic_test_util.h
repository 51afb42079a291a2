#pragma once
// Shared checks of the demosaic kernels that take the bilinear argument list: frames, the
// colour-code tables, and the properties every kernel must have (order entries, row order,
// border, fourth channel).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/pipeline/demosaic_border.h"

namespace calvex::test
{

// Colour of the sites of each pattern, [p][y & 1][x & 1]: 0 R, 1 G, 2 B.
constexpr int kDemosaicCell[4][2][2] = {
    {{1, 0}, {2, 1}}, {{0, 1}, {1, 2}}, {{2, 1}, {1, 0}}, {{1, 2}, {0, 1}}};
// The pipeline's colour-code tables (entry (y & 1) + 2 (x & 1)).
constexpr uint8_t kBgrCodes[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
constexpr uint8_t kRgbCodes[16] = {1, 2, 0, 1, 0, 1, 1, 2, 2, 1, 1, 0, 1, 0, 2, 1};
constexpr int kFill = 0xAB;

template <typename T> size_t demosaicStrideOf(int w, int c)
{
    if (sizeof(T) == 2)
        return (size_t(w) * c + 1) & ~size_t{1};
    return ((size_t(w) * 8 * c + 31) & ~size_t{31}) / 8;
}

template <typename T>
using KernelFn = void (*)(uint8_t, const uint8_t *, int32_t, int32_t, const T *, T *, uint8_t,
                          uint8_t, uint8_t);

template <typename T>
std::vector<T> runKernel(KernelFn<T> fn, bool rgb, int p, int w, int h, const std::vector<T> &s,
                         int bits, int c, int rowOrder)
{
    std::vector<T> out(demosaicStrideOf<T>(w, c) * h, static_cast<T>(kFill));
    fn(uint8_t(p), rgb ? kRgbCodes : kBgrCodes, w, h, s.data(), out.data(), uint8_t(bits),
       uint8_t(c), uint8_t(rowOrder));
    return out;
}

template <typename T>
std::vector<T> borderOnly(bool rgb, int p, int w, int h, const std::vector<T> &s, int bits, int c,
                          int rowOrder)
{
    std::vector<T> out(demosaicStrideOf<T>(w, c) * h, static_cast<T>(kFill));
    if constexpr (sizeof(T) == 2)
        DemosaicBorder16(uint8_t(p), rgb ? kRgbCodes : kBgrCodes, s.data(), out.data(), w, h,
                         uint8_t(bits), uint8_t(c), uint8_t(rowOrder));
    else
        DemosaicBorder8(uint8_t(p), rgb ? kRgbCodes : kBgrCodes, s.data(), out.data(), w, h,
                        uint8_t(bits), uint8_t(c), uint8_t(rowOrder));
    return out;
}

template <typename T> std::vector<T> randomFrame(std::mt19937 &rng, int w, int h, uint32_t top)
{
    std::vector<T> s(size_t(w) * h);
    for (T &v : s)
        v = static_cast<T>(rng() % (top + 1));
    return s;
}

// Samples at the extremes, one draw each: its low bit picks 0 or top; with nearToo, bits 8 and
// 9 move the sample up to 3 towards the middle (largest overshoots, largest products, equal
// greens).
template <typename T>
std::vector<T> extremesFrame(std::mt19937 &rng, int w, int h, uint32_t top, bool nearToo = true)
{
    std::vector<T> s(size_t(w) * h);
    for (T &v : s) {
        const uint32_t r = rng();
        const uint32_t near = nearToo ? (r >> 8) % 4 : 0;
        v = static_cast<T>(r & 1 ? top - near : near);
    }
    return s;
}

inline std::string caseName(int w, int h, int p, int c, int rowOrder, bool rgb)
{
    return std::to_string(w) + "x" + std::to_string(h) + " p" + std::to_string(p) + " c" +
           std::to_string(c) + " order" + std::to_string(rowOrder) + (rgb ? " RGB" : " BGR");
}

// Properties that hold for any kernel of the family, checked on random frames of every
// parity: the RGB entry equals the BGR entry with channels 0 and 2 exchanged; row order 0 is
// the vertical mirror of row order 1; the two outermost rows and columns and also column
// W - 2 and row H - 2 are the border routine's; the fourth sample and the row padding are
// never written.
template <typename T> void checkFamilyProperties(KernelFn<T> bgrFn, KernelFn<T> rgbFn, int bits)
{
    std::mt19937 rng(11);
    const uint32_t max = (1u << bits) - 1;
    const int sizes[][2] = {{4, 9}, {9, 4}, {5, 5}, {6, 7}, {7, 6}, {8, 8}, {11, 10}, {13, 9}};
    for (const auto &sz : sizes) {
        const int w = sz[0], h = sz[1];
        const auto s = randomFrame<T>(rng, w, h, max);
        for (int p = 0; p < 4; ++p)
            for (int c : {3, 4}) {
                const size_t stride = demosaicStrideOf<T>(w, c);
                SCOPED_TRACE(caseName(w, h, p, c, 1, false));
                const auto bgr = runKernel<T>(bgrFn, false, p, w, h, s, bits, c, 1);
                const auto rgb = runKernel<T>(rgbFn, true, p, w, h, s, bits, c, 1);
                const auto flip = runKernel<T>(bgrFn, false, p, w, h, s, bits, c, 0);
                const auto edge = borderOnly<T>(false, p, w, h, s, bits, c, 1);
                for (int y = 0; y < h; ++y)
                    for (size_t i = 0; i < stride; ++i) {
                        const size_t at = stride * y + i;
                        const int x = int(i / c), ch = int(i % c);
                        EXPECT_EQ(flip[stride * (h - 1 - y) + i], bgr[at]) << x << "," << y;
                        if (x >= w || ch == 3) {
                            EXPECT_EQ(bgr[at], T(kFill)) << x << "," << y;
                            continue;
                        }
                        EXPECT_EQ(rgb[stride * y + size_t(x) * c + (ch == 1 ? 1 : 2 - ch)], bgr[at])
                            << x << "," << y;
                        const bool inner = x >= 2 && x <= w - 3 && y >= 2 && y <= h - 3;
                        if (!inner) {
                            EXPECT_EQ(bgr[at], edge[at]) << x << "," << y;
                        }
                        EXPECT_LE(bgr[at], max);
                    }
            }
    }
}

} // namespace calvex::test
