// StreamEngine: start, stop, pause, flush and the thread controls. The thread bodies and the
// delivery are in stream_threads.cpp.

#include "camlib/core/stream_engine.h"

#include <cstdio>
#include <cstring>
#include <pthread.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/caught_result.h"
#include "camlib/core/clock.h"
#include "camlib/core/frame_prep.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_bands.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cam.h"

namespace calvex
{

namespace
{

// Model flag bits that startThreads() tests: 37 gates reading the focus position, 38 setting the
// precise frame rate again on a restart, 42 the event thread, and 63, like the GigE flag, the
// cycling of front buffers.
constexpr uint64_t kBit37 = 1ull << 37;
constexpr uint64_t kBit38 = 1ull << 38;
constexpr uint64_t kBit42 = 1ull << 42;
constexpr uint64_t kBit63 = 1ull << 63;

} // namespace

void StreamStats::clear()
{
    // Each counter is zeroed by its own store, so a reader on another thread may see some cleared
    // and others not yet.
    for (auto *c : {&grabOk, &grabRetry, &grabErr, &sequenceGap, &frontFull, &backFull, &pipeline,
                    &eventImage, &eventStill, &pullImageOk, &pullStillOk})
        c->store(0);
}

uint32_t streamOutputBits(uint32_t rgbMode)
{
    const uint32_t bits = outputFormatBits(rgbMode);
    // An answer of 0 bits would size the output buffers at nothing, so 24 bits per pixel stands in
    // for it.
    return bits != 0 ? bits : 24;
}

uint32_t streamRowBytes(uint32_t width, uint32_t bits)
{
    return rowBytes(width, bits);
}

// Width and height of a resolution from the model's list; 0 x 0 when there is none. The one
// lookup for the stream threads, the front pool and the pipeline's start.
void streamResolution(const WexocamModelV2 *model, uint32_t index, uint32_t &w, uint32_t &h)
{
    w = h = 0;
    const ModelEntry *e = EntryOf(model);
    // An index at or past the preview count leaves 0 x 0. So does an index of 16 or more on a
    // model without resList, because the built-in array is read only below 16.
    if (index >= model->preview)
        return;
    if (e->resList) {
        w = e->resList[index].width;
        h = e->resList[index].height;
    } else if (index < 16) {
        w = model->res[index].width;
        h = model->res[index].height;
    }
}

void streamFrameSize(const WexocamModelV2 *model, uint32_t index, uint8_t binX, uint8_t binY,
                     uint32_t &w, uint32_t &h)
{
    streamResolution(model, index, w, h);
    if (!(model->flag & MODEL_FLAGS_TRANSPORT))
        return;
    // Both sides are rounded down to even after binning: a width of 1002 at bin 2 gives 501 and
    // then 500. A bin factor of 0 counts as 1, which avoids a division by zero. Models without a
    // transport flag keep the full size.
    w = (w / (binX ? binX : 1u)) & ~1u;
    h = (h / (binY ? binY : 1u)) & ~1u;
}

StreamEngine::StreamEngine(const WexocamModelV2 *model, CamCfg *cfg, Cam &cam, PlBase &pl,
                           StreamHost &host, Clock &clock)
    : model_(model), cfg_(cfg), cam_(cam), pl_(pl), host_(host), clock_(clock)
{
    // GigE models start with the separate callback thread switched on; the others call events on
    // the thread that raises them.
    callbackThreadOption = (model->flag & MODEL_FLAGS_GIGE) ? 1 : 0;
}

StreamEngine::~StreamEngine()
{
    // The owner stops first; this only makes sure no thread outlives the engine.
    stopThread();
    // stopThread() only asks the workers to end. Destroying a std::thread that is still joinable
    // terminates the process, so each one is joined before the members go away.
    for (std::thread *t : {&grab_, &pipeline_, &callback_, &event_}) {
        if (t->joinable())
            t->join();
    }
    std::free(pushBuffer_);
}

bool StreamEngine::dataCallbackSet() const
{
    return callbacks.data || callbacks.dataV2 || callbacks.dataV3 || callbacks.dataExt;
}

bool StreamEngine::pullMode() const
{
    // A data callback wins over an event callback: with both set, the stream is not in pull mode,
    // and with neither set it is not in pull mode either.
    return !dataCallbackSet() && (callbacks.event || callbacks.eventV2);
}

bool StreamEngine::videoMode() const
{
    return cam_.triggerMode_ == 0;
}

bool StreamEngine::onWorkerThread() const
{
    const std::thread::id self = std::this_thread::get_id();
    {
        // ids_ is a copy kept under its own lock, because the std::thread objects may be changing
        // while workers are started or joined. The slot of a worker that was not started holds a
        // default id, which matches no running thread.
        std::lock_guard<std::mutex> lock(idLock_);
        for (const std::thread::id &id : ids_) {
            if (id == self)
                return true;
        }
    }
    // A band worker knows its camera itself: the pipelines may be being replaced by the
    // caller this serves.
    const CamCfg *band = PlBandWorkerCamera();
    return band && band == cfg_;
}

HRESULT StreamEngine::CheckWrongThread() const
{
    if (started.load() && onWorkerThread()) {
        logInfo("%s: wrong thread", "CheckWrongThread");
        return E_WRONG_THREAD;
    }
    return S_OK;
}

HRESULT StreamEngine::SetDdrRealtime()
{
    if (!(model_->flag & MODEL_FLAG_DDR))
        return E_NOTIMPL;
    const int32_t realTime = static_cast<int32_t>(pl_.RealTime);
    const PLPipeline *pl = pl_.ActivePipeline();
    const bool ae = pl && pl->Settings.AutoExposureEnable;
    // Mode 1 needs just one of the conditions. RealTime 0 with a depth of 3 in a trigger mode
    // gives 0; the same values in video mode with auto exposure on give 1.
    const int32_t mode =
        (realTime == 1 || realTime == -1 || ddrDepth == 1 || (videoMode() && ae)) ? 1 : 0;
    logInfo("%s: %d", "SetDdrRealtime", mode);
    cam_.realTime_ = static_cast<uint8_t>(mode);
    return cam_.SetRealTime(mode);
}

void StreamEngine::initFrontBuffers()
{
    FrontSizeInput in;
    in.model = model_;
    in.resIndex = pl_.ResolutionIndex;
    in.format = pl_.PixelFormat;
    in.binX = cam_.hwBinX_;
    in.binY = cam_.hwBinY_;
    logInfo("%s: esize = %u, eformat = %hhu(%s), bin = %hhux%hhu", "init_frontbuffer",
            static_cast<unsigned>(pl_.ResolutionIndex), pl_.PixelFormat,
            calvexPixelFormatName(pl_.PixelFormat), cam_.hwBinX_, cam_.hwBinY_);
    const uint32_t size = frontBufferSize(in);
    // In raw mode a finished frame stays in its front buffer until the caller is done with it, so
    // the back-end count is added to keep the grab supplied: 4 front and 3 back ask for 7 buffers,
    // cut to kCapacity if that is lower.
    uint32_t number = frontEnd + (rawMode ? backEnd : 0);
    if (number > FrontPool::kCapacity)
        number = FrontPool::kCapacity;
    logInfo("%s: num = %d, size = %u", "init_frontbuffer", static_cast<int>(number), size);
    front.setFrontEndLength(frontEnd);
    front.allocate(number, size, allocFailIndex);
}

// Checks the state, settles the pixel format, resets the counters and leaves the rest to
// startPrepared(). Refusals before started is set change no stream state; from then on a failure,
// whether returned or thrown, goes through stopAfterFailure(). Accessory models have no stream and
// get S_FALSE.
HRESULT StreamEngine::start(const StreamCallbacks &cb)
{
    logInfo("%s", "start");
    const uint64_t flags = model_->flag;
    if (flags & MODEL_FLAGS_ACCESSORY)
        return S_FALSE;
    if (started.load()) {
        logInfo("%s: already start", "start");
        return E_UNEXPECTED;
    }
    const int32_t open = cam_.openResult_;
    // A failed open refuses the start, except for E_UNEXPECTED, which passes here and leaves the
    // decision to OpenCamera() in startThreads().
    if (open < 0 && open != static_cast<int32_t>(E_UNEXPECTED)) {
        logError("%s: HrOpen = 0x%08x", "start", static_cast<unsigned>(open));
        return open;
    }

    ResPixelFormatList excluded;
    cam_.GetResPixelFormats(pl_.ResolutionIndex, excluded);
    const auto isExcluded = [&](uint8_t f) {
        for (uint16_t i = 0; i < excluded.count && i < 16; ++i) {
            if (excluded.formats[i] == f)
                return true;
        }
        return false;
    };
    if (excluded.count > 0 && isExcluded(pl_.PixelFormat)) {
        // Without the god setting an excluded format refuses the start. With it, a replacement is
        // chosen below and written to the pipeline.
        if (!(cfg_ && cfg_->god)) {
            logError("%s: checkepf failed, pixelformat = %s, res = %hhu", "start",
                     calvexPixelFormatName(pl_.PixelFormat), pl_.ResolutionIndex);
            return E_NOTIMPL;
        }
        logInfo("%s: res = %u", "EpfPixelFormat", static_cast<unsigned>(pl_.ResolutionIndex));
        uint8_t def = 0;
        const uint8_t modelDefault = EntryOf(model_)->defPixelFormat;
        // The fallback is the model's default format if it is supported, otherwise the first
        // supported one, and format 0 if none is.
        if (modelDefault < kPixelFormatCount && pl_.SupportedFormats[modelDefault]) {
            def = modelDefault;
        } else {
            for (uint8_t f = 0; f < kPixelFormatCount; ++f) {
                if (pl_.SupportedFormats[f]) {
                    def = f;
                    break;
                }
            }
        }
        char key[32];
        std::snprintf(key, sizeof(key), "PixelFormat%u",
                      static_cast<unsigned>(pl_.ResolutionIndex));
        // The configuration can name a replacement for each resolution: resolution 2 reads the key
        // PixelFormat2. A value that is unsupported or itself excluded gives way to the fallback.
        uint8_t choice = cfg_->GetByte(key, def, 0, 18);
        if (!pl_.SupportedFormats[choice] || isExcluded(choice))
            choice = def;
        pl_.PixelFormat = choice;
        logInfo("%s: res = %u, pixelformat = %s", "EpfPixelFormat",
                static_cast<unsigned>(pl_.ResolutionIndex), calvexPixelFormatName(choice));
    }

    rate.clear();
    stats.clear();
    accept_ = FrameAccept{};
    lastSeq_ = -1;
    // Set before any thread exists, because Stop() returns at once while this is 0 and the failure
    // path below depends on Stop() doing its work.
    started.store(1);
    failed.store(0);
    pullsInFlight.store(0);

    HRESULT hr;
    try {
        hr = startPrepared(cb);
    } catch (...) {
        hr = caughtResult("start", "failed");
    }
    if (hr < 0) {
        stopAfterFailure();
        logError("%s: failed, hr = 0x%08x", "start", static_cast<unsigned>(hr));
        return hr;
    }
    logInfo("%s: ok, hr = 0x%08x", "start", static_cast<unsigned>(hr));
    return S_OK;
}

HRESULT StreamEngine::startPrepared(const StreamCallbacks &cb)
{
    callbacks.data = cb.data;
    callbacks.dataV2 = cb.dataV2;
    callbacks.dataV3 = cb.dataV3;
    callbacks.dataExt = cb.dataExt;
    callbacks.buffer = cb.buffer;
    callbacks.context = cb.context;
    // When neither event callback is passed, the event target set earlier stays in place and still
    // counts in pullMode() below.
    if (cb.event || cb.eventV2) {
        // EvtCallback may be running on another thread (an exposure write raises its event
        // on the caller's thread): the event target changes under its lock.
        std::lock_guard<std::mutex> lock(eventTargetLock_);
        callbacks.event = cb.event;
        callbacks.eventV2 = cb.eventV2;
        callbacks.eventContext = cb.eventContext;
    }
    const bool pull = pullMode();
    host_.ClearOneShotCallbacks(pull);
    if (pull) {
        uint32_t bytes = 0;
        if (!rawMode) {
            uint32_t w = 0, h = 0;
            frameSize(w, h);
            const uint32_t bits = streamOutputBits(pl_.RgbMode);
            // A frame turned by 90 degrees must fit the same buffer. If rows are rounded up to a
            // boundary, w x h and h x w need different byte counts, so the larger is taken. Raw
            // mode leaves bytes at 0 and gets entries without memory.
            bytes = std::max(streamRowBytes(w, bits) * h, streamRowBytes(h, bits) * w);
        }
        const uint32_t withBuffer = back.fill(backEnd, bytes);
        logInfo("%s: free = %u, backend = %d, size = %u", "start", withBuffer,
                static_cast<int>(backEnd), bytes);
    }
    host_.PutAwbRectShow(false);
    host_.InstallHooks();
    return startStep(true);
}

HRESULT StreamEngine::startStep(bool startCamera)
{
    try {
        // An error that startThreads() returns needs no clean-up here: it either came before the
        // first worker was created or went through abandon(), which joins them.
        return startThreads(startCamera);
    } catch (...) {
        // Whatever was thrown, the threads this step started end before it answers.
        const HRESULT hr = caughtResult("startStep", "failed");
        stopThread();
        joinThreads();
        logError("%s: hr = 0x%08x", "startStep", static_cast<unsigned>(hr));
        return hr;
    }
}

HRESULT StreamEngine::restartStep(bool startCamera)
{
    const HRESULT hr = startStep(startCamera);
    if (hr >= 0)
        return hr;
    // A camera left started with no stream would refuse the next Start and answer every pull
    // "not started": the refused restart stops it as a Stop does.
    logError("%s: restart refused, hr = 0x%08x, stopped", "startStep", static_cast<unsigned>(hr));
    stopAfterFailure();
    return hr;
}

// Stop() does the whole job when it can. The catch keeps the essential steps in the same order:
// the workers end first so that nothing uses the buffers, then the buffers go, and started falls
// to 0 last so that a new start is possible.
void StreamEngine::stopAfterFailure()
{
    try {
        Stop();
    } catch (...) {
        caughtResult("stop", "failed");
        // The stream ends even when its clean-up threw: no thread, no buffer, not started.
        stopThread();
        joinThreads();
        back.reset([this](FrontBuffer *fb) { releaseFront(fb); });
        front.release();
        back.freeAll();
        started.store(0);
    }
}

// The order matters: front buffers and signals are prepared, the sensor is programmed, the workers
// start, and StartCam() comes last, so buffers and threads are ready when it receives the buffer
// table. With startCamera false the camera is left as it is and only the buffers and workers are
// set up again.
HRESULT StreamEngine::startThreads(bool startCamera)
{
    logInfo("%s: startcamera = %s", "startStep", startCamera ? "true" : "false");
    const auto fail = [](HRESULT hr) {
        logError("%s: hr = 0x%08x", "startStep", static_cast<unsigned>(hr));
        return hr;
    };
    const uint64_t flags = model_->flag;
    host_.ClearStillRequests();
    syncWaiting.store(0);
    triggers.store(0);
    lastAttemptMs_.store(0);
    lastGoodMs_.store(0);
    // Only these four counters begin again on each step; the others go on counting through a
    // restart and are cleared by start().
    for (auto *c : {&stats.frontFull, &stats.backFull, &stats.pipeline, &stats.pullImageOk})
        c->store(0);

    initFrontBuffers();
    // With a single buffer there would be none left to fill while that one is being processed.
    if (front.count() < 2)
        return fail(E_OUTOFMEMORY);

    // stopThread() leaves all five signals set, so each start puts them in a known state.
    // bufferFree is set because the whole pool is free; the others are reset so that no worker
    // wakes on a leftover signal.
    front.bufferFree.set();
    front.frameReady.reset();
    softTrigger.reset();
    syncLock.reset();
    eventSignal_.reset();
    grabRun_.store(1);
    pipeRun_.store(1);

    const bool networked = (flags & MODEL_FLAGS_TRANSPORT) != 0;
    if (startCamera) {
        host_.CpuLatency(true);
        HRESULT hr = host_.OpenCamera();
        if (hr < 0) {
            logError("%s: HrOpen = 0x%08x", "startStep", static_cast<unsigned>(hr));
            return fail(hr);
        }
        {
            // Exposure writes on other threads wait while the sensor is programmed.
            const auto sensor = pl_.lockSensor();
            hr = host_.InitSensor(pl_.ResolutionIndex);
            if (hr < 0) {
                logError("%s: startcamera = 0x%08x", "startStep", static_cast<unsigned>(hr));
                return fail(hr);
            }
            // The result is not checked: a model without DDR memory answers E_NOTIMPL here and
            // must still start.
            SetDdrRealtime();
            pl_.InitPipeLineStep2();
        }
        const Rect &roi = cam_.roi_;
        // A rectangle of four zeros means that no region is set. Any other is written again now
        // that InitSensor() has run, followed by the ISP rectangles on models with an ISP.
        if (roi.left || roi.top || roi.right || roi.bottom) {
            cam_.bWriteRoiN(cam_.multiRoi_.data(), static_cast<uint32_t>(cam_.multiRoi_.size()),
                            roi);
            if (flags & MODEL_FLAG_ISP)
                pl_.PlbApplyIspRects();
        }
        hr = cam_.FirstPush();
        if (hr < 0) {
            logError("%s: firstpush = 0x%08x", "startStep", static_cast<unsigned>(hr));
            return fail(hr);
        }
        if (!networked) {
            hr = host_.StartDevice();
            if (hr < 0)
                return fail(hr);
        }
    }
    // With several regions set, the pending mark stays and nothing is written here; only a single
    // pending region is sent.
    if (cam_.roiPending_ && cam_.multiRoi_.empty()) {
        cam_.roiPending_ = 0;
        cam_.bWriteRoi(cam_.roi_);
    }
    if (!startCamera && (flags & kBit38))
        pl_.SetPrecise(pl_.PreciseFrameRate);

    // A start that fails once some workers run ends and joins them before it answers, so that
    // no thread is left behind a failure, also in the restarts that keep the camera started.
    const auto abandon = [&](HRESULT hr) {
        stopThread();
        joinThreads();
        return fail(hr);
    };
    // The system gave no thread (EAGAIN under a per-user task limit), or its making threw.
    const auto noThread = [&](const char *which) {
        return abandon(caughtResult("startStep", which));
    };
    eventRun_.store(1);
    callbackRun_.store(1);
    grabError_.store(1);
    if (!networked) {
        // The state is set before the thread is created, so the new thread cannot read the stop
        // value left by stopThread(). Networked models get no grab thread, and interrupt_grab()
        // passes their requests to cam_ instead.
        grabState_.store(kStateRunning);
        try {
            grab_ = std::thread(&StreamEngine::grabThread, this);
        } catch (...) {
            return noThread("grab thread");
        }
    }
    pipeState_.store(kStateRunning);
    // With no callback of any kind there is nobody to deliver a frame to or tell about it, so the
    // pipeline thread is not created.
    if (dataCallbackSet() || callbacks.event || callbacks.eventV2) {
        try {
            pipeline_ = std::thread(&StreamEngine::pipelineThread, this);
        } catch (...) {
            return noThread("pipeline thread");
        }
    }
    if (callbackThreadOption && (callbacks.event || callbacks.eventV2)) {
        try {
            {
                std::lock_guard<std::mutex> lock(eventLock_);
                // The flag goes up before the thread is created, so an event raised meanwhile is
                // already left to it. If creation fails the flag comes down again and the start
                // carries on, unlike for the other three workers.
                callbackThreadUp_ = true;
            }
            callback_ = std::thread(&StreamEngine::callbackThread, this);
        } catch (...) {
            // Without the thread events are called on the raising thread.
            caughtResult("startStep", "callback thread");
            std::lock_guard<std::mutex> lock(eventLock_);
            callbackThreadUp_ = false;
        }
    }
    if (!networked && hwEventOption && (flags & kBit42)) {
        if (flags & kBit37) {
            uint16_t pos = 0;
            // A failed read records 0 as the last position and does not fail the start.
            lastFocus_ = cam_.GetFocusPos(&pos) >= 0 ? pos : 0;
        }
        try {
            event_ = std::thread(&StreamEngine::eventThread, this);
        } catch (...) {
            return noThread("event thread");
        }
    }
    {
        std::lock_guard<std::mutex> lock(idLock_);
        ids_[0] = grab_.get_id();
        ids_[1] = pipeline_.get_id();
        ids_[2] = callback_.get_id();
        ids_[3] = event_.get_id();
    }

    const HRESULT hr = cam_.StartCam(front.table(), front.count());
    if (hr < 0)
        return abandon(hr);
    // Only a result of exactly 1 turns cycling on; a plain S_OK leaves the pool without the hook
    // that hands buffers to CycleBuffer().
    if ((flags & (MODEL_FLAGS_GIGE | kBit63)) && hr == 1) {
        front.setCycle([this](FrontBuffer *fb) { cam_.CycleBuffer(&fb, 1); });
        logInfo("%s: cycl = %s", "startStep", "true");
    }
    return S_OK;
}

// Asks every worker to end and returns without waiting; joinThreads() does the waiting. The two
// run flags and the two states change before the signals are set, so a worker woken by a signal
// already finds the stop. Because nothing is joined here, grabError() can call it too.
void StreamEngine::stopThread()
{
    logInfo("%s", "stopThread");
    eventRun_.store(0);
    callbackRun_.store(0);
    pipeState_.store(kStateStop);
    grabState_.store(kStateStop);
    triggers.store(0);
    front.bufferFree.set();
    front.frameReady.set();
    softTrigger.set();
    syncLock.set();
    back.wake();
    eventSignal_.set();
    grabRun_.store(0);
    pipeRun_.store(0);
}

void StreamEngine::joinThreads()
{
    const struct {
        std::thread *thread;
        const char *name;
    } joins[] = {{&grab_, "grab"}, {&pipeline_, "pipeline"}, {&callback_, "callback"}};
    for (const auto &j : joins) {
        if (!j.thread->joinable())
            continue;
        logFrame("%s: begin to join %s thread", "stopStep", j.name);
        j.thread->join();
        logFrame("%s: finish to join %s thread", "stopStep", j.name);
    }
    {
        // With the callback thread gone, later events must be called on the raising thread again,
        // so the flag is lowered under the lock that guards it.
        std::lock_guard<std::mutex> lock(eventLock_);
        callbackThreadUp_ = false;
        drainingThread_ = std::thread::id();
    }
    if (event_.joinable()) {
        cam_.FeedPipe(2);
        logFrame("%s: begin to join %s thread", "stopStep", "event");
        event_.join();
        logFrame("%s: finish to join %s thread", "stopStep", "event");
    }
    {
        // The system may give a finished thread's id to a new one. A stale id here would make an
        // unrelated caller look like a worker and have its Stop() refused.
        std::lock_guard<std::mutex> lock(idLock_);
        for (std::thread::id &id : ids_)
            id = std::thread::id();
    }
}

void StreamEngine::grabError(int32_t code)
{
    logError("%s: %d", "GrabError", code);
    // The stream has ended before the pipeline thread can see the code and report it, so a
    // pull made after EVT_ERROR finds it ended.
    eventRun_.store(0);
    callbackRun_.store(0);
    // Stored before stopThread() sets the signals, so that the pipeline thread finds the code when
    // it wakes.
    grabError_.store(code);
    stopThread();
}

// Ends the streaming side only: workers, queues and front buffers. The sensor, the device and the
// memory of the back buffers are left to Stop().
void StreamEngine::stopStep()
{
    logInfo("%s: <--", "stopStep");
    // The empty table replaces the one given by startThreads() before anything else happens, well
    // before the buffers behind that table are released below.
    cam_.StartCam(nullptr, 0);
    stopThread();
    joinThreads();

    if (pullMode()) {
        logInfo("%s: begin to wait pull, %d", "stopStep", pullsInFlight.load());
        // A pull in progress may still be using a queued buffer, so nothing is recycled until the
        // count falls to 0. The wait has no time limit: each pull that raises the count must lower
        // it again.
        while (pullsInFlight.load() > 0)
            clock_.SleepMs(1);
        logInfo("%s: fini to wait pull, %d", "stopStep", pullsInFlight.load());
        pullsInFlight.store(0);
    }

    logInfo("%s", "reset_backbuffer");
    // The queued entries give up their FrontBuffers while the front pool still exists;
    // front.release() must come after this.
    back.reset([this](FrontBuffer *fb) { releaseFront(fb); });
    logInfo("%s: backend = %d, %u", "reset_backbuffer", static_cast<int>(backEnd),
            static_cast<unsigned>(back.poolSize()));
    back.wake();
    logInfo("%s: num = %d", "fini_frontbuffer", static_cast<int>(front.count()));
    front.release();

    logInfo("%s: evt image = %u, pull image ok = %u, evt still = %u, pull still ok = %u, "
            "pipeline = %u, front(grab) full = %u, back(pipeline) full = %u",
            "stopStep", stats.eventImage.load(), stats.pullImageOk.load(), stats.eventStill.load(),
            stats.pullStillOk.load(), stats.pipeline.load(), stats.frontFull.load(),
            stats.backFull.load());
    uint8_t record[40];
    GetStreamStats(record);
    // The record has two layouts. Networked models hold two 64-bit counts at offsets 0 and 8 and
    // three 32-bit words from 16, so 28 of the 40 bytes are read; the others hold 32-bit words, of
    // which six, or 24 bytes, are logged. memcpy avoids reading the byte array through a wider
    // pointer.
    if (model_->flag & MODEL_FLAGS_TRANSPORT) {
        uint64_t received = 0, lost = 0;
        uint32_t tail[3];
        std::memcpy(&received, record, 8);
        std::memcpy(&lost, record + 8, 8);
        std::memcpy(tail, record + 16, sizeof tail);
        logInfo("%s: eth recv = %llu, lost = %llu, total = %u, discard = %u, ack = %u", "stopStep",
                static_cast<unsigned long long>(received), static_cast<unsigned long long>(lost),
                tail[0], tail[1], tail[2]);
    } else {
        uint32_t words[6];
        std::memcpy(words, record, sizeof words);
        logInfo("%s: grab ok = %u, retry = %u, err = %u, sequencegap = %u, directretry = %u, "
                "badpacket = %u",
                "stopStep", words[0], words[1], words[2], words[3], words[4], words[5]);
    }
    logInfo("%s: -->", "stopStep");
}

// A second call finds started at 0 and returns S_OK. The workers end first, then the pipeline,
// then the sensor and device, and the memory goes after its users. started falls to 0 last, so a
// start() made in the meantime is refused.
HRESULT StreamEngine::Stop()
{
    logInfo("%s: <--", "stop");
    const uint64_t flags = model_->flag;
    if ((flags & MODEL_FLAGS_ACCESSORY) || !started.load()) {
        logInfo("%s: -->", "stop");
        return S_OK;
    }
    // Joining the worker threads from one of them would wait for itself.
    if (onWorkerThread()) {
        logError("%s: wrong thread", "stop");
        return E_WRONG_THREAD;
    }
    stopStep();
    host_.CpuLatency(false);
    host_.FlushCfg();
    logInfo("%s", "Fini");
    pl_.DeviceReady = 0;
    if (flags & MODEL_FLAG_ISP)
        pl_.IspUpcallsOn = 0;
    PL_Stop(pl_.ActivePipeline());
    if (saveAtStop && cfg_ && cfg_->tree)
        host_.DumpCfg();

    logInfo("%s: StopCamera", "stop");
    {
        // The worker threads are joined; a write on another thread may still be sending.
        const auto sensor = pl_.lockSensor();
        host_.StopSensor();
        host_.StopDevice();
    }

    std::free(pushBuffer_);
    // Set to null because the destructor frees the same pointer; freeing null does nothing.
    pushBuffer_ = nullptr;
    pushBytes_ = 0;
    host_.FreeStillPool();
    logInfo("%s: free back buffer, %u", "stop", static_cast<unsigned>(back.poolSize()));
    logInfo("%s: used back buffer, %u", "stop", static_cast<unsigned>(back.videoSize()));
    logInfo("%s: still back buffer, %u", "stop", static_cast<unsigned>(back.stillSize()));
    back.freeAll();
    host_.ClearStillRequests();
    started.store(0);
    logInfo("%s: -->", "stop");
    return S_OK;
}

// Asking for the state the stream is already in gives S_FALSE and touches nothing. Otherwise the
// grab is parked while the paused flag and the two times change. A call from the grab thread skips
// the parking, since that thread cannot wait for itself.
HRESULT StreamEngine::Pause(int pause)
{
    logInfo("%s: %d", "pause", pause);
    if (!started.load())
        return E_UNEXPECTED;
    const uint8_t want = pause ? 1 : 0;
    if (paused.load() == want)
        return S_FALSE;
    cam_.Pause(pause);
    const bool onGrab = std::this_thread::get_id() == grab_.get_id();
    if (!onGrab)
        interrupt_grab(true);
    paused.store(want);
    // Both no-frame times begin again, so the length of a pause is not taken for a lack of frames.
    lastAttemptMs_.store(0);
    lastGoodMs_.store(0);
    if (!onGrab)
        interrupt_grab(false);
    return S_OK;
}

// Parks or resumes one worker through its state. Entering moves running to pause request, the
// worker answers with paused, and leaving moves paused back to running. Both exchanges succeed
// only from the expected value, so a stop written in between is not overwritten by a late resume.
bool StreamEngine::interruptState(std::atomic<int32_t> &state, bool enter, const char *tag)
{
    logInfo("%s: <--, enter = %d, eloop = %d", tag, enter ? 1 : 0, 0);
    const bool grab = &state == &grabState_;
    std::atomic<uint8_t> &run = grab ? grabRun_ : pipeRun_;
    if (enter) {
        int32_t expected = kStateRunning;
        // Fails when the worker is stopped or when another caller has already asked for a pause,
        // which leaves that caller's pause untouched.
        if (!state.compare_exchange_strong(expected, kStatePauseRequest)) {
            logInfo("%s: <--, false, eloop = %d", tag, 0);
            return false;
        }
        // Clearing run and setting the signals brings the worker out of whichever wait it is in,
        // so that it sees the request. The soft trigger is needed only outside video mode.
        run.store(0);
        if (grab) {
            front.bufferFree.set();
            if (!videoMode())
                softTrigger.set();
        } else {
            back.wake();
            front.frameReady.set();
        }
        int eloop = 0;
        // Ends when the worker parks or when a stop replaces the request. Only the paused state
        // counts as success, so a caller that gets false has nothing to resume.
        while (state.load() == kStatePauseRequest) {
            clock_.SleepMs(2);
            ++eloop;
        }
        const bool ok = state.load() == kStatePaused;
        logInfo("%s: <--, %s, eloop = %d", tag, ok ? "true" : "false", eloop);
        return ok;
    }
    int32_t expected = kStatePaused;
    // If the state is no longer paused, for example after a stop, run stays 0, yet the answer is
    // still true.
    if (state.compare_exchange_strong(expected, kStateRunning))
        run.store(1);
    logInfo("%s: <--, true, eloop = %d", tag, 0);
    return true;
}

bool StreamEngine::interrupt_grab(bool enter)
{
    if (model_->flag & MODEL_FLAGS_TRANSPORT)
        return cam_.interrupt_grab(enter);
    // The grab thread would wait for an answer that only it can give, so its own request is turned
    // down.
    if (std::this_thread::get_id() == grab_.get_id()) {
        logInfo("%s: ignore, wrong thread", "interrupt_grab");
        return false;
    }
    return interruptState(grabState_, enter, "interrupt_grab");
}

bool StreamEngine::interrupt_pipeline(bool enter)
{
    if (std::this_thread::get_id() == pipeline_.get_id()) {
        logInfo("%s: ignore, wrong thread", "interrupt_pipeline");
        return false;
    }
    return interruptState(pipeState_, enter, "interrupt_pipeline");
}

// Bit 0 of mode empties the device's frame memory and bit 1 the queues here, so 3 does both. If
// the device flush fails, its error is returned and the queues keep their frames. A stream that is
// not started has nothing to flush and gives S_OK.
HRESULT StreamEngine::flush(uint32_t mode, bool interrupt)
{
    if (!started.load())
        return S_OK;
    logFrame("%s: %d, interrupt = %d", "flush", static_cast<int>(mode), interrupt ? 1 : 0);
    if ((mode & 1) && (model_->flag & MODEL_FLAG_DDR)) {
        logInfo("%s: ddrflush", "flush");
        const HRESULT hr = cam_.DdrFlush();
        if (hr < 0)
            return hr;
    }
    if (!(mode & 2))
        return S_OK;
    uint32_t frontCount = 0, backCount = 0;
    if (pullMode()) {
        bool grabParked = false, pipeParked = false;
        // Parking both workers keeps them from adding or taking front buffers during the release.
        // Each is resumed only if this call parked it, so a pause made by someone else stays in
        // force.
        if (interrupt) {
            grabParked = interrupt_grab(true);
            pipeParked = interrupt_pipeline(true);
        }
        frontCount = front.releaseAllReady();
        if (pipeParked)
            interrupt_pipeline(false);
        if (grabParked)
            interrupt_grab(false);
        // Runs after the workers resume, so a frame finished in the meantime is dropped as well.
        // Queued stills are kept.
        backCount = back.flushVideo([this](FrontBuffer *fb) { releaseFront(fb); });
    }
    logInfo("%s: front = %u, back = %u", "flush", frontCount, backCount);
    return S_OK;
}

void StreamEngine::GetStreamStats(uint8_t out[40]) const
{
    if (model_->flag & MODEL_FLAGS_TRANSPORT) {
        // The networked transports count packets, not frame reads: their own record.
        char record[40] = {};
        // A failed read may have written part of the record, so it is zeroed again and the caller
        // sees no counts at all.
        if (cam_.ReadProp("stat", record, sizeof record) < 0)
            std::memset(record, 0, sizeof record);
        std::memcpy(out, record, sizeof record);
        return;
    }
    // Ten words fill the 40 bytes exactly. The first four are set here, TransportStats() gets
    // words 4 and 5, and words 6 to 9 stay 0 from the initializer.
    uint32_t words[10] = {stats.grabOk.load(), stats.grabRetry.load(), stats.grabErr.load(),
                          stats.sequenceGap.load()};
    host_.TransportStats(words[4], words[5]);
    std::memcpy(out, words, sizeof(words));
}

} // namespace calvex

namespace calvex
{

// Changes the grab and pipeline threads in turn, both or neither. If the second refuses, the first
// goes back to the previous packed priority, or with a negative previous to the policy read
// beforehand, and the error is returned. If the first refuses, there is nothing to undo.
HRESULT StreamEngine::ApplyThreadPriority(uint32_t packed, int32_t previous)
{
    std::thread *const threads[] = {&grab_, &pipeline_};
    // Without a stored priority the threads run as they were created: what they had is what
    // a failure restores.
    int policies[2] = {SCHED_OTHER, SCHED_OTHER};
    sched_param params[2] = {};
    for (size_t i = 0; i < 2; ++i) {
        // Read before anything is changed, because after a failure the old policy could no longer
        // be asked for.
        if (previous < 0 && threads[i]->joinable())
            pthread_getschedparam(threads[i]->native_handle(), &policies[i], &params[i]);
    }
    for (size_t i = 0; i < 2; ++i) {
        // A worker that was not created is passed over, so with neither running the result is S_OK
        // and nothing has been applied.
        if (!threads[i]->joinable())
            continue;
        const int32_t hr = SetThreadPriority(threads[i]->native_handle(), packed, schedSet);
        if (hr < 0) {
            // Both threads keep one priority: the ones already changed go back.
            for (size_t j = 0; j < i; ++j) {
                if (!threads[j]->joinable())
                    continue;
                if (previous >= 0)
                    SetThreadPriority(threads[j]->native_handle(), static_cast<uint32_t>(previous),
                                      schedSet);
                else
                    schedSet(threads[j]->native_handle(), policies[j], &params[j]);
            }
            return hr;
        }
    }
    return S_OK;
}

} // namespace calvex
