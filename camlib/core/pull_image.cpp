/*
 * Pulls a frame in two layers. waitImage repeats pullimage until it returns something other than
 * E_PENDING or the time runs out, and pullimage makes one attempt, using copyOut to turn the queue
 * entry into a PullSource for pullbuffer. Within an attempt the order matters: pullBegins, take,
 * copy, giveBack, pullEnds, because the copy reads memory that belongs to the entry until it is
 * given back.
 */
#include "camlib/core/pull_image.h"

#include "camlib/algo/camera_helpers.h"
#include "camlib/core/clock.h"
#include "camlib/core/front_buffer.h"
#include "camlib/core/pull_copy.h"
#include "camlib/core/trace_log.h"

namespace calvex
{

namespace
{

HRESULT copyOut(PullQueue &q, const BackBuffer &b, void *buffer, int bits, int rowPitch,
                WexocamFrameInfoExt *info)
{
    const bool raw = b.raw != 0;
    PullSource src;
    // A frame held in a FrontBuffer is read from there; b.buffer serves only when there is none.
    src.data = b.front ? b.front->data : b.buffer;
    src.width = b.frame.width;
    src.height = b.frame.height;
    src.raw = raw;
    src.rawFormat = b.rawFormat;
    src.outFormat = q.outputFormat();
    int resolved = 0;
    if (!raw) {
        // Video pulls checked bits before taking the frame; a still is checked here, and a
        // refused still is lost with its queue entry.
        const HRESULT hr = CheckBits(src.outFormat, bits, &resolved);
        if (hr != S_OK)
            return hr;
    }
    const HRESULT hr = pullbuffer(src, buffer, resolved, rowPitch);
    if (hr == S_OK && info)
        *info = b.frame;
    return hr;
}

} // namespace

HRESULT pullimage(PullQueue &q, bool still, void *buffer, int bits, int rowPitch,
                  WexocamFrameInfoExt *info)
{
    const char *tag = still ? "pullstillimage" : "pullimage";
    if (!q.streaming()) {
        logError("%s: unexpected", tag);
        return E_UNEXPECTED;
    }
    // Peeking happens before pullBegins, takes nothing off the queue and leaves the success count
    // alone.
    if (!buffer) {
        WexocamFrameInfoExt record{};
        if (!q.peek(still, &record)) {
            logInfo("%s: pending", "peekbuffer");
            return E_PENDING;
        }
        if (info)
            *info = record;
        return S_OK;
    }
    q.pullBegins();
    HRESULT hr = S_OK;
    // A refused depth skips the take below, so the video frame stays queued for the next call.
    if (!still && !q.rawMode()) {
        int resolved = 0;
        hr = CheckBits(q.outputFormat(), bits, &resolved);
    }
    BackBuffer b;
    bool taken = false;
    if (hr == S_OK) {
        taken = q.take(still, b);
        // An entry without data or with a zero dimension also reads as pending, yet it was taken,
        // so it is still given back below and is used up.
        if (!taken || (!b.buffer && !b.front) || b.frame.width == 0 || b.frame.height == 0)
            hr = E_PENDING;
        else
            hr = copyOut(q, b, buffer, bits, rowPitch, info);
    }
    uint32_t ok = 0;
    if (taken) {
        q.giveBack(still, b);
        if (hr == S_OK)
            ok = q.countOk(still);
    }
    // Each path since pullBegins arrives here; a return added in between would leave the pull
    // counted as in flight.
    q.pullEnds();
    // Pending is left unlogged here because waitImage may meet it every millisecond.
    if (hr == E_PENDING)
        return hr;
    if (hr != S_OK)
        logError("%s: failed, 0x%08x", tag, static_cast<unsigned>(hr));
    else
        logFrame("%s: hr = 0x%08x, ok = %u", tag, static_cast<unsigned>(hr), ok);
    return hr;
}

HRESULT waitImage(PullQueue &q, Clock &clock, const char *tag, uint32_t timeoutMs, bool still,
                  void *buffer, int bits, int rowPitch, WexocamFrameInfoExt *info)
{
    if (timeoutMs == 0)
        return pullimage(q, still, buffer, bits, rowPitch, info);
    const uint64_t start = clock.monotonicMs();
    for (;;) {
        const HRESULT hr = pullimage(q, still, buffer, bits, rowPitch, info);
        if (hr != E_PENDING)
            return hr;
        // Checked after the attempt, so even a short timeout gets one try: with start 1000 and
        // timeoutMs 5, the loop ends at the first pending result at or after 1005.
        if (clock.monotonicMs() - start >= timeoutMs)
            break;
        clock.SleepMs(1);
    }
    return LogTimeout(tag, timeoutMs);
}

} // namespace calvex
