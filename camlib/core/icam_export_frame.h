#pragma once
// The frame every camera export puts around its operation: the API-call trace line (written
// only while debug or verbose tracing is on, before the handle is checked), the null-handle
// check and the call through the camera object's operation table. One guard keeps any
// exception from crossing the C boundary.

#include <type_traits>

#include "camlib/api/calvexcam.h"
#include "camlib/core/icam.h"
#include "camlib/core/trace_log.h"

// The level test stays the only cost of a traced export while tracing is off.
#define CALVEX_API_TRACE(traceName, ...)                                                           \
    do {                                                                                           \
        if (calvex::logEnabled(calvex::kLogInfoMask))                                              \
            FormatApiTrace(traceName, __VA_ARGS__);                                                \
    } while (0)

namespace calvex
{

// Trace arguments for "%p".
inline const void *tp(const volatile void *p)
{
    return const_cast<const void *>(p);
}
template <typename R, typename... A> const void *tp(R (*fn)(A...))
{
    return reinterpret_cast<const void *>(fn);
}

// Trace arguments for "%s": a null text prints as "(null)".
inline const char *ts(const char *s)
{
    return s ? s : "(null)";
}

// What an export answers for a null handle: E_INVALIDARG, or null for pointer results.
template <typename R> R invalidHandle()
{
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(E_INVALIDARG);
}

// What an export answers when its operation threw.
template <typename R> R failedCall()
{
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(E_FAIL);
}

// Runs fn, turning anything thrown into failedCall<R>().
template <typename R, typename F> R guarded(F &&fn) noexcept
{
    try {
        return fn();
    } catch (...) {
        if constexpr (!std::is_void_v<R>)
            return failedCall<R>();
    }
}

// Null handle check, then the operation with the arguments unchanged.
template <typename R, typename... P, typename... A>
inline R forward(HCalvexcam h, R (ICam::*op)(P...), A... a) noexcept
{
    ICam *cam = camOf(h);
    if (!cam) {
        if constexpr (std::is_void_v<R>)
            return;
        else
            return invalidHandle<R>();
    }
    return guarded<R>([&]() -> R { return (cam->*op)(a...); });
}

} // namespace calvex
