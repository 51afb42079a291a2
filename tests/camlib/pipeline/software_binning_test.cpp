/*
 * Checks in-place software binning in two ways. A parameterised test compares random frames
 * against a slow reference written from the definition, over sample layouts, modes, factors 2 to 8
 * and even and odd sizes; the remaining tests use small frames whose results can be worked out by
 * hand. Frames are held as 32-bit samples, and runBinning narrows them to the real sample width,
 * bins them and widens the whole buffer again. The result is packed at the start of that buffer
 * with the output width as its row length, so indexes into it must use that width and not the
 * input's.
 */
#include "camlib/pipeline/software_binning.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"

namespace
{

// A layout fixes three things: the sample width, whether same-colour samples lie two apart, and
// the number of channels.
enum class Layout { Bayer16, Mono16, Bayer8, Mono8, Rgb };

const char *layoutName(Layout l)
{
    switch (l) {
    case Layout::Bayer16:
        return "Bayer16";
    case Layout::Mono16:
        return "Mono16";
    case Layout::Bayer8:
        return "Bayer8";
    case Layout::Mono8:
        return "Mono8";
    case Layout::Rgb:
        return "Rgb";
    }
    return "";
}

bool wide(Layout l)
{
    return l == Layout::Bayer16 || l == Layout::Mono16;
}
bool colour(Layout l)
{
    return l == Layout::Bayer16 || l == Layout::Bayer8;
}
// Bayer and mono layouts of one width share a pixel format, so only the separate colour flag tells
// the function which samples to combine.
uint8_t formatOf(Layout l)
{
    return l == Layout::Rgb ? RGB888 : wide(l) ? RAW12 : RAW8;
}

// Straight from the definition: every output sample of every channel sums its F x F block
// (adjacent samples, or same-colour samples two apart for a Bayer mosaic), then clamps (Add),
// wraps to the sample width (Sum) or divides (Avg). Writes into a copy of the input, so every
// sample past the output keeps its input value.
std::vector<uint32_t> reference(const std::vector<uint32_t> &in, uint32_t w, uint32_t h, uint32_t f,
                                uint8_t mode, Layout layout)
{
    const uint32_t ch = layout == Layout::Rgb ? 3 : 1;
    // Clearing the lowest bit rounds down to even: 41 / 8 is 5 and becomes 4. An even size keeps
    // whole 2 x 2 Bayer tiles in the output.
    const uint32_t outW = (w / f) & ~1u;
    const uint32_t outH = (h / f) & ~1u;
    const uint32_t sampleMax = wide(layout) ? 0xFFFF : 0xFF;
    // Add clamps at the pixel depth, 4095 for RAW12, while Sum wraps at the width of the
    // container, 65536, so the two limits differ for deep layouts.
    const uint32_t ceiling = wide(layout) ? 4095 : 255;
    std::vector<uint32_t> out = in;
    for (uint32_t i = 0; i < outH; ++i)
        for (uint32_t j = 0; j < outW; ++j)
            for (uint32_t c = 0; c < ch; ++c) {
                uint64_t sum = 0;
                for (uint32_t m = 0; m < f; ++m)
                    for (uint32_t n = 0; n < f; ++n) {
                        uint32_t row = f * i + m, col = f * j + n;
                        if (colour(layout)) {
                            // The low bit of i picks the row of the tile and i / 2 picks the
                            // super-block. At factor 3, output row 1 reads rows 1, 3 and 5, and
                            // output row 2 reads rows 6, 8 and 10.
                            row = 2 * f * (i / 2) + (i & 1) + 2 * m;
                            col = 2 * f * (j / 2) + (j & 1) + 2 * n;
                        }
                        // Reads come from the untouched input, so outputs already written cannot
                        // leak into later blocks.
                        sum += in[(size_t{row} * w + col) * ch + c];
                    }
                uint64_t v;
                if (mode == 0x00)
                    v = sum < ceiling ? sum : ceiling;
                else if (mode == 0x40)
                    v = sum & sampleMax;
                else
                    v = sum / (f * f);
                // Rows are packed at outW, so output row 1 starts directly after row 0 and not at
                // the input's row length.
                out[(size_t{i} * outW + j) * ch + c] = static_cast<uint32_t>(v);
            }
    return out;
}

// Runs the dispatcher on samples held in the layout's sample width.
std::vector<uint32_t> runBinning(const std::vector<uint32_t> &in, uint32_t w, uint32_t h,
                                 uint8_t factor, uint8_t mode, uint8_t format, bool isColour,
                                 bool isWide)
{
    if (isWide) {
        // Each sample is narrowed to the buffer's type, so callers must pass values that fit the
        // width they ask for.
        std::vector<uint16_t> buf(in.begin(), in.end());
        SoftwareBinning(buf.data(), w, h, factor, mode, format, isColour);
        // The whole buffer is returned, not just the binned part, which lets callers also check
        // the samples past the output.
        return {buf.begin(), buf.end()};
    }
    std::vector<uint8_t> buf(in.begin(), in.end());
    SoftwareBinning(buf.data(), w, h, factor, mode, format, isColour);
    return {buf.begin(), buf.end()};
}

struct Case {
    Layout layout;
    uint32_t factor;
    uint8_t mode;
    bool odd;
};

// Test names must be unique and may hold only letters, digits and underscores; a typical one is
// Bayer16_Add_f2_odd.
std::string caseName(const testing::TestParamInfo<Case> &info)
{
    const Case &c = info.param;
    const char *mode = c.mode == 0x00 ? "Add" : c.mode == 0x40 ? "Sum" : "Avg";
    return std::string(layoutName(c.layout)) + "_" + mode + "_f" + std::to_string(c.factor) +
           (c.odd ? "_odd" : "_even");
}

// Five layouts, three modes, seven factors and two size kinds give 210 cases.
std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (Layout l : {Layout::Bayer16, Layout::Mono16, Layout::Bayer8, Layout::Mono8, Layout::Rgb})
        for (uint8_t mode : {uint8_t{0x00}, uint8_t{0x40}, uint8_t{0x80}})
            for (uint32_t f = 2; f <= 8; ++f)
                for (bool odd : {false, true})
                    cases.push_back({l, f, mode, odd});
    return cases;
}

class BinningMatchesReference : public testing::TestWithParam<Case>
{
};

TEST_P(BinningMatchesReference, RandomFrame)
{
    const Case c = GetParam();
    // Odd sizes leave partial blocks on the right and bottom; the output must ignore them.
    const uint32_t w = c.odd ? 4 * c.factor + 3 : 6 * c.factor;
    // At factor 3 the even frame is 18 x 12 and gives 6 x 4 outputs; the odd one is 15 x 13, where
    // 15 / 3 = 5 rounds down to 4, giving 4 x 4.
    const uint32_t h = c.odd ? 4 * c.factor + 1 : 4 * c.factor;
    const uint32_t ch = c.layout == Layout::Rgb ? 3 : 1;
    // The seed depends only on the case, so a failing frame comes out the same on every run.
    std::mt19937 rng(c.factor * 131 + c.mode + (c.odd ? 7 : 0));
    // 12-bit samples for the deep layouts: Add clamps at 4095, Sum wraps at 65536 for f >= 5.
    std::uniform_int_distribution<uint32_t> dist(0, wide(c.layout) ? 4095 : 255);
    std::vector<uint32_t> in(size_t{w} * h * ch);
    for (auto &v : in)
        v = dist(rng);
    const auto expected = reference(in, w, h, c.factor, c.mode, c.layout);
    const auto got = runBinning(in, w, h, static_cast<uint8_t>(c.factor), c.mode,
                                formatOf(c.layout), colour(c.layout), wide(c.layout));
    // Both vectors have the input's size, so the loop also catches writes beyond the packed
    // output.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(AllPaths, BinningMatchesReference, testing::ValuesIn(allCases()),
                         caseName);

struct ValueCase {
    const char *what;
    uint8_t format;
    bool colour;
    uint8_t factor;
    uint8_t mode;
    uint32_t fill;
    uint32_t expected;
};

TEST(SoftwareBinning, ConstantFramesGiveTheModeValue)
{
    // Sum wraps at the container width: four RAW8 samples of 100 make 400, less 256 is 144; 64
    // samples of 4095 make 262080, less 3 x 65536 is 65472.
    const ValueCase cases[] = {
        {"RAW12 colour Add clamps", RAW12, true, 2, 0x00, 4095, 4095},
        {"RAW12 colour Sum", RAW12, true, 2, 0x40, 4095, 16380},
        {"RAW12 colour Avg", RAW12, true, 2, 0x80, 4095, 4095},
        {"RAW8 Sum wraps", RAW8, true, 2, 0x40, 100, 144},
        {"16-bit factor 8 Sum", RAW16, false, 8, 0x40, 4095, 65472},
        {"RAW12 factor 8 Add", RAW12, false, 8, 0x00, 4095, 4095},
        {"RAW16 factor 8 Avg", RAW16, false, 8, 0x80, 4095, 4095},
        {"mode 0x20 averages", RAW12, true, 2, 0x20, 1000, 1000},
        {"mode 0xC0 averages", RAW8, false, 3, 0xC0, 200, 200},
    };
    for (const auto &c : cases) {
        // Four blocks each way give 4 x 4 outputs, the 16 samples checked below.
        const uint32_t w = 4 * c.factor, h = 4 * c.factor;
        std::vector<uint32_t> in(size_t{w} * h, c.fill);
        const bool isWide = calvexPixelFormatDepth(c.format) > 8;
        const auto out = runBinning(in, w, h, c.factor, c.mode, c.format, c.colour, isWide);
        // The fills of the last two cases tell the modes apart: four samples of 1000 would give
        // 4000 under Add or Sum, and nine of 200 would give 255 under Add and 8 under Sum.
        for (size_t i = 0; i < 16; ++i)
            ASSERT_EQ(out[i], c.expected) << c.what << ", sample " << i;
    }
}

TEST(SoftwareBinning, AverageTruncatesTheBlockSum)
{
    // 49 samples summing to 4899: 48 x 100 + 99; the average 99.98 truncates to 99.
    const uint32_t w = 14, h = 14;
    std::vector<uint32_t> in(size_t{w} * h, 100);
    in[0] = 99;
    const auto out = runBinning(in, w, h, 7, 0x80, RAW12, false, true);
    EXPECT_EQ(out[0], 99u);
    // The neighbouring block holds only 100s, so the single 99 must not reach it.
    EXPECT_EQ(out[1], 100u);
}

TEST(SoftwareBinning, BayerCellKeepsItsColours)
{
    // A 6 x 6 super-block of the 2 x 2 tile 10 20 / 30 40 at factor 3: each output site adds
    // its nine same-colour samples.
    const uint32_t w = 6, h = 6;
    std::vector<uint32_t> in(size_t{w} * h);
    // Even rows alternate 10 and 20, odd rows 30 and 40.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            in[y * w + x] = 10 * (1 + (x & 1) + 2 * (y & 1));
    const auto out = runBinning(in, w, h, 3, 0x00, RAW12, true, true);
    // Nine times 10, 20, 30 and 40, all far below the clamp at 4095. The 2 x 2 output is packed,
    // so the second row starts at index 2.
    EXPECT_EQ(out[0], 90u);
    EXPECT_EQ(out[1], 180u);
    EXPECT_EQ(out[2], 270u);
    EXPECT_EQ(out[3], 360u);
}

TEST(SoftwareBinning, OutputSizesRoundDownToEven)
{
    struct SizeCase {
        uint32_t w, h, f, outW, outH;
    };
    // 1282 / 2 is 641 and rounds down to 640; 35 / 8 and 37 / 8 are both 4; 41 / 8 is 5 and rounds
    // down to 4.
    const SizeCase cases[] = {
        {1282, 4, 2, 640, 2}, {12, 966, 3, 4, 322}, {35, 37, 8, 4, 4}, {41, 16, 8, 4, 2}};
    for (const auto &c : cases) {
        // Mark each output position by the block it came from: a single 1 in the block's
        // first sample with Sum makes the output 1 exactly where an output exists.
        std::vector<uint32_t> in(size_t{c.w} * c.h, 0);
        for (uint32_t i = 0; i < c.outH; ++i)
            for (uint32_t j = 0; j < c.outW; ++j)
                in[size_t{i} * c.f * c.w + j * c.f] = 1;
        const auto out =
            runBinning(in, c.w, c.h, static_cast<uint8_t>(c.f), 0x40, RAW8, false, false);
        // A wrong row length shows here as well: with 641 columns, the unmarked block at the end
        // of the first row would put a 0 at index 640.
        for (size_t k = 0; k < size_t{c.outW} * c.outH; ++k)
            ASSERT_EQ(out[k], 1u) << c.w << "x" << c.h << "/" << c.f << " at " << k;
    }
}

TEST(SoftwareBinning, LeavesUnhandledFramesAlone)
{
    struct Unchanged {
        const char *what;
        uint32_t w, h;
        uint8_t factor;
        uint8_t format;
    };
    // The "narrower" and "lower" cases leave less than two whole blocks: 7 / 4 and 5 / 3 are both
    // 1, which rounds down to an even size of 0.
    const Unchanged cases[] = {
        {"factor 1", 16, 16, 1, RAW8},     {"factor 9", 36, 36, 9, RAW8},
        {"VUYY", 16, 16, 2, VUYY},         {"UYVY", 16, 16, 2, UYVY},
        {"YUV411", 16, 16, 2, YUV411},     {"narrower than 2f", 7, 16, 4, RAW8},
        {"lower than 2f", 16, 5, 3, RAW8}, {"GMCY8", 16, 16, 2, GMCY8},
    };
    for (const auto &c : cases) {
        // Three bytes per pixel is more than RAW8 needs, so a write past the frame would be
        // noticed too.
        std::vector<uint8_t> buf(size_t{c.w} * c.h * 3);
        // Neighbouring bytes differ by 7 modulo 256, so summing blocks would visibly change the
        // buffer.
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = static_cast<uint8_t>(i * 7 + 3);
        const auto before = buf;
        SoftwareBinning(buf.data(), c.w, c.h, c.factor, 0x40, c.format, true);
        EXPECT_EQ(buf, before) << c.what;
    }
}

TEST(SoftwareBinning, SingleSampleLandsInExactlyOneOutput)
{
    // Averaging is left out because a single 1 divided by f x f truncates to 0.
    for (uint8_t mode : {uint8_t{0x00}, uint8_t{0x40}})
        for (bool isColour : {false, true})
            for (uint8_t f = 2; f <= 8; ++f) {
                const uint32_t w = 4 * f, h = 4 * f;
                // At factor 2 this walks 16 positions, with pos 5 landing at x = 1, y = 1.
                for (uint32_t pos = 0; pos < 4u * f * f; ++pos) {
                    // Every position of the first 2F x 2F super-block.
                    const uint32_t x = pos % (2u * f), y = pos / (2u * f);
                    std::vector<uint32_t> in(size_t{w} * h, 0);
                    in[size_t{y} * w + x] = 1;
                    const auto out = runBinning(in, w, h, f, mode, RAW12, isColour, true);
                    uint32_t ones = 0, total = 0;
                    // The output is exactly 4 x 4; samples after it may still hold input values
                    // and must not enter the total.
                    for (size_t k = 0; k < 16; ++k) {
                        total += out[k];
                        ones += out[k] == 1 ? 1 : 0;
                    }
                    // A total of 0 would mean the sample was skipped, and more than 1 that several
                    // blocks counted it.
                    ASSERT_EQ(total, 1u) << int(f) << " colour " << isColour << " at " << pos;
                    ASSERT_EQ(ones, 1u);
                }
            }
}

TEST(SoftwareBinning, MonoAndColourCombineDifferentSamples)
{
    // Columns alternate 0 and 100: adjacent samples mix them, same-colour samples do not.
    const uint32_t w = 8, h = 8;
    std::vector<uint32_t> in(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            in[y * w + x] = (x & 1) ? 100 : 0;
    const auto mono = runBinning(in, w, h, 2, 0x40, RAW8, false, false);
    const auto bayer = runBinning(in, w, h, 2, 0x40, RAW8, true, false);
    // Each mono block covers two columns of 0 and two samples of 100, which add up to 200 and
    // still fit in 8 bits.
    EXPECT_EQ(mono[0], 200u);
    EXPECT_EQ(mono[1], 200u);
    // Output 0 adds columns 0 and 2, all zeros; output 1 adds columns 1 and 3, four samples of
    // 100.
    EXPECT_EQ(bayer[0], 0u);
    EXPECT_EQ(bayer[1], 144u); // 400 modulo 256
}

} // namespace
