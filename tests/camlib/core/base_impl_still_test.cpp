// Snap requests, the software trigger and TriggerSync.

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/base_impl.h"
#include "camlib/core/stream_engine.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/param_camera.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{
namespace
{

void threeStills(PlTestModel &m)
{
    m.usePerResolutionExposure();
    m.entry.model.still = 3;
}
void noStills(PlTestModel &m)
{
    m.usePerResolutionExposure();
    m.entry.model.still = 0;
}
void single(PlTestModel &m)
{
    m.entry.model.flag |= MODEL_FLAG_TRIGGER_SINGLE;
}
void deviceTrigger(PlTestModel &m)
{
    m.entry.model.flag |= MODEL_FLAG_TRIGGER_SOFTWARE;
}

TEST(Snap, Checks)
{
    TracedLog log;
    struct Case {
        const char *what;
        ParamCamera::Edit edit;
        bool start;
        uint8_t triggerMode;
        uint32_t stillIndex;
        unsigned index;
        unsigned count;
        HRESULT hr;
        uint32_t queued; // index of the queued request
    } cases[] = {
        {"count 0", threeStills, true, 0, 0, 0, 0, E_INVALIDARG, 0},
        {"not started", threeStills, false, 0, 0, 0, 1, E_UNEXPECTED, 0},
        {"trigger mode", threeStills, true, 1, 0, 0, 1, E_UNEXPECTED, 0},
        {"-1 is the video index", threeStills, true, 0, 0, 0xFFFFFFFFu, 1, S_OK, 0},
        {"still index without stills", noStills, true, 0, 2, 0xEEEEEEEEu, 1, S_OK, 0},
        {"still index 2", threeStills, true, 0, 2, 0xEEEEEEEEu, 1, S_OK, 2},
        {"still index past the stills", threeStills, true, 0, 3, 0xEEEEEEEEu, 1, E_INVALIDARG, 0},
        {"video index without stills", noStills, true, 0, 0, 0, 2, S_OK, 0},
        {"another index without stills", noStills, true, 0, 0, 2, 1, E_NOTIMPL, 0},
        {"index past the stills", threeStills, true, 0, 0, 3, 1, E_INVALIDARG, 0},
        {"a still index", threeStills, true, 0, 0, 1, 4, S_OK, 1},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        EventLog ev;
        ParamCamera c(PlModelKind::Colour12, t.edit);
        if (t.start) {
            ASSERT_EQ(c.startPull(ev), S_OK);
        }
        // Through the option: it parks the stream's threads while the mode changes.
        if (t.triggerMode != 0) {
            ASSERT_EQ(c.h()->put_Option(OPT_TRIGGER, t.triggerMode), S_OK);
        }
        c.camera->stillIndex = t.stillIndex;
        log.clear();
        EXPECT_EQ(c.camera->Snap(t.index, t.count, 0, nullptr), t.hr);
        std::lock_guard<std::mutex> lock(c.camera->stillLock);
        if (t.hr == S_OK) {
            ASSERT_EQ(c.camera->stillRequests.size(), 1u);
            EXPECT_EQ(c.camera->stillRequests.front().index, t.queued);
            EXPECT_EQ(c.camera->stillRequests.front().count, t.count);
            EXPECT_EQ(c.camera->stillPending.load(), 1);
        } else {
            EXPECT_TRUE(c.camera->stillRequests.empty());
        }
        EXPECT_EQ(log.contains("snap: cannot snap in trigger mode"), t.triggerMode != 0);
    }
}

TEST(Trigger, Checks)
{
    TracedLog log;
    {
        ParamCamera c(PlModelKind::Colour12, single);
        EXPECT_EQ(c.camera->Trigger(2), E_INVALIDARG) << "before start too";
        EXPECT_TRUE(log.contains("trigger: single trigger, num = 2"));
        EXPECT_EQ(c.camera->Trigger(1), E_UNEXPECTED) << "not started";
    }
    EventLog ev;
    ParamCamera c(PlModelKind::Colour12, deviceTrigger);
    ASSERT_EQ(c.startPull(ev), S_OK);
    EXPECT_EQ(c.camera->Trigger(1), E_UNEXPECTED);
    EXPECT_TRUE(log.contains("trigger: must trigger mode"));
    SimCam &sim = c.camera->sim();
    ASSERT_EQ(c.h()->put_Option(OPT_TRIGGER, 1), S_OK);
    EXPECT_EQ(c.camera->Trigger(5), S_OK);
    EXPECT_EQ(sim.detailOf("TriggerSoft"), std::vector<std::string>{"TriggerSoft 5"});
    sim.triggerSoftResult = E_FAIL;
    EXPECT_EQ(c.camera->Trigger(1), E_FAIL);
    EXPECT_TRUE(log.contains("trigger: failed, hr = 0x80004005"));
}

// Without a device trigger the library lets exactly the asked number of frames through.
TEST(Trigger, EmulatedCountsFrames)
{
    TracedLog log;
    // Before the camera: its stream delivers events into the log until the camera is gone.
    EventLog ev;
    ParamCamera c;
    ASSERT_EQ(c.startPull(ev), S_OK);
    ASSERT_EQ(c.h()->put_Option(OPT_TRIGGER, 1), S_OK);
    StreamEngine &e = c.camera->stream();
    log.clear();
    ASSERT_EQ(c.camera->Trigger(3), S_OK);
    c.camera->push(2, 5);
    ASSERT_TRUE(ev.waitCount(EVT_IMAGE, 3));
    for (int i = 0; i < 2000 && e.triggers.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(e.triggers.load(), 0);
    EXPECT_EQ(ev.count(EVT_IMAGE), 3u) << "the fourth frame waits for the next trigger";
    ASSERT_EQ(c.camera->Trigger(0xFFFF), S_OK);
    EXPECT_GE(e.triggers.load(), 0x7FFFFFF0);
    ASSERT_TRUE(ev.waitCount(EVT_IMAGE, 5));
}

TEST(TriggerSync, DeadlineTable)
{
    struct Case {
        uint32_t exposureUs;
        uint16_t factor, margin;
        uint64_t ms;
    } cases[] = {
        {10000, 102, 4000, 4011},   // not 14,200: the exposure is in microseconds
        {5000000, 102, 4000, 9100}, // not 85 minutes
        {0, 102, 4000, 4000},
        {10000, 0, 0, 4011}, // a run-time entry without values takes the USB ones
        {0xFFFFFFFFu, 102, 4000, (0xFFFFFFFFull * 102 + 99999) / 100000 + 4000},
    };
    for (const Case &t : cases)
        EXPECT_EQ(TriggerSyncDeadlineMs(t.exposureUs, t.factor, t.margin), t.ms) << t.exposureUs;
}

TEST(TriggerSync, Checks)
{
    TracedLog log;
    ParamCamera c;
    std::vector<uint8_t> buf(1920 * 1080 * 3);
    EXPECT_EQ(c.camera->TriggerSync(0, nullptr, 24, 0, nullptr), E_POINTER);
    EXPECT_EQ(c.camera->TriggerSync(0, buf.data(), 24, 0, nullptr), E_UNEXPECTED);
    EXPECT_TRUE(log.contains("triggersync: unexpected"));

    FrameLog frames;
    ASSERT_EQ(c.h()->start(&FrameLog::plain, nullptr, nullptr, nullptr, nullptr, &frames, nullptr,
                           nullptr, nullptr),
              S_OK);
    EXPECT_EQ(c.camera->TriggerSync(0, buf.data(), 24, 0, nullptr), E_UNEXPECTED);
    EXPECT_TRUE(log.contains("triggersync: must pull mode"));
}

// Forwards to a virtual clock and keeps, for one thread, its clock reads and the deadline of
// its last timed wait, so a test can tell which span a call chose however far other threads
// moved the shared clock meanwhile.
class WaitSpanClock final : public Clock
{
public:
    WaitSpanClock(VirtualClock &base, std::thread::id who) : base_(base), who_(who) {}
    uint64_t monotonicMs() const override
    {
        const uint64_t now = base_.monotonicMs();
        if (std::this_thread::get_id() == who_) {
            std::lock_guard<std::mutex> lock(mutex_);
            reads_.push_back(now);
        }
        return now;
    }
    uint64_t monotonicNs() const override { return base_.monotonicNs(); }
    uint64_t realtimeNs() const override { return base_.realtimeNs(); }
    void SleepMs(uint32_t ms) override { base_.SleepMs(ms); }
    std::cv_status waitUntilMs(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                               uint64_t deadlineMs) override
    {
        if (std::this_thread::get_id() == who_) {
            std::lock_guard<std::mutex> own(mutex_);
            deadline_ = deadlineMs;
        }
        return base_.waitUntilMs(cv, lock, deadlineMs);
    }
    // Whether the last wait's deadline lies `ms` after one of the thread's reads.
    bool waitedFrom(uint64_t ms) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return deadline_ != 0 &&
               std::find(reads_.begin(), reads_.end(), deadline_ - ms) != reads_.end();
    }

private:
    VirtualClock &base_;
    std::thread::id who_;
    mutable std::mutex mutex_;
    mutable std::vector<uint64_t> reads_;
    uint64_t deadline_ = 0;
};

// No frame: E_TIMEOUT once the deadline chosen from the exposure has passed on the clock.
TEST(TriggerSync, TimesOutAtTheExposureDeadline)
{
    VirtualClock base(1000, true);
    WaitSpanClock clock(base, std::this_thread::get_id());
    EventLog ev;
    ParamCamera c;
    c.camera->streamClock = &clock;
    // In trigger mode from the start: no read ever runs without a trigger.
    c.camera->sim().triggerMode_ = 1;
    ASSERT_EQ(c.startPull(ev), S_OK);
    ASSERT_EQ(c.h()->put_ExpoTime(10000), S_OK);
    unsigned expo = 0;
    ASSERT_EQ(c.h()->get_ExpoTime(&expo), S_OK);
    const ModelEntry *entry = EntryOf(c.camera->model);
    const uint64_t want =
        TriggerSyncDeadlineMs(expo, entry->triggerTimeout[0], entry->triggerTimeout[1]);
    EXPECT_GE(want, 4011u);
    EXPECT_LT(want, 14200u);
    std::vector<uint8_t> buf(1920 * 1080 * 3);
    const uint64_t before = clock.monotonicMs();
    EXPECT_EQ(c.camera->TriggerSync(0, buf.data(), 24, 0, nullptr), E_TIMEOUT);
    EXPECT_GE(clock.monotonicMs() - before, want);
    // The stream's threads move the shared clock too, so the span is read from the wait's
    // deadline and the clock read it was computed from, not from the time that passed.
    EXPECT_TRUE(clock.waitedFrom(want));
}

// A frame within the deadline is pulled with its record.
TEST(TriggerSync, PullsTheTriggeredFrame)
{
    EventLog ev;
    ParamCamera c;
    c.camera->sim().triggerMode_ = 1;
    ASSERT_EQ(c.startPull(ev), S_OK);
    std::vector<uint8_t> buf(1920 * 1080 * 3);
    WexocamFrameInfoExt info{};
    // The frame comes once the trigger is out (a read begun before trigger mode would take
    // an earlier one, which the sync's flush drops).
    auto sync = std::async(std::launch::async, [&] {
        return c.camera->TriggerSync(kWaitBoundMs, buf.data(), 24, 0, &info);
    });
    StreamEngine &e = c.camera->stream();
    for (int i = 0; i < 5000 && e.syncWaiting.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c.camera->push(2);
    EXPECT_EQ(sync.get(), S_OK);
    EXPECT_EQ(info.width, 1920u);
    EXPECT_EQ(info.height, 1080u);
}

} // namespace
} // namespace calvex::test
