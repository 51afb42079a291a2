#pragma once
// Time as the library sees it: the monotonic and wall clocks, sleeps and timed waits on
// condition variables. Code that waits or stamps takes a Clock so that tests can run it on
// virtual time (tests/support/virtual_clock.h); systemClock() is the real one.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace calvex {

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time since an arbitrary origin.
    virtual uint64_t monotonicMs() const = 0;
    virtual uint64_t monotonicNs() const = 0;
    // Wall-clock time, nanoseconds since the Unix epoch.
    virtual uint64_t realtimeNs() const = 0;

    // Sleeps for ms milliseconds; 0 only yields the processor.
    virtual void SleepMs(uint32_t ms) = 0;

    // One wait on cv (lock held by the caller, released while waiting) until it is notified
    // or the monotonic clock reaches deadlineMs. May return early (spurious wake-up), so
    // callers loop on their condition; waitFor does that.
    virtual std::cv_status waitUntilMs(std::condition_variable& cv,
                                       std::unique_lock<std::mutex>& lock,
                                       uint64_t deadlineMs) = 0;

    // Waits until pred() holds or timeoutMs has passed; returns pred().
    template <class Pred>
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 uint32_t timeoutMs, Pred pred)
    {
        const uint64_t deadline = monotonicMs() + timeoutMs;
        while (!pred()) {
            if (waitUntilMs(cv, lock, deadline) == std::cv_status::timeout)
                return pred();
        }
        return true;
    }
};

// The process's real clock (CLOCK_MONOTONIC, CLOCK_REALTIME); never destroyed.
Clock& systemClock();

} // namespace calvex
