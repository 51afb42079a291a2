/*
 * Drives BoundedThread through a join in time, a detach after the timeout, a stop called by the
 * worker itself, and starts that throw. A shared Gate holds a worker body at a known point until
 * the test releases it; the closures share its ownership because a detached body can outlive the
 * caller's interest in it. The detach case hands stop a virtual clock, so the timeout passes
 * without real waiting. The captured log then tells a silent join from a reported detach.
 */
#include "camlib/core/bounded_thread.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/shutdown_hooks.h"
#include "camlib/core/static_init.h"
#include "camlib/core/trace_log.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/task_count.h"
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
        // The predicate covers spurious wakeups and a gate that was released before this wait
        // began.
        cv.wait(lock, [this] { return open; });
    }
    void markPassed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        passed = true;
        // Both flags share one condition variable, so each change wakes all waiters and each
        // waiter checks its own flag.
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
    // The body is still held at the closed gate, so this check cannot race with the thread's end.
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
    // The clock started at 0, so its reading is the time stop waited, the same 2000 ms the log
    // line gives.
    EXPECT_EQ(clock.monotonicMs(), 2000u);
    EXPECT_EQ(sink_.texts(),
              std::vector<std::string>{"gige_fini: thread did not end in 2000 ms, detached"});
    // The detached thread still runs safely to its end.
    gate->release();
    // Without this wait the test could return before the detached body had got past the gate.
    gate->waitPassed();
}

TEST_F(BoundedThreadTest, StopFromTheThreadItselfDetachesInsteadOfDeadlocking)
{
    auto gate = std::make_shared<Gate>();
    auto worker = std::make_shared<BoundedThread>();
    std::atomic<bool> result{true};
    const int started = worker->start([gate, worker, &result] {
        // Held here until start has returned in the test thread, so stop does not run alongside
        // start on the same object.
        gate->waitOpen();
        result = worker->stop("hotplug", kShutdownJoinTimeoutMs);
        gate->markPassed();
    });
    ASSERT_EQ(started, 0);
    gate->release();
    // The body stores result before it marks the gate passed, so the captured reference is still
    // valid and the value is settled when read below.
    gate->waitPassed();
    EXPECT_FALSE(result.load());
    EXPECT_FALSE(worker->running());
    EXPECT_EQ(sink_.texts(),
              std::vector<std::string>{"hotplug: stop called on its own thread, detached"});
}

// A body whose move throws what raise throws: the start moves it onto the new thread, and the
// copy made at the call site is elided, so the throw comes from inside start.
struct ThrowsWhenMoved {
    void (*raise)();
    std::shared_ptr<std::atomic<int>> ran;
    ThrowsWhenMoved(void (*r)(), std::shared_ptr<std::atomic<int>> counter)
        : raise(r), ran(std::move(counter))
    {
    }
    // Takes a second reference to the counter and leaves the source's in place, then raises last.
    ThrowsWhenMoved(ThrowsWhenMoved &&other) : raise(other.raise), ran(other.ran) { raise(); }
    void operator()() { ++*ran; }
};

// Whatever the start throws inside, it answers an error number and has started nothing; the
// next start of the same object runs.
TEST_F(BoundedThreadTest, StartThatThrowsAnswersAnErrorAndStartsNothing)
{
    // A system_error keeps its own code, bad_alloc becomes ENOMEM, and anything else, even a
    // thrown int, becomes ECANCELED.
    const struct {
        const char *what;
        void (*raise)();
        int error;
    } cases[] = {
        {"no thread", [] { throw std::system_error(EAGAIN, std::generic_category()); }, EAGAIN},
        {"std::bad_alloc", [] { throw std::bad_alloc(); }, ENOMEM},
        {"another std::exception", [] { throw std::runtime_error("copy"); }, ECANCELED},
        {"no std::exception", [] { throw 3; }, ECANCELED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const test::NewTasks tasks;
        auto ran = std::make_shared<std::atomic<int>>(0);
        BoundedThread worker;
        int error = 0;
        EXPECT_NO_THROW(error = worker.start(ThrowsWhenMoved(c.raise, ran)));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(worker.running());
        EXPECT_EQ(tasks.settleAt(0), 0u);
        // With nothing started, stop has nothing to wait for and answers true; the counter at 0
        // shows that the body did not run.
        EXPECT_TRUE(worker.stop("worker", kShutdownJoinTimeoutMs));
        EXPECT_EQ(ran->load(), 0);

        ASSERT_EQ(worker.start([ran] { ++*ran; }), 0) << "the next start runs";
        // The stop joins the thread, so the counter is final when it is read.
        EXPECT_TRUE(worker.stop("worker", kShutdownJoinTimeoutMs));
        EXPECT_EQ(ran->load(), 1);
    }
}

TEST_F(BoundedThreadTest, StopWithoutThreadIsHarmless)
{
    BoundedThread worker;
    EXPECT_TRUE(worker.stop("none", 0));
}

} // namespace
} // namespace calvex
