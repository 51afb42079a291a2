// StreamEngine: the grab, pipeline, callback and event threads, frame delivery and events.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/frame_info.h"
#include "camlib/core/stream_engine.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cam.h"

namespace calvex
{

namespace
{

constexpr uint64_t kBit37 = 1ull << 37;
// A camera with either flag does its own triggering, so grabThread counts software triggers only
// when both flags are absent.
constexpr uint64_t kDeviceTrigger = MODEL_FLAG_TRIGGER_SOFTWARE | MODEL_FLAG_TRIGGER_EXTERNAL;
// Hand-over waits are woken by the other side; the bound only re-tests the thread state.
constexpr uint32_t kWaitPollMs = 50;

constexpr uint32_t kEvtImage = 4;
constexpr uint32_t kEvtStill = 5;
constexpr uint32_t kEvtError = 128;
constexpr uint32_t kEvtDisconnected = 129;
constexpr uint32_t kEvtNoFrameTimeout = 130;
constexpr uint32_t kEvtFocusPos = 132;
constexpr uint32_t kEvtNoPacketTimeout = 133;
constexpr uint32_t kGenFailure = 0x8007001F;

// Assembles the value byte by byte, lowest byte first, so p may have any alignment: 10 27 00 00
// (hex) gives 10000. The caller makes sure that four bytes are there.
uint32_t readU32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

// Counts and logs the event, then picks one way out. A V2 target is called at once on the raising
// thread with the data; otherwise the bare code is queued while the callback thread is up, and the
// plain callback is called directly only when it is not. The data never enters the queue, so a
// plain callback cannot receive it.
int32_t StreamEngine::EvtCallback(uint32_t code, uint32_t length, const void *data)
{
    logInfo("%s: evt = 0x%x, len = %u", "EvtCallback", code, length);
    const uint64_t flags = model_->flag;
    bool counted = false;
    if ((flags & MODEL_FLAGS_GIGE) && data) {
        if (code == 3 || code == 4) {
            uint8_t record[257];
            // The record is one code byte plus at most 256 data bytes, which fills the 257-byte
            // array exactly; longer data is cut.
            const uint32_t n = std::min<uint32_t>(length, 256);
            record[0] = static_cast<uint8_t>(code);
            std::memcpy(record + 1, data, n);
            // Code 4 is also kEvtImage. A status record that the host accepts must not be counted
            // as an image event below.
            counted = host_.AfUpdateStatus(record, n + 1);
        } else if (code == kEvtStill) {
            ++stats.eventStill;
            counted = true;
        }
    }
    if (!counted) {
        if (code == kEvtImage)
            ++stats.eventImage;
        else if (code == kEvtStill)
            ++stats.eventStill;
    }
    // Codes above 24 bits are logged as private events. One of them also latches failed; they are
    // still passed on to the caller like the others.
    if (code > 0xFFFFFF) {
        logInfo("%s: 0x%x", "PrivateEvent", code);
        if (code == kGenFailure)
            failed.store(1);
    }
    // The target is read as one unit and called outside the lock: a callback may start,
    // stop or set the exposure itself.
    CalvexcamEventCallback event = nullptr;
    CalvexcamEventCallbackV2 eventV2 = nullptr;
    void *context = nullptr;
    {
        std::lock_guard<std::mutex> lock(eventTargetLock_);
        event = callbacks.event;
        eventV2 = callbacks.eventV2;
        context = callbacks.eventContext;
    }
    if (eventV2) {
        eventV2(code, data, length, context);
        return S_OK;
    }
    bool queued = false;
    bool dropped = false;
    {
        // The test and the push share one hold of the lock under which callbackThread lowers
        // callbackThreadUp_, so a code is never queued after that thread has found the queue empty
        // for the last time.
        std::lock_guard<std::mutex> lock(eventLock_);
        if (callbackThreadUp_ && drainingThread_ == std::this_thread::get_id()) {
            dropped = true;
        } else if (callbackThreadUp_) {
            events_.push_back(code);
            queued = true;
        }
    }
    if (dropped) {
        // Raised by the caller's callback while the ended stream's events are delivered:
        // queued behind them it would keep the delivery, and so the stop, going for as long
        // as each call raises the next.
        logInfo("%s: 0x%x raised by the callback at the end of the stream, not delivered",
                "EvtCallback", code);
        return S_OK;
    }
    if (queued)
        eventSignal_.set();
    else if (event)
        event(code, context);
    return S_OK;
}

// Prepares a buffer for a frame that is filled outside grabThread; put_front is the other half. A
// held buffer is taken out of its list and reused, otherwise a free one is taken. Null means no
// buffer was free, and then there is nothing to put back.
FrontBuffer *StreamEngine::get_front(FrontBuffer *held)
{
    FrontBuffer *fb = held;
    if (!fb) {
        fb = front.takeFree();
        if (!fb) {
            const uint32_t full = ++stats.frontFull;
            logInfo("%s: full front buffer, %u", "get_front", full);
            return nullptr;
        }
    } else {
        front.detach(fb);
    }
    // Re-armed as the grab thread does: a buffer back from the pipeline still carries the
    // data pointer and trailer length of its previous frame.
    FrontPool::rearm(fb);
    // The two nibbles of binning_ are stored apart: 0x12 gives binMode 1 and binFactor 2.
    fb->binMode = static_cast<uint8_t>(cam_.binning_ >> 4);
    fb->binFactor = static_cast<uint8_t>(cam_.binning_ & 0x0F);
    pl_.PlbInitFrameInfo(fb);
    return fb;
}

// Ends the use of a buffer from get_front: a failed frame goes back as free, a good one joins the
// ready list. In video mode with RealTime set, queuing it also drops the older ready frames.
void StreamEngine::put_front(FrontBuffer *fb, bool ok)
{
    if (!ok) {
        front.releaseBuffer(fb);
        return;
    }
    rate.onQueued(static_cast<uint32_t>(clock_.monotonicMs()));
    front.queueReady(fb, pl_.RealTime != 0 && videoMode());
}

void StreamEngine::applyStoredPriority()
{
    // A negative value means that no priority is stored, and the thread keeps the one it was
    // created with.
    const int32_t priority = host_.ThreadPriority();
    if (priority < 0)
        return;
    // A refusal is logged by SetThreadPriority; the thread runs on as it was created.
    SetThreadPriority(pthread_self(), static_cast<uint32_t>(priority), schedSet);
}

// Each round takes a free buffer, reads one frame into it and sorts the result: 1 or more goes to
// the ready list, 0 and -3 give the buffer back and try again, any other negative value ends the
// thread. On each of these paths the buffer leaves this thread's hands exactly once.
void StreamEngine::grabThread()
{
    logInfo("%s: <--", "thread_grab");
    applyStoredPriority();
    const uint64_t flags = model_->flag;
    uint32_t w = 0, h = 0;
    while (grabState_.load() != kStateStop) {
        int32_t state = grabState_.load();
        if (state == kStatePauseRequest) {
            // Acknowledges the pause only if the request still stands. If a stop was written after
            // the load above, the exchange fails and the loop condition sees the stop instead of
            // having it overwritten.
            grabState_.compare_exchange_strong(state, kStatePaused);
            continue;
        }
        if (state == kStatePaused || paused.load()) {
            clock_.SleepMs(2);
            continue;
        }

        // True in trigger mode on a camera that cannot trigger itself: a frame is then read only
        // against a count in triggers.
        const bool emulated = !(flags & kDeviceTrigger) && !videoMode();
        FrontBuffer *fb = nullptr;
        if (emulated) {
            // fetch_sub returns the old count. With 1 pending the result is 0 and the trigger is
            // taken; with 0 pending it is -1, so the count is restored and the thread waits.
            if (triggers.fetch_sub(1) - 1 < 0) {
                triggers.fetch_add(1);
                softTrigger.wait(kWaitPollMs);
                continue;
            }
            fb = front.takeFree();
            // The trigger was already taken; without a buffer it is given back, or the requested
            // frame would be lost.
            if (!fb)
                triggers.fetch_add(1);
        } else {
            fb = front.takeFree();
        }
        if (!fb) {
            const uint32_t full = ++stats.frontFull;
            logInfo("%s: full front buffer, %u", "thread_grab", full);
            front.bufferFree.wait(kWaitPollMs);
            continue;
        }

        logFrame("%s: <--", "PriPreviewFrame");
        // Taken before the read, so the times stored below mark when the attempt began, not when
        // the frame arrived.
        const uint64_t now = clock_.monotonicMs();
        FrontPool::rearm(fb);
        fb->binMode = static_cast<uint8_t>(cam_.binning_ >> 4);
        fb->binFactor = static_cast<uint8_t>(cam_.binning_ & 0x0F);
        pl_.PlbInitFrameInfo(fb);
        frameSize(w, h);
        const int32_t result = pl_.GrabFrame(fb, w, h, &grabRun_);

        // Only a result of exactly 1 feeds auto exposure and restarts the no-frame clock. Larger
        // results are queued as well but leave both alone.
        if (result == 1) {
            host_.AutoExposure(fb);
            lastAttemptMs_.store(now);
            lastGoodMs_.store(now);
        }
        if (result >= 1) {
            // Sequence numbers are compared only for frames with bit 0 of flag set. The gap is the
            // latest one, not a sum: after 10, a frame numbered 13 stores 2.
            if (fb->frame.flag & 1) {
                const int64_t seq = fb->frame.seq;
                // The first frame after a start has nothing to compare with.
                if (lastSeq_ >= 0 && seq > lastSeq_ + 1)
                    stats.sequenceGap.store(static_cast<uint32_t>(seq - 1 - lastSeq_));
                // Stored even when the number went backwards, so a restarted count is compared
                // from its new value on.
                lastSeq_ = seq;
            }
            const uint32_t ok = ++stats.grabOk;
            logFrame("%s: -->, %d, grab ok = %u", "thread_grab", result, ok);
            rate.onQueued(static_cast<uint32_t>(clock_.monotonicMs()));
            front.queueReady(fb, pl_.RealTime != 0 && videoMode());
        } else if (result == 0) {
            lastAttemptMs_.store(now);
            // Zero means that no time has been recorded yet. The first empty read then starts the
            // clock; otherwise the idle time would be measured from the clock's own zero.
            if (lastGoodMs_.load() == 0) {
                lastGoodMs_.store(now);
            } else if (!paused.load() && videoMode() && noFrameTimeout != 0) {
                // The value 1 selects a timeout derived from the upper exposure limit; other
                // nonzero values are milliseconds. A limit of 500000 gives 2 x 500000 / 1000 +
                // 2000 = 3000 ms. The 64-bit factor keeps the doubling from overflowing.
                const uint64_t timeout = noFrameTimeout == 1
                                             ? 2ull * pl_.ExpoRange[1] / 1000 + 2000
                                             : static_cast<uint64_t>(noFrameTimeout);
                const uint64_t idle = clock_.monotonicMs() - lastGoodMs_.load();
                if (idle > timeout) {
                    logInfo("%s: no frame timeout, timeout = %u", "thread_grab",
                            static_cast<unsigned>(timeout));
                    // lastGoodMs_ is left as it is, so each later empty read raises the event
                    // again until a good frame arrives.
                    EvtCallback(kEvtNoFrameTimeout, 0, nullptr);
                }
            }
            const uint32_t retry = ++stats.grabRetry;
            logFrame("%s: -->, %d, grab retry = %u", "thread_grab", result, retry);
            front.releaseBuffer(fb);
            // The trigger produced no frame, so it is returned and the next round tries it again.
            if (emulated)
                triggers.fetch_add(1);
        } else if (result == -3) {
            // Handled like an empty read, but the event is raised at once, without waiting for the
            // no-frame timeout.
            EvtCallback(kEvtNoPacketTimeout, 0, nullptr);
            ++stats.grabRetry;
            front.releaseBuffer(fb);
            if (emulated)
                triggers.fetch_add(1);
        } else {
            const uint32_t err = ++stats.grabErr;
            logError("%s: -->, %d, grab err = %u", "thread_grab", result, err);
            // The buffer goes back before the error is raised, because this thread leaves the loop
            // right after. The end of the stream is announced by pipelineThread, once it sees a
            // negative grabError_.
            front.releaseBuffer(fb);
            grabError(result);
            break;
        }
    }
    logInfo("%s: -->", "thread_grab");
}

// Tells the caller that the stream has ended: one call with null data to the first installed data
// callback, in the same order of preference as deliver, then an event. Code -2 becomes the
// disconnected event, other codes the general error.
void StreamEngine::endStream()
{
    const int32_t code = grabError_.load();
    if (callbacks.dataExt)
        callbacks.dataExt(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, nullptr,
                          callbacks.context);
    else if (callbacks.dataV3)
        callbacks.dataV3(nullptr, nullptr, 0, callbacks.context);
    else if (callbacks.dataV2)
        callbacks.dataV2(nullptr, nullptr, 0, callbacks.context);
    else if (callbacks.data)
        callbacks.data(nullptr, nullptr, 0, callbacks.context);
    EvtCallback(code == -2 ? kEvtDisconnected : kEvtError, 0, nullptr);
}

// Moves ready frames to the caller one per round, on this thread alone. Still requests are fetched
// before the frame, so that the frame taken in the same round can already serve one.
void StreamEngine::pipelineThread()
{
    logInfo("%s: <--", "thread_pipeline");
    applyStoredPriority();
    for (;;) {
        int32_t state = pipeState_.load();
        // Tested before the stop state, so a failed read is still announced when the stream is
        // already being stopped.
        if (grabError_.load() < 0) {
            endStream();
            break;
        }
        if (state == kStateStop)
            break;
        if (state == kStatePauseRequest) {
            pipeState_.compare_exchange_strong(state, kStatePaused);
            continue;
        }
        if (state == kStatePaused) {
            clock_.SleepMs(2);
            continue;
        }
        serveStills();
        if (paused.load()) {
            // While paused no frame will serve the request, so it goes back to the host, and
            // frames already queued are released undelivered.
            putBackStill();
            front.releaseAllReady();
            front.frameReady.wait(kWaitPollMs);
            continue;
        }
        // With RealTime set in video mode the newest frame wins and older ones are skipped;
        // otherwise frames are taken in order of arrival.
        FrontBuffer *fb =
            (pl_.RealTime != 0 && videoMode()) ? front.takeNewest() : front.takeOldest();
        if (!fb) {
            // The request is not kept across the wait. The next round takes it anew and decides
            // again whether it needs a capture of its own.
            putBackStill();
            front.frameReady.wait(kWaitPollMs);
            continue;
        }
        // Each frame uses up one count of the current request, so a request for 3 turns the next
        // three frames into stills.
        if (stillLeft_ > 0) {
            --stillLeft_;
            fb->frame.flag |= FRAMEINFO_FLAG_STILL;
            processFrame(fb, true, stillWant_.raw != 0);
        } else {
            processFrame(fb);
        }
    }
    logInfo("%s: -->", "thread_pipeline");
}

// Fetches a new still request only when the last one is used up. A request that needs its own
// capture is carried out by the host here and leaves stillLeft_ at 0; any other is served from the
// running stream.
void StreamEngine::serveStills()
{
    if (stillLeft_ > 0)
        return;
    StillWant want;
    if (!host_.TakeStillRequest(want) || want.count == 0)
        return;
    if (host_.StillNeedsCapture(want)) {
        host_.CaptureStill(want);
        return;
    }
    stillWant_ = want;
    stillLeft_ = want.count;
}

// Returns the unserved part of a request: of 3 stills with 1 taken, a request for 2 goes back.
// Does nothing when no still is outstanding.
void StreamEngine::putBackStill()
{
    if (stillLeft_ == 0)
        return;
    StillWant rest = stillWant_;
    rest.count = stillLeft_;
    stillLeft_ = 0;
    host_.PutBackStillRequest(rest);
}

// Finds the memory for the processed image: a back buffer in pull mode, otherwise the caller's
// buffer or the engine's own. When it returns false, fb has already been requeued or released and
// the caller must not touch it again.
bool StreamEngine::takeOutput(FrontBuffer *fb, BackBuffer &out, bool &ok)
{
    ok = true;
    if (pullMode()) {
        // Remembered so that only the waits added since this point are logged, not the running
        // total.
        const uint32_t before = stats.backFull.load();
        const bool got = back.pop(
            out, [this] { return pipeState_.load() == kStateRunning; }, &stats.backFull);
        if (const uint32_t waits = stats.backFull.load() - before)
            logInfo("%s: full back buffer, %u", "pop_backbuffer", waits);
        if (!got) {
            // Stopping or pausing: the frame waits for the next round, nothing is lost.
            front.requeueHead(fb);
            return false;
        }
        return true;
    }
    out = BackBuffer{};
    if (callbacks.buffer) {
        // A callback that sets no pointer leaves the output null; processFrame then works with a
        // capacity of 0.
        uint8_t *buffer = nullptr, *raw = nullptr, *second = nullptr;
        callbacks.buffer(0, &buffer, &raw, &second, fb->pixelFormat, callbacks.context);
        out.buffer = buffer;
        return true;
    }
    // In raw mode deliver hands out the front buffer's own data, so no output memory is needed.
    if (rawMode)
        return true;
    if (!pushBuffer_) {
        uint32_t w = 0, h = 0;
        frameSize(w, h);
        const size_t bytes =
            static_cast<size_t>(streamRowBytes(w, streamOutputBits(pl_.RgbMode))) * h;
        // aligned_alloc takes a size that is a multiple of the alignment: 5000 bytes become 5120.
        // A size of zero is replaced by 1024.
        const size_t rounded = (bytes + 1023) & ~size_t{1023};
        pushBuffer_ = static_cast<uint8_t *>(std::aligned_alloc(1024, rounded ? rounded : 1024));
        if (!pushBuffer_) {
            releaseFront(fb);
            grabError(-1);
            ok = false;
            return false;
        }
        std::memset(pushBuffer_, 0, rounded);
        pushBytes_ = bytes;
    }
    out.buffer = pushBuffer_;
    return true;
}

namespace
{

// Adapts the plain function pointer of the pipeline to a method call. The context must be the
// StreamHost pointer that prepareAccept stores beside the hook.
void rawHookOf(void *context, const uint8_t *data, const WexocamFrameInfoExt *desc,
               uint8_t pixelFormat)
{
    static_cast<StreamHost *>(context)->RawCallback(data, desc, pixelFormat);
}

} // namespace

void StreamEngine::frameSize(uint32_t &w, uint32_t &h) const
{
    streamFrameSize(model_, pl_.ResolutionIndex, cam_.hwBinX_, cam_.hwBinY_, w, h);
}

// Refreshes the shared accept_ record from the current settings. It must run before each use of
// accept_, both for processed frames and for those that reach only the raw callback.
void StreamEngine::prepareAccept(uint32_t w, uint32_t h)
{
    const ModelEntry *entry = EntryOf(model_);
    FrameAccept &a = accept_;
    a.plb = &pl_;
    a.resWidth = w;
    a.resHeight = h;
    a.rawMode = rawMode != 0;
    a.prep.modelFlags = model_->flag;
    a.prep.blackOffset = entry->zeroOffset;
    // The camera's own switch: put_Option changes it while frames flow.
    a.prep.zeroPadding = host_.ZeroPadding();
    a.prep.zeroOffsetSoftware = zeroOffsetSoftware != 0;
    a.route.maxBitDepth = entry->maxBitDepth;
    // Asked per frame: the callback may be installed or removed at any time.
    const bool raw = host_.HasRawCallback();
    a.rawHook = raw ? &rawHookOf : nullptr;
    a.rawHookContext = raw ? &host_ : nullptr;
    // Grows with the resolution (a later start may be larger); allocates only when it grows.
    if ((model_->flag & (MODEL_FLAG_GMCY8 | MODEL_FLAG_GMCY12)) &&
        gmcyScratch_.size() < size_t{w} * h * 2)
        gmcyScratch_.resize(size_t{w} * h * 2);
    // Taken after the resize, which may have moved the storage; a pointer kept from an earlier
    // frame could dangle. For 1920 x 1080 the scratch holds 4147200 elements.
    a.gmcy = GmcyScratch{gmcyScratch_.data(), gmcyScratch_.size()};
}

// Handles a frame that the rate limit skips: it gets no output buffer and no delivery, but an
// installed raw callback still sees it.
void StreamEngine::rawCallbackOnly(FrontBuffer *fb)
{
    uint32_t w = 0, h = 0;
    frameSize(w, h);
    prepareAccept(w, h);
    // Without a raw callback a skipped frame costs nothing more.
    if (accept_.rawHook)
        accept_raw_only(accept_, fb, clock_.monotonicMs());
    releaseFront(fb);
}

// Takes over fb and gives it up on every path: released when skipped or rejected, requeued when no
// output is available during a stop or pause, otherwise passed to deliver.
void StreamEngine::processFrame(FrontBuffer *fb, bool still, bool rawStill)
{
    const uint32_t now = static_cast<uint32_t>(clock_.monotonicMs());
    // Only ordinary video frames can be skipped by the rate limit. Stills and triggered frames
    // were asked for one by one, so they are just recorded as processed.
    if (videoMode() && !still) {
        if (rate.limitSkips(now)) {
            rawCallbackOnly(fb);
            return;
        }
    } else {
        rate.onProcessed(now);
    }

    BackBuffer bb;
    bool ok = true;
    if (!takeOutput(fb, bb, ok))
        return;

    uint32_t w = 0, h = 0;
    frameSize(w, h);
    ++stats.pipeline;
    const uint32_t outBits = streamOutputBits(pl_.RgbMode);
    size_t capacity = 0;
    if (bb.buffer) {
        capacity = size_t{streamRowBytes(w, outBits)} * h;
        // In pull mode the capacity also covers a frame with width and height swapped, whose row
        // padding differs. At 24 bits, 5 x 2 needs 16 x 2 = 32 bytes but 2 x 5 needs 8 x 5 = 40,
        // so 40 is used.
        if (pullMode())
            capacity = std::max(capacity, size_t{streamRowBytes(h, outBits)} * w);
    }
    prepareAccept(w, h);
    FrameAccept &a = accept_;
    AcceptedFrame accepted;
    if (rawStill) {
        // A raw still: the frame's own data goes out unprocessed. The transports fill only the
        // record's counters; its size is the size the device delivered.
        bb.frame = fb->frame;
        const FrameSize size = deliveredSize(*fb, w, h);
        bb.frame.width = size.width;
        bb.frame.height = size.height;
        // A mono camera has no Bayer pattern. For colour the corner of the ROI matters, since an
        // odd offset shifts the pattern.
        const uint32_t fourCC =
            (model_->flag & MODEL_FLAG_MONO)
                ? 0x59595959u
                : FrameFourCC(pl_.BayerPhase, fb->pixelFormat, cam_.roi_.left, cam_.roi_.top);
        deliver(fb, bb, nullptr, true, nullptr, fourCC, true);
        return;
    }
    if (!pipeline_accept(a, fb, bb.buffer, capacity, nullptr, nullptr, still, clock_.monotonicMs(),
                         &accepted)) {
        // A frame the device described wrongly: dropped, its buffers go back.
        if (pullMode())
            back.returnToPool(bb);
        releaseFront(fb);
        return;
    }
    bb.frame = accepted.record;
    deliver(fb, bb, bb.buffer, still, &accepted.header, accepted.fourCC);
}

// Hands the frame to the first kind of receiver installed: dataExt, then the older data callbacks,
// then the back buffer queue with an event. A raw frame's data lies in fb itself, so fb is
// released only after a callback has returned, and stays tied to the queued entry in pull mode.
void StreamEngine::deliver(FrontBuffer *fb, BackBuffer &bb, uint8_t *output, bool still,
                           const BITMAPINFOHEADER *prepared, uint32_t fourCC, bool rawStill)
{
    const bool running = pipeState_.load() == kStateRunning;
    const bool raw = rawMode != 0 || rawStill;
    const uint32_t bits =
        raw ? 8u * calvexPixelFormatBytes(fb->pixelFormat) : streamOutputBits(pl_.RgbMode);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = static_cast<int32_t>(bb.frame.width);
    header.biHeight = static_cast<int32_t>(bb.frame.height);
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(bits);
    // Raw rows are not padded, output rows are: 5 x 2 pixels take 20 bytes as 16-bit raw but 32 as
    // 24-bit output.
    header.biSizeImage = raw ? bb.frame.width * bb.frame.height * (bits / 8)
                             : streamRowBytes(bb.frame.width, bits) * bb.frame.height;
    if (prepared)
        header = *prepared;
    const void *data = raw ? static_cast<const void *>(fb->data) : output;

    if (callbacks.dataExt) {
        // A raw still travels in the callback's separate raw arguments, with the normal image
        // pointer null.
        if (running && rawStill)
            callbacks.dataExt(nullptr, &header, 1, data, nullptr, &bb.frame, fb->pixelFormat,
                              fourCC, nullptr, callbacks.context);
        else if (running)
            callbacks.dataExt(data, &header, still ? 1 : 0, nullptr, nullptr, &bb.frame,
                              fb->pixelFormat, fourCC, nullptr, callbacks.context);
        releaseFront(fb);
        return;
    }
    if (callbacks.dataV3 || callbacks.dataV2 || callbacks.data) {
        if (running) {
            logFrame("%s: callback enter", "pipeline_accept");
            if (callbacks.dataV3) {
                callbacks.dataV3(data, reinterpret_cast<const WexocamFrameInfoV3 *>(&bb.frame),
                                 still ? 1 : 0, callbacks.context);
            } else if (callbacks.dataV2) {
                WexocamFrameInfoV2 v2;
                // Copies the leading bytes of the larger record, so the two structures must keep
                // the same layout up to the end of WexocamFrameInfoV2.
                std::memcpy(&v2, &bb.frame, sizeof(v2));
                callbacks.dataV2(data, &v2, still ? 1 : 0, callbacks.context);
            } else {
                callbacks.data(data, &header, still ? 1 : 0, callbacks.context);
            }
            logFrame("%s: callback leave", "pipeline_accept");
        }
        releaseFront(fb);
        return;
    }
    if (!callbacks.event && !callbacks.eventV2) {
        releaseFront(fb);
        return;
    }
    if (!running) {
        // Stopping or pausing: the frame in flight is dropped, its buffers go back.
        back.returnToPool(bb);
        releaseFront(fb);
        return;
    }
    bb.rawFormat = fb->pixelFormat;
    bb.raw = raw ? 1 : 0;
    // A queued raw frame keeps its front buffer, because the data is read from there later. A
    // processed frame already has its own copy, so its front buffer is released below.
    bb.front = raw ? fb : nullptr;
    const auto release = [this](FrontBuffer *f) { releaseFront(f); };
    if (still) {
        back.pushStill(bb);
        if (!raw)
            releaseFront(fb);
        // The state is read again because a stop may have arrived since the check above; the event
        // is then left out.
        if (pipeState_.load() != kStateStop)
            EvtCallback(kEvtStill, 0, nullptr);
        return;
    }
    // Only a negative RealTime drops older frames here as well; a positive one drops them just on
    // the ready list.
    const bool dropOlder = static_cast<int32_t>(pl_.RealTime) < 0 && videoMode();
    back.pushVideo(bb, dropOlder, release);
    if (!raw)
        releaseFront(fb);
    // The frame is already queued when the signal is set. A waiting synchronous caller is woken
    // instead of the image event being raised.
    if (syncWaiting.load()) {
        syncLock.set();
        return;
    }
    if (pipeState_.load() != kStateStop)
        EvtCallback(kEvtImage, 0, nullptr);
}

// Runs on the callback thread with no lock held. The queue carries codes only, so a V2 target gets
// null data and length 0.
void StreamEngine::deliverQueued(uint32_t code)
{
    if (callbacks.event)
        callbacks.event(code, callbacks.eventContext);
    else if (callbacks.eventV2)
        callbacks.eventV2(code, nullptr, 0, callbacks.eventContext);
}

void StreamEngine::callbackThread()
{
    logInfo("%s: <--", "thread_callback");
    while (callbackRun_.load()) {
        uint32_t code = 0;
        bool have = false;
        {
            // The lock covers only the removal. The callback runs outside it, so it can raise
            // events itself and a slow one does not hold up the raising threads.
            std::lock_guard<std::mutex> lock(eventLock_);
            if (!events_.empty()) {
                code = events_.front();
                events_.pop_front();
                have = true;
            }
        }
        if (!have) {
            eventSignal_.wait(kWaitPollMs);
            continue;
        }
        deliverQueued(code);
    }
    // The end of a stream that a failed frame read stopped is raised after the run byte was
    // cleared: the queue is delivered to its end, and events the stream's other threads raise
    // meanwhile join it, so the caller's callback runs on one thread at a time and in order.
    // Events the callback raises itself on this thread are not queued (EvtCallback): the
    // delivery ends even when each call raises another. Events go to the raising thread only
    // once the queue is empty and this thread delivers nothing more.
    {
        std::lock_guard<std::mutex> lock(eventLock_);
        drainingThread_ = std::this_thread::get_id();
    }
    for (;;) {
        uint32_t code = 0;
        {
            std::lock_guard<std::mutex> lock(eventLock_);
            // Finding the queue empty and lowering callbackThreadUp_ must be one step. With a gap
            // between them, another thread could queue a code that nobody would deliver.
            if (events_.empty()) {
                callbackThreadUp_ = false;
                drainingThread_ = std::thread::id();
                break;
            }
            code = events_.front();
            events_.pop_front();
        }
        deliverQueued(code);
    }
    logInfo("%s: -->", "thread_callback");
}

// Turns the records of the camera's event pipe into caller events until eventRun_ is cleared. The
// first byte of a record is its code, and an optional 32-bit value follows.
void StreamEngine::eventThread()
{
    logInfo("%s: <--", "thread_event");
    static_assert(sizeof(std::atomic<uint8_t>) == 1, "the pipe read polls the run byte in place");
    const auto *running = reinterpret_cast<const uint8_t *>(&eventRun_);
    const uint64_t flags = model_->flag;
    uint8_t buf[256];
    while (eventRun_.load()) {
        const int32_t n = cam_.ReadPipe(2, buf, sizeof(buf), running);
        if (n < 0) {
            logInfo("%s: hr = 0x%08x", "thread_event", static_cast<unsigned>(n));
            // An invalid argument ends the thread. Other errors are retried after 2 ms, so a
            // failing pipe does not keep a core busy.
            if (n == static_cast<int32_t>(E_INVALIDARG))
                break;
            clock_.SleepMs(2);
            continue;
        }
        const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(n), sizeof(buf));
        // The length is tested first: after an empty read buf[0] still holds the previous record's
        // code.
        if (length == 0 || buf[0] == 0xFF)
            continue;
        // The host is offered codes 3 and 4 first; only those it declines go on to become trigger
        // events below.
        if ((buf[0] == 3 || buf[0] == 4) && host_.AfUpdateStatus(buf, length))
            continue;
        // On these models a remaining record only prompts a read of the focus position, and the
        // event is raised only when the position changed. They never reach the switch.
        if (flags & kBit37) {
            const uint16_t pos = cam_.CheckFocusPos();
            logInfo("%s: CheckFocusPos, %hu", "thread_event", pos);
            if (pos != lastFocus_) {
                lastFocus_ = pos;
                EvtCallback(kEvtFocusPos, 0, nullptr);
            }
            continue;
        }
        // The 32-bit value of codes 1 and 2 is read only when the record carries it.
        const uint32_t value = length >= 5 ? readU32(buf + 1) : 0;
        // Event codes do not follow the order of the record codes: 3 becomes 0x4002, 4 becomes
        // 0x4004 and 0xEE becomes 0x4003. Unknown codes are logged only.
        switch (buf[0]) {
        case 1:
            logInfo("%s: expo start, %u", "thread_event", value);
            EvtCallback(0x4000, 0, nullptr);
            break;
        case 2:
            logInfo("%s: expo stop, %u", "thread_event", value);
            EvtCallback(0x4001, 0, nullptr);
            break;
        case 3:
            logInfo("%s: trigger allow", "thread_event");
            EvtCallback(0x4002, 0, nullptr);
            break;
        case 4:
            logInfo("%s: trigger in", "thread_event");
            EvtCallback(0x4004, 0, nullptr);
            break;
        case 0xEE:
            EvtCallback(0x4003, 0, nullptr);
            break;
        default:
            logInfo("%s: 0x%hhx", "thread_event", buf[0]);
            break;
        }
    }
    logInfo("%s: -->", "thread_event");
}

} // namespace calvex
