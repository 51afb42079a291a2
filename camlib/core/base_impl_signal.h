#pragma once
// The signalling object of the streaming threads: a mutex, a condition variable and a 32-bit
// counter. set() raises the counter and wakes a waiter, reset() clears it, wait() blocks until
// the counter is non-zero and takes it back to zero (auto-reset).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace calvex
{

class Signal
{
public:
    explicit Signal(uint32_t initial = 0) : count_(initial) {}
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;

    void set()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            count_ = 1;
        }
        cond_.notify_one();
    }

    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ = 0;
    }

    // False when timeoutMs passed without a set().
    bool wait(uint32_t timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return count_ != 0; }))
            return false;
        count_ = 0;
        return true;
    }

    // wait() against a deadline on a caller's clock (which may be virtual): false when the
    // clock reached deadlineMs without a set().
    template <class ClockT> bool waitUntil(ClockT &clock, uint64_t deadlineMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (count_ == 0) {
            if (clock.monotonicMs() >= deadlineMs)
                return false;
            clock.waitUntilMs(cond_, lock, deadlineMs);
        }
        count_ = 0;
        return true;
    }

    uint32_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_; // protects count_
    std::condition_variable cond_;
    uint32_t count_;
};

} // namespace calvex
