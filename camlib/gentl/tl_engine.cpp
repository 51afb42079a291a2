/*
 * Runs one acquisition: it opens the device's first stream, lends it the camera object's front
 * buffers and passes each filled one to the owner from a dedicated thread. A buffer travels as the
 * private pointer given at announcement, comes back with the event, goes through the owner's
 * callbacks and is queued again by queue(). A failed start leaves its code in status and its
 * handles in place, and the destructor undoes whatever was reached. The owner and its module must
 * outlive the engine, which holds them by reference and raw pointer.
 */
#include "camlib/gentl/tl_engine.h"

#include <cstring>
#include <system_error>

#include "camlib/core/caught_result.h"
#include "camlib/core/trace_log.h"
#include "camlib/gentl/tl_impl.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/gentl/tl_xml.h"

using calvex::logError;
using calvex::logInfo;
using calvex::gentl::TLErrorToHresult;

namespace
{
constexpr uint32_t kLostStream = 0x81;
constexpr uint64_t kEventWaitMs = 100;
// The camera whose acquisition thread this is; read without touching the engine, which the
// thread's own camera may be letting go at that moment.
thread_local const TLImpl *t_loopOf = nullptr;
} // namespace

bool TLEng::OnLoopOf(const TLImpl *owner)
{
    // t_loopOf is null on threads that never ran a loop, so without the first test a null owner
    // would match there.
    return owner && t_loopOf == owner;
}

TLEng::TLEng(TLImpl &owner, std::shared_ptr<TLCam> camera)
    : module_(owner.module), owner_(owner), camera_(std::move(camera))
{
    logInfo("%s: id = %s", "TLEng", camera_->id.c_str());
}

void TLEng::start(DEV_HANDLE device, FrontBuffer **buffers, uint32_t count)
{
    // A producer may throw from its entry points (or memory run out here): like a failed
    // step, the status is kept until the engine is let go, whose destruction stops the
    // acquisition and closes the stream.
    try {
        startSteps(device, buffers, count);
    } catch (...) {
        status = calvex::caughtResult("TLEng", "start failed");
    }
}

void TLEng::startSteps(DEV_HANDLE device, FrontBuffer **buffers, uint32_t count)
{
    const char *tag = "TLEng";
    const char *id = camera_->id.c_str();
    const TLEntryPoints &fn = module_->fn;
    // Records the mapped error and returns nothing, so "return failed(...)" both reports the step
    // and leaves startSteps.
    const auto failed = [&](const char *step, int32_t r) {
        status = TLErrorToHresult(r);
        logInfo("%s: %s, err = %d, id = %s", tag, step, r, id);
    };
    char streamId[256] = {};
    size_t size = sizeof streamId;
    int32_t r = fn.DevGetDataStreamID(device, 0, streamId, &size);
    if (r < 0)
        return failed("DevGetDataStreamID", r);
    // Ends the text even if the producer filled all 256 bytes.
    streamId[sizeof streamId - 1] = 0;
    if ((r = fn.DevOpenDataStream(device, streamId, &stream_)) < 0) {
        // A failed call may have written to the handle; clearing it keeps the destructor from
        // closing a stream that was never opened.
        stream_ = nullptr;
        return failed("DevOpenDataStream", r);
    }
    if ((r = fn.GCRegisterEvent(stream_, EVENT_NEW_BUFFER, &event_)) < 0) {
        event_ = nullptr;
        return failed("GCRegisterEvent", r);
    }
    for (uint32_t i = 0; i < count; ++i) {
        FrontBuffer *fb = buffers[i];
        BUFFER_HANDLE handle = nullptr;
        // fb is passed as the private pointer, which loop() receives back in data[1].
        if ((r = fn.DSAnnounceBuffer(stream_, fb->data, fb->size, fb, &handle)) < 0)
            return failed("DSAnnounceBuffer", r);
        fn.DSQueueBuffer(stream_, handle);
        // Kept so that queue() can requeue the buffer later without announcing it again.
        fb->transport = handle;
    }
    if ((r = fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE)) < 0)
        return failed("DSStartAcquisition", r);
    try {
        // The thread starts last because loop() reads event_ without a lock; it has to be set by
        // then.
        thread_ = std::thread(&TLEng::loop, this);
    } catch (const std::system_error &e) {
        // Like a failed stream step: the status is kept until the engine is let go, whose
        // destruction stops the acquisition and closes the stream.
        status = E_OUTOFMEMORY;
        logError("%s: thread start failed, %s, id = %s", tag, e.what(), id);
    }
}

int32_t TLEng::queue(FrontBuffer **buffers, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        // Buffers before the failing one stay queued.
        const int32_t r = module_->fn.DSQueueBuffer(stream_, buffers[i]->transport);
        if (r < 0)
            return TLErrorToHresult(r);
    }
    return 0;
}

void TLEng::loop()
{
    logInfo("%s: <--", "loop");
    t_loopOf = &owner_;
    // Each wait lasts at most 100 ms, so a cleared run_ is noticed within about that time even
    // when no frames arrive.
    while (run_.load()) {
        // Receives two pointers for a new buffer: the producer's buffer handle, then the private
        // pointer from the announcement.
        void *data[2] = {};
        size_t size = sizeof data;
        const int32_t r = module_->fn.EventGetData(event_, data, &size, kEventWaitMs);
        if (r == GC_ERR_TIMEOUT)
            continue;
        if (r == 0) {
            if (data[1])
                onframe(static_cast<FrontBuffer *>(data[1]));
            continue;
        }
        logError("%s: EventGetData, err = %d, id = %s", "loop", r, camera_->id.c_str());
        logInfo("%s: evt = 0x%x, len = %u", "EvtCallback", kLostStream, 0u);
        // Sent once, since the loop ends right after it. The finished thread stays joinable until
        // the destructor joins it.
        owner_.eventFn_(kLostStream, 0, 0);
        break;
    }
    logInfo("%s: -->", "loop");
}

// The order matters: getFront_ gets the buffer first, auto exposure then works on it, and
// handBack_ comes last because the engine must not touch the buffer once it is given back.
void TLEng::onframe(FrontBuffer *buffer)
{
    if (owner_.getFront_)
        owner_.getFront_(buffer);
    if (calvex::logEnabled(calvex::kLogFrameMask)) {
        const WexocamFrameInfoExt &f = buffer->frame;
        // The first matching bit decides the line: a flag of 0xC0 logs the position, not the
        // luminance. Positions are scaled integers, so a longitude of 12345678 prints as 12.345678
        // and an altitude of 1500 as 1.500.
        if (f.flag & 0x40)
            logInfo("%s: seq = %u, ts = %llu, utcstart = %llu, utcend = %llu, longitude = %.6f, "
                    "latitude = %.6f, altitude = %.3f, satellite = %hu",
                    "onframe", f.seq, static_cast<unsigned long long>(f.timestamp),
                    static_cast<unsigned long long>(f.utcstart),
                    static_cast<unsigned long long>(f.utcend), f.longitude / 1000000.0,
                    f.latitude / 1000000.0, f.altitude / 1000.0, f.satellite);
        else if (f.flag & 0x80)
            logInfo("%s: seq = %u, ts = %llu, fv = %llu, lum = %u", "onframe", f.seq,
                    static_cast<unsigned long long>(f.timestamp),
                    static_cast<unsigned long long>(f.fv), f.lum);
        else if (!(f.flag & 0x03))
            logInfo("%s", "onframe");
        else
            logInfo("%s: len = %u, seq = %u, ts = %llu", "onframe", buffer->size, f.seq,
                    static_cast<unsigned long long>(f.timestamp));
    }
    owner_.PL_AutoExposure(buffer);
    if (owner_.handBack_)
        owner_.handBack_(buffer, 1);
}

// Stops and joins the thread before touching the event or stream, because loop() may still be
// waiting on them. It must not run on the acquisition thread, which cannot join itself; OnLoopOf
// lets a caller find out.
TLEng::~TLEng()
{
    logInfo("%s: id = %s", "~TLEng", camera_->id.c_str());
    run_.store(0);
    if (thread_.joinable())
        thread_.join();
    const TLEntryPoints &fn = module_->fn;
    // A producer that throws must not end the program from a destructor.
    try {
        // Handles are null for steps that were not reached or failed, so only what was really
        // opened is undone.
        if (event_)
            fn.GCUnregisterEvent(stream_, EVENT_NEW_BUFFER);
        if (stream_) {
            fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_KILL);
            fn.DSClose(stream_);
        }
    } catch (...) {
        calvex::caughtResult("~TLEng", "stop failed");
    }
}
