#include "camlib/core/frame_route.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/frame_prep.h"
#include "camlib/pipeline/pl_finish.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_stage_standins.h"
#include "camlib/usb/yuv_convert.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/pl_test_camera.h"

namespace
{
namespace frame_route_test
{

using calvex::PipelineRoute;
using calvex::Rect;
using calvex::test::PlModelKind;
using calvex::test::PlRig;

// Collects the names of the pass-through stages in the order they ran.
class StageLog
{
public:
    StageLog() { calvex::setStageRecorder(&StageLog::note, this); }
    ~StageLog() { calvex::setStageRecorder(nullptr, nullptr); }
    std::vector<std::string> stages;

private:
    static void note(const char *stage, void *ctx)
    {
        static_cast<StageLog *>(ctx)->stages.emplace_back(stage);
    }
};

// A processing object on a 12-bit colour test model (1920 x 1080) with the pipeline object of
// one pixel format, routed through frames of a small ROI.
struct RouteRig {
    calvex::test::ScopedLibConfig lib; // white balance on the mosaic off: pixels stay as sent
    PlRig rig{PlModelKind::Colour12};
    PipelineRoute route;
    StageLog log;
    const Rect roi{0, 0, 8, 4};
    std::vector<uint8_t> raw = std::vector<uint8_t>(8 * 4 * 3 + 4096, 0);
    std::vector<uint8_t> out = std::vector<uint8_t>(8 * 4 * 8 + 64, 0xAB);
    WexocamFrameInfoExt record{};

    // Builds the processing object with the pipeline of `format`; extra model flags first.
    PlBase &build(uint8_t format, uint64_t addFlags = 0, uint8_t maxDepth = 12)
    {
        rig.model.entry.model.flag |= addFlags;
        rig.model.entry.maxBitDepth = maxDepth;
        PlBase &pl = rig.build();
        pl.PixelFormat = format;
        pl.PlbNew(nullptr);
        lib->pipelineWB = false;
        // No tone curve or colour matrix either, so that the drivers pass converted pixels
        // through unchanged.
        for (PLPipeline *p : {pl.Pl8, pl.Pl16}) {
            if (p) {
                p->Settings.PLFlags &= ~(calvex::kPlfBuiltinCurve | calvex::kPlfComputedCurve);
                p->MatrixActive = 0;
            }
        }
        route.plb = &pl;
        route.maxBitDepth = maxDepth;
        route.resWidth = 1920;
        route.resHeight = 1080;
        route.rawCapacity = raw.size();
        route.outputCapacity = out.size();
        return pl;
    }
    void run(uint8_t format, uint8_t binning = 1)
    {
        DoPipeLine(route, raw.data(), &record, format, out.data(), nullptr, &roi, binning, false);
    }
    // The driver that ran first (the drivers report their stages after their own name).
    std::string driver() const { return stages().empty() ? std::string() : stages().front(); }
    const std::vector<std::string> &stages() const { return log.stages; }
    bool outputCleared(size_t bytes) const
    {
        for (size_t i = 0; i < bytes; ++i)
            if (out[i] != 0)
                return false;
        return true;
    }
};

class RouteTest : public testing::Test, protected RouteRig
{
};

TEST_F(RouteTest, DeepColourGoesToTheRawDriver)
{
    build(RAW12);
    run(RAW12);
    EXPECT_EQ(driver(), "BalanceInitRaw");
}

TEST_F(RouteTest, DeepFrameOnAnEightBitModelClearsTheOutput)
{
    build(RAW8, 0, 8);
    run(RAW12);
    EXPECT_TRUE(log.stages.empty());
    EXPECT_TRUE(outputCleared(8 * 4 * 3)); // RGB24 rows of 24 bytes
    EXPECT_EQ(route.processed, 1u);
}

TEST_F(RouteTest, DeepFrameWithoutSixteenBitPipelineClearsTheOutput)
{
    build(RAW8);
    calvex::test::LogCapture capture;
    run(RAW12);
    run(RAW12);
    EXPECT_TRUE(log.stages.empty());
    EXPECT_TRUE(outputCleared(8 * 4 * 3));
    // One line per stream, not per frame.
    EXPECT_EQ(capture.sink.textsStartingWith("DoPipeLine: output cleared").size(), 1u);
}

TEST(FrameRoute, MonoRoutesTakeTheTrailerLevelRangeFirst)
{
    struct Case {
        uint8_t format;
        uint32_t sampleBytes;
        std::vector<std::string> stages;
    };
    const Case cases[] = {
        {RAW12, 2, {"PL_ProcessMono16"}},
        {RAW8, 1, {"PL_ProcessMono8"}},
    };
    for (const auto &c : cases) {
        RouteRig r;
        PlBase &pl = r.build(c.format, MODEL_FLAG_MONO | MODEL_FLAG_HWSTATS);
        std::vector<uint32_t> events;
        pl.OnEvent = [&](uint32_t code, uint32_t, const void *) { events.push_back(code); };
        pl.LevelRangeMode = 1;
        const size_t image = 8 * 4 * c.sampleBytes;
        r.route.trailerBytes = 2130;
        r.raw[image + 2112] = 16;
        r.raw[image + 2120] = 235;
        r.raw[image + 2129] = 1;
        r.run(c.format);
        ASSERT_FALSE(r.log.stages.empty());
        EXPECT_EQ(r.log.stages.front(), c.stages.front());
        const PLPipeline *p = c.sampleBytes == 2 ? pl.Pl16 : pl.Pl8;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(p->Settings.LevelRangeLow[k], 16) << k;
            EXPECT_EQ(p->Settings.LevelRangeHigh[k], 235) << k;
        }
        EXPECT_EQ(events, std::vector<uint32_t>{EVT_LEVELRANGE});
        EXPECT_EQ(pl.LevelRangeSaveCount, 1);

        // A trailer too short for the range: the step is skipped, the frame goes on.
        r.log.stages.clear();
        events.clear();
        r.route.trailerBytes = 2129;
        r.run(c.format);
        ASSERT_FALSE(r.log.stages.empty());
        EXPECT_EQ(r.log.stages.front(), c.stages.front());
        EXPECT_TRUE(events.empty());
    }
}

TEST_F(RouteTest, LevelRangeClaimedBeyondTheBufferIsSkipped)
{
    build(RAW12, MODEL_FLAG_MONO | MODEL_FLAG_HWSTATS);
    route.trailerBytes = 1u << 30;
    route.rawCapacity = 8 * 4 * 2 + 2129; // one byte short of the flag byte
    raw[8 * 4 * 2 + 2129] = 1;
    run(RAW12);
    EXPECT_EQ(driver(), "PL_ProcessMono16");
}

TEST_F(RouteTest, EightBitBayerRunsTheStagesInOrder)
{
    PlBase &pl = build(RAW8);
    pl.Pl8->Settings.BlackOffsets[1] = 3;
    pl.Pl8->BbInitPending = 1;
    pl.Pl8->Settings.DefectT1 = 10;
    pl.Pl8->AuxRectOn = 1;
    pl.Pl8->AwbOncePending = 1;
    std::vector<unsigned> codes;
    pl.Pl8->ProcessCallback.fn = reinterpret_cast<calvex::PlAnyFn>(
        +[](unsigned code, int, unsigned, int, int, const void *, unsigned, void *ctx) {
            static_cast<std::vector<unsigned> *>(ctx)->push_back(code);
        });
    pl.Pl8->ProcessCallback.ctx = &codes;
    run(RAW8);
    // The raw corrections without work to do leave no trace, nor does the bands' histogram
    // counting without a request; the other stages keep their order.
    const std::vector<std::string> expected = {
        "ProcessCallback70",
        "ProcessCallback66",
        "BBInitRaw",
        "WBInitRaw",
        "ProcessCallback68",
        "PL_Demosaic8",
        "PL_HistogramCallback8",
        "PL_Sharpen8",
        "PL_DynamicDefect8",
        "PL_DrawAuxRect8",
        "PL_PostTransform8",
    };
    EXPECT_EQ(log.stages, expected);
    EXPECT_EQ(codes, (std::vector<unsigned>{70, 66, 68}));
    EXPECT_EQ(pl.Pl8->AuxFrameCount, 1u); // the marking stage ran
}

TEST_F(RouteTest, EightBitBayerRawSideFlatFieldThenDarkField)
{
    PlBase &pl = build(RAW8);
    PLPipeline &p = *pl.Pl8;
    const size_t full = size_t(p.Width) * size_t(p.Height);
    p.FfcGains.assign(full, 8192); // x 2.0
    p.FfcApply = p.FfcReady = 1;
    p.DarkFrame.data = {
        static_cast<uint8_t *>(std::aligned_alloc(1024, (full + 1023) / 1024 * 1024)), std::free};
    p.DarkFrame.bytes = full;
    std::fill_n(p.DarkFrame.data.get(), full, uint8_t{7});
    p.DfcApply = p.DfcReady = 1;
    for (size_t i = 0; i < 32; ++i)
        raw[i] = static_cast<uint8_t>(i * 5);
    run(RAW8);
    for (size_t i = 0; i < 32; ++i) {
        // Doubled first (clamped at 255), then the dark value taken off, never below 0.
        const int doubled = std::min(255, int(i) * 10);
        EXPECT_EQ(raw[i], std::max(0, doubled - 7)) << i;
    }
}

TEST_F(RouteTest, EightBitBayerFlatFieldAndFixedPatternCalibrations)
{
    PlBase &pl = build(RAW8);
    PLPipeline &p = *pl.Pl8;
    int ffcUpcalls = 0, fpncUpcalls = 0;
    p.Upcalls.FfcChanged = [&] { ++ffcUpcalls; };
    p.Upcalls.FpncChanged = [&] { ++fpncUpcalls; };
    p.FfcTarget = 2;
    p.FfcCollect = 1;
    p.FpncTarget = 1;
    p.FpncCollect = 1;
    // An 8 x 4 ROI of a flat frame of 100 with one pixel at 50 (a green site, phase 1 at (1, 0)).
    auto frame = [&] {
        std::fill_n(raw.begin(), 32, uint8_t{100});
        raw[1] = 50;
    };
    frame();
    run(RAW8);
    EXPECT_EQ(ffcUpcalls, 1);
    EXPECT_EQ(p.FfcReady, 0);
    frame();
    run(RAW8);
    EXPECT_EQ(ffcUpcalls, 2);
    ASSERT_EQ(p.FfcReady, 1);
    EXPECT_EQ(p.FfcCollect, 0);
    EXPECT_EQ(fpncUpcalls, 1); // finished after its first frame
    ASSERT_EQ(p.FpncReady, 1);
    // Green class mean over 16 sites: (15 x 100 + 50) / 16 = 96.875.
    EXPECT_EQ(p.FfcGains[1], static_cast<uint32_t>(96.875 * 4096 / 50));
    EXPECT_EQ(p.FpncOffsets[1], static_cast<int32_t>(50 - 96.875));
    // With both corrections on, the low pixel is raised by its gain, then by its offset.
    p.FfcApply = 1;
    p.FpncApply = 1;
    frame();
    run(RAW8);
    const int afterFfc = std::min(255, int(50u * p.FfcGains[1] >> 12));
    EXPECT_EQ(raw[1], std::clamp(afterFfc - p.FpncOffsets[1], 0, 255));
    EXPECT_EQ(ffcUpcalls, 2);
}

TEST_F(RouteTest, EightBitBayerDarkFieldSumsOnlyFlaggedFramesWhenAsked)
{
    PlBase &pl = build(RAW8);
    PLPipeline &p = *pl.Pl8;
    int upcalls = 0;
    p.Upcalls.DfcChanged = [&] { ++upcalls; };
    p.DfcFlaggedOnly = 1;
    p.DfcTarget = 3;
    p.DfcCollect = 1;
    for (int frame = 0; frame < 4; ++frame) {
        record.flag = frame == 1 ? FRAMEINFO_FLAG_DFC : 0;
        run(RAW8);
    }
    EXPECT_EQ(p.DfcCount, 1);
    EXPECT_EQ(upcalls, 1);
    p.DfcFlaggedOnly = 0;
    run(RAW8);
    EXPECT_EQ(p.DfcCount, 2);
}

TEST_F(RouteTest, EightBitBayerConditionsAndTwins)
{
    PlBase &pl = build(RAW8);
    pl.Pl8->ColorBGR = 1;
    pl.Pl8->IspMode = 1;
    pl.Pl8->Settings.BlackOffsets[0] = 3; // ignored with the camera's ISP
    pl.Pl8->AuxRectOn = 1;
    pl.Pl8->DfcFlaggedOnly = 1; // dark-field frames must carry flag 0x200
    auto count = [&](const char *s) { return std::count(log.stages.begin(), log.stages.end(), s); };
    for (int frame = 0; frame < 4; ++frame) {
        record.flag = frame == 0 ? FRAMEINFO_FLAG_DFC : 0;
        run(RAW8);
    }
    EXPECT_EQ(count("BBInitRaw"), 0);     // no black-balance measurement requested
    EXPECT_EQ(pl.Pl8->AuxFrameCount, 4u); // the marking stage saw every frame
    EXPECT_EQ(route.processed, 4u);
}

// The 8-bit Bayer route serves histogram requests once (1) or on every frame (3), hands the
// raw histogram to its callback, and marks the AE rectangle at the ROI frame's own place.
TEST_F(RouteTest, EightBitBayerHistogramsAndMarking)
{
    PlBase &pl = build(RAW8);
    PLPipeline &p = *pl.Pl8;
    struct Sink {
        int floats = 0, raws = 0;
        unsigned bits = 0;
    } sink;
    p.HistogramCallback = {reinterpret_cast<calvex::PlAnyFn>(
                               +[](const float *, const float *, const float *, const float *,
                                   void *ctx) { ++static_cast<Sink *>(ctx)->floats; }),
                           &sink};
    p.RawHistogramCallback = {
        reinterpret_cast<calvex::PlAnyFn>(+[](const int *, unsigned bits, void *ctx) {
            auto *s = static_cast<Sink *>(ctx);
            ++s->raws;
            s->bits = bits;
        }),
        &sink};
    p.HistogramFlags = 1;
    for (int i = 0; i < 3; ++i)
        run(RAW8);
    EXPECT_EQ(sink.floats, 1);
    EXPECT_EQ(sink.raws, 3);
    EXPECT_EQ(sink.bits, 8u);
    p.HistogramFlags = 3;
    for (int i = 0; i < 3; ++i)
        run(RAW8);
    EXPECT_EQ(sink.floats, 4);

    // The AE rectangle in full-frame pixels; the 8 x 4 ROI at (0, 0) holds its columns 2..3
    // of rows 1..2. The same input without marking gives the reference.
    p.AeRectPx = PlRect{2, 1, 4, 3};
    std::fill(out.begin(), out.end(), uint8_t{0xAB});
    run(RAW8);
    const std::vector<uint8_t> plain = out;
    p.AuxRectOn = 1;
    p.AuxFrameCount = 1;
    std::fill(out.begin(), out.end(), uint8_t{0xAB});
    run(RAW8);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool in = x >= 2 && x < 4 && y >= 1 && y < 3;
            const size_t i = size_t(3 - y) * 24 + size_t(x) * 3;
            ASSERT_EQ(out[i], in ? 255 - plain[i] : plain[i]) << x << "," << y;
        }
}

TEST_F(RouteTest, Rgb888IsCopiedIntoPaddedRows)
{
    build(RAW8);
    const Rect r{0, 0, 5, 3};
    for (size_t i = 0; i < 45; ++i)
        raw[i] = static_cast<uint8_t>(i + 1);
    DoPipeLine(route, raw.data(), &record, RGB888, out.data(), nullptr, &r, 1, false);
    EXPECT_EQ(driver(), "BalanceInitBmp");
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 15; ++x)
            ASSERT_EQ(out[y * 16 + x], raw[y * 15 + x]) << x << "," << y;
        EXPECT_EQ(out[y * 16 + 15], 0xAB) << "padding byte of row " << y;
    }
}

TEST_F(RouteTest, VuyyReadsItsBytesInNameOrder)
{
    build(RAW8);
    const Rect r{0, 0, 2, 1};
    const uint8_t vuyy[4] = {128, 128, 16, 235};
    std::copy(vuyy, vuyy + 4, raw.begin());
    DoPipeLine(route, raw.data(), &record, VUYY, out.data(), nullptr, &r, 1, false);
    const uint8_t expected[6] = {0, 0, 0, 254, 254, 254};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
    // Chroma: V = 255 reddens (R up, G down), U = 0 takes blue away.
    const uint8_t tinted[4] = {255, 0, 128, 128};
    std::vector<uint8_t> px(6);
    calvex::vuyyToRgb24(tinted, px.data(), 2, false);
    EXPECT_GT(px[0], px[1]);
    EXPECT_EQ(px[2], 0);
    calvex::vuyyToRgb24(tinted, px.data(), 2, true);
    EXPECT_EQ(px[0], 0);
}

TEST_F(RouteTest, UyvyUsesItsOwnConverterAndBinnedSizes)
{
    build(RAW8);
    const Rect r{0, 0, 10, 6};
    for (size_t i = 0; i < 10 * 6 * 2; ++i)
        raw[i] = static_cast<uint8_t>(37 * i + 11);
    // Binning 2 on 10 x 6: 5 x 3, rounded down to even: 4 x 2 pixels, rows of 12 bytes.
    DoPipeLine(route, raw.data(), &record, UYVY, out.data(), nullptr, &r, 2, false);
    std::vector<uint8_t> expected(12);
    for (int y = 0; y < 2; ++y) {
        UyvyToRgb24(raw.data() + y * 8, expected.data(), 4, 1, calvex::ChannelOrder::Rgb);
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(out[y * 12 + i], expected[i]) << y << "," << i;
    }
    EXPECT_EQ(out[24], 0xAB);
    EXPECT_EQ(driver(), "BalanceInitBmp");
}

TEST_F(RouteTest, UnconvertedLayoutsAreClearedAndStillDelivered)
{
    build(RAW8);
    for (uint8_t format : {uint8_t{YUV411}, uint8_t{YUV444}}) {
        std::fill(out.begin(), out.end(), 0xAB);
        log.stages.clear();
        run(format);
        EXPECT_TRUE(outputCleared(8 * 4 * 3)) << int(format);
        EXPECT_EQ(driver(), "BalanceInitBmp");
    }
}

TEST_F(RouteTest, ConversionThatWouldOverrunIsClearedInstead)
{
    build(RAW8);
    route.rawCapacity = 8 * 4 * 3 - 1; // RGB888 frame one byte larger than its buffer
    run(RGB888);
    EXPECT_TRUE(outputCleared(8 * 4 * 3));
}

TEST(PlbIsRotated90, ReadsTheActivePipeline)
{
    PlRig rig{PlModelKind::Colour12};
    PlBase &pl = rig.build();
    EXPECT_FALSE(PlbIsRotated90(&pl));
    pl.PixelFormat = RAW8;
    pl.PlbNew(nullptr);
    struct Case {
        int32_t degrees;
        bool turned;
    };
    for (const Case c : {Case{90, true}, Case{180, false}, Case{270, true}, Case{0, false}}) {
        pl.PL_SetRotate(c.degrees);
        EXPECT_EQ(PlbIsRotated90(&pl), c.turned) << c.degrees;
    }
}


TEST_F(RouteTest, EightBitBayerMeasuresBlackAndWhiteBalance)
{
    PlBase &pl = build(RAW8);
    PLPipeline &p = *pl.Pl8;
    calvex::test::LogCapture capture;
    std::vector<int> abb;
    p.Upcalls.AbbDone = [&](const uint16_t o[3]) { abb.push_back(o[0]); };
    int awbRaised = 0;
    p.Upcalls.AwbTempTintDone = [&](uint32_t, uint32_t) { ++awbRaised; };
    p.Upcalls.AwbGainDone = [&](const int32_t *) { ++awbRaised; };
    // Grey 20 over the 8 x 4 ROI: the black offsets become 20.
    std::fill_n(raw.begin(), 32, uint8_t{20});
    p.AbbRectPx = PlRect{2, 0, 6, 4};
    p.BbInitPending = 1;
    run(RAW8);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(p.Settings.BlackOffsets[k], 20) << k;
    EXPECT_EQ(abb, std::vector<int>{20});
    // Outside the ROI: logged, skipped, still notified.
    p.Settings.BlackOffsets[0] = p.Settings.BlackOffsets[1] = p.Settings.BlackOffsets[2] = 0;
    p.AbbRectPx = PlRect{2, 0, 9, 4};
    p.BbInitPending = 1;
    run(RAW8);
    EXPECT_EQ(p.Settings.BlackOffsets[0], 0);
    EXPECT_EQ(abb.size(), 2u);
    EXPECT_EQ(capture.sink.textsStartingWith("BBInitRaw: bad rc").size(), 1u);
    // A flat coloured mosaic: red sites 40, green 80, blue 160 give white-balance gains that
    // lift red twice as much as blue.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t ch = p.ChannelMap[4 * p.BayerPhase + (y & 1) + 2 * (x & 1)];
            const int colour = ch == 1 ? 1 : ((ch == 0) != (p.ColorBGR != 0)) ? 0 : 2;
            raw[size_t(y) * 8 + x] = static_cast<uint8_t>(colour == 0   ? 40
                                                          : colour == 1 ? 80
                                                                        : 160);
        }
    calvex::test::ScopedLibConfig wb;
    p.AwbRectPx = PlRect{0, 0, 8, 4};
    p.AwbOncePending = 1;
    run(RAW8);
    EXPECT_EQ(awbRaised, 1);
    EXPECT_EQ(capture.sink.textsStartingWith("WBInitRaw: software, 320.0, 1280.0, 1280.0").size(),
              1u);
    EXPECT_GT(p.WbGain[0], p.WbGain[2]);
}

}  // namespace frame_route_test
} // namespace
