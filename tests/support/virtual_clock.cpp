/*
 * Keeps virtual time in one nanosecond counter under mutex_ and blocks threads until it passes
 * their deadlines. Sleepers wait on changed_; timed waits block on the caller's condition variable
 * and list a Waiter that lives on their own stack. A waiting thread takes mutex_ while holding its
 * caller's mutex, so the code must never take a caller's mutex while holding mutex_.
 */
#include "tests/support/virtual_clock.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace calvex {

VirtualClock::VirtualClock(uint64_t startMs, bool autoAdvance)
    : nowNs_(startMs * 1000000u), realOffsetNs_(1700000000ull * 1000000000u),
      autoAdvance_(autoAdvance)
{
}

uint64_t VirtualClock::monotonicMs() const { return monotonicNs() / 1000000u; }

uint64_t VirtualClock::monotonicNs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nowNs_;
}

uint64_t VirtualClock::realtimeNs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nowNs_ + realOffsetNs_;
}

void VirtualClock::setRealtimeNs(uint64_t ns)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Unsigned wrap-around makes a wall time below the counter work too: with the counter at 1000,
    // setting 400 stores -600 modulo 2^64, and the sum is 400 again.
    realOffsetNs_ = ns - nowNs_;
}

void VirtualClock::setAutoAdvance(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    autoAdvance_ = on;
}

void VirtualClock::SleepMs(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (autoAdvance_) {
        // May release the mutex while it notifies, but returns with it held.
        advanceLocked(lock, uint64_t(ms) * 1000000u);
        lock.unlock();
        std::this_thread::yield();
        return;
    }
    if (ms == 0) {
        lock.unlock();
        std::this_thread::yield();
        return;
    }
    const uint64_t deadline = nowNs_ + uint64_t(ms) * 1000000u;
    ++sleepers_;
    // Wakes waitForWaiters, which shares changed_ with the sleepers.
    changed_.notify_all();
    changed_.wait(lock, [&] { return nowNs_ >= deadline; });
    --sleepers_;
    changed_.notify_all();
}

std::cv_status VirtualClock::waitUntilMs(std::condition_variable& cv,
                                         std::unique_lock<std::mutex>& lock, uint64_t deadlineMs)
{
    const uint64_t deadlineNs = deadlineMs * 1000000u;
    Waiter self{&cv, lock.mutex(), deadlineNs};
    {
        std::unique_lock<std::mutex> own(mutex_);
        if (nowNs_ >= deadlineNs)
            return std::cv_status::timeout;
        if (autoAdvance_) {
            // Nobody else moves time: jump to the deadline as a sleep would.
            lock.unlock();
            // The difference cannot wrap: the check above found the deadline ahead, and mutex_ has
            // been held since.
            advanceLocked(own, deadlineNs - nowNs_);
            own.unlock();
            lock.lock();
            return std::cv_status::timeout;
        }
        waiters_.push_back(&self);
        changed_.notify_all();
    }
    // The caller's mutex stays held from registration to here, and Advance takes it before
    // notifying, so a deadline passing in between cannot be missed.
    cv.wait(lock);
    // Leave the registry without holding the caller's mutex: Advance may be waiting for it.
    lock.unlock();
    bool timedOut;
    {
        std::unique_lock<std::mutex> own(mutex_);
        // advanceLocked may still be using this stack record; returning before its pins are gone
        // would leave it a dangling pointer.
        changed_.wait(own, [&] { return self.pins == 0; });
        waiters_.remove(&self);
        // The clock decides, not the cause of the wake: a plain notify seen after the deadline
        // also reports timeout.
        timedOut = nowNs_ >= deadlineNs;
        changed_.notify_all();
    }
    lock.lock();
    return timedOut ? std::cv_status::timeout : std::cv_status::no_timeout;
}

void VirtualClock::Advance(uint64_t ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    advanceLocked(lock, ms * 1000000u);
}

void VirtualClock::advanceLocked(std::unique_lock<std::mutex>& lock, uint64_t ns)
{
    nowNs_ += ns;
    changed_.notify_all(); // sleepers
    std::vector<Waiter*> due;
    for (Waiter* w : waiters_) {
        if (!w->woken && w->deadlineNs <= nowNs_) {
            // Keeps a second Advance from notifying the same waiter again before it has left the
            // list.
            w->woken = true;
            ++w->pins;
            due.push_back(w);
        }
    }
    if (due.empty())
        return;
    // Released before the waiters' mutexes are taken, since a thread entering waitUntilMs locks in
    // the opposite order.
    lock.unlock();
    for (Waiter* w : due) {
        // Taking the waiter's mutex orders this notify after its wait began.
        std::lock_guard<std::mutex> waiterLock(*w->mutex);
        w->cv->notify_all();
    }
    lock.lock();
    for (Waiter* w : due)
        --w->pins;
    changed_.notify_all();
}

size_t VirtualClock::waiters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A woken timed wait still counts until it has removed its record.
    return waiters_.size() + sleepers_;
}

void VirtualClock::waitForWaiters(size_t n) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiters_.size() + sleepers_ >= n; });
}

} // namespace calvex
