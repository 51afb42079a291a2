/*
 * Checks the conversion of packed 4:2:2 YUV bytes to 24-bit RGB or BGR in two ways. Hand-worked
 * byte groups pin down the public converters and the two layouts, while a plain reference built on
 * the same lookup tables is compared with the kernels that selectYuvKernels picks. Those
 * comparisons run once with the vector switch on and once with it off. Since reference and kernels
 * share yuvTables(), a wrong table entry would pass the comparison, so the fixed numbers in the
 * other tests are what guard the tables.
 */
#include "camlib/usb/yuv_convert.h"

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/simd_dispatch.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/load_tables.h"

namespace calvex
{
namespace
{

using Pixels = std::vector<uint8_t>;

// Written from the formula, independent of the converter's loop: one pixel of one group.
void referencePixel(const YuvTables &t, uint8_t y, uint8_t u, uint8_t v, ChannelOrder order,
                    uint8_t *out)
{
    // Sums leave the byte range at both ends: luma 0 alone gives -18 and luma 255 gives 278, so
    // the clamp has to come before the narrowing cast, which would otherwise wrap.
    auto clamp = [](int32_t x) { return static_cast<uint8_t>(std::clamp(x, 0, 255)); };
    const uint8_t r = clamp(t.y[y] + t.cr1596[v]);
    const uint8_t g = clamp(t.y[y] - t.cr813[v] - t.cb391[u]);
    const uint8_t b = clamp(t.y[y] + t.cb2018[u]);
    out[0] = order == ChannelOrder::Rgb ? r : b;
    out[1] = g;
    out[2] = order == ChannelOrder::Rgb ? b : r;
}

// Takes four source bytes to six output bytes per group, both pixels sharing one U and one V. An
// odd last pixel has no group and stays zero in the result, and src must hold at least 4 * (pixels
// / 2) bytes.
Pixels reference(const Pixels &src, size_t pixels, YuvLayout layout, ChannelOrder order)
{
    const YuvTables &t = yuvTables();
    Pixels out(pixels * 3);
    for (size_t g = 0; g < pixels / 2; ++g) {
        const uint8_t *s = &src[4 * g];
        const bool uyvy = layout == YuvLayout::Uyvy;
        const uint8_t u = uyvy ? s[0] : s[1];
        const uint8_t v = uyvy ? s[2] : s[3];
        referencePixel(t, uyvy ? s[1] : s[0], u, v, order, &out[6 * g]);
        referencePixel(t, uyvy ? s[3] : s[2], u, v, order, &out[6 * g + 3]);
    }
    return out;
}

TEST(YuvTables, LumaEndsAreTruncatedProducts)
{
    // -18 and not -19 shows rounding toward zero: with the usual factor 1.164, (0 - 16) * 1.164 is
    // -18.62 and (255 - 16) * 1.164 is 278.2. A table built with floor would fail on the first
    // value.
    EXPECT_EQ(yuvTables().y[0], -18);
    EXPECT_EQ(yuvTables().y[255], 278);
}

struct KnownCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // characters GoogleTest accepts there.
    const char *name;
    YuvLayout layout;
    std::array<uint8_t, 4> group;
    std::array<uint8_t, 6> rgb; // RGB order
};

class YuvKnownValues : public ::testing::TestWithParam<KnownCase>
{
};

TEST_P(YuvKnownValues, BothOrdersOfOneGroup)
{
    const KnownCase &c = GetParam();
    auto run = c.layout == YuvLayout::Uyvy ? UyvyToRgb24 : YuyvToRgb24;
    std::array<uint8_t, 6> out{};
    run(c.group.data(), out.data(), 2, 1, ChannelOrder::Rgb);
    EXPECT_EQ(out, c.rgb);
    // The same two pixels as one column instead of one row. Only the product of width and height
    // counts, so a group may span two rows. The BGR bytes also replace the previous RGB result, so
    // no clearing is needed in between.
    run(c.group.data(), out.data(), 1, 2, ChannelOrder::Bgr);
    const std::array<uint8_t, 6> bgr{c.rgb[2], c.rgb[1], c.rgb[0], c.rgb[5], c.rgb[4], c.rgb[3]};
    EXPECT_EQ(out, bgr);
}

// White at luma 0xEB gives 254, not 255, because 219 * 1.164 = 254.9 is truncated. With four 0xFF
// bytes green is 278 - 103 - 49 = 126 while red and blue clamp to 255. The last two cases feed
// identical bytes to both layouts: read as UYVY they are U 235, V 16 and luma 128 twice, so red is
// 130 - 178, clamped to 0, green 130 + 91 - 41 = 180, and blue 130 + 215, clamped to 255.
INSTANTIATE_TEST_SUITE_P(
    Groups, YuvKnownValues,
    ::testing::Values(
        KnownCase{
            "UyvyBlackWhite", YuvLayout::Uyvy, {0x80, 0x10, 0x80, 0xEB}, {0, 0, 0, 254, 254, 254}},
        KnownCase{
            "YuyvBlackWhite", YuvLayout::Yuyv, {0x10, 0x80, 0xEB, 0x80}, {0, 0, 0, 254, 254, 254}},
        KnownCase{"UyvySaturates",
                  YuvLayout::Uyvy,
                  {0xFF, 0xFF, 0xFF, 0xFF},
                  {255, 126, 255, 255, 126, 255}},
        KnownCase{"YuyvSaturates",
                  YuvLayout::Yuyv,
                  {0xFF, 0xFF, 0xFF, 0xFF},
                  {255, 126, 255, 255, 126, 255}},
        KnownCase{
            "YuyvWhiteBlack", YuvLayout::Yuyv, {0xEB, 0x80, 0x10, 0x80}, {254, 254, 254, 0, 0, 0}},
        KnownCase{"UyvyOfTheSameBytes",
                  YuvLayout::Uyvy,
                  {0xEB, 0x80, 0x10, 0x80},
                  {0, 180, 255, 0, 180, 255}}),
    [](const ::testing::TestParamInfo<KnownCase> &info) { return info.param.name; });

TEST(YuvConvert, FewerThanTwoPixelsWriteNothingAndAnOddLastPixelIsLeft)
{
    const std::array<uint8_t, 8> src{0x80, 0x10, 0x80, 0xEB, 0x80, 0x10, 0x80, 0xEB};
    // One pixel, no pixels by either dimension, and a negative product by either dimension. The
    // negative ones matter because a conversion to an unsigned count before the check would turn
    // -6 into a huge size.
    const int32_t sizes[][2] = {{1, 1}, {0, 5}, {5, 0}, {-2, 3}, {3, -2}};
    for (auto run : {UyvyToRgb24, YuyvToRgb24}) {
        for (const auto &wh : sizes) {
            Pixels out(12, 0xCD);
            run(src.data(), out.data(), wh[0], wh[1], ChannelOrder::Rgb);
            EXPECT_EQ(out, Pixels(12, 0xCD)) << wh[0] << " x " << wh[1];
        }
        // Three pixels hold one whole group, so bytes 0 to 5 change and bytes 6 to 11 keep the
        // 0xCD fill.
        Pixels out(12, 0xCD);
        run(src.data(), out.data(), 3, 1, ChannelOrder::Rgb);
        EXPECT_NE(Pixels(out.begin(), out.begin() + 6), Pixels(6, 0xCD));
        EXPECT_EQ(Pixels(out.begin() + 6, out.end()), Pixels(6, 0xCD)) << "third pixel written";
    }
}

class YuvPaths : public ::testing::TestWithParam<bool>
{
protected:
    // The vector path on a processor that has it, else the scalar loop; GetParam() false
    // forces scalar whatever the processor.
    YuvKernels kernels() const { return selectYuvKernels(algo::hostCpuFacts(), GetParam()); }
};

TEST_P(YuvPaths, DispatchFollowsTheFactsAndTheSwitch)
{
    // With no processor feature reported, asking for the vector path must still give the scalar
    // one; the switch can only turn it off.
    CpuFacts none;
    EXPECT_FALSE(selectYuvKernels(none, true).vector());
    CpuFacts avx2;
    avx2.ssse3 = avx2.sse41 = avx2.avx2 = true;
    EXPECT_EQ(selectYuvKernels(avx2, GetParam()).vector(), GetParam());
}

// Every (Y, U, V) combination once: for each U, groups run over every V with the two lumas
// of the group covering every Y. The vector blocks, the scalar tail and the reference must
// agree byte for byte.
TEST_P(YuvPaths, EveryByteCombinationMatchesTheReference)
{
    const YuvKernels k = kernels();
    // 256 V values times 128 luma pairs. The low seven bits of i choose the pair and the bits
    // above them choose V: i = 300 gives V 2 and lumas 88 and 89. Over the U loop that makes 2^24
    // pixels per layout, each combination once.
    constexpr size_t kGroups = 256 * 128;
    for (YuvLayout layout : {YuvLayout::Uyvy, YuvLayout::Yuyv}) {
        Pixels src(kGroups * 4);
        Pixels out(kGroups * 2 * 3);
        for (int u = 0; u < 256; ++u) {
            for (size_t i = 0; i < kGroups; ++i) {
                const uint8_t v = static_cast<uint8_t>(i >> 7);
                const uint8_t y0 = static_cast<uint8_t>(2 * (i & 127));
                const uint8_t y1 = static_cast<uint8_t>(y0 + 1);
                uint8_t* s = &src[4 * i];
                if (layout == YuvLayout::Uyvy) {
                    s[0] = static_cast<uint8_t>(u), s[1] = y0, s[2] = v, s[3] = y1;
                } else {
                    s[0] = y0, s[1] = static_cast<uint8_t>(u), s[2] = y1, s[3] = v;
                }
            }
            k.convert(src.data(), out.data(), kGroups * 2, layout, ChannelOrder::Rgb);
            // ASSERT rather than EXPECT, so the first differing U ends the test instead of
            // comparing and printing the remaining buffers.
            ASSERT_EQ(out, reference(src, kGroups * 2, layout, ChannelOrder::Rgb))
                << "u = " << u << (layout == YuvLayout::Uyvy ? " UYVY" : " YUYV");
        }
    }
}

// Odd and tiny sizes put the block/tail boundary everywhere; nothing past the end is written.
TEST_P(YuvPaths, EverySizeAndBothOrdersMatchTheReference)
{
    const YuvKernels k = kernels();
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(42);
    for (YuvLayout layout : {YuvLayout::Uyvy, YuvLayout::Yuyv}) {
        for (ChannelOrder order : {ChannelOrder::Rgb, ChannelOrder::Bgr}) {
            for (size_t pixels : {2u, 4u, 14u, 16u, 18u, 30u, 32u, 34u, 98u, 1922u}) {
                Pixels src(pixels * 2);
                for (auto &b : src)
                    b = static_cast<uint8_t>(rng());
                // Sixteen guard bytes follow the pixels. The expected buffer is extended with the
                // same 0xCD fill below, so one comparison covers both the pixels and a write past
                // the end.
                Pixels out(pixels * 3 + 16, 0xCD);
                k.convert(src.data(), out.data(), pixels, layout, order);
                Pixels want = reference(src, pixels, layout, order);
                want.resize(pixels * 3 + 16, 0xCD);
                EXPECT_EQ(out, want) << pixels << " pixels";
            }
        }
    }
}

// The Vector instance falls back to the scalar loop on a processor without the vector path, so it
// passes there without having exercised vector code.
INSTANTIATE_TEST_SUITE_P(Paths, YuvPaths, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Vector" : "Scalar";
                         });

TEST(YuvDispatch, ThisProcessorRunsTheVectorPathWhenItHasAvx2)
{
    // Ties the choice on the running machine to the avx2 fact alone, where the dispatch test above
    // uses made-up facts.
    EXPECT_EQ(selectYuvKernels(algo::hostCpuFacts(), true).vector(), algo::hostCpuFacts().avx2);
}

} // namespace
} // namespace calvex
