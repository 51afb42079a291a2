#include "camlib/core/bounded_thread.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/shutdown_hooks.h"
#include "camlib/core/static_init.h"
#include "camlib/core/trace_log.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/virtual_clock.h"

namespace calvex {
namespace {

// A one-shot gate a test opens; shared so that a detached thread may still use it.
struct Gate {
    std::mutex mutex; // protects open and passed
    std::condition_variable cv;
    bool open = false;
    bool passed = false;

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    void waitOpen()
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return open; });
    }
    void markPassed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        passed = true;
        cv.notify_all();
    }
    void waitPassed()
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return passed; });
    }
};

class BoundedThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetLoadStateForTests();
        g_privateFlags = 0x100; // errors only
        sink_.install();
    }
    void TearDown() override { resetLoadStateForTests(); }

    CaptureLogSink sink_;
};

TEST_F(BoundedThreadTest, ThreadThatEndsInTimeIsJoined)
{
    auto gate = std::make_shared<Gate>();
    BoundedThread worker;
    ASSERT_EQ(worker.start([gate] { gate->waitOpen(); }), 0);
    EXPECT_TRUE(worker.running());
    gate->release();
    EXPECT_TRUE(worker.stop("worker", kShutdownJoinTimeoutMs));
    EXPECT_FALSE(worker.running());
    EXPECT_TRUE(sink_.lines().empty());
}

TEST_F(BoundedThreadTest, StuckThreadIsDetachedAfterTheTimeoutAndLogged)
{
    VirtualClock clock(0, true);
    auto gate = std::make_shared<Gate>();
    BoundedThread worker;
    const int started = worker.start([gate] {
        gate->waitOpen();
        gate->markPassed();
    });
    ASSERT_EQ(started, 0);
    EXPECT_FALSE(worker.stop("gige_fini", kShutdownJoinTimeoutMs, clock));
    EXPECT_FALSE(worker.running());
    EXPECT_EQ(clock.monotonicMs(), 2000u);
    EXPECT_EQ(sink_.texts(),
              std::vector<std::string>{"gige_fini: thread did not end in 2000 ms, detached"});
    // The detached thread still runs safely to its end.
    gate->release();
    gate->waitPassed();
}

TEST_F(BoundedThreadTest, StopFromTheThreadItselfDetachesInsteadOfDeadlocking)
{
    auto gate = std::make_shared<Gate>();
    auto worker = std::make_shared<BoundedThread>();
    std::atomic<bool> result{true};
    const int started = worker->start([gate, worker, &result] {
        gate->waitOpen();
        result = worker->stop("hotplug", kShutdownJoinTimeoutMs);
        gate->markPassed();
    });
    ASSERT_EQ(started, 0);
    gate->release();
    gate->waitPassed();
    EXPECT_FALSE(result.load());
    EXPECT_FALSE(worker->running());
    EXPECT_EQ(sink_.texts(),
              std::vector<std::string>{"hotplug: stop called on its own thread, detached"});
}

TEST_F(BoundedThreadTest, StopWithoutThreadIsHarmless)
{
    BoundedThread worker;
    EXPECT_TRUE(worker.stop("none", 0));
}

} // namespace
} // namespace calvex
