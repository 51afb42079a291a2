/*
 * Tests the Clock interface in its two forms. With VirtualClock, a second thread blocks in a wait
 * or sleep, the test thread calls waitForWaiters until that thread is registered, and then moves
 * time with Advance; this order makes the outcome independent of scheduling. The SystemClock tests
 * run on real time and so check lower bounds rather than exact durations.
 */
#include "camlib/core/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <gtest/gtest.h>

#include "tests/support/virtual_clock.h"

namespace calvex
{
namespace
{

TEST(VirtualClock, TimedWaitWakesExactlyAtItsDeadline)
{
    VirtualClock clock(1000);
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> returned{false};
    // Starts as the opposite of the expected value, so the final check proves that waitFor
    // returned false.
    bool result = true;

    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(mutex);
        result = clock.waitFor(cv, lock, 250, [] { return false; });
        returned = true;
    });
    // Had time moved before the waiter registered, its deadline would be counted from the later
    // time and the two advances would not reach it.
    clock.waitForWaiters(1);
    // The deadline is 1000 + 250 = 1250, and this stops at 1249, one millisecond short.
    clock.Advance(249);
    // Nothing was notified, so the waiter cannot have left its wait.
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(clock.waiters(), 1u);
    clock.Advance(1);
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(result);
    EXPECT_EQ(clock.monotonicMs(), 1250u);
}

TEST(VirtualClock, NotifiedWaitReturnsTrueWithoutTimePassing)
{
    VirtualClock clock(0);
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    bool result = false;

    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(mutex);
        result = clock.waitFor(cv, lock, 1000, [&] { return ready; });
    });
    clock.waitForWaiters(1);
    {
        // Changing the flag under the mutex keeps the change from falling between the waiter's
        // check of the predicate and its going to sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(mutex);
        ready = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(clock.monotonicMs(), 0u);
    EXPECT_EQ(clock.waiters(), 0u);
}

TEST(VirtualClock, SeveralWaitersWakeInDeadlineOrder)
{
    VirtualClock clock(0);
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<int> done{0};
    auto wait = [&](uint32_t ms) {
        std::unique_lock<std::mutex> lock(mutex);
        clock.waitFor(cv, lock, ms, [] { return false; });
        ++done;
    };
    std::thread a(wait, 100);
    std::thread b(wait, 300);
    clock.waitForWaiters(2);
    // Time 150 is past the deadline of a at 100 but not that of b at 300.
    clock.Advance(150);
    a.join();
    EXPECT_EQ(done.load(), 1);
    // Both share the condition variable, so b woke too; it must go back to waiting.
    clock.waitForWaiters(1);
    EXPECT_EQ(done.load(), 1);
    // Brings the time to exactly 300, the deadline of b.
    clock.Advance(150);
    b.join();
    EXPECT_EQ(done.load(), 2);
}

TEST(VirtualClock, SleepEndsOnlyWhenTimeReachesIt)
{
    VirtualClock clock(0);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        clock.SleepMs(500);
        woke = true;
    });
    // A sleeping thread is counted as a waiter too, so the same handshake works for SleepMs.
    clock.waitForWaiters(1);
    clock.Advance(499);
    EXPECT_FALSE(woke.load());
    clock.Advance(1);
    sleeper.join();
    EXPECT_TRUE(woke.load());
}

TEST(VirtualClock, AutoAdvanceRunsPollingLoopsInstantly)
{
    // With the second argument true, a sleep or timed wait moves the time itself, so no other
    // thread has to call Advance. Ten sleeps of 200 give 2000.
    VirtualClock clock(0, true);
    for (int i = 0; i < 10; ++i)
        clock.SleepMs(200);
    EXPECT_EQ(clock.monotonicMs(), 2000u);

    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(mutex);
    int polls = 0;
    // A timeout returns false and counts as one poll. Ten timeouts of 200 take the time from 2000
    // to 4000.
    for (int i = 0; i < 10; ++i)
        polls += clock.waitFor(cv, lock, 200, [] { return false; }) ? 0 : 1;
    EXPECT_EQ(polls, 10);
    EXPECT_EQ(clock.monotonicMs(), 4000u);
}

TEST(VirtualClock, WallClockMovesWithMonotonic)
{
    VirtualClock clock(0);
    clock.setRealtimeNs(1709622489123000000ull);
    // The 1500 ms are added to both clocks as 1500000000 ns, but setting the wall clock left the
    // monotonic one at 0.
    clock.Advance(1500);
    EXPECT_EQ(clock.realtimeNs(), 1709622490623000000ull);
    EXPECT_EQ(clock.monotonicNs(), 1500000000ull);
}

TEST(SystemClock, TimedWaitTimesOutAndClocksAgree)
{
    Clock &clock = systemClock();
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(mutex);
    const uint64_t before = clock.monotonicMs();
    EXPECT_FALSE(clock.waitFor(cv, lock, 5, [] { return false; }));
    EXPECT_GE(clock.monotonicMs(), before + 5);
    EXPECT_GE(clock.monotonicNs() / 1000000u, before + 5);
    // The wall clock is in nanoseconds since the epoch (after 2020).
    EXPECT_GT(clock.realtimeNs(), 1577836800ull * 1000000000u);
    clock.SleepMs(0);
}

// At namespace scope because a signal handler receives nothing but the signal number.
std::atomic<int> g_signals{0};

void countSignal(int)
{
    g_signals.fetch_add(1);
}

uint64_t monotonicNowMs()
{
    // Reads the system clock directly, so the sleep is not measured with the Clock under test.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// A signal whose handler does not restart system calls interrupts the sleep; the sleep goes on
// for the time that remained, so it never ends early. (The one test here on real time: the
// lower bound is what is checked, and it holds however the threads are scheduled.)
TEST(SystemClock, SleepOutlastsAnInterruptingSignal)
{
    // The struct keyword is required, since sigaction is also the name of a function.
    struct sigaction action {
    };
    struct sigaction previous {
    };
    action.sa_handler = &countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART
    // Must be in place before the signal is sent, because the default action of SIGUSR1 ends the
    // process.
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    g_signals.store(0);

    std::atomic<bool> sleeping{false};
    uint64_t elapsedMs = 0;
    std::thread sleeper([&] {
        const uint64_t start = monotonicNowMs();
        sleeping.store(true);
        systemClock().SleepMs(1500);
        elapsedMs = monotonicNowMs() - start;
    });
    while (!sleeping.load())
        std::this_thread::yield();
    // The flag is set just before the sleep begins, so this pause gives the thread time to enter
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Aimed at the sleeping thread, since a signal sent to the whole process could be handled by
    // another one.
    ASSERT_EQ(pthread_kill(sleeper.native_handle(), SIGUSR1), 0);
    sleeper.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(g_signals.load(), 1);
    // Cutting both readings to whole milliseconds cannot fail a full sleep: from 10.9 to 1510.9
    // still counts as 1510 - 10 = 1500.
    EXPECT_GE(elapsedMs, 1500u);
}

} // namespace
} // namespace calvex
