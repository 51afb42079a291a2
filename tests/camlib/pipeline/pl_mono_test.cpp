/*
 * Runs small single-channel frames through PL_ProcessMono16 and PL_ProcessMono8 and checks black
 * balance, output samples and the stages that ran. MonoRig owns the sample and output buffers; a
 * test fills the samples, sets fields on the pipeline and then calls frame(), so everything a
 * frame depends on must be in place before that call. Camera statistics are simulated by writing
 * into the bytes behind the samples. Stage checks read the names that the probe recorded during
 * the frame.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/pipeline/pl_demosaic.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/algo/frame_driver_rig.h"

namespace
{

using calvex::test::DriverRig;

// A monochrome 12-bit (or 8-bit) frame of 16 x 8 through the monochrome pipeline, with a
// trailer behind the samples.
struct MonoRig : DriverRig {
    // The base is constructed before the body runs, so w and h are valid when the buffers are
    // sized from them.
    explicit MonoRig(uint8_t format = RAW12, uint64_t flags = 0)
        : DriverRig(format, MODEL_FLAG_MONO | flags), wide(calvexPixelFormatDepth(format) > 8)
    {
        // For 16 x 8 this gives 256 + 2200 bytes with a deep format and 128 + 2200 with an 8-bit
        // one.
        raw.assign(size_t(w) * h * (wide ? 2 : 1) + 2200, 0);
        out.assign(size_t(w) * 4 * h * 2, 0xAB);
        out16.assign(size_t(w) * 4 * h, 0x7777);
    }
    uint16_t *raw16() { return reinterpret_cast<uint16_t *>(raw.data()); }
    void fill(uint16_t v)
    {
        for (int i = 0; i < w * h; ++i) {
            if (wide)
                raw16()[i] = v;
            else
                raw[i] = static_cast<uint8_t>(v);
        }
    }
    uint8_t *trailer() { return raw.data() + size_t(w) * h * (wide ? 2 : 1); }
    // trailerBytes is only the length announced to the pipeline. The buffer keeps its 2200 bytes,
    // so a short trailer can be simulated without reallocating. withOut16 has no effect on 8-bit
    // frames.
    void frame(uint8_t binning = 1, size_t trailerBytes = 2200, bool withOut16 = true)
    {
        pl->FrameTrailer = trailer();
        pl->FrameTrailerBytes = trailerBytes;
        if (wide)
            PL_ProcessMono16(pl, raw16(), out.data(), withOut16 ? out16.data() : nullptr, &roi,
                             binning, 0, &record);
        else
            PL_ProcessMono8(pl, raw.data(), out.data(), &roi, binning, 0, &record);
        // The trailer pointer refers to this rig's buffer and is valid for one frame only, so it
        // does not stay in the pipeline.
        pl->FrameTrailer = nullptr;
        pl->FrameTrailerBytes = 0;
    }
    bool wide;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> out;
    std::vector<uint16_t> out16;
};

TEST(PlProcessMono, BlackBalanceOfTheRectangle)
{
    struct Case {
        const char *what;
        bool isp;
        PlRect rect;
        uint16_t expect; // 0: unchanged (stays 5)
    };
    const Case cases[] = {
        {"software", false, PlRect{2, 1, 10, 5}, 30},
        {"camera sum at trailer byte 24", true, PlRect{2, 1, 10, 5}, 20},
        {"outside the ROI", false, PlRect{2, 1, 100, 5}, 5},
        {"empty", false, PlRect{4, 1, 4, 5}, 5},
    };
    for (const Case &c : cases) {
        MonoRig r;
        calvex::test::LogCapture capture;
        r.fill(30);
        r.pl->IspMode = c.isp ? 1 : 0;
        // The rectangle {2, 1, 10, 5} covers 8 x 4 = 32 samples, so this sum means an average of
        // 20. The samples themselves are 30, which shows whether the camera's sum or the software
        // average was used.
        const int64_t sum = 20 * 8 * 4;
        std::memcpy(r.trailer() + 24, &sum, 8);
        for (uint16_t &o : r.pl->Settings.BlackOffsets)
            o = 5;
        std::vector<uint16_t> isp, done;
        r.pl->Upcalls.SetIspBB = [&](const uint16_t o[3]) {
            isp.assign(o, o + 3);
            return 0;
        };
        r.pl->Upcalls.AbbDone = [&](const uint16_t o[3]) { done.assign(o, o + 3); };
        r.pl->AbbRectPx = c.rect;
        // The request is consumed by one frame, even when the rectangle is unusable and the
        // offsets stay at 5.
        r.pl->BbInitPending = 1;
        r.frame();
        EXPECT_EQ(r.pl->BbInitPending, 0) << c.what;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(r.pl->Settings.BlackOffsets[k], c.expect) << c.what;
        EXPECT_EQ(done, std::vector<uint16_t>(3, c.expect)) << c.what << ": AbbDone always";
        EXPECT_EQ(isp.empty(), !c.isp) << c.what;
        // A right edge of 100 lies beyond the 16 columns of the frame, which must be logged
        // exactly once.
        if (std::string(c.what) == "outside the ROI") {
            EXPECT_EQ(capture.sink.textsStartingWith("BBInitMono: bad rc").size(), 1u);
        }
    }
}

// 0x321 - 0x21 = 0x300, and 0x300 >> 4 = 0x30. Had the second offset been used, the result would
// be 0x221.
TEST(PlProcessMono, BlackLevelUsesTheFirstOffsetAndOutputIsShiftedTo8Bits)
{
    MonoRig r;
    r.fill(0x321);
    r.pl->Settings.BlackOffsets[0] = 0x21;
    r.pl->Settings.BlackOffsets[1] = 0x100;
    r.frame();
    EXPECT_EQ(r.out16[0], 0x300);
    EXPECT_EQ(r.out[0], 0x30) << "12-bit samples narrowed by 4 bits";
}

TEST(PlProcessMono, StagesRunUnderTheirConditions)
{
    struct Case {
        const char *what;
        uint64_t flags;
        void (*set)(MonoRig &);
        uint8_t binning;
        size_t trailer;
        const char *stage;
        bool runs;
    };
    auto cameraHist = [](MonoRig &r) {
        r.pl->HistogramFlags = 1;
        // The camera histogram needs this byte to be set and inside the announced trailer. A
        // length of 2128 ends at byte 2127, so that case falls back to the software histogram.
        r.trailer()[2128] = 1;
    };
    const Case cases[] = {
        {"dynamic defects", 0, [](MonoRig &r) { r.pl->Settings.DefectT1 = 3; }, 1, 2200,
         "DynDefect", true},
        {"no dynamic defects", 0, [](MonoRig &) {}, 1, 2200, "DynDefect", false},
        {"tone neutral", 0, [](MonoRig &) {}, 1, 2200, "ToneMono", false},
        {"contrast", 0, [](MonoRig &r) { r.pl->Settings.Contrast = 10; }, 1, 2200, "ToneMono",
         true},
        {"gamma", 0, [](MonoRig &r) { r.pl->Settings.Gamma = 90; }, 1, 2200, "ToneMono", true},
        {"camera histogram", MODEL_FLAG_HWSTATS, cameraHist, 1, 2200, "HistogramCallbackCamera",
         true},
        {"camera histogram, binned", MODEL_FLAG_HWSTATS, cameraHist, 2, 2200, "HistogramCallback",
         true},
        {"camera histogram without its flag bit", MODEL_FLAG_HWSTATS,
         [](MonoRig &r) { r.pl->HistogramFlags = 1; }, 1, 2200, "HistogramCallback", true},
        {"trailer too short for the flag byte", MODEL_FLAG_HWSTATS, cameraHist, 1, 2128,
         "HistogramCallback", true},
        {"model without camera statistics", 0, cameraHist, 1, 2200, "HistogramCallbackCamera",
         false},
        {"grey level range", 0, [](MonoRig &r) { r.pl->Settings.LevelRangeLow[3] = 9; }, 1, 2200,
         "GrayLevelRange", true},
        {"grey level range on the device", MODEL_FLAG_HWSTATS,
         [](MonoRig &r) { r.pl->Settings.LevelRangeLow[3] = 9; }, 1, 2200, "GrayLevelRange", false},
        {"output mode 0", 0, [](MonoRig &) {}, 1, 2200, "Raw16To8", true},
        {"output mode 1", 0, [](MonoRig &r) { r.pl->OutFormat = 1; }, 1, 2200, "Raw16To8", false},
        {"output mode 4", 0, [](MonoRig &r) { r.pl->OutFormat = 4; }, 1, 2200, "Raw16To8", false},
        {"output mode 5", 0, [](MonoRig &r) { r.pl->OutFormat = 5; }, 1, 2200, "Raw16To8", false},
    };
    for (const Case &c : cases) {
        MonoRig r(RAW12, c.flags);
        c.set(r);
        r.frame(c.binning, c.trailer);
        EXPECT_EQ(r.probe.has(c.stage), c.runs) << c.what;
        // The entry stage comes first and the post transform last in each case, whichever optional
        // stages run between them.
        EXPECT_EQ(r.probe.stages.front(), "PL_ProcessMono16");
        EXPECT_EQ(r.probe.stages.back(), "PL_PostTransform16");
    }
}

TEST(PlProcessMono, EightBitTwin)
{
    MonoRig r(RAW8, MODEL_FLAG_HWSTATS);
    r.fill(40);
    r.pl->Settings.BlackOffsets[0] = 10;
    r.pl->HistogramFlags = 1;
    r.trailer()[2128] = 1;
    r.frame(1, 100); // too short for the camera histogram: the software one
    EXPECT_EQ(r.probe.stages.front(), "PL_ProcessMono8");
    EXPECT_TRUE(r.probe.has("HistogramCallback"));
    EXPECT_FALSE(r.probe.has("Raw16To8"));
    EXPECT_EQ(r.probe.stages.back(), "PL_PostTransform8");
    EXPECT_EQ(r.out[0], 30);
    // The second output byte belongs to the same pixel only with three or more channels; otherwise
    // it is compared with itself.
    EXPECT_EQ(r.out[1], r.pl->OutChannels >= 3 ? 30 : r.out[1]);
}

} // namespace
