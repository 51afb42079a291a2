#include "camlib/core/cpu_latency.h"

#include <fcntl.h>
#include <unistd.h>

#include "camlib/core/sys_env.h"

namespace calvex {
namespace {

constexpr uint64_t kModelFlagDdr = 1ull << 25; // frame memory: no latency request needed
constexpr char kLatencyDevice[] = "/dev/cpu_dma_latency";

} // namespace

CpuLatency::CpuLatency(const SysEnv* env) : env_(env) {}

CpuLatency::~CpuLatency()
{
    if (fd_ >= 0)
        close(fd_);
}

void CpuLatency::hold(bool on, uint64_t modelFlags, int32_t latencyUs)
{
    if ((modelFlags & kModelFlagDdr) || latencyUs < 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (on) {
        if (holders_++ == 0 && fd_ < 0) {
            const SysEnv& env = env_ ? *env_ : currentSysEnv();
            fd_ = env.openFd(kLatencyDevice, O_WRONLY);
            // The request is one 32-bit value. A failed write is ignored: the device stays
            // open, so the count and the descriptor stay in step.
            if (fd_ >= 0 && write(fd_, &latencyUs, sizeof latencyUs) != sizeof latencyUs) {
                // nothing to undo
            }
        }
    } else if (holders_ > 0 && --holders_ == 0 && fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

} // namespace calvex

void CpuLatencyHold(bool on, uint64_t modelFlags, int32_t latency)
{
    // Never destroyed: a camera may still stream while the process exits.
    static calvex::CpuLatency* const request = new calvex::CpuLatency;
    request->hold(on, modelFlags, latency);
}
