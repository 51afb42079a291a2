// White- and black-balance results: gains, temperature/tint and offsets stored in the pipeline
// and its settings tree, the callbacks that report them, and the stand-alone image balance.

#include "camlib/algo/balance_result.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/temp_tint.h"
#include "tests/camlib/pipeline/pl_colour_fixture.h"

namespace calvex::test
{
namespace
{

using Gains = std::array<int32_t, 3>;

// Returns the three stored gains as one array, so a single comparison covers red, green and blue
// and a failure prints all of them.
Gains wbGains(const PLPipeline *pl)
{
    return Gains{pl->WbGain[0], pl->WbGain[1], pl->WbGain[2]};
}

// Green is the reference here: each gain is 256 x green average / channel average, so averages
// 100, 200, 400 give 512, 256, 128. An unusable average or a gain that does not fit leaves the
// neutral 256, 256, 256 with 6503 / 1000.
TEST(AwbApplyResult, TemperatureTintMode)
{
    struct Case {
        const char *what;
        uint32_t counts[3];
        double sums[3];
        // A first gain of 0 marks a case whose exact gains are not listed; the test then derives
        // them from the stored temperature and tint.
        Gains gains;
        // Null where the exact pair is not pinned down and its range is checked instead.
        const char *temp, *tint;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The second row divides to the same averages as the first (1000 / 10, 4000 / 20, 16000 / 40),
    // so both must give equal results. In the 32-bit row, 256 x 1e9 / 1e-6 is about 2.6e17, far
    // above the int32_t range.
    const Case cases[] = {
        {"averages 100, 200, 400", {1, 1, 1}, {100, 200, 400}, {512, 256, 128}, "14996", "688"},
        {"over counts", {10, 20, 40}, {1000, 4000, 16000}, {512, 256, 128}, "14996", "688"},
        {"red average 0", {1, 1, 1}, {0, 200, 400}, {256, 256, 256}, "6503", "1000"},
        {"no red samples", {0, 1, 1}, {0, 200, 400}, {256, 256, 256}, "6503", "1000"},
        {"not a number", {1, 1, 1}, {nan, 200, 400}, {256, 256, 256}, "6503", "1000"},
        {"gain beyond 32 bits", {1, 1, 1}, {1e-6, 1e9, 400}, {256, 256, 256}, "6503", "1000"},
        // 256 x 200 / 10 is 5120: no valid temperature/tint, so the gains come from the
        // clamped result.
        {"out of range", {1, 1, 1}, {10, 200, 200}, {0, 0, 0}, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // A new pipeline per case keeps gains left by one row from satisfying the next.
        ColourPipeline p(PlModelKind::Colour12, RAW12);
        AwbApplyResult(p.pl, c.counts[0], c.counts[1], c.counts[2], c.sums[0], c.sums[1],
                       c.sums[2]);
        if (c.gains[0] != 0) {
            EXPECT_EQ(wbGains(p.pl), c.gains) << c.what;
        } else {
            // The clamped pair must lie within 2000 to 15000 and 200 to 2500. Converting it back
            // must reproduce the stored gains exactly, which ties gains and settings together, and
            // the unclamped 5120 must not have been stored.
            const int32_t t = static_cast<int32_t>(p.pl->Settings.WhiteBalanceTemp);
            const int32_t tint = static_cast<int32_t>(p.pl->Settings.WhiteBalanceTint);
            EXPECT_TRUE(t >= 2000 && t <= 15000 && tint >= 200 && tint <= 2500) << t << " " << tint;
            Gains g{};
            TempTintToGain(t, tint, g.data());
            EXPECT_EQ(wbGains(p.pl), g) << c.what;
            EXPECT_NE(wbGains(p.pl), (Gains{5120, 256, 256})) << c.what;
        }
        // The settings tree holds decimal text, so the numeric fields are converted before the two
        // copies are compared.
        const std::string temp = std::to_string(p.pl->Settings.WhiteBalanceTemp);
        const std::string tint = std::to_string(p.pl->Settings.WhiteBalanceTint);
        EXPECT_EQ(p.rig.key("WhiteBalanceTemp"), temp) << c.what;
        EXPECT_EQ(p.rig.key("WhiteBalanceTint"), tint) << c.what;
        if (c.temp) {
            EXPECT_EQ(temp, c.temp) << c.what;
            EXPECT_EQ(tint, c.tint) << c.what;
        }
    }
}

// In this mode the channel with the smallest average gets 128 and the others are scaled down: 128
// x 100 / 200 is 64 and 128 x 100 / 400 is 32. The tree keys hold the gain minus 128, hence 0,
// -64, -96.
TEST(AwbApplyResult, RgbGainMode)
{
    struct Case {
        const char *what;
        double sums[3];
        uint32_t countR;
        // Whether the rig has a settings tree; without one the gains must still reach the
        // pipeline.
        bool tree;
        Gains stored;
        const char *keys[3];
    };
    const Case cases[] = {
        {"averages 100, 200, 400", {100, 200, 400}, 1, true, {128, 64, 32}, {"0", "-64", "-96"}},
        {"balanced", {200, 200, 200}, 1, true, {128, 128, 128}, {"0", "0", "0"}},
        {"no red samples", {100, 200, 400}, 0, true, {128, 128, 128}, {"0", "0", "0"}},
        {"no tree", {100, 200, 400}, 1, false, {128, 64, 32}, {"", "", ""}},
    };
    for (const Case &c : cases) {
        ColourPipeline p(PlModelKind::Colour12, RAW12, PlRigOptions(false, c.tree));
        AwbApplyResult(p.pl, c.countR, 1, 1, c.sums[0], c.sums[1], c.sums[2]);
        EXPECT_EQ(wbGains(p.pl), c.stored) << c.what;
        EXPECT_EQ(p.rig.key("WBGainR"), c.keys[0]) << c.what;
        EXPECT_EQ(p.rig.key("WBGainG"), c.keys[1]) << c.what;
        EXPECT_EQ(p.rig.key("WBGainB"), c.keys[2]) << c.what;
        // Temperature and tint belong to the other mode, so their key must not appear in the tree.
        EXPECT_FALSE(p.rig.has("WhiteBalanceTemp")) << c.what;
        // The tables follow: blue, the smallest product, is the identity; red is stretched 4x.
        if (c.stored[2] == 32) {
            // Each entry is the index times the channel's gain over the smallest gain: 100 x 128 /
            // 32, 100 x 64 / 32 and 100 x 32 / 32.
            EXPECT_EQ(p.pl->WbLut16[0][100], 400) << c.what;
            EXPECT_EQ(p.pl->WbLut16[1][100], 200) << c.what;
            EXPECT_EQ(p.pl->WbLut16[2][100], 100) << c.what;
        }
    }
}

// Reached through the callbacks' context pointer, since the lambdas that write to it capture
// nothing.
struct CallbackLog {
    std::vector<std::string> calls;
};

// Both callbacks are registered in both modes, so a call through the wrong one would show up in
// the shared log as text of the other form.
TEST(RaiseAwbCallback, ThroughTheUpcallOfTheMode)
{
    for (bool tempTint : {true, false}) {
        SCOPED_TRACE(tempTint ? "temperature/tint" : "RGB gains");
        ColourPipeline p(PlModelKind::Colour12, RAW12, PlRigOptions(tempTint, true));
        CallbackLog log;
        std::vector<uint32_t> events;
        PlBase &b = *p.rig.pl;
        b.OnEvent = [&](uint32_t code, uint32_t, const void *) { events.push_back(code); };
        b.SetTempTintCallback(
            [](uint32_t t, uint32_t tint, void *ctx) -> int32_t {
                static_cast<CallbackLog *>(ctx)->calls.push_back(std::to_string(t) + " " +
                                                                  std::to_string(tint));
                return 0;
            },
            &log);
        b.SetWbGainCallback(
            [](const int32_t *g, void *ctx) -> int32_t {
                static_cast<CallbackLog *>(ctx)->calls.push_back(
                    std::to_string(g[0]) + " " + std::to_string(g[1]) + " " + std::to_string(g[2]));
                return 0;
            },
            &log);
        // The result has to be applied first, because the callbacks report the values stored by
        // it.
        AwbApplyResult(p.pl, 1, 1, 1, 100, 200, 400);
        // Raised twice to separate the two kinds of report: the callback fires for one raise, the
        // event for both.
        RaiseAwbCallback(p.pl);
        RaiseAwbCallback(p.pl);
        // The gain callback receives the offsets from 128, as in the tree keys, and not the stored
        // 128, 64, 32.
        const std::string once = tempTint ? "14996 688" : "0 -64 -96";
        EXPECT_EQ(log.calls, std::vector<std::string>{once}) << "the one-shot fires once";
        const uint32_t event = tempTint ? 2u : 6u;
        EXPECT_EQ(events, (std::vector<uint32_t>{event, event}));
    }
}

// Each offset is sum / count truncated to an integer, then cut to 16 bits: 11 / 3 gives 3, and
// 70000 - 65536 gives 4464. A channel without samples, or with an average outside 32 bits, stores
// 0 and leaves the other channels as they are.
TEST(StoreChannelAvg, OffsetsFromAverages)
{
    struct Case {
        const char *what;
        uint32_t counts[3];
        double sums[3];
        std::array<uint16_t, 3> offsets;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"averages", {10, 20, 30}, {1000, 2000, 3000}, {100, 100, 100}},
        {"truncated", {3, 3, 3}, {10, 11, 0}, {3, 3, 0}},
        {"no samples", {0, 20, 30}, {0, 2000, 3000}, {0, 100, 100}},
        {"beyond 32 bits", {1, 1, 1}, {1e12, -1e12, inf}, {0, 0, 0}},
        {"low 16 bits", {1, 1, 1}, {65536 + 7, 70000, 5}, {7, 4464, 5}},
    };
    for (const Case &c : cases) {
        ColourPipeline p(PlModelKind::Colour12, RAW12);
        // Recording starts before the call under test, so the empty list checked below means that
        // no ISP call was made for this model.
        p.recordIsp();
        StoreChannelAvg(p.pl, c.counts[0], c.counts[1], c.counts[2], c.sums[0], c.sums[1],
                        c.sums[2]);
        const std::array<uint16_t, 3> got{p.pl->Settings.BlackOffsets[0],
                                          p.pl->Settings.BlackOffsets[1],
                                          p.pl->Settings.BlackOffsets[2]};
        EXPECT_EQ(got, c.offsets) << c.what;
        EXPECT_TRUE(p.calls.empty()) << c.what;
    }
    // The Isp model with IspMode 1 also passes the averages on: 1000 / 10, 2000 / 20 and 3000 / 30
    // each give 100.
    ColourPipeline p(PlModelKind::Isp, RAW12);
    p.recordIsp();
    p.pl->IspMode = 1;
    StoreChannelAvg(p.pl, 10, 20, 30, 1000, 2000, 3000);
    EXPECT_EQ(p.calls, std::vector<std::string>{"BB 100 100 100"});
}

// ---- The stand-alone balance of an image ----

struct Image8 {
    // A 24-bit image stored bottom row first, with rows padded to a multiple of 4 bytes. Width 5
    // needs 120 bits, rounded up to 128, so a row takes 16 bytes.
    int32_t w, h;
    // Must stay declared before data, whose initialiser multiplies it by the height; members are
    // initialised in declaration order.
    size_t row;
    std::vector<uint8_t> data;
    Image8(int32_t width, int32_t height)
        : w(width), h(height), row(((width * 24 + 31) & ~31) / 8), data(row * height, 0xEE)
    {
    }
    // Image row y lies in buffer row h - 1 - y.
    uint8_t *px(int32_t x, int32_t y) { return &data[(h - 1 - y) * row + 3 * x]; }
    // Writes pixels only, so the padding keeps its 0xEE.
    void fill(std::array<uint8_t, 3> v)
    {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                std::copy(v.begin(), v.end(), px(x, y));
    }
};

// The second rectangle starts at negative coordinates and must act as if cut to the image, giving
// the same averages as the first. The end corner is exclusive: (2, 1) covers pixels (0, 0) and (1,
// 0).
TEST(AwbOnceImage, EightBitImage)
{
    // Rectangle (0, 0)-(2, 1) averages 50, 100, 200: factors 4, 2, 1.
    for (std::array<int32_t, 4> rect : {std::array<int32_t, 4>{0, 0, 2, 1},
                                         std::array<int32_t, 4>{-7, -3, 2, 1}}) {
        Image8 img(5, 3); // rows of 16 bytes, one byte of padding
        img.fill({64, 10, 7});
        std::copy_n("\x32\x64\xC8", 3, img.px(0, 0));
        std::copy_n("\x32\x64\xC8", 3, img.px(1, 0));
        // Byte 15 closes the first buffer row, just after its 5 x 3 pixel bytes.
        const uint8_t pad = img.data[15];
        EXPECT_EQ(AwbOnceImage(img.data.data(), 5, 3, rect[0], rect[1], rect[2], rect[3], 8), 0);
        EXPECT_EQ(img.px(0, 0)[0], 200);
        EXPECT_EQ(img.px(0, 0)[1], 200);
        EXPECT_EQ(img.px(0, 0)[2], 200);
        // The whole image changes: 64 x 4 saturates.
        EXPECT_EQ(img.px(4, 2)[0], 255);
        // This pixel lies outside the rectangle but takes the same factors: 10 x 2 is 20 and 7 x 1
        // stays 7.
        EXPECT_EQ(img.px(4, 2)[1], 20);
        EXPECT_EQ(img.px(4, 2)[2], 7);
        EXPECT_EQ(img.data[15], pad) << "row padding untouched";
    }
    // Equal averages need no correction, so the call returns 1 and leaves the buffer alone; a
    // return of 0 goes with a changed image.
    Image8 balanced(4, 2);
    balanced.fill({90, 90, 90});
    const std::vector<uint8_t> before = balanced.data;
    EXPECT_EQ(AwbOnceImage(balanced.data.data(), 4, 2, 0, 0, 4, 2, 8), 1);
    EXPECT_EQ(balanced.data, before);
}

TEST(AwbOnceImage, SixteenBitImage)
{
    const int32_t w = 3, h = 2;
    // (144 + 31) >> 4 is 10, already even: 9 samples of pixels and 1 of padding.
    const size_t row = ((w * 48 + 31) >> 4) & ~1; // 10 samples
    std::vector<uint16_t> img(row * h, 0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint16_t *p = &img[y * row + 3 * x];
            p[0] = 1000;
            p[1] = 2000;
            p[2] = 4000;
        }
    }
    // Were the rows read top first, this sample would enter the red average and the factor would
    // no longer be 4.
    img[0] = 1500; // bottom buffer row = image row 1, outside the rectangle
    EXPECT_EQ(AwbOnceImage(img.data(), w, h, 0, 0, 3, 1, 12), 0);
    EXPECT_EQ(img[row + 0], 4000);
    EXPECT_EQ(img[row + 1], 4000);
    EXPECT_EQ(img[row + 2], 4000);
    EXPECT_EQ(img[0], 4095) << "6000 saturates at 12 bits";
}

TEST(AwbOnceImage, ArgumentsThatDescribeNoImageChangeNothing)
{
    // One differing byte keeps the image from being balanced. A uniform one would return 1 even
    // for valid arguments, and the cases would prove nothing.
    std::vector<uint8_t> img(64, 77);
    img[0] = 10;
    const std::vector<uint8_t> before = img;
    struct Case {
        void *image;
        int32_t w, h, x0, y0, x1, y1, bits;
    };
    const Case cases[] = {
        {nullptr, 4, 4, 0, 0, 4, 4, 8},
        {img.data(), 0, 4, 0, 0, 4, 4, 8},
        {img.data(), 4, -1, 0, 0, 4, 4, 8},
        {img.data(), 4, 4, 0, 0, 4, 4, 17},
        {img.data(), 4, 4, 3, 0, 3, 4, 8}, // empty rectangle: no average
        {img.data(), 4, 4, 9, 9, 20, 20, 8}, // rectangle outside the image
    };
    // The buffer is shared by the cases and compared after each call, so a write is reported at
    // the case that made it.
    for (const Case &c : cases) {
        EXPECT_EQ(AwbOnceImage(c.image, c.w, c.h, c.x0, c.y0, c.x1, c.y1, c.bits), 1);
        EXPECT_EQ(img, before);
    }
}

} // namespace
} // namespace calvex::test
