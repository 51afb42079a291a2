/*
 * Checks the in-place binning kernels, which combine f x f samples into one for factors 2 to 8,
 * over Bayer, mono and RGB layouts and the modes Add, Sum and Avg. Tables indexed by factor hold
 * the kernels, and runKernel picks one by layout and mode and calls it on a buffer. A
 * parameterised suite compares each of them with a slow generic reference on random frames.
 * Further tests pin down hand-computed values, output sizes and the path of single samples. The
 * result is packed at the start of the same buffer, so tests that need the input afterwards copy
 * it first.
 */
#include "camlib/algo/binning_kernels.h"

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using calvex::algo::BinMode;
using calvex::algo::binnedExtent;
using calvex::algo::binRaw;
using calvex::algo::binRgb24;

// Generic reference for any factor: reads a copy, writes a separate output of
// outW x outH pixels of `channels` samples each.
template <typename T>
std::vector<T> referenceBin(const std::vector<T> &in, uint32_t w, uint32_t h, uint32_t channels,
                            uint32_t f, BinMode mode, uint32_t ceiling, bool bayer)
{
    // Whole blocks, rounded down to an even count so that a Bayer output keeps complete 2 x 2
    // tiles: width 35 at factor 8 gives 4. Fewer than two blocks give 0 and an empty result.
    const uint32_t outW = (w / f) / 2 * 2;
    const uint32_t outH = (h / f) / 2 * 2;
    std::vector<T> out(size_t{outW} * outH * channels);
    for (uint32_t i = 0; i < outH; ++i)
        for (uint32_t j = 0; j < outW; ++j)
            for (uint32_t c = 0; c < channels; ++c) {
                // Wide enough never to wrap here, so the wrap of Sum and the clamp of Add happen
                // in the switch alone.
                uint64_t s = 0;
                for (uint32_t m = 0; m < f; ++m)
                    for (uint32_t n = 0; n < f; ++n) {
                        // Bayer samples are two apart so that one colour is combined. The
                        // super-block 2f wide is chosen by i / 2 and the place in the tile by i %
                        // 2. For f = 3 and i = 3 the rows are 7, 9, 11, against 9, 10, 11 for
                        // mono.
                        const uint32_t y = bayer ? 2 * f * (i / 2) + i % 2 + 2 * m : f * i + m;
                        const uint32_t x = bayer ? 2 * f * (j / 2) + j % 2 + 2 * n : f * j + n;
                        s += in[(size_t{y} * w + x) * channels + c];
                    }
                uint64_t v = 0;
                switch (mode) {
                case BinMode::Avg:
                    // Integer division, so the average is cut and not rounded.
                    v = s / (f * f);
                    break;
                case BinMode::Sum:
                    // Keeps the low bits of the sample type: modulo 256 for bytes and 65536 for
                    // 16-bit samples.
                    v = s % (uint64_t{1} << (8 * sizeof(T)));
                    break;
                case BinMode::Add:
                    v = s < ceiling ? s : ceiling;
                    break;
                }
                // Rows are outW pixels apart with no gap, the packing that the kernels leave at
                // the start of their buffer.
                out[(size_t{i} * outW + j) * channels + c] = static_cast<T>(v);
            }
    return out;
}

// The numeric value also enters the random seed of the reference test, so reordering the list
// changes the data of its cases.
enum class Layout { Raw16Bayer, Raw16Mono, Raw8Bayer, Raw8Mono, Rgb24 };

// The names become part of the generated test names, which may hold only letters, digits and
// underscores.
const char *layoutName(Layout l)
{
    switch (l) {
    case Layout::Raw16Bayer:
        return "Raw16Bayer";
    case Layout::Raw16Mono:
        return "Raw16Mono";
    case Layout::Raw8Bayer:
        return "Raw8Bayer";
    case Layout::Raw8Mono:
        return "Raw8Mono";
    case Layout::Rgb24:
        return "Rgb24";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

const char *modeName(BinMode m)
{
    return m == BinMode::Add ? "Add" : m == BinMode::Sum ? "Sum" : "Avg";
}

// Per factor: the named kernel where one exists, else the loop the dispatcher instantiates.
struct Raw16Row {
    BinRaw16Kernel *avg;
    BinRaw16Kernel *sum;
    BinRaw16Kernel *add;
};
// Shares its member names with the other two row types, which lets pick serve all three.
struct Raw8Row {
    BinRaw8Kernel *avg;
    BinRaw8Kernel *sum;
    BinRaw8Kernel *add;
};
// RGB kernels take neither a depth nor a colour flag, hence a separate pointer type.
struct RgbRow {
    BinRgb24Kernel *avg;
    BinRgb24Kernel *sum;
    BinRgb24Kernel *add;
};

// Taking the address as a typed pointer instantiates the loop and makes the compiler check that
// its signature matches the named kernels.
template <uint32_t F, BinMode M> constexpr BinRaw16Kernel *loop16 = &binRaw<F, M, uint16_t>;
template <uint32_t F, BinMode M> constexpr BinRaw8Kernel *loop8 = &binRaw<F, M, uint8_t>;
template <uint32_t F, BinMode M> constexpr BinRgb24Kernel *loopRgb = &binRgb24<F, M>;
constexpr BinMode kAvg = BinMode::Avg;
constexpr BinMode kSum = BinMode::Sum;
constexpr BinMode kAdd = BinMode::Add;

// The index is the factor itself. Entries 0 and 1 hold null pointers, so callers must stay within
// 2 to 8.
const Raw16Row kRaw16[9] = {
    {},
    {},
    {loop16<2, kAvg>, loop16<2, kSum>, loop16<2, kAdd>},
    {loop16<3, kAvg>, BinRawSum16_3, loop16<3, kAdd>},
    {loop16<4, kAvg>, BinRawSum16_4, loop16<4, kAdd>},
    {BinRawAvg16_5, BinRawSum16_5, BinRawAdd16_5},
    {BinRawAvg16_6, BinRawSum16_6, BinRawAdd16_6},
    {BinRawAvg16_7, BinRawSum16_7, BinRawAdd16_7},
    {BinRawAvg16_8, BinRawSum16_8, BinRawAdd16_8},
};
// Below factor 5 just the Sum at 4 has a kernel of its own; the rest of those rows use the generic
// loop.
const Raw8Row kRaw8[9] = {
    {},
    {},
    {loop8<2, kAvg>, loop8<2, kSum>, loop8<2, kAdd>},
    {loop8<3, kAvg>, loop8<3, kSum>, loop8<3, kAdd>},
    {loop8<4, kAvg>, BinRawSum8_4, loop8<4, kAdd>},
    {BinRawAvg8_5, BinRawSum8_5, BinRawAdd8_5},
    {BinRawAvg8_6, BinRawSum8_6, BinRawAdd8_6},
    {BinRawAvg8_7, BinRawSum8_7, BinRawAdd8_7},
    {BinRawAvg8_8, BinRawSum8_8, BinRawAdd8_8},
};
// Named kernels begin at factor 3 for Add, 4 for Sum and 5 for Avg.
const RgbRow kRgb[9] = {
    {},
    {},
    {loopRgb<2, kAvg>, loopRgb<2, kSum>, loopRgb<2, kAdd>},
    {loopRgb<3, kAvg>, loopRgb<3, kSum>, BinRgb24Add_3},
    {loopRgb<4, kAvg>, BinRgb24Sum_4, BinRgb24Add_4},
    {BinRgb24Avg_5, BinRgb24Sum_5, BinRgb24Add_5},
    {BinRgb24Avg_6, BinRgb24Sum_6, BinRgb24Add_6},
    {BinRgb24Avg_7, BinRgb24Sum_7, BinRgb24Add_7},
    {BinRgb24Avg_8, BinRgb24Sum_8, BinRgb24Add_8},
};

// Add is the fallback branch, so a mode added to the enumeration would silently run the Add
// kernel.
template <typename Row> auto pick(const Row &row, BinMode m)
{
    return m == BinMode::Avg ? row.avg : m == BinMode::Sum ? row.sum : row.add;
}

// False for RGB, whose pixels carry all three channels and therefore combine adjacent blocks as
// mono does.
bool isBayer(Layout l)
{
    return l == Layout::Raw16Bayer || l == Layout::Raw8Bayer;
}
// Decides the sample type of the buffer; runKernel must be called with the element type that
// matches the layout.
bool is16(Layout l)
{
    return l == Layout::Raw16Bayer || l == Layout::Raw16Mono;
}

// Runs the kernel of (layout, mode, f) on buf (samples of the layout's type).
template <typename T>
void runKernel(Layout layout, BinMode mode, uint32_t f, std::vector<T> &buf, uint32_t w, uint32_t h,
               uint32_t depth)
{
    const uint8_t colour = isBayer(layout) ? 1 : 0;
    // Has to be resolved at compile time: buf.data() is a pointer to either 16-bit or 8-bit
    // samples, and the branch for the other size would not compile.
    if constexpr (sizeof(T) == 2) {
        pick(kRaw16[f], mode)(buf.data(), w, h, depth, colour);
    } else if (layout == Layout::Rgb24) {
        pick(kRgb[f], mode)(buf.data(), w, h);
    } else {
        pick(kRaw8[f], mode)(buf.data(), w, h, depth, colour);
    }
}

// Sample depth per layout: 16-bit Bayer carries 12-bit data, 16-bit mono full 16-bit data.
uint32_t depthOf(Layout l)
{
    // Sets both the range of the random samples and the Add ceiling in the reference test.
    return l == Layout::Raw16Bayer ? 12 : l == Layout::Raw16Mono ? 16 : 8;
}

// ---------------------------------------------------------------------------------------

struct BinCase {
    Layout layout;
    BinMode mode;
    uint32_t factor;
    bool oddSize;
};

// Found by GoogleTest through argument lookup, so failures show the case in words instead of raw
// bytes.
void PrintTo(const BinCase &c, std::ostream *os)
{
    *os << layoutName(c.layout) << ' ' << modeName(c.mode) << " f" << c.factor
        << (c.oddSize ? " odd" : " even");
}

class BinningMatchesReference : public ::testing::TestWithParam<BinCase>
{
protected:
    // Fills a random frame, computes the reference from a copy, runs the kernel and compares the
    // entire buffer, including the part that the output does not reach.
    template <typename T> void check()
    {
        const BinCase c = GetParam();
        const uint32_t f = c.factor;
        // Odd sizes leave whole blocks and stray columns and rows outside the output;
        // even sizes are an exact multiple of the super-block.
        const uint32_t w = c.oddSize ? (5 * f + 3) | 1 : 6 * f;
        // For f = 4 the odd frame is 23 x 31: 5 x 7 whole blocks, of which 4 x 6 are kept, plus 3
        // stray columns and rows. The even one is 24 x 16 and gives 6 x 4 outputs.
        const uint32_t h = c.oddSize ? (7 * f + 2) | 1 : 4 * f;
        const uint32_t channels = c.layout == Layout::Rgb24 ? 3 : 1;
        const uint32_t depth = depthOf(c.layout);
        // Seeded from the case itself, so a failing case sees the same samples when it is run
        // alone.
        std::mt19937 rng(f * 131 + static_cast<uint32_t>(c.mode) * 7 +
                         static_cast<uint32_t>(c.layout));
        std::uniform_int_distribution<uint32_t> sample(0, (1u << depth) - 1);
        std::vector<T> buf(size_t{w} * h * channels);
        for (auto &v : buf)
            v = static_cast<T>(sample(rng));
        // The kernel overwrites its input, so both the reference and the tail check need this
        // copy.
        const std::vector<T> before = buf;
        const uint32_t ceiling = (1u << depth) - 1;
        const auto expected =
            referenceBin(before, w, h, channels, f, c.mode, ceiling, isBayer(c.layout));
        // With an empty reference the first loop below would check nothing.
        ASSERT_FALSE(expected.empty());

        runKernel(c.layout, c.mode, f, buf, w, h, depth);

        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(buf[i], expected[i]) << "output sample " << i;
        // Kernels may write output samples only; everything behind them must still hold the input.
        for (size_t i = expected.size(); i < buf.size(); ++i)
            ASSERT_EQ(buf[i], before[i]) << "sample beyond the output changed at " << i;
    }
};

TEST_P(BinningMatchesReference, InPlaceResultEqualsGenericReference)
{
    if (is16(GetParam().layout))
        check<uint16_t>();
    else
        check<uint8_t>();
}

// The full product of 5 layouts, 3 modes, 7 factors and 2 size classes: 210 cases.
std::vector<BinCase> allBinCases()
{
    std::vector<BinCase> cases;
    for (Layout l : {Layout::Raw16Bayer, Layout::Raw16Mono, Layout::Raw8Bayer, Layout::Raw8Mono,
                     Layout::Rgb24})
        for (BinMode m : {BinMode::Add, BinMode::Sum, BinMode::Avg})
            for (uint32_t f = 2; f <= 8; ++f)
                for (bool odd : {false, true})
                    cases.push_back({l, m, f, odd});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllKernels, BinningMatchesReference, ::testing::ValuesIn(allBinCases()),
                         [](const ::testing::TestParamInfo<BinCase> &info) {
                             // Builds names such as Raw16BayerAddF2Even. Every field takes part,
                             // because names within a suite must be unique.
                             const BinCase &c = info.param;
                             return std::string(layoutName(c.layout)) + modeName(c.mode) + "F" +
                                    std::to_string(c.factor) + (c.oddSize ? "Odd" : "Even");
                         });

// ---------------------------------------------------------------------------------------

struct ConstantCase {
    const char *name;
    Layout layout;
    BinMode mode;
    uint32_t factor;
    // Given per case and not taken from depthOf, so that a 16-bit kernel can be run at depths 10,
    // 12 and 0.
    uint32_t depth;
    uint32_t fill;
    uint32_t expected;
};

// In a constant frame each block sums to f x f x fill. Sum at f = 8 gives 64 x 4095 = 262080,
// which is 65472 modulo 65536; bytes of 100 at f = 2 give 400, stored as 144. Add at f = 5 and
// depth 10 reaches 2500 and stops at 1023.
TEST(BinningValues, ConstantFramesGiveTheModeResult)
{
    const ConstantCase cases[] = {
        {"f2 RAW12 colour Add clamps", Layout::Raw16Bayer, BinMode::Add, 2, 12, 4095, 4095},
        {"f2 RAW12 colour Sum", Layout::Raw16Bayer, BinMode::Sum, 2, 12, 4095, 16380},
        {"f2 RAW12 colour Avg", Layout::Raw16Bayer, BinMode::Avg, 2, 12, 4095, 4095},
        {"f2 RAW8 Sum wraps", Layout::Raw8Mono, BinMode::Sum, 2, 8, 100, 144},
        {"f2 RAW8 colour Sum wraps", Layout::Raw8Bayer, BinMode::Sum, 2, 8, 100, 144},
        {"f8 16-bit Sum wraps", Layout::Raw16Mono, BinMode::Sum, 8, 12, 4095, 65472},
        {"f8 16-bit Add depth 12", Layout::Raw16Mono, BinMode::Add, 8, 12, 4095, 4095},
        {"f8 16-bit Avg", Layout::Raw16Mono, BinMode::Avg, 8, 12, 4095, 4095},
        {"f8 16-bit Sum ignores depth", Layout::Raw16Bayer, BinMode::Sum, 8, 0, 4095, 65472},
        {"f5 RAW10 Add clamps at depth", Layout::Raw16Mono, BinMode::Add, 5, 10, 100, 1023},
        {"f5 RAW8 Add clamps at 255", Layout::Raw8Mono, BinMode::Add, 5, 8, 11, 255},
        {"f3 RGB Add clamps at 255", Layout::Rgb24, BinMode::Add, 3, 8, 30, 255},
        {"f4 RGB Sum wraps", Layout::Rgb24, BinMode::Sum, 4, 8, 17, 16},
        {"f6 RGB Avg", Layout::Rgb24, BinMode::Avg, 6, 8, 201, 201},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Four by two blocks give exactly 4 x 2 outputs, and both extents are even as Bayer needs.
        const uint32_t w = 4 * c.factor;
        const uint32_t h = 2 * c.factor;
        const size_t outCount = size_t{4} * 2 * (c.layout == Layout::Rgb24 ? 3 : 1);
        if (is16(c.layout)) {
            std::vector<uint16_t> buf(size_t{w} * h, static_cast<uint16_t>(c.fill));
            runKernel(c.layout, c.mode, c.factor, buf, w, h, c.depth);
            for (size_t i = 0; i < outCount; ++i)
                ASSERT_EQ(buf[i], c.expected) << i;
        } else {
            const size_t n = size_t{w} * h * (c.layout == Layout::Rgb24 ? 3 : 1);
            std::vector<uint8_t> buf(n, static_cast<uint8_t>(c.fill));
            runKernel(c.layout, c.mode, c.factor, buf, w, h, c.depth);
            for (size_t i = 0; i < outCount; ++i)
                ASSERT_EQ(buf[i], c.expected) << i;
        }
    }
}

TEST(BinningValues, AverageTruncatesWithoutRounding)
{
    // One 7 x 7 block of 48 x 100 + 99 = 4899: 4899 / 49 = 99.98, stored 99.
    const uint32_t w = 14, h = 14;
    // Two blocks each way is the smallest frame that yields output; a single 7 x 7 block would be
    // left unchanged.
    std::vector<uint16_t> buf(size_t{w} * h, 0);
    for (uint32_t y = 0; y < 7; ++y)
        for (uint32_t x = 0; x < 7; ++x)
            buf[y * w + x] = 100;
    buf[3 * w + 5] = 99;
    BinRawAvg16_7(buf.data(), w, h, 0, 0);
    EXPECT_EQ(buf[0], 99);
    // This place held 100 as input, so the 0 shows that the second block's result was written over
    // it.
    EXPECT_EQ(buf[1], 0);
}

// If a kernel mixed colours, the outputs would no longer be exact multiples of the tile values.
TEST(BinningValues, BayerTileKeepsItsLayout)
{
    // R G / G B tile of 10, 20 / 30, 40, factor 3, Add at depth 12: 9 x each value.
    const uint32_t w = 12, h = 12;
    std::vector<uint16_t> buf(size_t{w} * h);
    const uint16_t tile[2][2] = {{10, 20}, {30, 40}};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            buf[y * w + x] = tile[y % 2][x % 2];
    // 8-bit twin over the same data.
    std::vector<uint8_t> buf8(buf.begin(), buf.end());

    // The 12 x 12 frame shrinks to 4 x 4, packed four samples to a row, which is why the checks
    // index with y * 4 + x.
    loop16<3, kAdd>(buf.data(), w, h, 12, 1);
    loop8<3, kAdd>(buf8.data(), w, h, 8, 1);

    const uint16_t expected[2][2] = {{90, 180}, {270, 360}};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(buf[y * 4 + x], expected[y % 2][x % 2]) << y << "," << x;
            // Bytes stop at 255, so 270 and 360 both become 255 in the 8-bit twin while 90 and 180
            // stay.
            const uint32_t e8 = expected[y % 2][x % 2] > 255 ? 255 : expected[y % 2][x % 2];
            EXPECT_EQ(buf8[y * 4 + x], e8) << y << "," << x;
        }
}

TEST(BinningValues, MonoAndColourCombineDifferentSamples)
{
    // 4 x 4 samples numbered 1..16; factor 2, Sum.
    //    1  2  3  4
    //    5  6  7  8      mono (0,0):   1 + 2 + 5 + 6   = 14
    //    9 10 11 12      colour (0,0): 1 + 3 + 9 + 11  = 24
    //   13 14 15 16
    std::vector<uint8_t> mono(16);
    for (uint8_t i = 0; i < 16; ++i)
        mono[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> colour = mono;
    loop8<2, kSum>(mono.data(), 4, 4, 0, 0);
    loop8<2, kSum>(colour.data(), 4, 4, 0, 1);
    // Remaining mono blocks: 3 + 4 + 7 + 8 = 22, 9 + 10 + 13 + 14 = 46 and 11 + 12 + 15 + 16 = 54.
    EXPECT_EQ((std::vector<uint8_t>(mono.begin(), mono.begin() + 4)),
              (std::vector<uint8_t>{14, 22, 46, 54}));
    // Remaining colour outputs: 2 + 4 + 10 + 12 = 28, 5 + 7 + 13 + 15 = 40 and 6 + 8 + 14 + 16 =
    // 44.
    EXPECT_EQ((std::vector<uint8_t>(colour.begin(), colour.begin() + 4)),
              (std::vector<uint8_t>{24, 28, 40, 44}));
}

// The whole byte counts, not just its top two bits: 0x10 and 0x20 have both of those clear and
// still select Avg, not Add.
TEST(BinningValues, ModeByteSelectsTheMode)
{
    EXPECT_EQ(calvex::algo::binModeFromByte(0x00), BinMode::Add);
    EXPECT_EQ(calvex::algo::binModeFromByte(0x40), BinMode::Sum);
    for (uint8_t other : {0x80, 0x10, 0x20, 0xC0, 0xF0, 0xFF})
        EXPECT_EQ(calvex::algo::binModeFromByte(other), BinMode::Avg) << int(other);
}

// ---------------------------------------------------------------------------------------

TEST(BinningSizes, OutputExtentRoundsDownToEven)
{
    // 1282 / 2 is 641 and drops to 640, 41 / 8 is 5 and drops to 4, and 15 / 8 is a single block
    // and drops to 0.
    struct {
        uint32_t n, f, expected;
    } const cases[] = {
        {1282, 2, 640}, {966, 3, 322},  {35, 8, 4}, {37, 8, 4},
        {41, 8, 4},     {1922, 2, 960}, {15, 8, 0}, {3, 2, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(binnedExtent(c.n, c.f), c.expected) << c.n << " / " << c.f;
}

TEST(BinningSizes, SamplesOutsideTheKeptAreaPlayNoPart)
{
    // 35 x 37 at factor 8 keeps 32 x 32; width 41 keeps 32 columns as well (5 blocks, 4 kept).
    for (uint32_t w : {35u, 41u}) {
        const uint32_t h = 37;
        std::vector<uint16_t> zeros(size_t{w} * h, 0);
        std::vector<uint16_t> noisy = zeros;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // Both frames agree inside the kept 32 x 32 area and differ outside it, so an
                // outside sample that entered a sum would make the results differ.
                if (y < 32 && x < 32)
                    zeros[y * w + x] = noisy[y * w + x] = static_cast<uint16_t>(y * 37 + x);
                else
                    noisy[y * w + x] = 60000;
            }
        BinRawSum16_8(zeros.data(), w, h, 0, 1);
        BinRawSum16_8(noisy.data(), w, h, 0, 1);
        // The 32 x 32 kept area gives 4 x 4 outputs; what follows them in the buffer differs
        // between the frames by design.
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(zeros[i], noisy[i]) << "width " << w << " output " << i;
    }
}

TEST(BinningSizes, FrameBelowTwoBlocksIsUnchanged)
{
    // One extent of 2f - 1 holds a single block, which rounds down to no output, even though the
    // other extent has room for four.
    for (uint32_t f = 2; f <= 8; ++f)
        for (Layout l : {Layout::Raw16Bayer, Layout::Raw8Mono, Layout::Rgb24})
            for (auto [w, h] : {std::pair{2 * f - 1, 4 * f}, std::pair{4 * f, 2 * f - 1}})
                for (BinMode m : {BinMode::Add, BinMode::Sum, BinMode::Avg}) {
                    SCOPED_TRACE(std::string(layoutName(l)) + modeName(m) + std::to_string(f));
                    if (is16(l)) {
                        // Neighbouring samples differ by 7, so a moved or combined sample would be
                        // noticed.
                        std::vector<uint16_t> buf(size_t{w} * h);
                        for (size_t i = 0; i < buf.size(); ++i)
                            buf[i] = static_cast<uint16_t>(i * 7 + 1);
                        const auto before = buf;
                        runKernel(l, m, f, buf, w, h, 12);
                        EXPECT_EQ(buf, before);
                    } else {
                        std::vector<uint8_t> buf(size_t{w} * h * (l == Layout::Rgb24 ? 3 : 1));
                        for (size_t i = 0; i < buf.size(); ++i)
                            buf[i] = static_cast<uint8_t>(i * 7 + 1);
                        const auto before = buf;
                        runKernel(l, m, f, buf, w, h, 8);
                        EXPECT_EQ(buf, before);
                    }
                }
}

// ---------------------------------------------------------------------------------------

// Every kept sample enters exactly one output, once: a single 1 in a frame of zeros gives one
// output of 1, at the output its block maps to, for every position within the block.
TEST(BinningSingleSample, ContributesToExactlyOneOutput)
{
    // Avg takes no part, since 1 / (f x f) truncates to 0 and the sample would leave no trace.
    for (uint32_t f = 2; f <= 8; ++f)
        for (Layout l : {Layout::Raw16Bayer, Layout::Raw16Mono, Layout::Raw8Bayer, Layout::Raw8Mono,
                         Layout::Rgb24})
            for (BinMode m : {BinMode::Add, BinMode::Sum}) {
                // The smallest frame with output: four output pixels, and for Bayer exactly one
                // super-block.
                const uint32_t w = 2 * f, h = 2 * f;
                const uint32_t channels = l == Layout::Rgb24 ? 3 : 1;
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                        for (uint32_t c = 0; c < channels; ++c) {
                            SCOPED_TRACE(std::string(layoutName(l)) + modeName(m) + " f" +
                                         std::to_string(f) + " at " + std::to_string(x) + "," +
                                         std::to_string(y) + " c" + std::to_string(c));
                            const size_t at = (size_t{y} * w + x) * channels + c;
                            // With one super-block the Bayer output is given by parity, for the
                            // rest by the block. At f = 3 the sample x = 4, y = 1 goes to output 2
                            // in Bayer and to output 1 in mono.
                            const uint32_t oy = isBayer(l) ? y % 2 : y / f;
                            const uint32_t ox = isBayer(l) ? x % 2 : x / f;
                            const size_t target = (size_t{oy} * 2 + ox) * channels + c;
                            // Widened copy of the output part, so one comparison loop serves both
                            // sample sizes.
                            std::vector<uint32_t> out;
                            if (is16(l)) {
                                std::vector<uint16_t> buf(size_t{w} * h, 0);
                                buf[at] = 1;
                                runKernel(l, m, f, buf, w, h, depthOf(l));
                                out.assign(buf.begin(), buf.begin() + 4);
                            } else {
                                std::vector<uint8_t> buf(size_t{w} * h * channels, 0);
                                buf[at] = 1;
                                runKernel(l, m, f, buf, w, h, 8);
                                out.assign(buf.begin(), buf.begin() + 4 * channels);
                            }
                            // Checks the zeros as well as the 1, so a sample counted in two
                            // outputs fails too.
                            for (size_t i = 0; i < out.size(); ++i)
                                ASSERT_EQ(out[i], i == target ? 1u : 0u) << "output " << i;
                        }
            }
}

} // namespace
