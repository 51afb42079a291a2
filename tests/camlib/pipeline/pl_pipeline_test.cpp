// The pipeline object: which variant is built, what it starts with, its settings block and
// how PlBase replaces it.

#include "camlib/pipeline/pl_pipeline.h"

#include <cstring>

#include <gtest/gtest.h>

#include "camlib/pipeline/pl_base.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

// A wide pipeline needs both a model and a format deeper than 8 bits. The format is written
// between build() and PlbNew() because PlbNew() chooses the variant from it.
TEST(PlPipelineVariant, ChosenByModelDepthAndFormat)
{
    struct Case {
        const char *what;
        PlModelKind kind;
        uint8_t format;
        bool pipeline;
        bool wide;
        uint8_t bitDepth;
    };
    const Case cases[] = {
        {"8-bit model", PlModelKind::Mono8, RAW8, true, false, 8},
        {"8-bit model, deep format", PlModelKind::OneFormat, RAW12, true, false, 8},
        {"12-bit model in RAW12", PlModelKind::Colour12, RAW12, true, true, 12},
        {"12-bit model in RAW10", PlModelKind::ThreeFormats, RAW10, true, true, 10},
        {"12-bit model in RAW8", PlModelKind::Colour12, RAW8, true, false, 8},
        {"12-bit model in YUV444", PlModelKind::Colour12, YUV444, true, false, 8},
        {"width 0", PlModelKind::ZeroWidth, RAW8, false, false, 0},
    };
    for (const Case &c : cases) {
        PlRig rig(c.kind);
        PlBase &pl = rig.build();
        pl.PixelFormat = c.format;
        pl.PlbNew(nullptr);
        const PLPipeline *p = pl.ActivePipeline();
        ASSERT_EQ(p != nullptr, c.pipeline) << c.what;
        // A zero-width model leaves no pipeline. Calls on the base then report E_UNEXPECTED, and
        // the checks below, which dereference p, have to be skipped.
        if (!p) {
            EXPECT_EQ(pl.PL_SetRotate(90), E_UNEXPECTED) << c.what;
            continue;
        }
        EXPECT_EQ(p->Wide, c.wide) << c.what;
        EXPECT_EQ(c.wide ? pl.Pl16 : pl.Pl8, p) << c.what;
        // Only the slot of the chosen variant is filled; the other one stays null.
        EXPECT_EQ(c.wide ? pl.Pl8 : pl.Pl16, nullptr) << c.what;
        EXPECT_EQ(p->BitDepth, c.bitDepth) << c.what;
        // The table size follows the variant and not the bit depth: a 10-bit pipeline also has
        // 65536 entries, so a 16-bit sample can index it directly.
        EXPECT_EQ(p->ChannelTables[0].size(), c.wide ? 65536u : 256u) << c.what;
    }
}

// PL_DefaultSettings fills the caller's block and leaves the pipeline's own one alone. The two
// differ: LutFlags is 0 in the defaults but 255 in the block of a newly built pipeline.
TEST(PlPipelineDefaults, SettingsBlock)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    PLSettings s;
    PL_DefaultSettings(pl.ActivePipeline(), &s);
    EXPECT_EQ(s.LutFlags, 0);
    EXPECT_EQ(s.AutoExposureTarget, 120);
    EXPECT_EQ(s.ExposureAGain, 100);
    EXPECT_EQ(s.ExposureTime, 20000u);
    EXPECT_EQ(s.Saturation, 128);
    EXPECT_EQ(s.Gamma, 100);
    EXPECT_EQ(s.MonochromeEnable, 0);
    EXPECT_DOUBLE_EQ(s.VignetMidPoint, 0.125);
    EXPECT_EQ(s.HZ50, 2);
    EXPECT_EQ(s.AeThreshold, 5u);
    EXPECT_EQ(s.AePolicy, 1u);
    EXPECT_EQ(s.PLFlags, 0x1100u);
    EXPECT_EQ(s.WhiteBalanceTemp, 6503u);
    EXPECT_EQ(s.WhiteBalanceTint, 1000u);
    // Relative rectangles count in ten-millionths of the frame size, so 4000000 to 6000000 is the
    // middle fifth in each direction.
    for (PlRectKind k : {PlRectKind::Ae, PlRectKind::Awb, PlRectKind::Abb})
        EXPECT_EQ(relRect(s, k), (PlRect{4000000, 4000000, 6000000, 6000000}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.LevelRangeLow[i], 0);
        EXPECT_EQ(s.LevelRangeHigh[i], 255);
    }
    EXPECT_EQ(pl.ActivePipeline()->Settings.LutFlags, 255) << "set at construction";
}

TEST(PlPipelineDefaults, DependOnModelAndMode)
{
    PlRig rgb(PlModelKind::Colour12, {false});
    rgb.build().PlbNew(nullptr);
    PLSettings s;
    PL_DefaultSettings(rgb.pl->ActivePipeline(), &s);
    // In this mode the two white balance fields carry three gains: the first in the low 16 bits of
    // WhiteBalanceTemp, the second in its high 16 bits, the third in WhiteBalanceTint. 0x00800080
    // is therefore 128 and 128.
    EXPECT_EQ(s.WhiteBalanceTemp, 0x00800080u);
    EXPECT_EQ(s.WhiteBalanceTint, 128u);

    PlRig cg(PlModelKind::CgLowNoise);
    cg.build().PlbNew(nullptr);
    PL_DefaultSettings(cg.pl->ActivePipeline(), &s);
    EXPECT_EQ(s.PLFlags, 0x5140u);

    PlRig mono(PlModelKind::Mono8);
    mono.build().PlbNew(nullptr);
    PL_DefaultSettings(mono.pl->ActivePipeline(), &s);
    EXPECT_EQ(s.MonochromeEnable, 1);

    PlRig fixedGain(PlModelKind::Colour12);
    // Equal limits leave no gain range to regulate, and the default AePolicy becomes 0 instead of
    // 1. The model entry has to be changed before build().
    fixedGain.model.entry.gainMax = fixedGain.model.entry.gainMin;
    fixedGain.build().PlbNew(nullptr);
    PL_DefaultSettings(fixedGain.pl->ActivePipeline(), &s);
    EXPECT_EQ(s.AePolicy, 0u);
}

// Bits 2, 17 and 21 count only on an ISP model, where bit 2 turns on IspLut and suppresses the
// IspCurve that bit 21 would give. Bits 7, 8 and 25 act on other models too; bit 8 alone sets just
// AntiShutter.
TEST(PlPipelineConfig, FeatureBytes)
{
    struct Case {
        const char *what;
        PlModelKind kind;
        uint32_t features;
        uint8_t ispMode, ispLut, ispCurve;
        uint8_t f7, antiShutter, dfcFlagged;
    };
    const uint32_t b2 = 1u << 2, b7 = 1u << 7, b8 = 1u << 8, b17 = 1u << 17, b21 = 1u << 21,
                   b25 = 1u << 25;
    const Case cases[] = {
        {"ISP, 17 and 21", PlModelKind::Isp, b17 | b21, 1, 0, 1, 0, 0, 0},
        {"ISP, 2 hides 21", PlModelKind::Isp, b2 | b21, 0, 1, 0, 0, 0, 0},
        {"not ISP", PlModelKind::Colour12, b2 | b17 | b21, 0, 0, 0, 0, 0, 0},
        {"device bytes", PlModelKind::Colour12, b7 | b8 | b25, 0, 0, 0, 1, 1, 1},
        {"device byte 8 only", PlModelKind::Colour12, b8, 0, 0, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        PlRig rig(c.kind);
        PlBase &pl = rig.build();
        // The flags are read while the pipeline is built, so they must be set before PlbNew().
        rig.device->featureFlags = c.features;
        pl.PlbNew(nullptr);
        const PLPipeline *p = pl.ActivePipeline();
        EXPECT_EQ(p->IspMode, c.ispMode) << c.what;
        EXPECT_EQ(p->IspLut, c.ispLut) << c.what;
        EXPECT_EQ(p->IspCurve, c.ispCurve) << c.what;
        EXPECT_EQ(p->DeviceFeature7, c.f7) << c.what;
        EXPECT_EQ(p->AntiShutter, c.antiShutter) << c.what;
        EXPECT_EQ(p->DfcFlaggedOnly, c.dfcFlagged) << c.what;
    }
}

// Modes 1 and 5 work without a buffer. For the others its size is counted in samples, not bytes:
// mode 3 with one channel needs 1920 * 1080 = 2073600.
TEST(PlPipelineConfig, OutputChannelsAndWorkBuffer)
{
    struct Case {
        uint32_t mode;
        uint8_t channels;
        bool workBuffer;
    };
    const Case cases[] = {{0, 3, true}, {1, 3, false}, {2, 4, true}, {3, 1, true},
                          {4, 1, true}, {5, 4, false}, {6, 3, true}};
    for (const Case &c : cases) {
        PlRig rig(PlModelKind::Colour12);
        PlBase &pl = rig.build();
        pl.PixelFormat = RAW12;
        pl.RgbMode = c.mode;
        pl.PlbNew(nullptr);
        const PLPipeline *p = pl.ActivePipeline();
        EXPECT_EQ(p->OutChannels, c.channels) << c.mode;
        EXPECT_EQ(p->WorkBuffer != nullptr, c.workBuffer) << c.mode;
        if (c.workBuffer) {
            // At a width of 1920 each row is even already, so the rounding changes nothing here;
            // the next test uses an odd width.
            const size_t row = (1920u * c.channels + 1) & ~1u;
            EXPECT_EQ(p->WorkBufferSamples, row * 1080) << c.mode;
        }
    }
}

TEST(PlPipelineConfig, WorkBufferRowsRoundUpToEven)
{
    PlRig rig(PlModelKind::Colour12);
    // 1921 * 3 = 5763 samples, rounded up to 5764 per row.
    rig.model.res[0].width = 1921;
    PlBase &pl = rig.build();
    pl.PixelFormat = RAW12;
    pl.PlbNew(nullptr);
    EXPECT_EQ(pl.ActivePipeline()->WorkBufferSamples, 5764u * 1080);

    PlRig mono(PlModelKind::Mono8);
    // An 8-bit model would get the 8-bit variant even with RAW12, so both the format flag and the
    // maximum depth are raised to obtain a wide mono pipeline.
    mono.model.entry.model.flag |= MODEL_FLAG_RAW12;
    mono.model.entry.maxBitDepth = 12;
    PlBase &m = mono.build();
    m.PixelFormat = RAW12;
    m.RgbMode = 4;
    m.PlbNew(nullptr);
    ASSERT_TRUE(m.ActivePipeline()->Wide);
    EXPECT_EQ(m.ActivePipeline()->WorkBuffer, nullptr) << "mode 4 on a mono model";
}

// The three luma values fit (v - 16) * 255 / 219 cut towards zero: 0 gives -18.6, so -18, and 255
// gives 278.3, so 278. Entries run past both ends of 0..255 and need a signed type wider than a
// byte.
TEST(PlPipelineConfig, VideoLumaTable)
{
    PlRig rig(PlModelKind::Colour12);
    rig.build().PlbNew(nullptr);
    const PLPipeline *p = rig.pl->ActivePipeline();
    EXPECT_EQ(p->VideoLuma[0], -18);
    EXPECT_EQ(p->VideoLuma[16], 0);
    EXPECT_EQ(p->VideoLuma[255], 278);
    EXPECT_DOUBLE_EQ(p->LumaTables[1][200], 200 * 0.587);
    EXPECT_EQ(p->ChannelTables[2][77], 77);
}

// The 16-bit sizes are exactly twice the 8-bit ones. A mono pipeline has IppOn set but no scratch
// sizes.
TEST(PlPipelineConfig, IppScratchSizes)
{
    struct Case {
        const char *what;
        PlModelKind kind;
        uint8_t format;
        uint32_t flags;
        size_t first, second;
    };
    const Case cases[] = {
        {"8-bit", PlModelKind::Colour12, RAW8, PRIVFLAG_IPP, 8325120, 249856},
        {"16-bit", PlModelKind::Colour12, RAW12, PRIVFLAG_IPP, 16650240, 499712},
        {"IPP off", PlModelKind::Colour12, RAW12, 0, 0, 0},
        {"mono", PlModelKind::Mono8, RAW8, PRIVFLAG_IPP, 0, 0},
    };
    for (const Case &c : cases) {
        // PRIVFLAG_SIMD is added in each case, so only the IPP switch varies. The flags must be in
        // force before the pipeline is built.
        ScopedFlags flags(c.flags | PRIVFLAG_SIMD);
        PlRig rig(c.kind);
        PlBase &pl = rig.build();
        pl.PixelFormat = c.format;
        pl.PlbNew(nullptr);
        PLPipeline *p = pl.ActivePipeline();
        EXPECT_EQ(p->IppOn, c.flags ? 1 : 0) << c.what;
        EXPECT_EQ(p->SimdOn, 1) << c.what;
        EXPECT_EQ(p->IppScratch[0].bytes, c.first) << c.what;
        EXPECT_EQ(p->IppScratch[1].bytes, c.second) << c.what;
        if (c.first) {
            // Building only records the size; the first request allocates the buffer, aligned to
            // 1024 bytes, and later requests return the same one.
            uint8_t *buf = plScratch(*p, 1);
            ASSERT_NE(buf, nullptr) << c.what;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buf) % 1024, 0u) << c.what;
            EXPECT_EQ(plScratch(*p, 1), buf) << "allocated once";
        } else {
            // A recorded size of 0 yields null, so callers must be ready to work without scratch
            // memory.
            EXPECT_EQ(plScratch(*p, 0), nullptr) << c.what;
        }
    }
}

// Values set on the base before PlbNew() are handed to the new pipeline, with exposure limits
// brought into the model's range on the way.
TEST(PlPipelineNew, TakesLimitsCallbacksAndSharpening)
{
    PlRig rig(PlModelKind::Colour12);
    rig.model.entry.expoMax = 200000;
    PlBase &pl = rig.build();
    pl.AeMinTime = 50; // below the range: raised to its minimum
    pl.AeMinGain = 150;
    pl.UsmStrength = 0;
    pl.UsmRadius = 2;
    pl.UsmThreshold = 10;
    int ctx = 0;
    // The plus sign turns the captureless lambda into a plain function pointer, which the cast
    // needs. The test compares only its address.
    auto fn = reinterpret_cast<PlAnyFn>(+[] {});
    pl.HistogramCallbackV2 = {fn, &ctx};
    pl.ProcessCallback = {fn, &ctx};
    pl.HistogramCallback = {fn, &ctx};
    pl.HistogramFlags = 3;
    pl.PlbNew(nullptr);
    const PLPipeline *p = pl.ActivePipeline();
    EXPECT_EQ(p->aeMaxTime, 200000u);
    EXPECT_EQ(p->aeMinTime, 100u);
    EXPECT_EQ(p->aeMaxGain, 500);
    EXPECT_EQ(p->aeMinGain, 150);
    // The base's HistogramCallbackV2 arrives under another name, as the raw histogram callback,
    // while HistogramCallback keeps its own.
    EXPECT_EQ(p->RawHistogramCallback.ctx, &ctx);
    EXPECT_EQ(p->ProcessCallback.fn, fn);
    EXPECT_EQ(p->DemosaicCallback.fn, nullptr);
    EXPECT_EQ(p->HistogramCallback.fn, fn);
    EXPECT_EQ(p->HistogramFlags, 3u);
    // Strength, radius and threshold each arrive where they belong.
    EXPECT_EQ(p->SharpenStrength, 0);
    EXPECT_EQ(p->SharpenRadius, 2);
    EXPECT_EQ(p->SharpenThreshold, 10);
}

TEST(PlPipelineNew, HardwareSharpeningKeepsTheSoftwareOff)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    // With this device feature bit set, the strength of 100 requested below is not passed on, and
    // the radius stays 0 as well.
    rig.device->featureFlags = 1u << 3;
    pl.UsmStrength = 100;
    pl.PlbNew(nullptr);
    EXPECT_EQ(pl.ActivePipeline()->SharpenStrength, 0);
    EXPECT_EQ(pl.ActivePipeline()->SharpenRadius, 0);
}

TEST(PlPipelineNew, ConfigurationMatrixAndGains)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    // Each row is divided by its sum. The first sums to 2 and becomes {1, 0, 0}; the second sums
    // to 0, cannot be divided and is kept as it is; the third already sums to 1.
    const double m[9] = {2, 0, 0, 1, -1, 0, 0, 0, 1};
    std::memcpy(pl.ColorMatrix, m, sizeof(m));
    const int32_t gains[3] = {300, 256, 200};
    std::memcpy(pl.InitWbGain, gains, sizeof(gains));
    pl.PlbNew(nullptr);
    const PLPipeline *p = pl.ActivePipeline();
    const double expected[9] = {1, 0, 0, 1, -1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(p->UserMatrix[i], expected[i]) << i;
    EXPECT_EQ(p->MatrixActive, 1);
    EXPECT_EQ(p->InitWbGain[0], 300);
    EXPECT_EQ(p->InitWbGain[2], 200);

    PlRig off(PlModelKind::Colour12);
    PlBase &o = off.build();
    std::memcpy(o.InitWbGain, gains, sizeof(gains));
    // The gains are still stored in the base, but with the switch off the pipeline starts from the
    // neutral 256.
    o.UseInitGains = 0;
    o.UseColorMatrix = 0;
    o.PlbNew(nullptr);
    EXPECT_EQ(o.ActivePipeline()->InitWbGain[0], 256);
    EXPECT_EQ(o.ActivePipeline()->MatrixActive, 0);
}

// Deleting a pipeline stops its band workers, then frees its defect buffers; a null pipeline
// is only logged.
TEST(PlPipelineNew, DeleteStopsTheWorkersAndAcceptsNull)
{
    {
        LogCapture log;
        PL_Delete(nullptr);
        EXPECT_EQ(log.sink.texts(), std::vector<std::string>{"PL_Delete"});
    }
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    PLPipeline *p = pl.ActivePipeline();
    ASSERT_NE(p, nullptr);
    pl.Pl8 = pl.Pl16 = nullptr; // the test owns it now
    // The capture starts after PlbNew(), so the log lines of the construction do not get into the
    // compared list.
    LogCapture log;
    PL_Delete(p);
    EXPECT_EQ(log.sink.texts(),
              (std::vector<std::string>{"PL_Delete", "PL_Stop", "PL_DefectClear"}));
}

TEST(PlPipelineSettings, GetAndApplyRejectNull)
{
    PlRig rig(PlModelKind::Colour12);
    rig.build().PlbNew(nullptr);
    PLPipeline *p = rig.pl->ActivePipeline();
    // A copy of the whole block, to show that the rejected calls changed nothing in it.
    const PLSettings before = p->Settings;
    EXPECT_EQ(PL_GetSettings(p, nullptr), E_POINTER);
    EXPECT_EQ(PL_ApplyPreset(p, nullptr), E_POINTER);
    EXPECT_EQ(std::memcmp(&before, &p->Settings, sizeof(PLSettings)), 0);
}

TEST(PlPipelineSettings, GetReportsCurrentGainsInRgbMode)
{
    PlRig rig(PlModelKind::Colour12, {false});
    rig.build().PlbNew(nullptr);
    PLPipeline *p = rig.pl->ActivePipeline();
    // In gain mode the live gains are reported instead of the stored settings, packed as 100 + 150
    // * 65536 = 9830500 and 200.
    p->WbGain[0] = 100, p->WbGain[1] = 150, p->WbGain[2] = 200;
    PLSettings s;
    ASSERT_EQ(PL_GetSettings(p, &s), S_OK);
    EXPECT_EQ(s.WhiteBalanceTemp, 100u | (150u << 16));
    EXPECT_EQ(s.WhiteBalanceTint, 200u);

    PlRig tt(PlModelKind::Colour12);
    tt.build().PlbNew(nullptr);
    // In temperature and tint mode the live gains must not leak into the result, which stays at
    // the stored 6503.
    tt.pl->ActivePipeline()->WbGain[0] = 100;
    ASSERT_EQ(PL_GetSettings(tt.pl->ActivePipeline(), &s), S_OK);
    EXPECT_EQ(s.WhiteBalanceTemp, 6503u);
}

TEST(PlPipelineSettings, GetConvertsPixelRectangles)
{
    PlRig rig(PlModelKind::Colour12);
    rig.build().PlbNew(nullptr);
    PLPipeline *p = rig.pl->ActivePipeline();
    // Only the pixel rectangle is changed, so the result shows that the relative one is derived
    // from it on reading: 960 / 1920 is 5000000 and 810 / 1080 is 7500000.
    p->AeRectPx = {960, 540, 1440, 810};
    PLSettings s;
    PL_GetSettings(p, &s);
    EXPECT_EQ(relRect(s, PlRectKind::Ae), (PlRect{5000000, 5000000, 7500000, 7500000}));
}

// Values out of range are moved to the nearest limit and the call still succeeds: target 5 becomes
// 16, gamma 500 becomes 180, temperature 20000 becomes 15000. Hue 90 lies inside its range and
// passes unchanged.
TEST(PlPipelineSettings, ApplyPresetBounds)
{
    PlRig rig(PlModelKind::Colour12);
    rig.build().PlbNew(nullptr);
    PLPipeline *p = rig.pl->ActivePipeline();
    PLSettings s = p->Settings;
    s.AutoExposureTarget = 5;
    s.Gamma = 500;
    s.Contrast = -300;
    s.Hue = 90;
    s.VignetAmount = -150;
    s.VignetMidPoint = 0.3;
    s.WhiteBalanceTemp = 20000;
    s.WhiteBalanceTint = 100;
    s.ExposureTime = 12345;
    s.ExposureAGain = 777;
    // Both start off non-zero, so that the restart of the exposure control by the preset can be
    // seen.
    p->aeFrameCounter = 9;
    p->aeStatus = 4;
    ASSERT_EQ(PL_ApplyPreset(p, &s), S_OK);
    EXPECT_EQ(p->Settings.AutoExposureTarget, 16);
    EXPECT_EQ(p->Settings.Gamma, 180);
    EXPECT_EQ(p->Settings.Contrast, -255);
    EXPECT_EQ(p->Settings.Hue, 90);
    EXPECT_DOUBLE_EQ(p->Settings.VignetAmount, -100);
    EXPECT_DOUBLE_EQ(p->Settings.VignetMidPoint, 0.25);
    EXPECT_EQ(p->Settings.WhiteBalanceTemp, 15000u);
    EXPECT_EQ(p->Settings.WhiteBalanceTint, 200u);
    EXPECT_EQ(p->AeExpoTime, 12345u);
    EXPECT_EQ(p->AeExpoGain, 777);
    EXPECT_EQ(p->aeFrameCounter, 0u);
    EXPECT_EQ(p->aeStatus, 0u);

    PlRig mono(PlModelKind::Mono8);
    mono.build().PlbNew(nullptr);
    PLPipeline *m = mono.pl->ActivePipeline();
    // The preset asks for colour with a hue of 90, but a mono model keeps its colour settings
    // neutral and turns MonochromeEnable back on.
    s.MonochromeEnable = 0;
    ASSERT_EQ(PL_ApplyPreset(m, &s), S_OK);
    EXPECT_EQ(m->Settings.Hue, 0);
    EXPECT_EQ(m->Settings.Saturation, 128);
    EXPECT_EQ(m->Settings.MonochromeEnable, 1);
    EXPECT_EQ(m->Settings.WhiteBalanceTemp, 6503u);
}

TEST(PlPipelineSettings, InvertedAbbRectangleResetsAllThree)
{
    PlRig rig(PlModelKind::Colour12);
    rig.build().PlbNew(nullptr);
    PLPipeline *p = rig.pl->ActivePipeline();
    PLSettings s = p->Settings;
    setRelRect(s, PlRectKind::Ae, {0, 0, 10000000, 10000000});
    setRelRect(s, PlRectKind::Awb, {1000000, 1000000, 2000000, 2000000});
    // Left equals right, so the width is 0, which already counts as inverted. The two valid
    // rectangles above are then discarded together with this one.
    setRelRect(s, PlRectKind::Abb, {5000000, 1000000, 5000000, 2000000});
    ASSERT_EQ(PL_ApplyPreset(p, &s), S_OK);
    const PlRect centre{4000000, 4000000, 6000000, 6000000};
    for (PlRectKind k : {PlRectKind::Ae, PlRectKind::Awb, PlRectKind::Abb})
        EXPECT_EQ(relRect(p->Settings, k), centre);
    // The pixel rectangle follows the reset: 40 % and 60 % of 1920 x 1080 are 768, 432 and 1152,
    // 648.
    EXPECT_EQ(p->AeRectPx, (PlRect{768, 432, 1152, 648}));
}

TEST(PlPipelineSettings, ApplyPresetTakesRgbGains)
{
    PlRig rig(PlModelKind::Colour12, {false});
    rig.build().PlbNew(nullptr);
    PLPipeline *p = rig.pl->ActivePipeline();
    PLSettings s = p->Settings;
    // Gains are limited to 1..255: 300 drops to 255, 90 is kept and the 0 in the tint field rises
    // to 1.
    s.WhiteBalanceTemp = 300u | (90u << 16);
    s.WhiteBalanceTint = 0;
    ASSERT_EQ(PL_ApplyPreset(p, &s), S_OK);
    EXPECT_EQ(p->WbGain[0], 255);
    EXPECT_EQ(p->WbGain[1], 90);
    EXPECT_EQ(p->WbGain[2], 1);
}

TEST(PlPipelineRebuild, UnchangedConfigurationKeepsThePipeline)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    const PLPipeline *before = pl.ActivePipeline();
    // PlbInit() returns 0 when it kept the pipeline and 1 when it built a new one. After a return
    // of 1, pointers to the old pipeline must no longer be used.
    EXPECT_EQ(pl.PlbInit(RAW8, false), 0);
    EXPECT_EQ(pl.ActivePipeline(), before);

    // Setting this on the base alone does not touch the running pipeline; the value arrives with
    // the rebuild.
    pl.UpsideDown = 1;
    EXPECT_EQ(pl.PlbInit(RAW8, false), 1) << "output configuration changed";
    EXPECT_EQ(pl.ActivePipeline()->UpsideDown, 1);
}

// Black offsets are scaled with the sample range: going from 8 to 12 bits multiplies by 16, so 10,
// 20, 30 become 160, 320, 480. Other settings, such as the gamma, move over unscaled.
TEST(PlPipelineRebuild, BlackBalanceFollowsTheDepth)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    const uint16_t bb[3] = {10, 20, 30};
    ASSERT_EQ(pl.PL_SetBlackBalance(bb), S_OK);
    PLPipeline *p = pl.ActivePipeline();
    p->Settings.Gamma = 150;
    p->AuxRectOn = 1;

    ASSERT_EQ(pl.PlbInit(RAW12, false), 1);
    // The rebuild replaced the object, so the pointer has to be fetched again.
    p = pl.ActivePipeline();
    ASSERT_TRUE(p->Wide);
    EXPECT_EQ(pl.PixelFormat, RAW12);
    EXPECT_EQ(p->Settings.BlackOffsets[0], 160);
    EXPECT_EQ(p->Settings.BlackOffsets[1], 320);
    EXPECT_EQ(p->Settings.BlackOffsets[2], 480);
    EXPECT_EQ(p->Settings.Gamma, 150);
    EXPECT_EQ(p->AuxRectOn, 1);
    EXPECT_EQ(rig.key("BBR0"), "10") << "the old format's triple is kept";

    ASSERT_EQ(pl.PlbInit(RAW8, false), 1);
    p = pl.ActivePipeline();
    EXPECT_FALSE(p->Wide);
    EXPECT_EQ(p->Settings.BlackOffsets[0], 10);
    EXPECT_EQ(p->Settings.BlackOffsets[2], 30);
    // Leaving RAW12 stores its triple under keys ending in 2, while the RAW8 triple sits under
    // those ending in 0.
    EXPECT_EQ(rig.key("BBB2"), "480");
}

TEST(PlPipelineRebuild, PresetLoadTakesTheStoredBlackBalance)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    rig.put("BBR2", "100");
    rig.put("BBG2", "200");
    rig.put("BBB2", "5000");
    pl.PlbNew(nullptr);
    // With true as second argument the offsets come from the stored keys of the new format instead
    // of being scaled. The stored 5000 is cut to 4095, the largest 12-bit sample.
    ASSERT_EQ(pl.PlbInit(RAW12, true), 1);
    const uint16_t *bb = pl.ActivePipeline()->Settings.BlackOffsets;
    EXPECT_EQ(bb[0], 100);
    EXPECT_EQ(bb[1], 200);
    EXPECT_EQ(bb[2], 4095);
}

TEST(PlPipelineSwitch, FormatKeyDependsOnExclusionLists)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    EXPECT_EQ(pl.PlbSwitchPipeline(RAW12, false, false), S_OK);
    EXPECT_EQ(rig.key("PixelFormat"), "2");
    EXPECT_EQ(pl.PixelFormat, RAW12);
    EXPECT_FALSE(pl.ActivePipeline()->Wide) << "not started: only the format changes";

    // Once the device has exclusion lists per resolution, the resolution index becomes part of the
    // key. Index 0 gives PixelFormat0, and the plain key is not written.
    PlRig excl(PlModelKind::Colour12);
    excl.model.entry.defRes = 0;
    PlBase &e = excl.build();
    ResPixelFormatList excluded;
    excluded.formats[0] = RAW12;
    excluded.count = 1;
    excl.device->resExclusions = {excluded};
    e.PlbSwitchPipeline(RAW12, false, false);
    EXPECT_EQ(excl.key("PixelFormat0"), "2");
    EXPECT_FALSE(excl.has("PixelFormat"));
}

// How the device learns of a new format depends on the model: one with two formats gets
// SetBitDepth, one with three gets OnPixelFormatChanged. A stopped camera switches its format
// without a device call, and a refused format changes nothing.
TEST(PlPipelineSwitch, PutPixelFormatTellsTheDevice)
{
    struct Case {
        const char *what;
        PlModelKind kind;
        uint8_t format;
        bool started;
        const char *deviceCall; // null: no device call
        uint32_t value;
        bool switched;
    };
    const Case cases[] = {
        {"two formats, started", PlModelKind::Colour12, RAW12, true, "SetBitDepth", 1, true},
        {"two formats, stopped", PlModelKind::Colour12, RAW12, false, nullptr, 0, true},
        {"three formats", PlModelKind::ThreeFormats, RAW10, true, "OnPixelFormatChanged", RAW8,
         true},
        {"one format", PlModelKind::OneFormat, RAW12, true, nullptr, 0, false},
        {"format 19", PlModelKind::Colour12, 19, true, nullptr, 0, false},
        {"same format", PlModelKind::Colour12, RAW8, true, nullptr, 0, false},
        {"unsupported", PlModelKind::Colour12, RAW10, true, nullptr, 0, false},
    };
    for (const Case &c : cases) {
        PlRig rig(c.kind);
        PlBase &pl = rig.build();
        pl.PlbNew(nullptr);
        const uint8_t before = pl.PixelFormat;
        pl.PutPixelFormat(c.format, c.started);
        EXPECT_EQ(pl.PixelFormat, c.switched ? c.format : before) << c.what;
        const size_t devCalls =
            rig.device->count("SetBitDepth") + rig.device->count("OnPixelFormatChanged");
        if (c.deviceCall) {
            EXPECT_EQ(rig.device->count(c.deviceCall), 1u) << c.what;
            EXPECT_EQ(rig.device->lastValue, c.value) << c.what;
        } else {
            EXPECT_EQ(devCalls, 0u) << c.what;
        }
        // A stopped camera only records the format and keeps its pipeline, so the variant is
        // checked for started cameras alone.
        if (c.switched && c.started) {
            EXPECT_TRUE(pl.ActivePipeline()->Wide) << c.what;
        }
    }
}

TEST(PlPipelineUpcalls, EventProcRaisesTheCode)
{
    LogCapture log;
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    std::vector<uint32_t> events;
    // The hook is installed after PlbNew() and is still reached, so the upcall looks it up when it
    // fires and not when the pipeline is built.
    pl.OnEvent = [&](uint32_t code, uint32_t length, const void *data) {
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(data, nullptr);
        events.push_back(code);
    };
    pl.ActivePipeline()->Upcalls.EventProc(13);
    EXPECT_TRUE(log.sink.contains("EventProc: 0xd"));
    EXPECT_EQ(events, std::vector<uint32_t>{13});
}

// The callbacks are plain function pointers and are registered with a null context, so their
// results go into static members. Each stores a value that depends on its arguments, which shows
// that the right ones arrived.
struct OneShot {
    static int calls;
    static uint32_t seen;
    static int32_t tempTint(uint32_t t, uint32_t tint, void *)
    {
        ++calls;
        seen = t + tint;
        return 0;
    }
    static int32_t gains(const int32_t g[3], void *)
    {
        ++calls;
        seen = static_cast<uint32_t>(g[0]);
        return 0;
    }
    static int32_t black(const uint16_t o[3], void *)
    {
        ++calls;
        seen = o[2];
        return 0;
    }
};
int OneShot::calls = 0;
uint32_t OneShot::seen = 0;

TEST(PlPipelineUpcalls, BalanceResultsAreDeliveredOnce)
{
    // Calling an empty std::function throws, so the pass without a hook checks that the upcalls
    // test OnEvent first.
    for (bool hook : {true, false}) {
        PlRig rig(PlModelKind::Colour12);
        PlBase &pl = rig.build();
        pl.PlbNew(nullptr);
        std::vector<uint32_t> events;
        if (hook)
            pl.OnEvent = [&](uint32_t code, uint32_t, const void *) { events.push_back(code); };
        PLUpcalls &up = pl.ActivePipeline()->Upcalls;
        // The counter is static and would otherwise carry over from the previous pass.
        OneShot::calls = 0;

        pl.SetTempTintCallback(&OneShot::tempTint, nullptr);
        EXPECT_NO_THROW(up.AwbTempTintDone(5000, 900));
        // The first delivery used up the callback, so this one must not reach it. The event is
        // still raised both times, which is why codes 2 and 6 appear twice in the list.
        EXPECT_NO_THROW(up.AwbTempTintDone(5000, 900));
        EXPECT_EQ(OneShot::calls, 1) << hook;
        EXPECT_EQ(OneShot::seen, 5900u);

        const int32_t g[3] = {7, 8, 9};
        pl.SetWbGainCallback(&OneShot::gains, nullptr);
        EXPECT_NO_THROW(up.AwbGainDone(g));
        EXPECT_NO_THROW(up.AwbGainDone(g));
        EXPECT_EQ(OneShot::calls, 2) << hook;
        EXPECT_EQ(OneShot::seen, 7u);

        const uint16_t o[3] = {1, 2, 3};
        pl.SetBlackCallback(&OneShot::black, nullptr);
        up.AbbDone(o);
        up.AbbDone(o);
        EXPECT_EQ(OneShot::calls, 3) << hook;
        EXPECT_EQ(OneShot::seen, 3u);

        if (hook) {
            EXPECT_EQ(events, (std::vector<uint32_t>{2, 2, 6, 6})) << "AbbDone raises nothing";
        }
    }
}

TEST(PlPipelineUpcalls, CalibrationHooks)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    PLUpcalls &up = pl.ActivePipeline()->Upcalls;
    EXPECT_NO_THROW(up.FfcChanged()) << "empty hooks are skipped";
    std::string seen;
    // Each hook appends its own letter, so the final string proves both the pairing and the order
    // of the calls.
    pl.OnFfc = [&] { seen += "f"; };
    pl.OnDfc = [&] { seen += "d"; };
    pl.OnFpnc = [&] { seen += "p"; };
    up.FfcChanged();
    up.DfcChanged();
    up.FpncChanged();
    EXPECT_EQ(seen, "fdp");
}

// The matrix reaches the device only if the camera setting, the library key and IspUpcallsOn all
// allow it. Each of the last three cases turns off exactly one of them.
TEST(PlPipelineUpcalls, IspMatrixIsGated)
{
    struct Case {
        const char *what;
        int32_t ispEnable;
        bool ispMatrix;
        uint8_t upcallsOn;
        bool reaches;
    };
    const Case cases[] = {
        {"all on", 1, true, 1, true},
        {"switch off", -1, true, 1, false},
        {"key off", 1, false, 1, false},
        {"upcalls off", 1, true, 0, false},
    };
    for (const Case &c : cases) {
        ScopedLibConfig config;
        config->ispMatrix = c.ispMatrix;
        PlRig rig(PlModelKind::Isp);
        PlBase &pl = rig.build();
        rig.cfg->ispEnable = c.ispEnable;
        pl.IspUpcallsOn = c.upcallsOn;
        pl.PlbNew(nullptr);
        // Building the pipeline already hands its hue/saturation matrix over once.
        const size_t before = rig.device->count("IspSetMatrix");
        EXPECT_EQ(before, c.reaches ? 1u : 0u) << c.what;
        const double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        pl.ActivePipeline()->Upcalls.SetIspMatrix(m);
        // The hand-over during construction is subtracted, leaving just the explicit call above.
        EXPECT_EQ(rig.device->count("IspSetMatrix") - before, c.reaches ? 1u : 0u) << c.what;
    }
}

TEST(PlPipelineUpcalls, UseCameraIsp)
{
    struct Case {
        int32_t isp;
        uint8_t raw;
        bool on;
    };
    // The sign of ispEnable decides: positive is on, negative is off. The raw flag matters only at
    // 0, where the ISP is used for processed output and not for raw.
    for (const Case &c : {Case{1, 1, true}, Case{-1, 0, false}, Case{0, 0, true}, Case{0, 1, false},
                          Case{5, 0, true}}) {
        CamCfg cfg;
        cfg.ispEnable = c.isp;
        cfg.raw = c.raw;
        EXPECT_EQ(UseCameraIsp(&cfg), c.on) << c.isp << " " << int(c.raw);
    }
}

// A full-scale edge maps to the last pixel, 1919 or 1079, and not to the frame size. Negative
// edges become 0, and an inverted rectangle comes out as the ordered 40 % to 60 % area.
TEST(PlPipelineRects, ScaleRect)
{
    struct Case {
        PlRect rel;
        PlRect px;
    };
    const Case cases[] = {
        {{5000000, 5000000, 6000000, 6000000}, {960, 540, 1152, 648}},
        {{10000000, 0, 10000000, 10000000}, {1919, 0, 1919, 1079}},
        {{6000000, 6000000, 4000000, 4000000}, {768, 432, 1152, 648}},
        {{-5, -2000000000, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScaleRect(c.rel, 1920, 1080), c.px) << c.rel.left;
}

TEST(PlPipelineTables, UnsharpMask)
{
    PlRig rig(PlModelKind::Colour12);
    rig.build().PlbNew(nullptr);
    PLPipeline *p = rig.pl->ActivePipeline();
    EXPECT_EQ(PL_SetUSM(p, 501), E_INVALIDARG);
    EXPECT_EQ(PL_SetUSM(p, 100 | (11u << 16)), E_INVALIDARG);
    // The strength sits in the low 16 bits, the radius in the next 8 and the threshold in the top
    // 8. A radius of 0 is accepted and yields 2; strengths of 501 and radii of 11 are refused.
    EXPECT_EQ(PL_SetUSM(p, 500 | (0u << 16) | (200u << 24)), S_OK);
    EXPECT_EQ(p->SharpenStrength, 500);
    EXPECT_EQ(p->SharpenRadius, 2);
    EXPECT_EQ(p->SharpenThreshold, 200);
}

TEST(PlPipelineTables, ByteOrderRestoresTheRgbMap)
{
    PlRig rig(PlModelKind::Colour12);
    rig.build().PlbNew(nullptr);
    PLPipeline *p = rig.pl->ActivePipeline();
    uint8_t rgb[16];
    std::memcpy(rgb, p->ChannelMap, sizeof(rgb));
    PL_SetByteOrder(p, true);
    EXPECT_EQ(p->ColorBGR, 1);
    // Entries are channel numbers 0 to 2. Green, 1, stays, and 2 - v exchanges 0 and 2.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p->ChannelMap[i], rgb[i] == 1 ? 1 : 2 - rgb[i]) << "R and B swap, " << i;
    PL_SetByteOrder(p, false);
    EXPECT_EQ(std::memcmp(p->ChannelMap, rgb, sizeof(rgb)), 0);
}

TEST(PlPipelineTables, AutoExposureRangeKeepsFailedBounds)
{
    PlRig rig(PlModelKind::Colour12);
    rig.build().PlbNew(nullptr);
    PLPipeline *p = rig.pl->ActivePipeline();
    // A null pipeline must be tolerated without a crash.
    PL_SetAutoExpoRange(nullptr, 1, 1, 1, 1);
    // Requests beyond the outer limits are pulled in: 9000 becomes a gain of 5000, and 10 becomes
    // 100.
    PL_SetAutoExpoRange(p, 3000000, 50, 9000, 10);
    EXPECT_EQ(p->aeMaxTime, 2000000u);
    EXPECT_EQ(p->aeMinTime, 100u);
    EXPECT_EQ(p->aeMaxGain, 5000);
    EXPECT_EQ(p->aeMinGain, 100);
    // Raising the lower limit to 500 puts the requested maximum of 400 on the wrong side of the
    // range. Such a bound is ignored and the previous one remains.
    p->ExpoTimeMin = 500;
    PL_SetAutoExpoRange(p, 400, 3000000, 0, 0);
    EXPECT_EQ(p->aeMaxTime, 2000000u) << "below the minimum: kept";
    EXPECT_EQ(p->aeMinTime, 100u) << "above the maximum: kept";
}

} // namespace
} // namespace calvex::test
