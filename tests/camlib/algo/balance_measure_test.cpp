#include "camlib/algo/balance_measure.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_balance_trigger.h"
#include "tests/camlib/algo/frame_driver_rig.h"
#include "tests/support/virtual_clock.h"

namespace
{

using calvex::ChannelStats;
using calvex::MeasureFrame;
using calvex::MeasureSpec;
using calvex::Rect;

// A Bayer mosaic whose sites hold 10 (R), 20 (G), 30 (B), plus 1000 x the image row counted
// from the top, so that a sum tells which rows it took.
std::vector<uint16_t> siteMosaic(const PLPipeline &pl, int w, int h, uint8_t phase)
{
    std::vector<uint16_t> m(size_t(w) * h);
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < w; ++x) {
            const uint8_t ch = pl.ChannelMap[4 * phase + (r & 1) + 2 * (x & 1)];
            const int colour = ch == 1 ? 1 : ((ch == 0) != (pl.ColorBGR != 0)) ? 0 : 2;
            m[size_t(r) * w + x] = static_cast<uint16_t>(10 * (colour + 1) + 1000 * (h - 1 - r));
        }
    }
    return m;
}

TEST(MeasureRect, SoftwareSumsAreRgbInBothOrdersWithRowsFromTheTop)
{
    for (bool bgr : {false, true}) {
        calvex::test::DriverRig r(RAW12);
        PL_SetByteOrder(r.pl, bgr);
        const int w = 8, h = 6;
        const auto m = siteMosaic(*r.pl, w, h, 1);
        MeasureFrame f;
        f.pixels = m.data();
        f.wide = true;
        f.w = w;
        f.h = h;
        f.stride = w;
        f.phase = 1;
        f.table = r.pl->ChannelMap;
        f.bgr = bgr;
        const Rect roi{0, 0, w, h};
        MeasureSpec spec;
        spec.tag = "WBInitRaw";
        spec.roi = &roi;
        ChannelStats st;
        // The top two image rows (buffer rows 5 and 4), four columns.
        ASSERT_TRUE(calvex::measureRect(*r.pl, PlRect{2, 0, 6, 2}, spec, f, &st));
        EXPECT_EQ(st.count[0], 2u);
        EXPECT_EQ(st.count[1], 4u);
        EXPECT_EQ(st.count[2], 2u);
        // Image rows 0 and 1 (from the top) add 0 and 1000 per sample; with phase 1 the red
        // sites lie in image row 1, the blue ones in row 0, green in both.
        const double rowPart[3] = {2000, 2000, 0};
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(st.sum[k] - rowPart[k], 10.0 * (k + 1) * st.count[k])
                << "colour " << k << " bgr " << bgr;
    }
}

TEST(MeasureRect, RejectsAndClampsAsTheRoiSays)
{
    calvex::test::DriverRig r(RAW12);
    calvex::test::LogCapture capture;
    std::vector<uint16_t> m(16 * 8, 7);
    MeasureFrame f;
    f.pixels = m.data();
    f.wide = true;
    f.w = 16;
    f.h = 8;
    f.stride = 16;
    f.table = r.pl->ChannelMap;
    const Rect roi{100, 50, 116, 58};
    MeasureSpec spec;
    spec.tag = "BBInitRaw";
    spec.roi = &roi;
    ChannelStats st;
    EXPECT_FALSE(calvex::measureRect(*r.pl, PlRect{99, 50, 110, 56}, spec, f, &st));
    EXPECT_EQ(capture.sink
                  .textsStartingWith(
                      "BBInitRaw: bad rc, ae = [99, 50, 110, 56], roi = [100, 50, 116, 58]")
                  .size(),
              1u);
    // Inside: moved into the ROI. Empty after clamping: fails without a log line.
    EXPECT_TRUE(calvex::measureRect(*r.pl, PlRect{100, 50, 104, 52}, spec, f, &st));
    EXPECT_EQ(st.count[0] + st.count[1] + st.count[2], 8u);
    EXPECT_FALSE(calvex::measureRect(*r.pl, PlRect{104, 52, 104, 56}, spec, f, &st));
    // A rectangle that binning makes empty is measured with nothing in it.
    spec.binning = 4;
    EXPECT_TRUE(calvex::measureRect(*r.pl, PlRect{100, 50, 107, 57}, spec, f, &st));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(st.count[k], 0u);
        EXPECT_EQ(st.sum[k], 0.0);
    }
}

TEST(MeasureRect, CameraSumsComeFromInsideTheTrailerOnly)
{
    calvex::test::DriverRig r(RAW12, MODEL_FLAG_ISP);
    calvex::test::LogCapture capture;
    std::vector<uint8_t> trailer(72, 0);
    const int64_t sums[3] = {1000, -2, 3000};
    std::memcpy(trailer.data() + calvex::kTrailerAwbSums, sums, sizeof(sums));
    r.pl->FrameTrailer = trailer.data();
    MeasureFrame f;
    MeasureSpec spec;
    spec.tag = "WBInitRaw";
    spec.isp = true;
    spec.trailerOffset = calvex::kTrailerAwbSums;
    ChannelStats st;
    for (size_t bytes : {size_t{72}, size_t{47}, size_t{0}}) {
        r.pl->FrameTrailerBytes = bytes;
        const bool ok = calvex::measureRect(*r.pl, PlRect{10, 20, 14, 25}, spec, f, &st);
        EXPECT_EQ(ok, bytes >= 48) << bytes;
        if (ok) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(st.sum[k], double(sums[k]));
                EXPECT_EQ(st.count[k], 20u); // the area
            }
        }
    }
    EXPECT_EQ(capture.sink.textsStartingWith("WBInitRaw: isp, 1000.0, -2.0, 3000.0").size(), 1u);
    r.pl->FrameTrailer = nullptr;
    r.pl->FrameTrailerBytes = 0;
}

TEST(BlackBalanceStep, OneShotIsConsumedAndNotifiesEvenWhenItFails)
{
    calvex::test::DriverRig r(RAW12);
    std::vector<const uint16_t *> done;
    r.pl->Upcalls.AbbDone = [&](const uint16_t o[3]) { done.push_back(o); };
    r.pl->Settings.BlackOffsets[0] = 5;
    r.pl->AbbRectPx = PlRect{0, 0, 1000, 1000}; // reaches past the 16 x 8 ROI
    std::vector<uint16_t> m(16 * 8, 20);
    MeasureFrame f;
    f.pixels = m.data();
    f.wide = true;
    f.w = 16;
    f.h = 8;
    f.stride = 16;
    f.table = r.pl->ChannelMap;
    r.pl->BbInitPending = 1;
    calvex::blackBalanceStep(r.pl, "BBInitRaw", &r.roi, 1, f);
    EXPECT_EQ(r.pl->BbInitPending, 0);
    EXPECT_EQ(r.pl->Settings.BlackOffsets[0], 5) << "unchanged";
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], r.pl->Settings.BlackOffsets);
    // Inside the ROI, a grey rectangle of 20 gives offsets of 20.
    r.pl->AbbRectPx = PlRect{2, 2, 10, 6};
    r.pl->BbInitPending = 1;
    calvex::blackBalanceStep(r.pl, "BBInitRaw", &r.roi, 1, f);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(r.pl->Settings.BlackOffsets[k], 20);
    EXPECT_EQ(done.size(), 2u);
    // No request: nothing.
    calvex::blackBalanceStep(r.pl, "BBInitRaw", &r.roi, 1, f);
    EXPECT_EQ(done.size(), 2u);
}

TEST(AwbDue, OneShotPeriodInTimeAndInFrames)
{
    calvex::VirtualClock clock(5000);
    calvex::setLogClock(&clock);
    PLPipeline pl;
    struct Step {
        int32_t period;
        uint8_t once;
        uint64_t advanceMs;
        uint8_t due;
    };
    // One table, run in order on one pipeline.
    const Step steps[] = {
        {0, 0, 0, 0},    {0, 1, 0, 1},      {0, 0, 0, 0},    // one-shot with the period off
        {1000, 0, 0, 1}, {1000, 0, 999, 0}, {1000, 0, 1, 0}, // exactly 1000 ms: not yet
        {1000, 0, 1, 1}, {1000, 0, 500, 0}, {1000, 0, 501, 1}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        const Step &s = steps[i];
        clock.Advance(s.advanceMs);
        pl.Settings.AwbContinuous = s.period;
        pl.AwbOncePending = s.once;
        EXPECT_EQ(PL_AwbDue(&pl) != 0, s.due != 0) << "step " << i;
        if (s.once) {
            EXPECT_EQ(pl.AwbOncePending, 0);
            EXPECT_EQ(pl.AwbStamp, 0u) << "the period restarts";
        }
    }
    // Frame counting: -3 runs on frames 1, 2, 4, 5, 7 and skips 3, 6.
    PLPipeline frames;
    frames.Settings.AwbContinuous = -3;
    std::vector<int> ran;
    for (int frame = 1; frame <= 7; ++frame)
        if (PL_AwbDue(&frames))
            ran.push_back(frame);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 4, 5, 7}));
    // The stamp wraps in 32 bits without harm: a clock far past 2^32 ms still works.
    PLPipeline wrap;
    wrap.Settings.AwbContinuous = 10;
    clock.Advance((uint64_t{1} << 32) + 7);
    EXPECT_TRUE(PL_AwbDue(&wrap));
    EXPECT_FALSE(PL_AwbDue(&wrap));
    calvex::setLogClock(nullptr);
}

} // namespace
