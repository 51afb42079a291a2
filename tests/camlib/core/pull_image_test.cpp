/*
 * Drives pullimage and waitImage against an in-memory queue and checks result codes, log lines and
 * the fate of the frame. The fake keeps separate video and still queues and records returned
 * buffers, successful pulls and overlapping pulls, which makes the side effects of a call visible.
 * A pull takes the oldest entry, copies it and gives its buffer back; the tests pin down which
 * failures leave the frame queued and which lose it.
 */
#include "camlib/core/pull_image.h"

#include <algorithm>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/virtual_clock.h"

namespace
{

using calvex::BackBuffer;

// Queues of 4 x 2 RGB24 frames (rows padded to 12 bytes) over fixed buffers.
class FakeQueue : public calvex::PullQueue
{
public:
    bool isStreaming = true;
    bool raw = false;
    uint32_t format = 0;
    std::deque<BackBuffer> video, still;
    std::vector<BackBuffer> returned;
    int inFlight = 0, maxInFlight = 0;
    uint32_t ok = 0;
    std::vector<std::vector<uint8_t>> images;

    // Byte i of a frame is seq * 16 + i, so the first byte identifies the frame: seq 7 starts with
    // 112.
    void queue(bool toStill, uint32_t seq)
    {
        images.emplace_back(24);
        for (size_t i = 0; i < 24; ++i)
            images.back()[i] = static_cast<uint8_t>(seq * 16 + i);
        BackBuffer b;
        // This pointer survives growth of images: the inner vectors are moved, and their heap
        // storage stays where it is.
        b.buffer = images.back().data();
        b.frame.width = 4;
        b.frame.height = 2;
        b.frame.seq = seq;
        b.frame.flag = FRAMEINFO_FLAG_SEQ;
        (toStill ? still : video).push_back(b);
    }

    bool streaming() const override { return isStreaming; }
    // Copies the record and leaves the entry queued; only take() removes it.
    bool peek(bool s, WexocamFrameInfoExt *record) override
    {
        auto &q = s ? still : video;
        if (q.empty())
            return false;
        *record = q.front().frame;
        return true;
    }
    bool take(bool s, BackBuffer &out) override
    {
        auto &q = s ? still : video;
        if (q.empty())
            return false;
        out = q.front();
        q.pop_front();
        return true;
    }
    void giveBack(bool, const BackBuffer &b) override { returned.push_back(b); }
    // Keeps the peak beside the current count, so a pull that began and ended (peak 1, count 0)
    // differs from one that never began.
    void pullBegins() override { maxInFlight = std::max(maxInFlight, ++inFlight); }
    void pullEnds() override { --inFlight; }
    // One counter serves both queues.
    uint32_t countOk(bool) override { return ++ok; }
    bool rawMode() const override { return raw; }
    uint32_t outputFormat() const override { return format; }
};

class PullImageTest : public testing::Test
{
protected:
    FakeQueue q;
    calvex::test::LogCapture log;
    calvex::test::ScopedFlags verbose{calvex::g_privateFlags.load() | PRIVFLAG_LOG_VERBOSE};
    std::vector<uint8_t> dst = std::vector<uint8_t>(64, 0xEE);
    WexocamFrameInfoExt info{};

    // A null buffer falls back to dst here, so a test of a null destination has to call pullimage
    // directly.
    HRESULT pull(bool still = false, int bits = 24, int rowPitch = 0, void *buffer = nullptr)
    {
        return calvex::pullimage(q, still, buffer ? buffer : dst.data(), bits, rowPitch, &info);
    }
};

TEST_F(PullImageTest, NotStreaming)
{
    q.isStreaming = false;
    // With a frame waiting, the video refusal can only come from the streaming state, not from an
    // empty queue.
    q.queue(false, 1);
    EXPECT_EQ(pull(), E_UNEXPECTED);
    EXPECT_TRUE(log.sink.contains("pullimage: unexpected"));
    EXPECT_EQ(pull(true), E_UNEXPECTED);
    EXPECT_TRUE(log.sink.contains("pullstillimage: unexpected"));
}

TEST_F(PullImageTest, OldestFrameFirstWithItsRecord)
{
    q.queue(false, 7);
    q.queue(false, 8);
    ASSERT_EQ(pull(), S_OK);
    EXPECT_EQ(info.seq, 7u);
    EXPECT_EQ(dst[0], 7 * 16);
    EXPECT_EQ(q.returned.size(), 1u);
    EXPECT_EQ(q.ok, 1u);
    EXPECT_EQ(q.inFlight, 0);
    EXPECT_EQ(q.maxInFlight, 1);
    EXPECT_TRUE(log.sink.contains("pullimage: hr = 0x00000000, ok = 1"));
    ASSERT_EQ(pull(), S_OK);
    EXPECT_EQ(info.seq, 8u);
}

TEST_F(PullImageTest, NullBufferReportsTheNextFrameAndLeavesIt)
{
    q.queue(false, 3);
    ASSERT_EQ(calvex::pullimage(q, false, nullptr, 24, 0, &info), S_OK);
    EXPECT_EQ(info.seq, 3u);
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(q.video.size(), 1u);
    q.video.clear();
    // With no destination an empty queue is also E_PENDING, but this path logs it, unlike a pull
    // with a buffer.
    EXPECT_EQ(calvex::pullimage(q, false, nullptr, 24, 0, &info), E_PENDING);
    EXPECT_TRUE(log.sink.contains("peekbuffer: pending"));
}

TEST_F(PullImageTest, EmptyQueueIsPendingAndSilent)
{
    log.sink.clear();
    info.seq = 99;
    EXPECT_EQ(pull(), E_PENDING);
    // Polling an empty queue must add no log line, even with the verbose flag set.
    EXPECT_TRUE(log.sink.texts().empty());
    EXPECT_EQ(info.seq, 99u); // info only on success
    EXPECT_EQ(q.inFlight, 0);
}

TEST_F(PullImageTest, RefusedBitsOnVideoKeepTheFrame)
{
    q.queue(false, 1);
    // RGB24 cannot go out at 16 bits. On video this is found before the take, so the frame can be
    // pulled again with valid bits.
    EXPECT_EQ(pull(false, 16), E_INVALIDARG);
    EXPECT_EQ(q.video.size(), 1u);
    EXPECT_TRUE(log.sink.contains("pullimage: failed, 0x80070057"));
}

TEST_F(PullImageTest, FailuresAfterTheTakeLoseTheFrame)
{
    q.queue(true, 1);
    // On a still the same error comes after the take: the frame is lost, but its buffer must still
    // go back.
    EXPECT_EQ(pull(true, 16), E_INVALIDARG); // bad bits on a still
    EXPECT_TRUE(q.still.empty());
    EXPECT_EQ(q.returned.size(), 1u);
    q.queue(false, 2);
    info.seq = 0;
    EXPECT_EQ(pull(false, 24, 11), E_OUTOFMEMORY); // one byte under 4 x 3
    EXPECT_TRUE(log.sink.contains("pullbuffer: E_OUTOFMEMORY, rowpitch = 11"));
    EXPECT_TRUE(q.video.empty());
    EXPECT_EQ(q.returned.size(), 2u);
    // Neither failed pull may count as a success or touch the caller's record.
    EXPECT_EQ(q.ok, 0u);
    EXPECT_EQ(info.seq, 0u);
}

TEST_F(PullImageTest, EntryWithoutDataIsPending)
{
    q.queue(false, 1);
    q.video.front().buffer = nullptr;
    // The entry is taken before its missing data is noticed, so it is given back although nothing
    // was copied.
    EXPECT_EQ(pull(), E_PENDING);
    EXPECT_EQ(q.returned.size(), 1u);
}

TEST_F(PullImageTest, WaitTimesOutOnVirtualTime)
{
    calvex::VirtualClock clock(5000, true);
    EXPECT_EQ(calvex::waitImage(q, clock, "WaitImageV3", 100, false, dst.data(), 24, 0, &info),
              E_TIMEOUT);
    // The clock starts at 5000 and must have reached at least 5100 when the wait gives up.
    EXPECT_GE(clock.monotonicMs() - 5000, 100u);
    EXPECT_TRUE(log.sink.contains("WaitImageV3: timeout, 100"));
    q.queue(false, 4);
    EXPECT_EQ(calvex::waitImage(q, clock, "WaitImageV3", 100, false, dst.data(), 24, 0, &info),
              S_OK);
    EXPECT_EQ(info.seq, 4u);
    // The previous wait took the only frame. A timeout of 0 on the empty queue reports E_PENDING,
    // not E_TIMEOUT.
    EXPECT_EQ(calvex::waitImage(q, clock, "WaitImageV3", 0, false, dst.data(), 24, 0, &info),
              E_PENDING);
}

} // namespace
