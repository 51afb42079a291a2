// Streaming, still, pull and trigger exports: they fill the arguments of the camera object's
// start, Snap, WaitImage/WaitStillImage and TriggerSync and copy the leading part of the
// 112-byte frame record the caller asked for.

#include <cstddef>
#include <cstring>

#include "camlib/api/calvexcam.h"

#include "camlib/core/icam_export_frame.h"

using calvex::camOf;
using calvex::guarded;

namespace
{

// Pull mode without a caller callback still needs an event callback: events are dropped.
void ignoreEvent(unsigned /*event*/, void * /*ctx*/) {}

// Maps the start variants onto the one ICam::start. Callers fill at most one of data and dataV2
// and at most one of event and eventV2, and leave the rest null; with both data callbacks null the
// start is a pull start. The handle is not tested here, so each caller must reject null first.
HRESULT startWith(HCalvexcam h, CalvexcamDataCallback data, CalvexcamDataCallbackV2 dataV2,
                  void *ctx, CalvexcamEventCallback event, CalvexcamEventCallbackV2 eventV2,
                  void *eventCtx)
{
    ICam *cam = camOf(h);
    return guarded<HRESULT>([&] {
        // ctx belongs to the data callback and eventCtx to the event callback. Both are void *, so
        // swapping them would compile and hand each callback the other's context.
        return cam->start(data, dataV2, nullptr, nullptr, nullptr, ctx, event, eventV2, eventCtx);
    });
}

// One pull: the operation fills a zeroed frame record of our own; the first `copy` bytes go
// to `out` only when the pull succeeded.
HRESULT pull(HCalvexcam h, bool still, unsigned timeoutMs, void *buffer, int bits, int rowPitch,
             void *out, size_t copy)
{
    ICam *cam = camOf(h);
    return guarded<HRESULT>([&] {
        // Zeroing means that a field the camera object leaves untouched reaches the caller as 0,
        // not as stack contents.
        WexocamFrameInfoExt record{};
        const HRESULT hr = still ? cam->WaitStillImage(timeoutMs, buffer, bits, rowPitch, &record)
                                 : cam->WaitImage(timeoutMs, buffer, bits, rowPitch, &record);
        // Any non-negative code counts as success, S_FALSE included. After a failure the caller's
        // structure keeps its old contents. copy must not exceed the size of record, and the
        // smaller structures must match its leading fields, since this is a plain byte copy.
        if (hr >= 0 && out)
            std::memcpy(out, &record, copy);
        return hr;
    });
}

// The plain forms report width and height through two separate pointers.
HRESULT pullSize(HCalvexcam h, bool still, void *buffer, int bits, int rowPitch, unsigned *width,
                 unsigned *height)
{
    // Without a buffer the call can only serve to ask for the size, so both pointers are needed.
    // With a buffer either may be null: (buffer, null, null) passes, (null, &w, null) is
    // E_INVALIDARG.
    if (!h || (!buffer && (!width || !height)))
        return E_INVALIDARG;
    WexocamFrameInfoExt record{};
    // Timeout 0 is fixed for the plain forms. A local full record is the target, so pull copies
    // all of it and width and height are picked out afterwards.
    const HRESULT hr = pull(h, still, 0, buffer, bits, rowPitch, &record, sizeof(record));
    if (hr >= 0) {
        // Each pointer is tested on its own, because a call with a buffer may ask for just one of
        // the two, or neither.
        if (width)
            *width = record.width;
        if (height)
            *height = record.height;
    }
    return hr;
}

// Info decides how much of the record is copied: sizeof(Info) bytes. The version of an export is
// therefore carried by its pointer type alone. At least one of buffer and info must be given, so a
// null buffer with info fetches the frame data without pixels.
template <typename Info>
HRESULT pullInfo(HCalvexcam h, bool still, unsigned timeoutMs, void *buffer, int bits, int rowPitch,
                 Info *info)
{
    if (!h || (!buffer && !info))
        return E_INVALIDARG;
    // sizeof(Info) does not touch info, so passing it along with a null info is fine; pull then
    // skips the copy.
    return pull(h, still, timeoutMs, buffer, bits, rowPitch, info, sizeof(Info));
}

// Follows the same pattern as pull, but calls TriggerSync on the camera and has no still variant.
template <typename Info>
HRESULT triggerSync(HCalvexcam h, unsigned timeoutMs, void *buffer, int bits, int rowPitch,
                    Info *info)
{
    ICam *cam = camOf(h);
    // The camera pointer is the sole thing tested. Unlike pullInfo, a call with both buffer and
    // info null is not refused here but goes on to TriggerSync.
    if (!cam)
        return E_INVALIDARG;
    return guarded<HRESULT>([&] {
        WexocamFrameInfoExt record{};
        const HRESULT hr = cam->TriggerSync(timeoutMs, buffer, bits, rowPitch, &record);
        // The pointer test is what makes info optional, and as in pull a failed call leaves it
        // unwritten.
        if (hr >= 0 && info)
            std::memcpy(info, &record, sizeof(Info));
        return hr;
    });
}

HRESULT startPull(HCalvexcam h, CalvexcamEventCallback fn, void *ctx)
{
    if (!h)
        return E_INVALIDARG;
    // The caller's ctx goes into the event slot; the data slots and their context stay null, since
    // no frames are pushed in this mode. When fn is null, ignoreEvent receives ctx and drops it
    // along with the event.
    return startWith(h, nullptr, nullptr, nullptr, fn ? fn : ignoreEvent, nullptr, ctx);
}

} // namespace

// ---- start ----------------------------------------------------------------------------------

HRESULT Calvexcam_StartPushMode(HCalvexcam h, CalvexcamDataCallback fn, void *ctx) noexcept
{
    CALVEX_API_TRACE("Wexocam_StartPushMode", "%p, %p, %p", calvex::tp(h), calvex::tp(fn),
                     calvex::tp(ctx));
    // Push mode delivers frames through fn alone, so a null callback is an error, whereas
    // startPull replaces a missing one.
    if (!h || !fn)
        return E_INVALIDARG;
    return startWith(h, fn, nullptr, ctx, nullptr, nullptr, nullptr);
}

HRESULT Calvexcam_StartPushModeV2(HCalvexcam h, CalvexcamDataCallbackV2 fn, void *ctx) noexcept
{
    CALVEX_API_TRACE("Wexocam_StartPushModeV2", "%p, %p, %p", calvex::tp(h), calvex::tp(fn),
                     calvex::tp(ctx));
    if (!h || !fn)
        return E_INVALIDARG;
    // Same start as Calvexcam_StartPushMode, with fn in the V2 slot. The two callback types are
    // distinct, so the compiler catches a mix-up of these slots.
    return startWith(h, nullptr, fn, ctx, nullptr, nullptr, nullptr);
}

HRESULT Calvexcam_StartPushModeV3(HCalvexcam h, CalvexcamDataCallbackV2 fn, void *ctx,
                                  CalvexcamEventCallback eventFn, void *eventCtx) noexcept
{
    CALVEX_API_TRACE("Wexocam_StartPushModeV3", "%p, %p, %p, %p, %p", calvex::tp(h), calvex::tp(fn),
                     calvex::tp(ctx), calvex::tp(eventFn), calvex::tp(eventCtx));
    if (!h || !fn)
        return E_INVALIDARG;
    // eventFn is optional and passed on as it is: a null one reaches ICam::start as null, just as
    // in the two older push starts, and is not replaced by ignoreEvent.
    return startWith(h, nullptr, fn, ctx, eventFn, nullptr, eventCtx);
}

HRESULT Calvexcam_StartPullModeWithCallback(HCalvexcam h, CalvexcamEventCallback eventFn,
                                            void *eventCtx) noexcept
{
    CALVEX_API_TRACE("Wexocam_StartPullModeWithCallback", "%p, %p, %p", calvex::tp(h),
                     calvex::tp(eventFn), calvex::tp(eventCtx));
    return startPull(h, eventFn, eventCtx);
}

// Same body and trace name as Calvexcam_StartPullModeWithCallback, so a trace does not show which
// of the two was called.
HRESULT DllStartPullModeWithCallback(HCalvexcam h, CalvexcamEventCallback eventFn,
                                     void *eventCtx) noexcept
{
    CALVEX_API_TRACE("Wexocam_StartPullModeWithCallback", "%p, %p, %p", calvex::tp(h),
                     calvex::tp(eventFn), calvex::tp(eventCtx));
    return startPull(h, eventFn, eventCtx);
}

HRESULT DllStartPullModeWithCallbackExt(HCalvexcam h, CalvexcamEventCallbackV2 eventFn,
                                        void *eventCtx) noexcept
{
    CALVEX_API_TRACE("DllStartPullModeWithCallbackExt", "%p, %p, %p", calvex::tp(h),
                     calvex::tp(eventFn), calvex::tp(eventCtx));
    if (!h || !eventFn)
        return E_INVALIDARG;
    return startWith(h, nullptr, nullptr, nullptr, nullptr, eventFn, eventCtx);
}

// ---- trigger --------------------------------------------------------------------------------

HRESULT Calvexcam_TriggerSync(HCalvexcam h, unsigned timeoutMs, void *buffer, int bits,
                              int rowPitch, WexocamFrameInfoV3 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_TriggerSync", "%p, %u, %p, %d, %d, %p", calvex::tp(h), timeoutMs,
                     calvex::tp(buffer), bits, rowPitch, calvex::tp(info));
    // Info is deduced as WexocamFrameInfoV3, so only the part of the record that this structure
    // covers is copied. The V4 export differs in nothing but that type.
    return triggerSync(h, timeoutMs, buffer, bits, rowPitch, info);
}

HRESULT Calvexcam_TriggerSyncV4(HCalvexcam h, unsigned timeoutMs, void *buffer, int bits,
                                int rowPitch, WexocamFrameInfoV4 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_TriggerSyncV4", "%p, %u, %p, %d, %d, %p", calvex::tp(h), timeoutMs,
                     calvex::tp(buffer), bits, rowPitch, calvex::tp(info));
    return triggerSync(h, timeoutMs, buffer, bits, rowPitch, info);
}

// ---- pull -----------------------------------------------------------------------------------

HRESULT Calvexcam_PullImage(HCalvexcam h, void *buffer, int bits, unsigned *width,
                            unsigned *height) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullImage", "%p, %p, %d, %p, %p", calvex::tp(h), calvex::tp(buffer),
                     bits, calvex::tp(width), calvex::tp(height));
    // The row pitch is fixed at 0. Calvexcam_PullImageWithRowPitch with a rowPitch of 0 makes the
    // same call.
    return pullSize(h, false, buffer, bits, 0, width, height);
}

HRESULT Calvexcam_PullStillImage(HCalvexcam h, void *buffer, int bits, unsigned *width,
                                 unsigned *height) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullStillImage", "%p, %p, %d, %p, %p", calvex::tp(h),
                     calvex::tp(buffer), bits, calvex::tp(width), calvex::tp(height));
    // The true picks WaitStillImage in pull. It is the single difference from Calvexcam_PullImage,
    // and the same holds for the other still variants.
    return pullSize(h, true, buffer, bits, 0, width, height);
}

HRESULT Calvexcam_PullImageWithRowPitch(HCalvexcam h, void *buffer, int bits, int rowPitch,
                                        unsigned *width, unsigned *height) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullImageWithRowPitch", "%p, %p, %d, %d, %p, %p", calvex::tp(h),
                     calvex::tp(buffer), bits, rowPitch, calvex::tp(width), calvex::tp(height));
    return pullSize(h, false, buffer, bits, rowPitch, width, height);
}

HRESULT Calvexcam_PullStillImageWithRowPitch(HCalvexcam h, void *buffer, int bits, int rowPitch,
                                             unsigned *width, unsigned *height) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullStillImageWithRowPitch", "%p, %p, %d, %d, %p, %p", calvex::tp(h),
                     calvex::tp(buffer), bits, rowPitch, calvex::tp(width), calvex::tp(height));
    return pullSize(h, true, buffer, bits, rowPitch, width, height);
}

HRESULT Calvexcam_PullImageV2(HCalvexcam h, void *buffer, int bits,
                              WexocamFrameInfoV2 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullImageV2", "%p, %p, %d, %p", calvex::tp(h), calvex::tp(buffer),
                     bits, calvex::tp(info));
    // Reports through one structure, so the two-pointer rule of pullSize does not apply: either
    // the buffer or info may be null, but not both.
    return pullInfo(h, false, 0, buffer, bits, 0, info);
}

HRESULT Calvexcam_PullStillImageV2(HCalvexcam h, void *buffer, int bits,
                                   WexocamFrameInfoV2 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullStillImageV2", "%p, %p, %d, %p", calvex::tp(h),
                     calvex::tp(buffer), bits, calvex::tp(info));
    return pullInfo(h, true, 0, buffer, bits, 0, info);
}

HRESULT Calvexcam_PullImageWithRowPitchV2(HCalvexcam h, void *buffer, int bits, int rowPitch,
                                          WexocamFrameInfoV2 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullImageWithRowPitchV2", "%p, %p, %d, %d, %p", calvex::tp(h),
                     calvex::tp(buffer), bits, rowPitch, calvex::tp(info));
    return pullInfo(h, false, 0, buffer, bits, rowPitch, info);
}

// Calls pullInfo with the same arguments as Calvexcam_PullImageWithRowPitchV2 and traces under its
// name, so the two should be changed together.
HRESULT DllPullImageWithRowPitchV2(HCalvexcam h, void *buffer, int bits, int rowPitch,
                                   WexocamFrameInfoV2 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullImageWithRowPitchV2", "%p, %p, %d, %d, %p", calvex::tp(h),
                     calvex::tp(buffer), bits, rowPitch, calvex::tp(info));
    return pullInfo(h, false, 0, buffer, bits, rowPitch, info);
}

HRESULT Calvexcam_PullStillImageWithRowPitchV2(HCalvexcam h, void *buffer, int bits, int rowPitch,
                                               WexocamFrameInfoV2 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullStillImageWithRowPitchV2", "%p, %p, %d, %d, %p", calvex::tp(h),
                     calvex::tp(buffer), bits, rowPitch, calvex::tp(info));
    return pullInfo(h, true, 0, buffer, bits, rowPitch, info);
}

HRESULT Calvexcam_PullImageV3(HCalvexcam h, void *buffer, int still, int bits, int rowPitch,
                              WexocamFrameInfoV3 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullImageV3", "%p, %p, %d, %d, %d, %p", calvex::tp(h),
                     calvex::tp(buffer), still, bits, rowPitch, calvex::tp(info));
    // From V3 on, still is a parameter instead of a separate export; any non-zero value selects
    // the still image. Timeout 0 makes this the same call as Calvexcam_WaitImageV3 with timeoutMs
    // 0.
    return pullInfo(h, still != 0, 0, buffer, bits, rowPitch, info);
}

HRESULT DllPullImageV3(HCalvexcam h, void *buffer, int still, int bits, int rowPitch,
                       WexocamFrameInfoV3 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullImageV3", "%p, %p, %d, %d, %d, %p", calvex::tp(h),
                     calvex::tp(buffer), still, bits, rowPitch, calvex::tp(info));
    return pullInfo(h, still != 0, 0, buffer, bits, rowPitch, info);
}

HRESULT Calvexcam_PullImageV4(HCalvexcam h, void *buffer, int still, int bits, int rowPitch,
                              WexocamFrameInfoV4 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullImageV4", "%p, %p, %d, %d, %d, %p", calvex::tp(h),
                     calvex::tp(buffer), still, bits, rowPitch, calvex::tp(info));
    return pullInfo(h, still != 0, 0, buffer, bits, rowPitch, info);
}

HRESULT DllPullImageV4(HCalvexcam h, void *buffer, int still, int bits, int rowPitch,
                       WexocamFrameInfoV4 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_PullImageV4", "%p, %p, %d, %d, %d, %p", calvex::tp(h),
                     calvex::tp(buffer), still, bits, rowPitch, calvex::tp(info));
    return pullInfo(h, still != 0, 0, buffer, bits, rowPitch, info);
}

// The timeout sits before the buffer here, while pullInfo takes still first and then the timeout.
// As bool, unsigned and int convert into each other silently, the order has to be kept by hand.
HRESULT Calvexcam_WaitImageV3(HCalvexcam h, unsigned timeoutMs, void *buffer, int still, int bits,
                              int rowPitch, WexocamFrameInfoV3 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_WaitImageV3", "%p, %u, %p, %d, %d, %d, %p", calvex::tp(h), timeoutMs,
                     calvex::tp(buffer), still, bits, rowPitch, calvex::tp(info));
    return pullInfo(h, still != 0, timeoutMs, buffer, bits, rowPitch, info);
}

HRESULT Calvexcam_WaitImageV4(HCalvexcam h, unsigned timeoutMs, void *buffer, int still, int bits,
                              int rowPitch, WexocamFrameInfoV4 *info) noexcept
{
    CALVEX_API_TRACE("Wexocam_WaitImageV4", "%p, %u, %p, %d, %d, %d, %p", calvex::tp(h), timeoutMs,
                     calvex::tp(buffer), still, bits, rowPitch, calvex::tp(info));
    return pullInfo(h, still != 0, timeoutMs, buffer, bits, rowPitch, info);
}

HRESULT DllPullImageExt(HCalvexcam h, void *buffer, int still, int bits, int rowPitch,
                        WexocamFrameInfoExt *info) noexcept
{
    CALVEX_API_TRACE("DllPullImageExt", "%p, %p, %d, %d, %d, %p", calvex::tp(h), calvex::tp(buffer),
                     still, bits, rowPitch, calvex::tp(info));
    // The structure has the type of the internal record, so the copy covers all of it; the other
    // pull exports hand out a leading part or just the size.
    return pullInfo(h, still != 0, 0, buffer, bits, rowPitch, info);
}

// ---- one-shot balance and calibration: the OnePush names share the Once body ---------------

namespace
{

// The trace sits in the shared body, so Calvexcam_AbbOnce and Calvexcam_AbbOnePush both appear as
// Wexocam_AbbOnce. A null fn is not refused here.
HRESULT abbOnce(HCalvexcam h, CalvexcamBlackBalanceCallback fn, void *ctx)
{
    CALVEX_API_TRACE("Wexocam_AbbOnce", "%p, %p, %p", calvex::tp(h), calvex::tp(fn),
                     calvex::tp(ctx));
    // Qualified because this file has using declarations for camOf and guarded, but none for
    // forward.
    return calvex::forward(h, &ICam::AbbOnce, fn, ctx);
}

// Same shape as abbOnce with another callback type. fn and ctx are passed on together and not kept
// here.
HRESULT awbOnce(HCalvexcam h, CalvexcamTempTintCallback fn, void *ctx)
{
    CALVEX_API_TRACE("Wexocam_AwbOnce", "%p, %p, %p", calvex::tp(h), calvex::tp(fn),
                     calvex::tp(ctx));
    return calvex::forward(h, &ICam::AwbOnce, fn, ctx);
}

// Takes no callback, so the returned HRESULT is all the caller gets from this call.
HRESULT dfcOnce(HCalvexcam h)
{
    CALVEX_API_TRACE("Wexocam_DfcOnce", "%p", calvex::tp(h));
    return calvex::forward(h, &ICam::DfcOnce);
}

HRESULT ffcOnce(HCalvexcam h)
{
    CALVEX_API_TRACE("Wexocam_FfcOnce", "%p", calvex::tp(h));
    return calvex::forward(h, &ICam::FfcOnce);
}

} // namespace

HRESULT Calvexcam_AbbOnce(HCalvexcam h, CalvexcamBlackBalanceCallback fn, void *ctx) noexcept
{
    return abbOnce(h, fn, ctx);
}

// Alias kept in step with Calvexcam_AbbOnce by sharing abbOnce; behaviour meant for both names
// belongs in the helper, not in one wrapper.
HRESULT Calvexcam_AbbOnePush(HCalvexcam h, CalvexcamBlackBalanceCallback fn, void *ctx) noexcept
{
    return abbOnce(h, fn, ctx);
}

HRESULT Calvexcam_AwbOnce(HCalvexcam h, CalvexcamTempTintCallback fn, void *ctx) noexcept
{
    return awbOnce(h, fn, ctx);
}

HRESULT Calvexcam_AwbOnePush(HCalvexcam h, CalvexcamTempTintCallback fn, void *ctx) noexcept
{
    return awbOnce(h, fn, ctx);
}

HRESULT Calvexcam_DfcOnce(HCalvexcam h) noexcept
{
    return dfcOnce(h);
}
HRESULT Calvexcam_DfcOnePush(HCalvexcam h) noexcept
{
    return dfcOnce(h);
}
HRESULT Calvexcam_FfcOnce(HCalvexcam h) noexcept
{
    return ffcOnce(h);
}
// As with the other pairs, the handle goes unchecked to the helper and from there to forward,
// which supplies the result for both names.
HRESULT Calvexcam_FfcOnePush(HCalvexcam h) noexcept
{
    return ffcOnce(h);
}
