#include "camlib/core/clock.h"

#include <cerrno>
#include <chrono>

#include <sched.h>
#include <time.h>

#include "camlib/core/never_destroyed.h"

namespace calvex
{
namespace
{

uint64_t readNs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

class SystemClock final : public Clock
{
public:
    uint64_t monotonicMs() const override { return readNs(CLOCK_MONOTONIC) / 1000000u; }
    uint64_t monotonicNs() const override { return readNs(CLOCK_MONOTONIC); }
    uint64_t realtimeNs() const override { return readNs(CLOCK_REALTIME); }

    // A signal does not cut the sleep short: after EINTR it goes on for the time that remained.
    // Any other failure of nanosleep ends the wait.
    void SleepMs(uint32_t ms) override
    {
        if (ms == 0) {
            sched_yield();
            return;
        }
        timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        timespec left{};
        while (nanosleep(&want, &left) != 0) {
            if (errno != EINTR)
                return;
            want = left;
        }
    }

    std::cv_status waitUntilMs(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                               uint64_t deadlineMs) override
    {
        // steady_clock is CLOCK_MONOTONIC on Linux, the same origin as monotonicMs().
        const auto deadline =
            std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadlineMs));
        return cv.wait_until(lock, deadline);
    }
};

} // namespace

Clock &systemClock()
{
    // Never destroyed: threads may still sleep on it while the library unloads.
    static NeverDestroyed<SystemClock> clock;
    return clock.get();
}

} // namespace calvex
