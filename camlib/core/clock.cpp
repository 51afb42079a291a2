#include "camlib/core/clock.h"

#include <chrono>
#include <thread>

#include <time.h>

namespace calvex {
namespace {

uint64_t readNs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

class SystemClock final : public Clock {
public:
    uint64_t monotonicMs() const override { return readNs(CLOCK_MONOTONIC) / 1000000u; }
    uint64_t monotonicNs() const override { return readNs(CLOCK_MONOTONIC); }
    uint64_t realtimeNs() const override { return readNs(CLOCK_REALTIME); }

    void SleepMs(uint32_t ms) override
    {
        if (ms == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    std::cv_status waitUntilMs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                               uint64_t deadlineMs) override
    {
        // steady_clock is CLOCK_MONOTONIC on Linux, the same origin as monotonicMs().
        const auto deadline = std::chrono::steady_clock::time_point(
            std::chrono::milliseconds(deadlineMs));
        return cv.wait_until(lock, deadline);
    }
};

} // namespace

Clock& systemClock()
{
    // Never destroyed: threads may still sleep on it while the library unloads.
    static SystemClock* const clock = new SystemClock;
    return *clock;
}

} // namespace calvex
