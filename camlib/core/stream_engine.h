#pragma once
// The streaming engine of a camera object: start and stop, the raw and finished frame
// buffers, and the four worker threads (grab, pipeline, callback, event).
//
// Threads: the grab thread reads frames into free FrontBuffers and queues them as ready; the
// pipeline thread takes ready buffers, processes and delivers them (push callback or the pull
// queues) and serves still requests; the callback thread calls the caller's event callback
// from a queue; the event thread reads the device's event pipe. Data callbacks run on the
// pipeline thread. A start that fails in any way (a failure result, a thread the system
// refuses under a per-user task limit, any exception) ends and joins the threads it already
// started and answers the failure (E_OUTOFMEMORY for a refused thread or memory, E_FAIL for
// another exception); Start then stops the camera again, so that nothing is left started.
// Only the callback thread may be missing, and events are then called on the thread that
// raises them.
//
// Locks: the back-buffer mutex (BackQueues) may be held while the FrontBuffer list mutex
// (FrontPool) is taken, never the reverse; the frame-rate mutex is never held while either
// is taken; the event-queue mutex and the event-target mutex are taken alone.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "camlib/algo/camera_helpers.h"
#include "camlib/api/calvexcam.h"
#include "camlib/core/base_impl_signal.h"
#include "camlib/core/frame_accept.h"
#include "camlib/core/stream_back_queues.h"
#include "camlib/core/stream_frame_rate.h"
#include "camlib/core/stream_front_pool.h"

class Cam;
class PlBase;
struct CamCfg;
struct WexocamModelV2;

namespace calvex
{

class Clock;
struct StreamEngineTestAccess;

// One still request as the pipeline thread serves it.
struct StillWant {
    uint32_t index = 0; // resolution index
    uint32_t count = 0; // frames still wanted
    uint8_t raw = 0;    // deliver raw sensor data
    void *context = nullptr;
};

// What the engine needs of its camera object beyond the device and the processing object.
class StreamHost
{
public:
    virtual ~StreamHost() = default;
    // Opens the device (once); its result.
    virtual int32_t OpenCamera() = 0;
    // The model's sensor start for a resolution index (runs the first pipeline step).
    virtual int32_t InitSensor(uint8_t resIndex) = 0;
    virtual void StopSensor() = 0;
    // USB stream start after the first push: external-trigger register and the start request
    // (new firmware) or the legacy init. Networked cameras answer S_OK.
    virtual int32_t StartDevice() = 0;
    // USB stream stop: the stop request (new firmware) or fan off, cooler off and close.
    virtual void StopDevice() = 0;
    virtual void FlushCfg() = 0;
    // Writes the settings tree to its storage.
    virtual void DumpCfg() = 0;
    virtual void CpuLatency(bool on) = 0;
    // The pieces of other services the streaming path calls.
    virtual void ClearStillRequests() {}
    // Still requests (pipeline thread): the oldest queued one (false: none); an interrupted
    // one back at the head; whether it must be captured at its own resolution; the capture.
    virtual bool TakeStillRequest(StillWant & /*want*/) { return false; }
    virtual void PutBackStillRequest(const StillWant & /*want*/) {}
    virtual bool StillNeedsCapture(const StillWant & /*want*/) { return false; }
    virtual void CaptureStill(const StillWant & /*want*/) {}
    virtual void FreeStillPool() {}
    virtual void PutAwbRectShow(bool /*show*/) {}
    virtual void ClearOneShotCallbacks(bool /*pullMode*/) {}
    // Installs (or clears) the processing object's and device's event hooks.
    virtual void InstallHooks() {}
    // The raw callback: the prepared raw samples of a frame before processing (and alone for a
    // frame the frame-rate limit skips), with the frame description of a ROI frame (else
    // null). HasRawCallback tells whether one is installed, so that a skipped frame is only
    // prepared for a callback that wants it.
    virtual bool HasRawCallback() { return false; }
    virtual void RawCallback(const void * /*data*/, const WexocamFrameInfoExt * /*desc*/,
                             uint8_t /*pixelFormat*/)
    {
    }
    // The camera's zero-padding switch (OPT_ZERO_PADDING), read for every frame.
    virtual bool ZeroPadding() { return false; }
    // The stored thread priority ((policy << 16) | priority); negative leaves the grab and
    // pipeline threads as they are created. Read by both threads when they start.
    virtual int32_t ThreadPriority() { return -1; }
    // The USB transport's frame restarts (direct retries) and rejected blocks (bad packets);
    // networked cameras report their transport's own record instead.
    virtual void TransportStats(uint32_t & /*directRetry*/, uint32_t & /*badPacket*/) {}
    // An autofocus record from the event pipe; false when there is no lens controller.
    virtual bool AfUpdateStatus(const uint8_t * /*data*/, uint32_t /*length*/) { return false; }
    // Runs auto exposure on a frame that asked for it.
    virtual void AutoExposure(FrontBuffer * /*fb*/) {}
};

// The delivery parameters of start.
struct StreamCallbacks {
    CalvexcamDataCallback data = nullptr;
    CalvexcamDataCallbackV2 dataV2 = nullptr;
    CalvexcamDataCallbackV3 dataV3 = nullptr;
    CalvexcamDataCallbackExt dataExt = nullptr;
    CalvexcamBufferCallback buffer = nullptr;
    void *context = nullptr;
    CalvexcamEventCallback event = nullptr;
    CalvexcamEventCallbackV2 eventV2 = nullptr;
    void *eventContext = nullptr;
};

// Counters of one stream; GetStreamStats reports the first six.
struct StreamStats {
    std::atomic<uint32_t> grabOk{0};
    std::atomic<uint32_t> grabRetry{0};
    std::atomic<uint32_t> grabErr{0};
    std::atomic<uint32_t> sequenceGap{0};
    std::atomic<uint32_t> frontFull{0};
    std::atomic<uint32_t> backFull{0};
    std::atomic<uint32_t> pipeline{0};
    std::atomic<uint32_t> eventImage{0};
    std::atomic<uint32_t> eventStill{0};
    std::atomic<uint32_t> pullImageOk{0};
    std::atomic<uint32_t> pullStillOk{0};
    void clear();
};

// Thread state words: 0 stop, 1 pause requested, 2 paused, 3 running.
enum : int32_t { kStateStop = 0, kStatePauseRequest = 1, kStatePaused = 2, kStateRunning = 3 };

class StreamEngine
{
public:
    StreamEngine(const WexocamModelV2 *model, CamCfg *cfg, Cam &cam, PlBase &pl, StreamHost &host,
                 Clock &clock);
    ~StreamEngine();
    StreamEngine(const StreamEngine &) = delete;
    StreamEngine &operator=(const StreamEngine &) = delete;

    HRESULT start(const StreamCallbacks &callbacks);
    HRESULT startStep(bool startCamera);
    // The second half of a restart around a change (stopStep, the change, then this). A
    // refused restart stops the camera as Stop does, so that it no longer counts as started,
    // and answers the refusal.
    HRESULT restartStep(bool startCamera);
    HRESULT Stop();
    void stopStep();
    HRESULT Pause(int pause);
    HRESULT flush(uint32_t mode, bool interrupt);
    bool interrupt_grab(bool enter);
    bool interrupt_pipeline(bool enter);
    HRESULT CheckWrongThread() const;
    HRESULT SetDdrRealtime();
    int32_t EvtCallback(uint32_t code, uint32_t length, const void *data);
    // 40 bytes. USB cameras: grab ok, retry, err, sequence gap, direct retry, bad packet, then
    // zeros. Cameras not on USB: the transport's "stat" record (received u64, lost u64, total,
    // discard, ack, ...); zeros when the transport has none.
    void GetStreamStats(uint8_t out[40]) const;
    // Schedules the running grab and pipeline threads with packed ((policy << 16) | priority).
    // On a failure the threads already changed get previous back (negative: the scheduling
    // they had) and the failure is returned.
    HRESULT ApplyThreadPriority(uint32_t packed, int32_t previous);

    // The buffer hand-over of transports that read frames on their own threads. get_front
    // with null takes the first free buffer (null when none is free), with a buffer takes
    // that one out of its list; either way the frame record is prepared. put_front queues a
    // filled buffer as ready (ok) or gives it back as free.
    FrontBuffer *get_front(FrontBuffer *held);
    void put_front(FrontBuffer *fb, bool ok);

    // Both run bytes of the grab and pipeline threads are set (the stream is running).
    bool runBytesSet() const { return grabRun_.load() != 0 && pipeRun_.load() != 0; }
    // The event-thread and callback-thread run bytes are both set: from the end of startStep
    // until a stop or a failed frame read ends the stream. Pulls need it; unlike the grab run
    // byte it stays set while a setter parks the grab thread.
    bool streamRunning() const { return eventRun_.load() != 0 && callbackRun_.load() != 0; }
    // For a still capture on the pipeline thread: its run byte (cleared by a stop), whether
    // the grab was stopped, the restart of the no-frame times and the end of the stream on a
    // read failure.
    const std::atomic<uint8_t> *pipelineRunByte() const { return &pipeRun_; }
    bool grabStopped() const { return grabState_.load() == kStateStop; }
    void clearNoFrameTimes()
    {
        lastAttemptMs_.store(0);
        lastGoodMs_.store(0);
    }
    void stillGrabError(int32_t code) { grabError(code); }
    bool pipelineRunning() const { return pipeState_.load() != kStateStop; }

    // True on one of this engine's four threads or, through the pipeline, a band worker.
    bool onWorkerThread() const;

    // Settings the owner keeps (options); read at the next start.
    uint32_t frontEnd = 4;
    uint32_t backEnd = 3;
    // Set by every start; read by pulls on the caller's threads at any moment.
    std::atomic<uint8_t> rawMode{0};
    uint8_t callbackThreadOption = 0;
    uint8_t hwEventOption = 0;
    uint32_t noFrameTimeout = 1; // 0 off, 1 automatic, else milliseconds
    uint8_t saveAtStop = 1;
    uint8_t ddrDepth = 0;
    uint8_t zeroOffsetSoftware = 0; // the frame preparation subtracts the black offset
    // Scheduling call of ApplyThreadPriority; tests hand in failing ones.
    SchedSetFn schedSet = pthread_setschedparam;
    // Tests: the index of a FrontBuffer allocation that fails (-1 none).
    int32_t allocFailIndex = -1;

    // State shared with the rest of the camera object.
    std::atomic<uint8_t> started{0};
    std::atomic<uint8_t> paused{0};
    std::atomic<int32_t> triggers{0};
    std::atomic<uint8_t> failed{0};
    std::atomic<uint8_t> syncWaiting{0};
    std::atomic<int32_t> pullsInFlight{0};
    Signal softTrigger{0};
    Signal syncLock{0};

    FrontPool front;
    BackQueues back;
    FrameRateHistory rate;
    StreamStats stats;
    StreamCallbacks callbacks;

private:
    friend struct StreamEngineTestAccess;

    // start after started is set: delivery, pools, hooks and startStep.
    HRESULT startPrepared(const StreamCallbacks &callbacks);
    // startStep's work; it may throw, startStep joins what it started.
    HRESULT startThreads(bool startCamera);
    // Stop after a failed start or restart; also when Stop's own clean-up throws, nothing is
    // left running or started.
    void stopAfterFailure();
    bool pullMode() const;
    bool videoMode() const;
    bool dataCallbackSet() const;
    void initFrontBuffers();
    void stopThread();
    // Joins the worker threads that run (after stopThread) and forgets their ids.
    void joinThreads();
    void grabError(int32_t code);
    void grabThread();
    void pipelineThread();
    void callbackThread();
    // Calls the caller's event callback with one queued code (callback thread).
    void deliverQueued(uint32_t code);
    void eventThread();
    void endStream();
    // Schedules the calling worker thread with the stored priority, when there is one.
    void applyStoredPriority();
    // A frame the frame-rate limit skips: prepared as for delivery for the raw callback only.
    void rawCallbackOnly(FrontBuffer *fb);
    // The size of the frames the device delivers at the current resolution (divided by the
    // device's binning factors on cameras not on USB).
    void frameSize(uint32_t &w, uint32_t &h) const;
    // The frame preparation's settings for the next frame of w x h (frameSize).
    void prepareAccept(uint32_t w, uint32_t h);
    bool takeOutput(FrontBuffer *fb, BackBuffer &out, bool &ok);
    // still: a frame taken for a still request (never skipped by the frame-rate limit);
    // rawStill: its raw data is delivered instead of a processed image.
    void processFrame(FrontBuffer *fb, bool still = false, bool rawStill = false);
    // header and fourCC: the image description pipeline_accept built (null: built here).
    void deliver(FrontBuffer *fb, BackBuffer &bb, uint8_t *output, bool still,
                 const BITMAPINFOHEADER *header = nullptr, uint32_t fourCC = 0,
                 bool rawStill = false);
    // Takes the next still request when none is in progress; a capture runs at once.
    void serveStills();
    // A from-stream request in progress goes back to the head of the queue.
    void putBackStill();
    void releaseFront(FrontBuffer *fb) { front.releaseBuffer(fb); }
    bool interruptState(std::atomic<int32_t> &state, bool enter, const char *tag);

    const WexocamModelV2 *model_;
    CamCfg *cfg_;
    Cam &cam_;
    PlBase &pl_;
    StreamHost &host_;
    Clock &clock_;

    std::atomic<int32_t> grabState_{kStateStop};
    std::atomic<int32_t> pipeState_{kStateStop};
    std::atomic<uint8_t> grabRun_{0};
    std::atomic<uint8_t> pipeRun_{0};
    std::atomic<uint8_t> callbackRun_{0};
    std::atomic<uint8_t> eventRun_{0};
    std::atomic<int32_t> grabError_{1};
    std::atomic<uint64_t> lastAttemptMs_{0};
    std::atomic<uint64_t> lastGoodMs_{0};
    int64_t lastSeq_ = -1; // grab thread only
    uint16_t lastFocus_ = 0;

    // Ids of the four threads while they run; guarded by idLock_ for CheckWrongThread.
    mutable std::mutex idLock_;
    std::thread::id ids_[4];

    std::thread grab_;
    std::thread pipeline_;
    std::thread callback_;
    std::thread event_;

    // Protects the event part of callbacks (event, eventV2, eventContext) against start's
    // change while EvtCallback reads it on another thread. The worker threads read callbacks
    // without it: start writes before it creates them and stop joins them before a new start.
    std::mutex eventTargetLock_;
    std::mutex eventLock_; // protects events_, callbackThreadUp_ and drainingThread_
    std::deque<uint32_t> events_;
    // The callback thread takes events: from its creation until it has delivered what was
    // queued when it ended. Afterwards events go to the caller on the raising thread.
    bool callbackThreadUp_ = false;
    // The callback thread while it delivers what was queued when its stream ended.
    std::thread::id drainingThread_;
    Signal eventSignal_{0};

    // The frame preparation's state of this stream (pipeline thread only).
    FrameAccept accept_;
    // The GMCY conversion buffer of GMCY models (allocated on first use; pipeline thread).
    std::vector<uint8_t> gmcyScratch_;

    // The from-stream still request in progress and its frames left (pipeline thread only).
    StillWant stillWant_;
    uint32_t stillLeft_ = 0;

    // The push output buffer (one image, allocated on first use).
    uint8_t *pushBuffer_ = nullptr;
    size_t pushBytes_ = 0;
};

} // namespace calvex
