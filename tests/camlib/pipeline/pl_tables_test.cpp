// The pipeline tables and their setters: white balance, tone, curve and level tables, the
// rebuild after a load or a preset, and the computed and built-in tone curves.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/tone_lut.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/pipeline/pl_colour_fixture.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace calvex::test
{
namespace
{

// Tests that build a small pipeline per case, put settings or gains into it, call one update or
// setter function and compare the tables left in the pipeline with tables computed separately.
// Most table tests loop over RAW12 and RAW8, so that both the 16-bit (w) and the 8-bit (b) storage
// are covered; pl->Wide tells which one to call and read. After recordIsp, what goes to the camera
// is collected as text in p.calls and as a table in p.gamma, and the order of p.calls is part of
// the expectation. Tables are often filled with a marker value first, so that a skipped rebuild
// can be told from one that gave the same numbers.
void monoIsp(PlTestModel &m)
{
    m.entry.model.flag |= MODEL_FLAG_MONO;
}

TEST(PlApplySettings, RunsTheTableStepsInOrder)
{
    struct Case {
        const char *what;
        std::function<void(PlTestModel &)> tweak;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"colour", nullptr, {"WB 256 256 256", "Matrix", "Gamma"}},
        {"mono: no white balance", monoIsp, {"Matrix", "Gamma"}},
    };
    for (const Case &c : cases) {
        for (uint8_t format : {RAW12, RAW8}) {
            SCOPED_TRACE(testing::Message() << c.what << ", format " << int(format));
            ColourPipeline p(PlModelKind::Isp, format, {}, c.tweak);
            PLPipeline *pl = p.pl;
            p.recordIsp();
            // The gain of 100 must not reach the camera when the settings are applied: the colour
            // case still expects 256 on all three channels.
            pl->WbGain[0] = 100;
            pl->Width = 64;
            pl->Height = 48;
            // Rectangles in the settings are relative, with 10000000 as the full side, so 5000000
            // of 64 x 48 gives the 32 x 24 pixels expected below. Width and Height therefore have
            // to be set before the settings are applied.
            setRelRect(pl->Settings, PlRectKind::Ae, PlRect{0, 0, 5000000, 5000000});
            pl->Settings.LevelRangeLow[0] = 16;
            pl->Settings.LevelRangeHigh[0] = 240;
            pl->Settings.VignetEnable = 1;
            if (pl->Wide)
                PL_ApplySettings16(pl, false);
            else
                PL_ApplySettings8(pl, false);
            // The whole list is compared, so an extra call, a missing one or a changed order
            // fails.
            EXPECT_EQ(p.calls, c.calls);
            EXPECT_EQ(pl->AeRectPx, (PlRect{0, 0, 32, 24}));
            const uint32_t v = pl->Wide ? pl->LevelLuts[0].w[240 << 4] : pl->LevelLuts[0].b[240];
            // 16..240 stretched to full scale: 240 << 4 maps to 255 << 4 at 12 bits.
            EXPECT_EQ(v, pl->Wide ? 4080u : 255u) << "level tables";
            // ASSERT rather than EXPECT, because the next line dereferences the pointer.
            ASSERT_NE(pl->Vignette, nullptr);
            EXPECT_EQ(pl->Vignette->width, 64);
        }
    }
}

TEST(PlWbTables, GainsToTablesAndCameraGains)
{
    struct Case {
        const char *what;
        // Each channel is judged by gain x init, not by the gain alone: 64 x 512 equals 128 x 256,
        // so the second case counts as balanced although its gains differ.
        std::array<int32_t, 3> gains, init;
        bool active;
        std::array<int32_t, 3> factor; // table entry i = min(top, factor x i); 0: left alone
        std::string camera;
    };
    // The factors are the products divided by the smallest one. In "green weaker" they are 32768,
    // 16384 and 32768, giving 2, 1, 2 in the tables and 512, 256, 512 for the camera, where 256
    // stands for 1. In "ratio above 255" 255 x 512 / 256 is 510: the tables still use it, but the
    // camera gets 256 for all channels. A product of 0 cannot be a divisor, so that case expects
    // identity tables and 256 for all.
    const Case cases[] = {
        {"equal", {128, 128, 128}, {256, 256, 256}, false, {0, 0, 0}, "WB 256 256 256"},
        {"equal products", {128, 64, 128}, {256, 512, 256}, false, {0, 0, 0}, "WB 256 256 256"},
        {"green weaker", {128, 64, 128}, {256, 256, 256}, true, {2, 1, 2}, "WB 512 256 512"},
        {"ratio above 255", {255, 1, 1}, {512, 256, 256}, true, {510, 1, 1}, "WB 256 256 256"},
        {"smallest product below 1", {128, 0, 128}, {256, 256, 256}, true, {1, 1, 1},
         "WB 256 256 256"},
    };
    for (const Case &c : cases) {
        for (uint8_t format : {RAW12, RAW8}) {
            SCOPED_TRACE(testing::Message() << c.what << ", format " << int(format));
            ColourPipeline p(PlModelKind::Isp, format);
            PLPipeline *pl = p.pl;
            p.recordIsp();
            for (int ch = 0; ch < 3; ++ch) { // not the identity, to see what is rewritten
                std::fill(pl->WbLut16[ch].begin(), pl->WbLut16[ch].end(), 3);
                std::fill(pl->WbLut8[ch], pl->WbLut8[ch] + 256, 3);
            }
            // Starting from 1 means that the balanced cases must clear the flag; leaving it
            // untouched would fail.
            pl->WbLutActive = 1;
            std::copy(c.gains.begin(), c.gains.end(), pl->WbGain);
            std::copy(c.init.begin(), c.init.end(), pl->InitWbGain);
            if (pl->Wide)
                PL_UpdateWbTables16(pl);
            else
                PL_UpdateWbTables8(pl);
            EXPECT_EQ(pl->WbLutActive, c.active ? 1 : 0);
            EXPECT_EQ(p.calls, std::vector<std::string>{c.camera});
            const uint32_t top = pl->Wide ? 4095 : 255;
            for (int ch = 0; ch < 3; ++ch) {
                // top / 2 is the last entry that a factor of 2 does not clip: 2 x 2047 is 4094 at
                // 12 bits and 2 x 127 is 254 at 8 bits. The entry at top checks the clipping
                // itself.
                for (uint32_t i : {0u, 1u, 100u, top / 2, top}) {
                    const uint32_t got = pl->Wide ? pl->WbLut16[ch][i] : pl->WbLut8[ch][i];
                    // A factor of 0 expects the marker 3 in every probed entry, including entry 0,
                    // which a rebuilt table would set to 0.
                    const uint32_t want =
                        c.factor[ch] ? std::min<uint32_t>(top, c.factor[ch] * i) : 3u;
                    EXPECT_EQ(got, want) << "channel " << ch << " entry " << i;
                }
            }
        }
    }
}

// Builds the expected tone table by calling CalcLut directly, with 1 << depth entries. The tests
// thus check which depth, settings and curve the pipeline passes on, not the arithmetic inside
// CalcLut. A null curve means that no curve is applied.
std::vector<uint16_t> calcLut(uint8_t depth, int32_t con, int32_t bri, int32_t gmm,
                              const uint16_t *curve)
{
    std::vector<uint16_t> t(size_t{1} << depth);
    CalcLut(t.data(), depth, 0, con, bri, gmm, curve);
    return t;
}

TEST(PlToneTable, SoftwarePathBuildsTheTableWithoutCurve)
{
    for (uint8_t format : {RAW12, RAW8}) {
        ColourPipeline p(PlModelKind::Colour12, format);
        PLPipeline *pl = p.pl;
        p.recordIsp();
        // The built-in curve is asked for on purpose: the expected table is still built with a
        // null curve, so on this path the curve must stay out of the tone table.
        pl->Settings.PLFlags |= kPlfBuiltinCurve;
        pl->Settings.Contrast = 50;
        pl->Settings.Gamma = 80;
        if (pl->Wide)
            PL_UpdateLut16(pl);
        else
            PL_UpdateLut8(pl);
        const std::vector<uint16_t> want = calcLut(pl->Wide ? 12 : 8, 50, 0, 80, nullptr);
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(pl->Wide ? pl->ToneLut.w[i] : pl->ToneLut.b[i], want[i]) << i;
        // Nothing may be sent to the camera for this model; the tone table is kept in the pipeline
        // only.
        EXPECT_TRUE(p.calls.empty());
    }
}

// Brings a full 65536-entry curve down to 1 << bits entries through ResampleLut, the form in which
// a curve is expected at a lower depth.
std::vector<uint16_t> resampled(const uint16_t *full, uint8_t bits)
{
    std::vector<uint16_t> out(size_t{1} << bits);
    ResampleLut(out.data(), full, bits);
    return out;
}

TEST(PlToneTable, CameraPathSendsTheTableWithItsCurve)
{
    // A falling ramp, unlike the rising built-in and computed curves, so using the wrong curve
    // shows at once.
    static std::vector<uint16_t> user16(65536);
    for (size_t i = 0; i < user16.size(); ++i)
        user16[i] = static_cast<uint16_t>(65535 - i);
    std::vector<uint16_t> computed(4096);
    ComputeToneCurve16(computed.data(), 12);
    struct Case {
        const char *what;
        // Either of the two enables a curve: curveByte is written to the model entry before the
        // pipeline is used, ispCurve to the pipeline itself. With both at 0 the user curve and the
        // flags are ignored.
        uint8_t curveByte, ispCurve;
        bool user;
        uint32_t flags;
        std::vector<uint16_t> curve; // empty: none
    };
    // The rows also fix the precedence. A user curve wins over the built-in flag and is used even
    // with no flag set; the built-in curve wins when both flags are set; the computed one is taken
    // only when its flag stands alone.
    const Case cases[] = {
        {"no curve capability", 0, 0, true, kPlfBuiltinCurve, {}},
        {"user curve, resampled", 1, 0, true, kPlfBuiltinCurve, resampled(user16.data(), 12)},
        {"IspCurve stands in for the curve byte", 0, 1, true, 0, resampled(user16.data(), 12)},
        {"built-in curve", 1, 0, false, kPlfBuiltinCurve | kPlfComputedCurve,
         resampled(builtinToneCurve16(), 12)},
        {"computed curve", 1, 0, false, kPlfComputedCurve, computed},
        {"no curve chosen", 1, 0, false, 0, {}},
    };
    for (const Case &c : cases) {
        // The 8-bit pipeline of a 12-bit model sends a 4096-entry table as well.
        for (uint8_t format : {RAW12, RAW8}) {
            SCOPED_TRACE(testing::Message() << c.what << ", format " << int(format));
            ColourPipeline p(PlModelKind::Isp, format, {},
                             [&](PlTestModel &m) { m.entry.curve = c.curveByte; });
            PLPipeline *pl = p.pl;
            p.recordIsp();
            pl->IspCurve = c.ispCurve;
            pl->Settings.PLFlags = c.flags;
            pl->Settings.Contrast = 30;
            pl->UserCurve16 = c.user ? user16.data() : nullptr;
            if (pl->Wide)
                PL_UpdateLut16(pl);
            else
                PL_UpdateLut8(pl);
            // Exactly one call is expected, so the table must not be sent twice or together with
            // other camera settings.
            ASSERT_EQ(p.calls, std::vector<std::string>{"Gamma"});
            ASSERT_EQ(p.gamma.size(), 4096u);
            // Only Contrast is set by this test. The 0 and 100 are the brightness and gamma the
            // pipeline starts with, so a change of those defaults has to be made here too.
            const std::vector<uint16_t> want =
                calcLut(12, 30, 0, 100, c.curve.empty() ? nullptr : c.curve.data());
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(p.gamma[i], want[i]) << i;
        }
    }
}

TEST(PlCurveTable, FollowsDepthAndFlags)
{
    static std::vector<uint16_t> user16(65536);
    // The XOR makes a curve that is neither rising nor smooth, so an interpolated or shifted
    // lookup would not match. At 12 bits entry k becomes k ^ 0x555, for example 0x555 for k = 0.
    for (size_t i = 0; i < user16.size(); ++i)
        user16[i] = static_cast<uint16_t>(i ^ 0x5555);
    // Raises the model entry to 16 bits, without which the RAW16 case below could not rely on a
    // BitDepth of 16.
    auto deep = [](PlTestModel &m) {
        m.entry.model.flag |= MODEL_FLAG_RAW16;
        m.entry.maxBitDepth = 16;
    };
    {
        ColourPipeline p(PlModelKind::Colour12, RAW8);
        p.pl->Settings.PLFlags = kPlfComputedCurve;
        PL_UpdateCurve8(p.pl);
        std::vector<uint8_t> want(256);
        ComputeToneCurve8(want.data());
        EXPECT_EQ(p.pl->CurveLut.b, want);
    }
    {
        ColourPipeline p(PlModelKind::Colour12, RAW16, {}, deep);
        ASSERT_EQ(p.pl->BitDepth, 16);
        // The marker 9 shows that the pipeline's own table is not written at 16 bits. PL_GetLut
        // then returns the caller's pointer, so that buffer has to outlive its use by the
        // pipeline.
        std::fill(p.pl->CurveLut.w.begin(), p.pl->CurveLut.w.end(), 9);
        EXPECT_EQ(PL_SetCurveTable16(p.pl, nullptr, user16.data()), 0);
        EXPECT_EQ(p.pl->CurveLut.w, std::vector<uint16_t>(65536, 9)) << "used directly at 16";
        EXPECT_EQ(PL_GetLut(p.pl, 16), user16.data());
    }
    {
        ColourPipeline p(PlModelKind::Colour12, RAW12);
        EXPECT_EQ(PL_SetCurveTable16(p.pl, nullptr, user16.data()), 0);
        // Plain decimation: every 16th entry is taken and its value reduced from 16 to 12 bits,
        // with no averaging of neighbours.
        for (size_t k = 0; k < 4096; ++k)
            ASSERT_EQ(p.pl->CurveLut.w[k], user16[k * 16] >> 4) << k;
    }
    {
        ColourPipeline p(PlModelKind::Colour12, RAW12);
        p.pl->Settings.PLFlags = kPlfBuiltinCurve;
        PL_UpdateCurve16(p.pl);
        const std::vector<uint16_t> want = resampled(builtinToneCurve16(), 12);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), p.pl->CurveLut.w.begin()));
    }
}

// Settings applied after the pipeline was built (a preset, a stored tone mapping) bring their
// own curve: the table of a 12-bit pipeline follows them, not the defaults it was built with.
TEST(PlCurveTable, FollowsTheToneMappingOfAppliedSettings)
{
    ColourPipeline p(PlModelKind::Colour12, RAW12);
    PLPipeline *pl = p.pl;
    ASSERT_EQ(pl->BitDepth, 12);
    std::vector<uint16_t> computed(4096);
    ComputeToneCurve16(computed.data(), 12);
    const struct {
        uint32_t flags;
        std::vector<uint16_t> want;
    } cases[] = {{kPlfBuiltinCurve, resampled(builtinToneCurve16(), 12)},
                 {kPlfComputedCurve, computed}};
    for (const auto &c : cases) {
        PLSettings s;
        // Starting from the current settings leaves everything but the curve flags as it was.
        PL_GetSettings(pl, &s);
        // Both flags are cleared before one is set; a leftover built-in flag would otherwise win
        // over the computed one.
        s.PLFlags = (s.PLFlags & ~(kPlfBuiltinCurve | kPlfComputedCurve)) | c.flags;
        PL_ApplyPreset(pl, &s);
        // At 12 bits the lookup must hand out the pipeline's own table, unlike the 16-bit case,
        // where the user's buffer is returned.
        ASSERT_EQ(PL_GetLut(pl, 12), pl->CurveLut.w.data()) << c.flags;
        EXPECT_TRUE(std::equal(c.want.begin(), c.want.end(), pl->CurveLut.w.begin())) << c.flags;
    }
}

TEST(PlSetters, ContrastAndGamma)
{
    ColourPipeline p(PlModelKind::Colour12, RAW12);
    PLPipeline *pl = p.pl;
    // Out-of-range values are limited, not refused: 300 becomes 255 and 10 becomes 20, and the
    // result is still 0.
    EXPECT_EQ(PL_SetContrastGamma(pl, 300, 10), 0);
    EXPECT_EQ(pl->Settings.Contrast, 255);
    EXPECT_EQ(pl->Settings.Gamma, 20);
    EXPECT_EQ(pl->ToneLut.w[1], calcLut(12, 255, 0, 20, nullptr)[1]);
    // The second call passes the stored values, so it must return 1 and leave the marker 7 in
    // place.
    std::fill(pl->ToneLut.w.begin(), pl->ToneLut.w.end(), 7);
    EXPECT_EQ(PL_SetContrastGamma(pl, 255, 20), 1);
    EXPECT_EQ(pl->ToneLut.w[100], 7) << "no rebuild";
}

TEST(PlSetters, HueSaturationBrightness)
{
    {
        // A mono model accepts the call with 0 but keeps hue 0, saturation 128 and brightness 0.
        ColourPipeline p(PlModelKind::Mono8, RAW8);
        const int32_t hsb[3] = {20, 30, 40};
        EXPECT_EQ(PL_SetHSB(p.pl, hsb), 0);
        EXPECT_EQ(p.pl->Settings.Hue, 0);
        EXPECT_EQ(p.pl->Settings.Saturation, 128);
        EXPECT_EQ(p.pl->Settings.Brightness, 0);
    }
    LogCapture capture;
    ColourPipeline p(PlModelKind::Colour12, RAW8);
    PLPipeline *pl = p.pl;
    const int32_t hsb[3] = {200, 300, 0};
    EXPECT_EQ(PL_SetHSB(pl, hsb), 0);
    EXPECT_EQ(pl->Settings.Hue, 180);
    EXPECT_EQ(pl->Settings.Saturation, 255);
    // 16384 is 1.0 with 14 fraction bits, the first coefficient of an identity matrix.
    EXPECT_NE(pl->MatrixQ14[0], 16384) << "matrix rebuilt";
    std::fill(pl->ToneLut.b.begin(), pl->ToneLut.b.end(), 7);
    const int32_t same[3] = {180, 255, 0};
    // Drops the lines of the first call, so that the check below sees only what the unchanged call
    // logs.
    capture.sink.clear();
    EXPECT_EQ(PL_SetHSB(pl, same), 0);
    EXPECT_TRUE(capture.sink.textsStartingWith("PL_SetHSB").empty());
    // Stored values are compared before limiting: 200 is not the stored 180.
    EXPECT_EQ(PL_SetHSB(pl, hsb), 0);
    EXPECT_EQ(capture.sink.textsStartingWith("PL_SetHSB: 200, 300, 0").size(), 1u);
    EXPECT_EQ(pl->ToneLut.b[100], 7) << "no tone rebuild without a brightness change";
    const int32_t brighter[3] = {180, 255, -255};
    EXPECT_EQ(PL_SetHSB(pl, brighter), 0);
    EXPECT_EQ(pl->ToneLut.b[100], 0) << "brightness -255 rebuilds an all-zero table";
}

TEST(PlSetters, VignettingLevelsAndExposure)
{
    ColourPipeline p(PlModelKind::Colour12, RAW8);
    PLPipeline *pl = p.pl;
    // The amount is limited to -100 and the mid point 0.3 is stored as 0.25, which a double holds
    // exactly, so comparing with == is sound.
    EXPECT_EQ(PL_SetVignet(pl, -150, 0.3), 0);
    EXPECT_EQ(pl->Settings.VignetAmount, -100);
    EXPECT_EQ(pl->Settings.VignetMidPoint, 0.25);
    EXPECT_EQ(pl->Vignette, nullptr) << "nothing built while vignetting is off";

    // Channel 0 has its low end above its high end. It is replaced by the full range 0..255, which
    // makes its table the identity.
    const uint8_t low[4] = {200, 0, 0, 0}, high[4] = {100, 255, 255, 255};
    PL_SetLevelRange8(pl, low, high);
    EXPECT_EQ(pl->Settings.LevelRangeLow[0], 0);
    EXPECT_EQ(pl->Settings.LevelRangeHigh[0], 255);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(pl->LevelLuts[0].b[i], i);

    pl->ExpoTimeMin = 100;
    pl->ExpoTimeMax = 5000;
    struct Case {
        uint32_t in, out;
    };
    for (const Case &c : {Case{10, 100}, Case{7000, 5000}, Case{1234, 1234}}) {
        // Non-zero values show that the auto-exposure state is restarted by each call, also for
        // 1234, which needs no limiting.
        pl->aeFrameCounter = 5;
        pl->aeStatus = 3;
        PL_SetExpoTime(pl, c.in);
        EXPECT_EQ(pl->Settings.ExposureTime, c.out);
        EXPECT_EQ(pl->AeExpoTime, c.out);
        EXPECT_EQ(pl->aeFrameCounter, 0u);
        EXPECT_EQ(pl->aeStatus, 0u);
    }
}

TEST(ToneCurves, ComputedCurveValues)
{
    std::vector<uint8_t> c8(256);
    ComputeToneCurve8(c8.data());
    const std::pair<int, int> points8[] = {{0, 1}, {16, 43}, {64, 134}, {128, 199}, {255, 255}};
    for (auto [i, v] : points8)
        EXPECT_EQ(c8[i], v) << i;
    std::vector<uint16_t> c12(4096);
    ComputeToneCurve16(c12.data(), 12);
    // The 12-bit curve is computed at its own depth, not scaled from 8 bits: the middle is 3193,
    // while 16 x 199 would be 3184.
    const std::pair<int, int> points12[] = {{0, 16}, {2048, 3193}, {4095, 4095}};
    for (auto [i, v] : points12)
        EXPECT_EQ(c12[i], v) << i;
    EXPECT_TRUE(std::is_sorted(c8.begin(), c8.end()));
    EXPECT_TRUE(std::is_sorted(c12.begin(), c12.end()));
}

TEST(ToneCurves, BuiltinCurveData)
{
    const uint8_t *c8 = builtinToneCurve8();
    const uint16_t *c16 = builtinToneCurve16();
    // Support points 16 apart; the last one is 255 because index 256 does not exist.
    const std::pair<int, int> rows[] = {
        {0, 0},     {16, 27},   {32, 60},   {48, 89},   {64, 115},  {80, 138},
        {96, 159},  {112, 178}, {128, 194}, {144, 208}, {160, 220}, {176, 230},
        {192, 239}, {208, 245}, {224, 250}, {240, 253}, {255, 255}};
    for (auto [i, v] : rows)
        EXPECT_EQ(c8[i], v) << i;
    EXPECT_EQ(c8[8], 14) << "halfway between 0 and 27, rounded";
    // Multiplying by 257 maps 0..255 exactly onto 0..65535. The 16-bit curve must pass through the
    // 8-bit one at these points: entry 32896 (257 x 128) is 49858 (257 x 194).
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(c16[257 * i], 257 * c8[i]) << i;
    EXPECT_TRUE(std::is_sorted(c8, c8 + 256));
    EXPECT_TRUE(std::is_sorted(c16, c16 + 65536));
    EXPECT_EQ(c16[0], 0);
    EXPECT_EQ(c16[65535], 65535);
}

} // namespace
} // namespace calvex::test
