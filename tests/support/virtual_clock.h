#pragma once
// A Clock that moves only when told to. Timed waits registered on it wake when Advance
// passes their deadline (or when their condition variable is notified as usual). In
// auto-advance mode a sleep or timed wait moves time by its own length at once, so polling
// loops run instantly and report the virtual time they would have taken.
//
// Do not call Advance while holding a mutex that a waiter on this clock uses.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

#include "camlib/core/clock.h"

namespace calvex {

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(uint64_t startMs = 1000, bool autoAdvance = false);

    uint64_t monotonicMs() const override;
    uint64_t monotonicNs() const override;
    uint64_t realtimeNs() const override;
    void SleepMs(uint32_t ms) override;
    std::cv_status waitUntilMs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                               uint64_t deadlineMs) override;

    // Moves both clocks forward and wakes every timed wait whose deadline has passed.
    void Advance(uint64_t ms);
    void setAutoAdvance(bool on);
    // Sets the wall clock (it then moves with Advance).
    void setRealtimeNs(uint64_t ns);

    // Number of threads currently in a timed wait or a sleep; waitForWaiters blocks until
    // at least n are.
    size_t waiters() const;
    void waitForWaiters(size_t n) const;

private:
    struct Waiter {
        std::condition_variable* cv;
        std::mutex* mutex;
        uint64_t deadlineNs;
        bool woken = false;
        int pins = 0; // Advance is notifying through this record
    };

    void advanceLocked(std::unique_lock<std::mutex>& lock, uint64_t ns);

    mutable std::mutex mutex_; // protects everything below
    mutable std::condition_variable changed_;
    uint64_t nowNs_;
    uint64_t realOffsetNs_;
    bool autoAdvance_;
    std::list<Waiter*> waiters_;
    size_t sleepers_ = 0;
};

} // namespace calvex
