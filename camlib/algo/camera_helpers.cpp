/*
 * Copies a pipeline's hue, saturation and brightness settings out, and turns a timed-out wait or a
 * refused scheduling call into one log line and a result code.
 */
#include "camlib/algo/camera_helpers.h"

#include <cerrno>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace calvex
{

namespace
{

void hsbOf(const PLPipeline &pl, int32_t out[3])
{
    out[0] = pl.Settings.Hue;
    out[1] = pl.Settings.Saturation;
    out[2] = pl.Settings.Brightness;
}

} // namespace

void GetRect3A(const PLPipeline &pl16, int32_t out[3])
{
    hsbOf(pl16, out);
}

void GetRect3B(const PLPipeline &pl8, int32_t out[3])
{
    hsbOf(pl8, out);
}

int32_t LogTimeout(const char *tag, uint32_t timeoutMs)
{
    logError("%s: timeout, %u", tag, timeoutMs);
    return E_TIMEOUT;
}

int32_t SetThreadPriority(pthread_t thread, uint32_t packed, SchedSetFn setSched)
{
    sched_param param{};
    // Policy and priority share one 32-bit value: 0x00010032 splits into policy 1 and priority 50.
    param.sched_priority = static_cast<int>(packed & 0xFFFF);
    // The POSIX call returns its error number instead of setting errno, so err itself is compared
    // below.
    const int err = setSched(thread, static_cast<int>(packed >> 16), &param);
    if (err == 0)
        return S_OK;
    // The option that sets the priority reports this result, so a refusal must not read as
    // success.
    logError("%s: %d", "SetThreadPriority", err);
    if (err == EPERM)
        return E_ACCESSDENIED;
    if (err == EINVAL || err == ESRCH)
        return E_INVALIDARG;
    return E_FAIL;
}

} // namespace calvex
