// The frame-rate history: samples at most every 100 ms in a ring of 11, and the software
// frame-rate limit.

#include "camlib/core/stream_frame_rate.h"

#include <gtest/gtest.h>

namespace calvex::test
{
namespace
{

TEST(StreamFrameRate, SamplesEvery100MsInARingOf11)
{
    FrameRateHistory h;
    // Frames every 30 ms: samples at 1000, 1120, 1240, ... (the first frame 100 ms or more
    // after the newest sample).
    for (uint32_t t = 1000; t < 1000 + 30 * 10; t += 30)
        h.onQueued(t);
    FrameRateHistory::Snapshot s = h.snapshot();
    EXPECT_EQ(s.firstMs, 1000u);
    EXPECT_EQ(s.frames, 10u);
    ASSERT_EQ(s.count, 3u);
    EXPECT_EQ(s.samples[0].timeMs, 1000u);
    EXPECT_EQ(s.samples[1].timeMs, 1120u);
    EXPECT_EQ(s.samples[2].timeMs, 1240u);
    EXPECT_EQ(s.samples[1].frames, 5u);

    for (uint32_t t = 2000; t < 4000; t += 100)
        h.onQueued(t);
    s = h.snapshot();
    ASSERT_EQ(s.count, FrameRateHistory::kSamples);
    EXPECT_EQ(s.samples[10].timeMs, 3900u);
    EXPECT_EQ(s.samples[0].timeMs, 2900u) << "the oldest are overwritten";

    h.clear();
    EXPECT_EQ(h.snapshot().count, 0u);
    EXPECT_EQ(h.snapshot().firstMs, 0u);
}

TEST(StreamFrameRate, LimitTenAgainstAHundredFramesPerSecond)
{
    FrameRateHistory h;
    h.setLimit(10);
    uint32_t perSecond[5] = {};
    for (uint32_t t = 1000; t < 6000; t += 10) {
        h.onQueued(t);
        if (!h.limitSkips(t))
            ++perSecond[(t - 1000) / 1000];
    }
    for (uint32_t second = 1; second < 5; ++second) {
        EXPECT_GE(perSecond[second], 9u) << second;
        EXPECT_LE(perSecond[second], 11u) << second;
    }
    EXPECT_EQ(h.snapshot().processed,
              perSecond[0] + perSecond[1] + perSecond[2] + perSecond[3] + perSecond[4]);

    FrameRateHistory none;
    for (uint32_t t = 1000; t < 2000; t += 10) {
        none.onQueued(t);
        EXPECT_FALSE(none.limitSkips(t));
    }
}

} // namespace
} // namespace calvex::test
