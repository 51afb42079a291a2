#pragma once
// Small helpers of the camera object around its pipeline: the hue/saturation/brightness
// triple, the common exit of a wait that timed out, and a thread's scheduling.

#include <cstdint>

#include <pthread.h>
#include <sched.h>

struct PLPipeline;

namespace calvex
{

// Hue, saturation and brightness of a 16-bit (A) or 8-bit (B) pipeline, in that order.
void GetRect3A(const PLPipeline &pl16, int32_t out[3]);
void GetRect3B(const PLPipeline &pl8, int32_t out[3]);

// Logs "<tag>: timeout, <ms>" and returns the library's timeout result (0x8001011F).
int32_t LogTimeout(const char *tag, uint32_t timeoutMs);

// The POSIX scheduling call; tests hand in their own to inject failures.
using SchedSetFn = int (*)(pthread_t thread, int policy, const struct sched_param *param);

// Schedules thread with policy = packed >> 16 and priority = packed & 0xFFFF. S_OK, or on
// failure (logged "SetThreadPriority: <errno>") E_ACCESSDENIED for EPERM, E_INVALIDARG for
// EINVAL or ESRCH, E_FAIL for anything else.
int32_t SetThreadPriority(pthread_t thread, uint32_t packed,
                          SchedSetFn setSched = pthread_setschedparam);

} // namespace calvex
