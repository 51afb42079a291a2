#pragma once
// What the threaded benchmarks share: pinning a row to a few CPUs, and waiting until the code
// under test has reached a state.

#include <sched.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace calvex::bench
{

// Restricts the calling thread, and every thread it starts afterwards, to the first `cpus`
// CPUs of its affinity mask; the destructor gives the old mask back. ok() is false, and the
// mask is left as it was, when the mask cannot be read or set or holds fewer CPUs.
class CpuPin
{
public:
    explicit CpuPin(int cpus)
    {
        CPU_ZERO(&old_);
        if (sched_getaffinity(0, sizeof old_, &old_) != 0)
            return;
        inMask_ = CPU_COUNT(&old_);
        cpu_set_t set;
        CPU_ZERO(&set);
        int n = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && n < cpus; ++cpu)
            if (CPU_ISSET(cpu, &old_)) {
                CPU_SET(cpu, &set);
                cpus_ += (n ? "," : "") + std::to_string(cpu);
                ++n;
            }
        ok_ = n == cpus && sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~CpuPin()
    {
        if (ok_)
            sched_setaffinity(0, sizeof old_, &old_);
    }
    CpuPin(const CpuPin &) = delete;
    CpuPin &operator=(const CpuPin &) = delete;

    bool ok() const { return ok_; }
    // The CPUs taken, "0,1".
    const std::string &cpus() const { return cpus_; }
    // The CPUs the mask held before (0 when it could not be read).
    int inMask() const { return inMask_; }

private:
    cpu_set_t old_;
    std::string cpus_;
    int inMask_ = 0;
    bool ok_ = false;
};

// Returns once done() holds, looking every 100 microseconds.
inline void waitUntil(const std::function<bool()> &done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// The same, for at most `limit`: whether done() holds at the end. A row that cannot reach its
// state fails with this instead of hanging the run or timing the state it is still in.
inline bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

} // namespace calvex::bench
