// Still capture requests and the software trigger: Snap queues a request for the pipeline
// thread; Trigger releases frames in trigger mode (by the device or emulated); TriggerSync
// triggers one frame and waits until it can be pulled.

#include "camlib/core/base_impl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/clock.h"
#include "camlib/core/frame_info.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/still_handoff.h"
#include "camlib/core/still_pool.h"
#include "camlib/core/stream_engine.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/usb/cam.h"

namespace
{

// Special values for the index argument of Snap: this one asks for the current video resolution,
// the next one for the still resolution chosen with put_StillSize or put_eStillSize. Both are
// resolved to a real table index before the request is queued.
constexpr unsigned kVideoIndex = 0xFFFFFFFFu;
constexpr unsigned kStillIndex = 0xEEEEEEEEu;
// A trigger count of 0xFFFF stands for no limit and is stored as the largest int32_t; any other
// count is stored as it is.
constexpr uint16_t kTriggerForever = 0xFFFF;
constexpr int32_t kTriggersUnlimited = 0x7FFFFFFF;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
// Trigger-sync factor (percent of the exposure) and margin (ms) of entries that leave them 0.
constexpr uint32_t kSyncFactor = 102;
constexpr uint32_t kSyncMarginMs = 4000;

// The stream's own clock if one was given, else the system clock. Deadlines must be computed and
// waited for on the same clock, which may be virtual.
calvex::Clock &clockOf(const BaseImpl &camera)
{
    return camera.streamClock ? *camera.streamClock : calvex::systemClock();
}

} // namespace

// Gives the wait in milliseconds for one triggered frame, as a duration and not a point in time.
// With 100000 us and both model values 0 it computes (100000 * 102 + 99999) / 100000 = 102, plus
// 4000, so 4102 ms. The product is formed in 64 bits, since a 32-bit one would overflow for
// exposures above about 42 seconds.
uint64_t TriggerSyncDeadlineMs(uint32_t exposureUs, uint16_t factor, uint16_t marginMs)
{
    const uint64_t f = factor ? factor : kSyncFactor;
    const uint64_t m = marginMs ? marginMs : kSyncMarginMs;
    // The exposure is in microseconds and the factor in percent: scale both to milliseconds,
    // rounding up, so that a long exposure gets its own length and the margin on top.
    return (uint64_t{exposureUs} * f + 99999) / 100000 + m;
}

// Only checks and queues: the capture itself is made later by CaptureStill, so S_OK means that the
// request was accepted, not that an image exists. The context pointer is kept with the request and
// must stay valid until the capture is delivered.
HRESULT BaseImpl::Snap(unsigned index, unsigned count, int raw, void *ctx)
{
    if (count == 0)
        return E_INVALIDARG;
    if (!started)
        return E_UNEXPECTED;
    if (cam && cam->triggerMode_ != 0) {
        calvex::logError("%s: cannot snap in trigger mode", "snap");
        return E_UNEXPECTED;
    }
    const unsigned video = pl ? pl->ResolutionIndex : 0;
    const unsigned stills = model->still;
    if (index == kVideoIndex) {
        index = video;
    } else if (index == kStillIndex) {
        // Falls back to the video resolution when the model has no stills or both indexes are
        // equal. Otherwise the stored still index has to lie below the still count.
        if (stills == 0 || stillIndex == video)
            index = video;
        else if (stillIndex >= stills)
            return E_INVALIDARG;
        else
            index = stillIndex;
    } else if (index != video) {
        // An explicit index equal to the video resolution is accepted even on a model without
        // stills. Any other index needs still support, and the two errors tell a model without
        // stills from a bad index.
        if (stills == 0)
            return E_NOTIMPL;
        if (index >= stills)
            return E_INVALIDARG;
    }
    {
        // The request and the pending flag change under one lock, so a reader that takes it never
        // sees the flag without its request.
        std::lock_guard<std::mutex> lock(stillLock);
        stillRequests.push_back(StillRequest{index, count, static_cast<uint8_t>(raw ? 1 : 0), ctx});
        stillPending = 1;
    }
    return S_OK;
}

// Releases count frames. Models with a software or external trigger flag pass the count to the
// device; for the others the engine counts the frames itself. Needs a started stream in trigger
// mode.
HRESULT BaseImpl::Trigger(unsigned short count)
{
    calvex::logFrame("%s: %hu", "trigger", count);
    const uint64_t flags = model->flag;
    // Single-trigger models refuse every count above 1, which includes the unlimited value 0xFFFF.
    if ((flags & MODEL_FLAG_TRIGGER_SINGLE) && count > 1) {
        calvex::logInfo("%s: single trigger, num = %hu", "trigger", count);
        return E_INVALIDARG;
    }
    if (!started || !cam || !pl)
        return E_UNEXPECTED;
    if (cam->triggerMode_ == 0) {
        calvex::logError("%s: must trigger mode", "trigger");
        return E_UNEXPECTED;
    }
    if (flags & (MODEL_FLAG_TRIGGER_SOFTWARE | MODEL_FLAG_TRIGGER_EXTERNAL)) {
        const int32_t hr = cam->TriggerSoft(count);
        if (hr < 0)
            calvex::logError("%s: failed, hr = 0x%08x", "trigger", static_cast<unsigned>(hr));
        return hr;
    }
    calvex::StreamEngine &e = stream();
    // The order matters: old frames are flushed first, then the count is stored, and the signal is
    // set last, so that a thread woken by it already finds the new count.
    e.flush(3, true);
    e.triggers.store(count == kTriggerForever ? kTriggersUnlimited : int32_t{count});
    triggers = static_cast<uint32_t>(e.triggers.load());
    e.softTrigger.set();
    return S_OK;
}

// Triggers one frame, sleeps until the engine signals it or the time is up, then fetches it with a
// WaitImage that does not wait. A timeout of 0 derives the limit from the exposure, and 0xFFFFFFFF
// waits without limit.
HRESULT BaseImpl::TriggerSync(unsigned timeoutMs, void *buffer, int bits, int rowPitch,
                              WexocamFrameInfoExt *info)
{
    calvex::logFrame("%s: waitms = %u, bits = %d, rowpitch = %d", "triggersync", timeoutMs, bits,
                     rowPitch);
    if (!buffer)
        return E_POINTER;
    if (!cam || !pl || !started || !stream().runBytesSet()) {
        calvex::logError("%s: unexpected", "triggersync");
        return E_UNEXPECTED;
    }
    calvex::StreamEngine &e = stream();
    const calvex::StreamCallbacks &cb = e.callbacks;
    // Pull mode means no data callback of any kind and at least one event callback. With a data
    // callback the frame would be pushed there, and WaitImage would have nothing to fetch.
    if (cb.data || cb.dataV2 || cb.dataV3 || cb.dataExt || (!cb.event && !cb.eventV2)) {
        calvex::logError("%s: must pull mode", "triggersync");
        return E_UNEXPECTED;
    }
    // A setting of 0 keeps the queued frames, 1 flushes without the interrupt, and larger values
    // flush with it.
    const uint32_t flushSetting = calvex::libConfig().flushTriggerSync;
    if (flushSetting != 0)
        e.flush(2, flushSetting > 1);
    // Both steps come before the trigger. Resetting the signal removes a leftover set() that would
    // end the wait at once; doing so after the trigger could erase the signal of a fast frame.
    e.syncWaiting.store(1);
    e.syncLock.reset();
    if (Trigger(1) < 0) {
        e.syncWaiting.store(0);
    } else {
        calvex::Clock &clock = clockOf(*this);
        if (timeoutMs == kWaitForever) {
            // Stop sets the signal too, so this wait ends with the stream.
            while (!e.syncLock.wait(1000)) {
            }
        } else {
            uint64_t waitMs = timeoutMs;
            if (waitMs == 0) {
                // Stays 0 if the exposure cannot be read, which leaves the margin alone as the
                // limit.
                unsigned expo = 0;
                get_ExpoTime(&expo);
                const ModelEntry *entry = EntryOf(model);
                waitMs =
                    TriggerSyncDeadlineMs(expo, entry->triggerTimeout[0], entry->triggerTimeout[1]);
            }
            // The result is not needed: WaitImage decides whether a frame is there, so one that
            // arrives just as the limit passes is still returned.
            e.syncLock.waitUntil(clock, clock.monotonicMs() + waitMs);
        }
        e.syncWaiting.store(0);
    }
    const HRESULT hr = WaitImage(0, buffer, bits, rowPitch, info);
    if (hr >= 0)
        return hr;
    // Nothing ready after the wait is reported to the caller as a timeout, not as a pending
    // operation.
    if (hr == E_PENDING)
        return E_TIMEOUT;
    calvex::logError("%s: failed, hr = 0x%08x", "triggersync", static_cast<unsigned>(hr));
    return hr;
}

// --- The capture road -------------------------------------------------------------------------

namespace
{

constexpr uint32_t kYYYY = 0x59595959u;

// The end of a capture on this camera.
class GrabEnd final : public calvex::StillGrabEnd
{
public:
    // Holds only a reference, so the camera must outlive it; CaptureStill keeps it on its stack
    // for one capture.
    explicit GrabEnd(BaseImpl &c) : c_(c) {}
    void StillCapture(uint32_t resIndex, uint8_t enter, uint8_t raw) override
    {
        c_.StillCapture(resIndex, enter, raw);
    }
    // The USB transport takes the frame size with every read; nothing is kept to re-send.
    void ResendPreviewSize() override {}
    void ClearNoFrameTimes() override { c_.stream().clearNoFrameTimes(); }
    bool interrupt_grab(bool enter) override { return c_.interrupt_grab(enter); }
    int32_t DdrFlush() override { return c_.cam ? c_.cam->DdrFlush() : S_OK; }

private:
    BaseImpl &c_;
};

// A still buffer from the pool (most recently returned first) or a new zero-filled,
// 1024-aligned one that holds any still at any output format and rotation; null when memory
// ran out.
uint8_t *stillBuffer(BaseImpl &c)
{
    {
        std::lock_guard<std::mutex> lock(c.streamLock);
        if (!c.stillPool.empty()) {
            uint8_t *b = c.stillPool.front();
            c.stillPool.pop_front();
            return b;
        }
    }
    uint32_t w0 = 0, h0 = 0;
    calvex::streamResolution(c.model, 0, w0, h0);
    const uint32_t bits = calvex::streamOutputBits(c.pl->RgbMode);
    const size_t bytes =
        std::max({size_t{calvex::streamRowBytes(w0, bits)} * h0,
                  size_t{calvex::streamRowBytes(h0, bits)} * w0, size_t{8} * w0 * h0});
    // Rounds up to a multiple of 1024, as 1025 becomes 2048, because aligned_alloc wants a size
    // that is a multiple of the alignment. A zero size becomes one block of 1024. The memory has
    // to be released with free, not delete.
    const size_t rounded = (bytes + 1023) & ~size_t{1023};
    auto *b = static_cast<uint8_t *>(std::aligned_alloc(1024, rounded ? rounded : 1024));
    if (b)
        std::memset(b, 0, rounded ? rounded : 1024);
    return b;
}

} // namespace

// Carries out one queued request: interrupts the grab, switches the device to the still
// resolution, processes count frames and hands each one on by callback or queue, then switches
// back to video. One header describes all frames of the capture, so it is filled in before the
// loop.
void BaseImpl::CaptureStill(uint32_t index, uint32_t count, uint8_t rawReq, void *context)
{
    calvex::StreamEngine &e = stream();
    const uint64_t flags = model->flag;
    e.front.releaseAllReady();
    calvex::logInfo("%s: size = %u, num = %u", "still_grab", index, count);

    // The description of every frame of this capture.
    uint32_t w = 0, h = 0;
    calvex::streamResolution(model, index, w, h);
    const bool rawOut = (cfg && cfg->raw) || rawReq;
    const uint32_t fourCC =
        (flags & MODEL_FLAG_MONO) ? kYYYY : FrameFourCC(pl->BayerPhase, pl->PixelFormat, 0, 0);
    const uint32_t outBits = calvex::streamOutputBits(pl->RgbMode);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    // A quarter-turn swaps the reported sides: a 1920 x 1080 still is described as 1080 x 1920.
    const bool swap = pl->PlbIsRotated90();
    header.biWidth = static_cast<int32_t>(swap ? h : w);
    header.biHeight = static_cast<int32_t>(swap ? w : h);
    header.biPlanes = 1;
    if (rawOut) {
        const uint32_t bytes = calvexPixelFormatBytes(pl->PixelFormat);
        header.biCompression = fourCC;
        header.biBitCount = static_cast<uint16_t>(8 * bytes);
        header.biSizeImage = w * h * bytes;
    } else {
        header.biBitCount = static_cast<uint16_t>(outBits);
        header.biSizeImage = calvex::streamRowBytes(w, outBits) * h;
    }

    // If the grab cannot be interrupted, the capture ends before the device was switched. Once
    // this succeeds, end_to_still_grab must run exactly once, which the ended flag ensures.
    if (!interrupt_grab(true))
        return;
    const uint32_t video = pl->ResolutionIndex;
    calvex::logInfo("%s: StillCapture: %u, true", "still_grab", index);
    StillCapture(index, 1, rawReq);

    calvex::IspInfo isp;
    if (cam && (flags & MODEL_FLAG_ISP))
        cam->GetIspInfo(isp);
    const bool flush =
        calvex::IspStillCheck(rawReq != 0, flags, isp, cfg && calvex::UseCameraIsp(cfg)) &&
        index == video;
    GrabEnd end(*this);
    bool ended = false;
    const calvex::StreamCallbacks &cb = e.callbacks;
    // The same test for pull mode as in TriggerSync; here it decides whether a finished still is
    // queued for the application to fetch.
    const bool pull =
        !cb.data && !cb.dataV2 && !cb.dataV3 && !cb.dataExt && (cb.event || cb.eventV2);
    for (uint32_t i = 0; i < count && !e.grabStopped(); ++i) {
        uint8_t *buffer = nullptr, *rawBuffer = nullptr, *second = nullptr;
        // True only for buffers from stillBuffer. Those from the application's buffer callback
        // must never enter the pool.
        bool own = false;
        if (cb.buffer) {
            cb.buffer(1, &buffer, &rawBuffer, &second, pl->PixelFormat, cb.context);
        } else {
            buffer = stillBuffer(*this);
            own = true;
        }
        // Without memory or a buffer from the callback this frame is skipped, yet it still counts
        // towards count.
        if (!buffer)
            continue;
        StillResult result;
        const auto *run = e.pipelineRunByte();
        // With a buffer callback, a raw request leaves the processed output null. Otherwise the
        // second buffer is preferred and filled at 48 bits, and the first one is filled at 24 bits
        // when there is no second.
        if (cb.buffer)
            ProcessStill(&result, rawReq ? nullptr : (second ? second : buffer), rawBuffer,
                         second ? 48 : 24, run, index);
        else if (rawOut)
            ProcessStill(&result, nullptr, buffer, 0, run, index);
        else
            ProcessStill(&result, buffer, nullptr, static_cast<int32_t>(outBits), run, index);
        // For a single still, video is resumed as soon as the frame is processed, so a slow
        // callback does not hold it up. In a series the device stays at the still resolution until
        // the loop is over.
        if (count == 1) {
            calvex::end_to_still_grab(end, flags, static_cast<uint8_t>(video), flush);
            ended = true;
        }
        // Zero and negative results both yield no image, but only negative ones are reported as an
        // error. A library buffer goes back to the pool either way, and the series continues.
        if (result.status <= 0) {
            calvex::logError("%s: ret = %d", "still_grab", result.status);
            if (own)
                PushStillFrame(this, buffer);
            if (result.status < 0)
                e.stillGrabError(result.status);
            continue;
        }
        calvex::logInfo("%s: ret = %d", "still_grab", result.status);
        if (cb.dataExt) {
            cb.dataExt(buffer, &header, 1, rawBuffer, second, &result.frame, result.pixelFormat,
                       fourCC, context, cb.context);
        } else if (cb.dataV3 || cb.dataV2) {
            // Works on a copy whose size is taken from the header, so that a rotated still reports
            // the swapped sides. The V3 and V2 callbacks receive the leading part of this longer
            // record, which relies on the three layouts starting alike.
            WexocamFrameInfoExt rec = result.frame;
            rec.width = static_cast<uint32_t>(header.biWidth);
            rec.height = static_cast<uint32_t>(header.biHeight);
            if (cb.dataV3) {
                cb.dataV3(buffer, reinterpret_cast<const WexocamFrameInfoV3 *>(&rec), 1,
                          cb.context);
            } else {
                WexocamFrameInfoV2 v2;
                std::memcpy(&v2, &rec, sizeof v2);
                cb.dataV2(buffer, &v2, 1, cb.context);
            }
        } else if (cb.data) {
            cb.data(buffer, &header, 1, cb.context);
        } else if (pull) {
            calvex::BackBuffer bb;
            bb.buffer = buffer;
            bb.frame = result.frame;
            bb.rawFormat = result.pixelFormat;
            bb.kind = 'S';
            bb.raw = rawReq;
            // Queued before the event is sent, so an application that pulls from within its event
            // handler finds the still.
            e.back.pushStill(bb);
            if (e.pipelineRunning())
                EvtCallback(EVT_STILLIMAGE, 0, nullptr);
            continue; // the buffer now belongs to its queue entry
        }
        // Every push delivery hands a library buffer back to the pool once the callback
        // returned, also after dataCallbackExt (one buffer per still would leak otherwise).
        if (own)
            PushStillFrame(this, buffer);
    }
    // Covers series, and single captures that never reached processing because the grab was
    // stopped or no buffer was available.
    if (!ended)
        calvex::end_to_still_grab(end, flags, static_cast<uint8_t>(video), flush);
}
