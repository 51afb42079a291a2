/*
 * Feeds made-up millisecond timestamps into a frame history and checks the counts and time span
 * computed from its snapshot. A rate is frames * 1000 / timeMs, so the span must be at least 1 ms
 * even with one frame or none.
 */
#include "camlib/core/frame_rate_window.h"

#include <gtest/gtest.h>

namespace
{

using calvex::FrameRateHistory;

TEST(FrameRateWindow, FirstFrameReportsOneFrameInOneMillisecond)
{
    FrameRateHistory h;
    h.onQueued(5000);
    const auto w = calvex::frameRateWindow(h.snapshot(), 5000);
    EXPECT_EQ(w.frames, 1u);
    EXPECT_EQ(w.timeMs, 1u);
    EXPECT_EQ(w.total, 1u);
}

TEST(FrameRateWindow, NoFrameYet)
{
    FrameRateHistory h;
    const auto w = calvex::frameRateWindow(h.snapshot(), 5000);
    EXPECT_EQ(w.frames, 0u);
    EXPECT_EQ(w.timeMs, 1u);
}

TEST(FrameRateWindow, SteadyStreamGivesItsRate)
{
    struct Case {
        uint32_t periodMs;
        double fps;
    };
    for (const Case c : {Case{10, 100}, Case{40, 25}, Case{8, 125}}) {
        FrameRateHistory h;
        uint32_t now = 1000;
        for (; now < 4000; now += c.periodMs) {
            h.onQueued(now);
            h.onProcessed(now);
        }
        // The loop leaves now one period past the last frame; stepping back, for example from 4000
        // to 3990 at 10 ms, queries at that frame's own time.
        now -= c.periodMs;
        const auto w = calvex::frameRateWindow(h.snapshot(), now);
        const double fps = w.frames * 1000.0 / w.timeMs;
        EXPECT_NEAR(fps, c.fps, 2.0) << c.periodMs;
        EXPECT_NEAR(w.processed * 1000.0 / w.timeMs, c.fps, 2.0) << c.periodMs;
        EXPECT_GE(w.timeMs, 1000u);
        EXPECT_EQ(w.total, w.totalProcessed);
    }
}

TEST(FrameRateWindow, YoungHistoryFallsBackToTheFirstFrame)
{
    // Frames for 400 ms: every sample is younger than half a second.
    FrameRateHistory h;
    for (uint32_t t = 1000; t <= 1400; t += 20)
        h.onQueued(t);
    const auto w = calvex::frameRateWindow(h.snapshot(), 1400);
    // Both end frames count, 400 / 20 + 1 = 21, while the span is 1400 - 1000 ms.
    EXPECT_EQ(w.frames, 21u);
    EXPECT_EQ(w.timeMs, 400u);
}

} // namespace
