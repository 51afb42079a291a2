#pragma once
// The generic camera object behind every handle. A concrete camera class derives from BaseImpl
// and from its transport/sensor class; the derived part supplies the device (`cam`), the
// processing object (`pl`) and the hooks InitSensor, StopSensor and, optionally, StillCapture
// and ProcessStill. Everything else a camera does lives here and reaches the device only
// through `Cam`.
//
// Construction touches no device. The object ends only in Close, which destroys it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "camlib/api/calvexcam.h"
#include "camlib/core/base_impl_signal.h"
#include "camlib/core/callback_slot.h"
#include "camlib/core/cam_interfaces.h"
#include "camlib/core/icam.h"

namespace calvex
{
class Clock;
class StreamEngine;
struct EepromIo;
} // namespace calvex

class Cam;
class CUsb;
class PlBase;
class CIo;
class IFILTERWHEEL;
class IZQR;
class QarvoAutoFocus;
struct CamCfg;
struct FrontBuffer;

// The implementation side of ICam.
class ImplBase : public ICam
{
protected:
    ImplBase() = default;
    ~ImplBase() = default;
};

// Frame counters of a camera object.
class CFrameCount
{
protected:
    uint32_t framesReceived = 0;
    uint32_t framesProcessed = 0;
    uint32_t framesDropped = 0;
};

// Frame-rate history: a ring of (time, received, processed) samples.
class CFrameRate : public CFrameCount
{
protected:
    struct Sample {
        uint32_t timeMs;
        uint32_t received;
        uint32_t processed;
    };
    static_assert(sizeof(Sample) == 12, "12-byte samples");
    static constexpr unsigned kRateSamples = 11;

    std::mutex rateLock; // protects the ring and its three fields
    Sample rateRing[kRateSamples] = {};
    uint32_t rateCount = 0;
    uint8_t rateFlag = 0;
    uint32_t rateValue = 0;
};

// The front (raw frame) buffers of a camera object and the grab/pipeline hand-over.
class FrontBufferImpl : public CFrameRate
{
protected:
    static constexpr unsigned kMaxFrontBuffers = 1024;

    FrontBufferImpl();
    ~FrontBufferImpl();

    FrontBuffer *freeList = nullptr;
    FrontBuffer *readyList = nullptr;
    uintptr_t listWords[5] = {};
    FrontBuffer *frontBuffers[kMaxFrontBuffers] = {};
    uint8_t frontFlag = 0;
    uint32_t frontCount = 0;
    // Buffer counts from the load-time configuration ("FrontEnd", "BackEnd").
    uint32_t frontEndCount;
    uint32_t backEndCount;
    // Grab and pipeline hand-over, created with counters 1 and 0.
    std::unique_ptr<calvex::Signal> grabSignal;
    std::unique_ptr<calvex::Signal> pipelineSignal;
};

// One still request posted by Snap.
struct StillRequest {
    uint32_t index;
    uint32_t count;
    uint8_t raw;
    void *context;
};

// What ProcessStill reports for one still frame (120 bytes).
struct StillResult {
    int32_t status;      // 1 processed, 0 stopped by the run byte, negative: failure/none
    uint8_t pixelFormat; // ePixelFormat, PIXELFORMAT_NONE when nothing was read
    WexocamFrameInfoExt frame;
};
static_assert(sizeof(StillResult) == 120, "StillResult is 120 bytes");

// How long TriggerSync waits without a timeout of its own: the exposure (us) times the
// trigger-sync factor (percent), in ms rounded up, plus the margin (ms); 0 in either field
// takes 102 and 4000.
uint64_t TriggerSyncDeadlineMs(uint32_t exposureUs, uint16_t factor, uint16_t marginMs);

class BaseImpl : public ImplBase,
                 public IStillImage,
                 public ISerialNumber,
                 public IInternal,
                 public IPreset,
                 public ImplCallback,
                 public IVersion,
                 public IST4,
                 public FrontBufferImpl,
                 public IUpdate,
                 public IAF
{
public:
    // model: never null, not owned. cfg: owned from here on (freed by the destructor).
    BaseImpl(const WexocamModelV2 *model, CamCfg *cfg);
    virtual ~BaseImpl();
    BaseImpl(const BaseImpl &) = delete;
    BaseImpl &operator=(const BaseImpl &) = delete;

    HRESULT QueryInterface(const calvex::Iid &iid, void **out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    CALVEX_ICAM_OPS(CALVEX_DECLARE_OVERRIDE)
    CALVEX_ISTILLIMAGE_OPS(CALVEX_DECLARE_OVERRIDE)
    CALVEX_ISERIALNUMBER_OPS(CALVEX_DECLARE_OVERRIDE)
    CALVEX_IINTERNAL_OPS(CALVEX_DECLARE_OVERRIDE)
    CALVEX_IPRESET_OPS(CALVEX_DECLARE_OVERRIDE)
    CALVEX_IVERSION_OPS(CALVEX_DECLARE_OVERRIDE)
    CALVEX_IST4_OPS(CALVEX_DECLARE_OVERRIDE)
    CALVEX_IUPDATE_OPS(CALVEX_DECLARE_OVERRIDE)
    CALVEX_IMPLCALLBACK_OPS(CALVEX_DECLARE_OVERRIDE)
    CALVEX_IAF_OPS(CALVEX_DECLARE_OVERRIDE)

    // Hooks of the derived class.
    // Starts the sensor at a resolution index when streaming starts.
    virtual HRESULT InitSensor(uint8_t resIndex) = 0;
    // Stops the sensor when streaming stops.
    virtual void StopSensor() = 0;
    // Switches the sensor into (enter 1) or out of (enter 0) still mode while the grab is
    // parked. The default does nothing.
    virtual void StillCapture(uint32_t resIndex, uint8_t enter, uint8_t raw);
    // Reads and processes one still frame synchronously. The default reports "nothing done".
    virtual void ProcessStill(StillResult *result, uint8_t *rgb, uint8_t *raw, int32_t bits,
                              const std::atomic<uint8_t> *runFlag, uint32_t resIndex);

    ICam *handle() { return static_cast<ICam *>(this); }

    const WexocamModelV2 *model; // inside the model table entry; never null
    Cam *cam = nullptr;          // the device part of the derived object; set by the factory
    CamCfg *cfg;                 // owned

    CUsb *usb = nullptr;
    PlBase *pl = nullptr;
    CIo *io = nullptr;
    IFILTERWHEEL *wheel = nullptr;
    IZQR *zqr = nullptr; // the autofocus adapter's command channel (model flag bit 49)
    QarvoAutoFocus *af = nullptr;

    uint8_t started = 0;
    uint8_t callbackRun = 0; // callback-thread run byte
    uint8_t eventRun = 0;    // event-thread run byte
    uint8_t paused = 0;
    uint32_t triggers = 0;
    uint8_t failed = 0;
    uint8_t syncWaiting = 0;
    uint8_t networked;
    uint8_t optionByte = 0;
    uint8_t saveAtStop = 1;
    // OPT_ZERO_PADDING; the pipeline thread reads it for every frame.
    std::atomic<uint8_t> zeroPadding;
    // Option values kept by the camera object itself. Option 5 ("histogram"): GetHistogram asks
    // for request bits 3 instead of 1.
    uint8_t histogramOption = 0;
    uint8_t mechanicalShutter = 0;
    uint8_t zeroOffset = 0;
    int32_t tailLight = 0;
    // (policy << 16) | priority of the grab and pipeline threads; -1 leaves their priority as
    // it is. The threads read it when they start.
    std::atomic<int32_t> threadPriority{-1};
    // Stream state words; the third is the pipeline thread's run/stop code (negative = stop).
    int32_t streamState[3] = {0, 1, 1};
    uint32_t stillIndex = 0;
    // The pipeline thread's run byte, 1 from construction.
    std::atomic<uint8_t> runByte{1};
    std::atomic<uint8_t> *runFlag = &runByte;

    std::mutex streamLock; // protects the streaming engine's queues and thread state
    std::condition_variable streamCond;

    // Serialises the caller's operations that stop and restart the stream or change what it
    // is built from (start, Stop, resolution, ROI, binning, the restarting options such as
    // the pixel format, presets, the defect reset) with each other and with the exposure and
    // gain writes, so that a write never meets a pipeline or an exposure range being
    // replaced and two restarts never interleave. Recursive: an event raised on the holder's
    // own thread may call these again. Never taken on the camera's own threads (lockConfig):
    // a restart holds it while it joins them; restarts refuse to run there and writes made
    // there go ahead without it, as no restart changes anything before it joined them.
    std::recursive_mutex configLock;
    // Holds configLock, unless called on one of the camera's own threads.
    std::unique_lock<std::recursive_mutex> lockConfig();
    // True on one of this camera's own threads: its streaming threads, its pipeline's band
    // workers and its transport's threads.
    bool onOwnThread();

    // Releases frames of the emulated trigger; only for models without a device trigger.
    std::unique_ptr<calvex::Signal> softTrigger;
    std::unique_ptr<calvex::Signal> syncLock;
    std::mutex stillLock; // protects stillRequests; stillPending changes under it too
    std::deque<StillRequest> stillRequests;
    // Whether stillRequests may hold one: read without the lock on every pass of the
    // pipeline thread, which takes the lock only when it is set.
    std::atomic<uint8_t> stillPending{0};

    // The last plausible temperature read (0.1 degC; starts outside [-1000, 1000], that is
    // invalid) and when it was read (ms of the stream clock).
    std::atomic<int16_t> goodTemperature{INT16_MIN};
    std::atomic<uint64_t> goodTemperatureMs{0};
    uint16_t tempPollCount = 0;
    uint16_t tempPollLimit = 1001;
    uint32_t statWords[4] = {};
    int32_t statLast = -1;

    // Delivery callbacks of start.
    CalvexcamDataCallback dataCallback = nullptr;
    CalvexcamDataCallbackV2 dataCallbackV2 = nullptr;
    CalvexcamDataCallbackV3 dataCallbackV3 = nullptr;
    CalvexcamDataCallbackExt dataCallbackExt = nullptr;
    CalvexcamBufferCallback bufferCallback = nullptr;
    void *pushContext = nullptr;
    CalvexcamEventCallback eventCallback = nullptr;
    CalvexcamEventCallbackV2 eventCallbackV2 = nullptr;
    void *eventContext = nullptr;
    // User callbacks; each pair is replaced and read as a unit.
    calvex::CallbackSlot<CalvexcamRawCallback> rawCallback;
    calvex::CallbackSlot<CalvexcamExposureCallback> expoCallback;
    calvex::CallbackSlot<CalvexcamTempTintCallback> tempTintCallback;
    calvex::CallbackSlot<CalvexcamChromeCallback> chromeCallback;
    calvex::CallbackSlot<CalvexcamWhiteBalanceCallback> wbGainCallback;
    calvex::CallbackSlot<CalvexcamBlackBalanceCallback> blackCallback;

    std::deque<uint8_t *> stillPool;
    std::deque<void *> readyQueue;
    std::deque<void *> stillQueue;
    std::deque<void *> backQueue;
    std::deque<uint32_t> events;
    std::unique_ptr<calvex::Signal> eventSignal;

    // Programs the on-camera device from an image of which imageLength bytes exist (the
    // update passes its file's image length; ProgramMcu the image header's).
    virtual HRESULT ProgramMcuImage(int action, const void *image, uint32_t imageLength,
                                    CalvexcamMcuProgressCallback progress, void *ctx);

    // Serves one still request at its own resolution on the pipeline thread: the grab is
    // parked, the sensor switched to still mode, count frames read, processed and delivered
    // by ProcessStill, and the sensor switched back (base_impl_still.cpp).
    void CaptureStill(uint32_t index, uint32_t count, uint8_t raw, void *context);

    // --- Streaming engine (base_impl_stream.cpp) -----------------------------------------
    // The engine of this camera, built at its first use; `started` mirrors its state.
    calvex::StreamEngine &stream();
    // The two halves of a restart around a change. A refused restart stops the camera (it no
    // longer counts as started; the next Start starts it again) and answers the refusal.
    HRESULT startStep(bool startCamera);
    void stopStep();
    // E_WRONG_THREAD on one of the camera's worker threads while streaming, else S_OK.
    HRESULT CheckWrongThread();
    HRESULT SetDdrRealtime();
    bool interrupt_grab(bool enter);
    bool interrupt_pipeline(bool enter);
    HRESULT flush(uint32_t mode, bool interrupt);
    int32_t EvtCallback(uint32_t code, uint32_t length, const void *data);
    // 40 bytes: grab ok, retry, err, sequence gap, direct retry, bad packet, then zeros.
    void GetStreamStats(uint8_t out[40]);
    // The stored ROI of the current resolution (first open, resolution change).
    void RestoreRoi();
    // The device-level keys into the settings tree (before it is written to storage).
    void FlushCfg();
    // The EEPROM access of the settings block: read_EEPROM and write_EEPROM, so the block sits
    // where a caller's read_EEPROM of its address finds it (the user area on USB cameras).
    calvex::EepromIo SettingsEeprom();
    // --- State reset after a preset and small helpers (base_impl_reset.cpp) ---------------
    // Back to the defaults a loaded preset expects: default resolution, no ROI, no binning,
    // corrections discarded, video mode with its exposure; raises EVT_PRESET.
    void ResetAfterPreset();
    // Delivered size before rotation: the ROI or the frame the device delivers (the resolution,
    // binned on the device for GenTL), divided by the software binning factor and rounded down
    // to even.
    HRESULT FinalSize(int *width, int *height);
    HRESULT GetFlip(uint8_t *out);
    HRESULT SetFlip(uint8_t value);
    HRESULT GetAwbRect(RECT *out);
    HRESULT SetVignetAmount(double amount);
    HRESULT SetVignetMidPoint(double midPoint);
    // S_FALSE while the device is closed, else the device's read (tenths of a degree).
    HRESULT ReadSensorTemperature(int16_t *tenthsC);
    // Index of the first resolution matching both sizes, or the one given (the other 0); -1.
    int FindResolution(int width, int height) const;

    // The clock the streaming threads sleep and stamp on; null: the system clock. Tests set
    // a virtual one before the first start.
    calvex::Clock *streamClock = nullptr;

    struct StreamParts;
    struct StreamPartsDeleter {
        void operator()(StreamParts *parts) const;
    };
    std::unique_ptr<StreamParts, StreamPartsDeleter> streamParts;
    // The engine once stream() built it, for the thread checks that must not race its making.
    std::atomic<calvex::StreamEngine *> engineMade{nullptr};

private:
    friend struct BaseImplTestAccess;
};
