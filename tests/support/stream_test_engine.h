#pragma once
// Fixtures for the streaming-engine tests: a processing object whose frame read follows a
// script on a virtual clock, a camera-object stand-in that records the start and stop hooks
// into the device's call log, collectors for events and data callbacks, and a rig that ties
// them to a StreamEngine.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camlib/core/stream_engine.h"
#include "tests/support/stream_test_pl.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{

// One scripted frame read.
struct GrabStep {
    int32_t result = 2;
    uint32_t seq = 0;
    uint32_t flag = 0;
    uint64_t advanceMs = 0; // virtual time the read takes
};

// A processing object whose ReadFrame takes the next step of its script. With an empty
// script a read waits (bounded, real time) for a step or for the run byte to clear, then
// answers 0 after advancing the clock by idleAdvanceMs.
class ScriptedGrabPl : public RecordingPlBase
{
public:
    ScriptedGrabPl(const WexocamModelV2 *model, CamCfg *cfg, StreamTestDevice &device,
                   VirtualClock &clock);

    void push(const GrabStep &step, uint32_t times = 1);
    int32_t ReadFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                      std::atomic<uint8_t> *run) override;

    std::atomic<uint32_t> reads{0};
    // Reads begun, counted on entry: n + 1 means the frame of read n has been handled.
    std::atomic<uint32_t> readsStarted{0};
    std::atomic<uint64_t> idleAdvanceMs{0};
    // Each frame's first data byte is its read number (1, 2, ...).
    std::atomic<uint32_t> framesWritten{0};

private:
    VirtualClock &clock_;
    std::mutex mutex_; // protects script_
    std::condition_variable cond_;
    std::deque<GrabStep> script_;
};

// The camera object's side of the engine: records its hooks into the device's call log.
class FakeStreamHost : public StreamHost
{
public:
    FakeStreamHost(StreamTestDevice &device, PlBase &pl);

    int32_t OpenCamera() override;
    int32_t InitSensor(uint8_t resIndex) override;
    void StopSensor() override;
    int32_t StartDevice() override;
    void StopDevice() override;
    void FlushCfg() override;
    void DumpCfg() override;
    void CpuLatency(bool on) override;
    bool HasRawCallback() override { return true; }
    void RawCallback(const void *data, const WexocamFrameInfoExt *desc,
                     uint8_t pixelFormat) override;
    int32_t ThreadPriority() override { return threadPriority.load(); }
    bool ZeroPadding() override { return zeroPadding.load(); }
    bool AfUpdateStatus(const uint8_t *data, uint32_t length) override;
    void AutoExposure(FrontBuffer *fb) override;

    int32_t openResult = 0;
    int32_t initResult = 0;
    int32_t startDeviceResult = 0;
    bool hasAf = false;
    // Runs on the grab thread inside AutoExposure (result-1 frames).
    std::function<void()> onAutoExposure;
    std::atomic<uint32_t> rawCallbacks{0};
    std::atomic<int32_t> threadPriority{-1};
    std::atomic<bool> zeroPadding{false};
    // What each raw callback got: a description (and its size) or none, and the first 16-bit
    // sample of the data.
    struct RawSeen {
        bool described;
        uint32_t width;
        uint32_t height;
        uint16_t first;
    };
    std::mutex rawLock; // protects rawSeen
    std::vector<RawSeen> rawSeen;
    std::atomic<uint32_t> autoExposures{0};
    std::mutex afLock; // protects afLengths
    std::vector<uint32_t> afLengths;

private:
    StreamTestDevice &device_;
    PlBase &pl_;
};

// The bound of the positive waits below: only a guard against a hang, so generous enough for a
// loaded machine running tests in parallel (5 s was once exceeded there by a healthy run).
constexpr uint32_t kWaitBoundMs = 30000;

// Collects events with the thread each arrived on.
struct EventLog {
    void add(uint32_t code);
    // Waits (real time, bounded by timeoutMs) until pred holds over the codes.
    bool waitFor(const std::function<bool(const std::vector<uint32_t> &)> &pred,
                 uint32_t timeoutMs = kWaitBoundMs);
    bool waitCount(uint32_t code, size_t n, uint32_t timeoutMs = kWaitBoundMs);
    std::vector<uint32_t> codes() const;
    std::vector<std::thread::id> threads() const;
    size_t count(uint32_t code) const;

    static void callback(unsigned code, void *ctx);
    static void callbackV2(unsigned code, const void *data, unsigned length, void *ctx);

    mutable std::mutex mutex; // protects everything below
    std::condition_variable cond;
    std::vector<uint32_t> list;
    std::vector<std::thread::id> ids;
    std::vector<uint32_t> lengths;
};

// Collects push frames.
struct FrameLog {
    static void plain(const void *data, const BITMAPINFOHEADER *header, int still, void *ctx);
    static void v2(const void *data, const WexocamFrameInfoV2 *info, int still, void *ctx);
    static void v3(const void *data, const WexocamFrameInfoV3 *info, int still, void *ctx);
    static void ext(const void *data, const BITMAPINFOHEADER *header, int still, const void *raw,
                    const void *second, const WexocamFrameInfoExt *info, unsigned format,
                    unsigned fourcc, const void *reserved, void *ctx);
    void note(const char *kind, const void *data, const void *record);
    bool waitFrames(size_t n, uint32_t timeoutMs = kWaitBoundMs);
    // A consistent copy of what arrived so far.
    struct Copy {
        std::vector<std::string> kinds;
        std::vector<uint8_t> firstBytes;
        std::vector<uint32_t> seqs;
        size_t nullFrames;
    };
    Copy copy() const;

    mutable std::mutex mutex; // protects everything below
    std::condition_variable cond;
    std::vector<std::string> kinds;
    std::vector<uint8_t> firstBytes; // 0 for a null frame
    std::vector<uint32_t> seqs;
    size_t nullFrames = 0;
    std::function<void()> onFrame; // runs on the pipeline thread inside the callback
};

// Waits (real time, bounded) until pred holds; false on timeout.
bool waitUntil(const std::function<bool()> &pred, uint32_t timeoutMs = kWaitBoundMs);

// A StreamEngine over the recording device, the scripted processing object and the fake host.
struct StreamRig {
    explicit StreamRig(PlModelKind kind, PlRigOptions options = {},
                       std::function<void(PlTestModel &)> editModel = nullptr);
    ~StreamRig();

    StreamTestDevice &dev() { return *device; }
    ScriptedGrabPl &pl() { return *grabPl; }
    std::vector<std::string> calls() const { return base.calls(); }

    VirtualClock clock{1000, true};
    StreamPlRig base;
    StreamTestDevice *device = nullptr;
    ScriptedGrabPl *grabPl = nullptr;
    std::unique_ptr<FakeStreamHost> host;
    std::unique_ptr<StreamEngine> engine;
};

} // namespace calvex::test
