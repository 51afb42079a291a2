// Tone tables (contrast, brightness, gamma, curve), level-range tables, curve resampling and
// the two transfer functions, with the trace lines the tone builder writes.

#include "camlib/algo/tone_lut.h"

#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace calvex::test
{
namespace
{

// Builds a table of 16-bit entries with one entry per input code. Here the mode comes last so that
// it can default to 0, while CalcLut takes it before the contrast. A gamma of 100 is neutral, and
// a null curve means none is applied.
std::vector<uint16_t> lut16(uint8_t depth, int32_t con, int32_t bri, int32_t gmm,
                            const uint16_t *curve = nullptr, uint8_t mode = 0)
{
    // The filler makes entries that CalcLut skips stand out. The size is 2 to the depth, so depth
    // 16 needs 65536 entries.
    std::vector<uint16_t> t(size_t{1} << depth, 0xDEAD);
    CalcLut(t.data(), depth, mode, con, bri, gmm, curve);
    return t;
}

// The byte-table twin of lut16, fixed at 8 bits and 256 entries, with the same argument order.
std::vector<uint8_t> lut8(int32_t con, int32_t bri, int32_t gmm, const uint8_t *curve = nullptr,
                          uint8_t mode = 0)
{
    std::vector<uint8_t> t(256, 0xAB);
    CalcLutBmp(t.data(), 8, mode, con, bri, gmm, curve);
    return t;
}

TEST(CalcLut, NeutralSettingsGiveTheIdentityAtEveryDepth)
{
    for (uint8_t depth : {8, 10, 12, 14, 16}) {
        const std::vector<uint16_t> t = lut16(depth, 0, 0, 100);
        // ASSERT ends the test at the first wrong entry, which avoids up to 65536 reports for one
        // broken table.
        for (size_t i = 0; i < t.size(); ++i)
            ASSERT_EQ(t[i], i) << "depth " << int(depth);
    }
    const std::vector<uint8_t> b = lut8(0, 0, 100);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(b[i], i);
}

TEST(CalcLut, SettingsOnEightBits)
{
    struct Point {
        uint32_t in, out;
    };
    struct Case {
        const char *what;
        int32_t con, bri, gmm;
        uint8_t mode;
        std::vector<Point> points;
    };
    // The points sit where results clamp or round. Contrast 255 in form 0 fits 2i - 128: 65 gives
    // 2, 191 gives 254, and 192 would give 256 and is held at 255. Brightness 100 fits i x 255 /
    // 155 with the fraction dropped: 154 gives 253.35, so 253. Gamma 50 is a square root on the 0
    // to 1 scale: 64 gives 127.75, so 127.
    const Case cases[] = {
        {"contrast 255, form 0", 255, 0, 100, 0,
         {{0, 0}, {64, 0}, {65, 2}, {128, 128}, {191, 254}, {192, 255}, {255, 255}}},
        // The other form: i + (i - 255 x 128) / 255 = i - 128 + i / 255.
        {"contrast 255, form 1", 255, 0, 100, 1, {{0, 0}, {128, 0}, {129, 1}, {255, 128}}},
        {"contrast -100, form 1", -100, 0, 100, 1, {{0, 50}, {100, 150}, {255, 255}}},
        {"brightness 255", 0, 255, 100, 0, {{0, 0}, {1, 255}, {128, 255}, {255, 255}}},
        {"brightness -1", 0, -1, 100, 0, {{0, 0}, {254, 254}, {255, 254}}},
        {"brightness 100", 0, 100, 100, 0, {{1, 1}, {2, 3}, {154, 253}, {155, 255}, {255, 255}}},
        {"brightness -255", 0, -255, 100, 0, {{0, 0}, {1, 0}, {128, 0}, {255, 0}}},
        {"gamma 50", 0, 0, 50, 0, {{0, 0}, {64, 127}, {255, 255}}},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> b = lut8(c.con, c.bri, c.gmm, nullptr, c.mode);
        // At depth 8 the word table must hold the same values as the byte table, so one list of
        // points serves both.
        const std::vector<uint16_t> w = lut16(8, c.con, c.bri, c.gmm, nullptr, c.mode);
        for (const Point &p : c.points) {
            EXPECT_EQ(b[p.in], p.out) << c.what << " at " << p.in;
            EXPECT_EQ(w[p.in], p.out) << c.what << " at " << p.in;
        }
        // The row test is part of the loop condition, so the loop body runs for the first case
        // only. There 2i - 128 is zero or negative up to i = 64, and the result must stop at 0 and
        // not wrap round.
        for (uint32_t i = 0; i <= 64 && c.con == 255 && c.mode == 0; ++i)
            EXPECT_EQ(b[i], 0) << c.what << " at " << i;
    }
}

TEST(CalcLut, FullBrightnessRaisesNoFloatingPointException)
{
    // Floating-point flags stay set until cleared, so one raised by earlier code would otherwise
    // fail the check below.
    std::feclearexcept(FE_ALL_EXCEPT);
    const std::vector<uint16_t> t = lut16(16, 0, 255, 100);
    // A gain of 255 / (255 - brightness) has a zero divisor at 255, and entry 0 would then be zero
    // times infinity. Neither may be evaluated. The inexact flag is not tested, as ordinary
    // rounding raises it.
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID));
    EXPECT_EQ(t[0], 0);
    for (size_t i = 1; i < t.size(); ++i)
        ASSERT_EQ(t[i], 65535) << i;
}

TEST(CalcLut, CurveComesAfterGamma)
{
    // An inverting curve makes the order visible: at input 64 with gamma 50, gamma first gives
    // 128, while the curve first would give gamma of 191, about 220.
    std::vector<uint8_t> curve(256);
    for (int i = 0; i < 256; ++i)
        curve[i] = static_cast<uint8_t>(255 - i);
    EXPECT_EQ(lut8(0, 0, 100, curve.data()), curve);
    // Gamma 50 maps 64 to 127, then the curve: 255 - 127.
    EXPECT_EQ(lut8(0, 0, 50, curve.data())[64], 128);

    std::vector<uint16_t> curve12(4096);
    // The curve has one entry per 12-bit code and is indexed by the code itself, so with neutral
    // settings the table equals the curve.
    for (int i = 0; i < 4096; ++i)
        curve12[i] = static_cast<uint16_t>(i / 2);
    const std::vector<uint16_t> t = lut16(12, 0, 0, 100, curve12.data());
    EXPECT_EQ(t, curve12);
}

TEST(ResampleLut, KeepsEverySixteenthEntryAtTwelveBits)
{
    std::vector<uint16_t> in(65536);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint16_t>(65535 - i);
    std::vector<uint16_t> out(4096);
    ResampleLut(out.data(), in.data(), 12);
    // Going from 16 to 12 bits shrinks both sides by 16: the index steps by 16 and the value loses
    // its low four bits. Entry 1 reads in[16] = 65519 and becomes 4094.
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(out[k], in[k * 16] >> 4) << k;
    // At 16 bits there is no step and no shift, which leaves a plain copy.
    std::vector<uint16_t> copy(65536);
    ResampleLut(copy.data(), in.data(), 16);
    EXPECT_EQ(copy, in);
}

TEST(TransferFunctions, KnownValues)
{
    // For large inputs the ACES fraction tends to 2.51 / 2.43, which is above 1, so the 1000 case
    // needs the upper clamp, as negative input needs the lower one.
    EXPECT_EQ(ToneMapAces(0), 0.0);
    EXPECT_DOUBLE_EQ(ToneMapAces(1), 2.54 / 3.16);
    EXPECT_EQ(ToneMapAces(1000), 1.0);
    EXPECT_EQ(ToneMapAces(-0.01), 0.0);
    EXPECT_NEAR(LinearToSrgb(0.0031308), 0.0404499, 1e-6);
    // 1.055 - 0.055 in doubles is one step below 1.
    EXPECT_DOUBLE_EQ(LinearToSrgb(1), 1.0);
    EXPECT_EQ(LinearToSrgb(2), 1.0);
    EXPECT_EQ(LinearToSrgb(-1), 0.0);
}

TEST(LevelRangeLut, StretchesTheRangeAtTheDepth)
{
    struct Case {
        uint8_t depth, lo, hi;
        std::vector<std::pair<uint32_t, uint32_t>> points;
    };
    // Limits are given on the 8-bit scale and stretched to the depth. At 16 bits, 128 becomes 128
    // x 257 = 32896, so 32768 maps to 65280 and 32897 is already at the top. At 8 bits, 128 in the
    // range 64 to 192 gives 64 x 255 / 128 = 127.5, cut to 127.
    const Case cases[] = {
        {8, 64, 192, {{0, 0}, {64, 0}, {128, 127}, {192, 255}, {255, 255}}},
        {16, 0, 128, {{32768, 65280}, {32895, 65533}, {32897, 65535}, {65535, 65535}}},
        {12, 0, 255, {{0, 0}, {1000, 1000}, {4095, 4095}}},
    };
    for (const Case &c : cases) {
        PLPipeline pl;
        pl.Wide = true;
        pl.BitDepth = c.depth;
        pl.GrayLevelLut.init(true);
        for (PlLut &t : pl.LevelLuts)
            t.init(true);
        // The full range 0 to 255 is the identity, which the untouched channels are checked
        // against below. Index 3 is luma.
        for (int k = 0; k < 4; ++k) {
            pl.Settings.LevelRangeLow[k] = 0;
            pl.Settings.LevelRangeHigh[k] = 255;
        }
        // Only the first colour channel (and luma) get the pair under test.
        pl.Settings.LevelRangeLow[0] = pl.Settings.LevelRangeLow[3] = c.lo;
        pl.Settings.LevelRangeHigh[0] = pl.Settings.LevelRangeHigh[3] = c.hi;
        CalcLevelRangeLut(&pl);
        for (auto [in, out] : c.points) {
            EXPECT_EQ(pl.LevelLuts[0].w[in], out) << int(c.depth) << " at " << in;
            EXPECT_EQ(pl.GrayLevelLut.w[in], out) << int(c.depth) << " at " << in;
            EXPECT_EQ(pl.LevelLuts[1].w[in], in) << int(c.depth) << " at " << in;
        }
        // BGR order: the first table holds the third channel's pair.
        CalcLevelRangeLutB(&pl);
        // The second call writes the same tables again, so table 0 must return to the identity and
        // keep nothing of the first call.
        for (auto [in, out] : c.points) {
            EXPECT_EQ(pl.LevelLuts[2].w[in], out) << int(c.depth) << " at " << in;
            EXPECT_EQ(pl.LevelLuts[0].w[in], in) << int(c.depth) << " at " << in;
        }
    }
}

// Keeps only the tone builder's own lines, in the order written, so other log output cannot upset
// the counts.
std::vector<std::string> calcLutLines(const CaptureLogSink &sink)
{
    std::vector<std::string> out;
    for (const std::string &l : sink.lines())
        if (l.find("CalcLut: ") != std::string::npos)
            out.push_back(l);
    return out;
}

TEST(CalcLut, TraceLinesNeedTheirFlags)
{
    struct Case {
        uint32_t flags;
        size_t lines;
    };
    // The transfer flag adds one summary line, and the table flag adds 256 entries at 16 a line,
    // so 16 lines, or 17 with both. Without a log level the two flags print nothing.
    const Case cases[] = {
        {PRIVFLAG_LOG_DEBUG, 0},
        {PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_TRANSFER, 1},
        {PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_LUT, 0}, // the table needs the verbose level
        {PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_LUT, 16},
        {PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_LUT | PRIVFLAG_LOG_TRANSFER, 17},
        {PRIVFLAG_LOG_LUT | PRIVFLAG_LOG_TRANSFER, 0},
    };
    for (const Case &c : cases) {
        CaptureLogSink sink;
        sink.install();
        ScopedFlags flags(c.flags);
        lut8(0, 0, 100);
        const std::vector<std::string> lines = calcLutLines(sink);
        EXPECT_EQ(lines.size(), c.lines) << std::hex << c.flags;
        // The table comes after the summary, so its last row is the last line in both cases.
        if (c.lines == 16 || c.lines == 17) {
            EXPECT_NE(lines.back().find("CalcLut: 240, 241, 242, 243, 244, 245, 246, 247, 248, "
                                        "249, 250, 251, 252, 253, 254, 255"),
                      std::string::npos);
        }
        // Counts 1 and 17 leave remainder 1, and these are the cases with a summary line, which
        // comes first.
        if (c.lines % 16 == 1) {
            EXPECT_NE(lines.front().find("CalcLut: bitdepth = 8, con = 0, bri = 0, gmm = 100, "
                                         "curve = 0, max = 255"),
                      std::string::npos);
        }
    }
}

} // namespace
} // namespace calvex::test
