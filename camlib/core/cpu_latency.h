#pragma once
// The process-wide CPU wake-up latency request. While any camera streams, the request
// device /dev/cpu_dma_latency is held open with the camera's latency written to it; the
// kernel drops the request when the device is closed. The first holder opens and writes,
// the last release closes.

#include <cstdint>
#include <mutex>

namespace calvex {

class SysEnv;
struct CpuLatencyTestAccess;

class CpuLatency {
public:
    // env null: the current environment (currentSysEnv()) at the time of each open.
    explicit CpuLatency(const SysEnv* env = nullptr);
    ~CpuLatency();
    CpuLatency(const CpuLatency&) = delete;
    CpuLatency& operator=(const CpuLatency&) = delete;

    // on: take a hold; off: release one. Nothing happens for a camera with frame memory
    // (model flag bit 25) or a negative latency (microseconds).
    void hold(bool on, uint64_t modelFlags, int32_t latencyUs);

private:
    friend struct CpuLatencyTestAccess;

    const SysEnv* env_;
    // Protects holders_ and fd_: the count change and the open or close are one step, so a
    // release racing a new hold can never leave the device closed while held, or open
    // while nobody holds it.
    std::mutex mutex_;
    uint32_t holders_ = 0;
    int fd_ = -1;
};

} // namespace calvex

// The process's request, used by the streaming engine when a camera starts (on) and stops
// (off) streaming.
void CpuLatencyHold(bool on, uint64_t modelFlags, int32_t latency);
