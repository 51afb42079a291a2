/*
 * Provides what a StreamEngine needs to run in a test without hardware. StreamRig builds the
 * device, the scripted pipeline, the host and the engine on one virtual clock. ScriptedGrabPl
 * feeds the engine queued read results and moves that clock, while FakeStreamHost records the
 * engine's calls and returns results the test has chosen. EventLog and FrameLog gather callbacks
 * through their ctx pointer and wake waiting test threads. The waits themselves run on real time,
 * not on the virtual clock.
 */
#include "tests/support/stream_test_engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"

namespace calvex::test
{

ScriptedGrabPl::ScriptedGrabPl(const WexocamModelV2 *model, CamCfg *cfg, StreamTestDevice &device,
                               VirtualClock &clock)
    : RecordingPlBase(model, cfg, device), clock_(clock)
{
}

void ScriptedGrabPl::push(const GrabStep &step, uint32_t times)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (uint32_t i = 0; i < times; ++i)
            script_.push_back(step);
    }
    cond_.notify_all();
}

int32_t ScriptedGrabPl::ReadFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                                  std::atomic<uint8_t> *run)
{
    // Counts reads on entry, including one that is still waiting; reads rises only once a step has
    // been taken.
    ++readsStarted;
    GrabStep step;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The run byte has no notification of its own; the short bound re-tests it.
        while (script_.empty()) {
            if (!run->load()) {
                // Unlocked first so the clock does not advance with mutex_ held, which would block
                // push().
                lock.unlock();
                clock_.Advance(idleAdvanceMs.load());
                return 0;
            }
            cond_.wait_for(lock, std::chrono::milliseconds(2));
        }
        step = script_.front();
        script_.pop_front();
    }
    ++reads;
    // The clock moves before the result is returned, so the caller already sees the time this read
    // took.
    if (step.advanceMs)
        clock_.Advance(step.advanceMs);
    if (step.result >= 1) {
        const uint32_t n = ++framesWritten;
        frame->frame.width = width;
        frame->frame.height = height;
        frame->frame.flag = step.flag;
        frame->frame.seq = step.seq;
        // Marks the first 64 bytes at most with the low byte of the frame count, so tests can tell
        // frames apart: count 257 gives 0x01. A result below 1 leaves the frame untouched.
        if (frame->data && frame->size)
            std::memset(frame->data, static_cast<int>(n & 0xFF),
                        std::min<uint32_t>(frame->size, 64));
    }
    return step.result;
}

FakeStreamHost::FakeStreamHost(StreamTestDevice &device, PlBase &pl) : device_(device), pl_(pl) {}

int32_t FakeStreamHost::OpenCamera()
{
    device_.step("OpenCamera");
    return openResult;
}
int32_t FakeStreamHost::InitSensor(uint8_t resIndex)
{
    device_.step("InitSensor");
    // Logged ahead of the call, so anything the pipeline adds to the same list falls between this
    // entry and SensorSequence. The step runs even when initResult is a failure.
    device_.calls.emplace_back("InitPipeLineStep1");
    pl_.InitPipeLineStep1(resIndex);
    device_.calls.emplace_back("SensorSequence");
    return initResult;
}
void FakeStreamHost::StopSensor()
{
    device_.calls.emplace_back("StopSensor");
}
int32_t FakeStreamHost::StartDevice()
{
    device_.step("StartDevice");
    return startDeviceResult;
}
void FakeStreamHost::StopDevice()
{
    device_.calls.emplace_back("StopDevice");
}
void FakeStreamHost::FlushCfg()
{
    device_.calls.emplace_back("FlushCfg");
}
void FakeStreamHost::DumpCfg()
{
    device_.calls.emplace_back("DumpCfg");
}
void FakeStreamHost::CpuLatency(bool on)
{
    device_.calls.emplace_back(on ? "CpuLatencyHold:on" : "CpuLatencyHold:off");
}
void FakeStreamHost::RawCallback(const void *data, const WexocamFrameInfoExt *desc, uint8_t)
{
    uint16_t first = 0;
    // Copying avoids any alignment demand on data, which must hold at least two bytes.
    std::memcpy(&first, data, sizeof first);
    {
        std::lock_guard<std::mutex> lock(rawLock);
        rawSeen.push_back(
            RawSeen{desc != nullptr, desc ? desc->width : 0, desc ? desc->height : 0, first});
    }
    // Raised after the entry is stored, so a test that waits for the count finds the record.
    ++rawCallbacks;
}
bool FakeStreamHost::AfUpdateStatus(const uint8_t *, uint32_t length)
{
    if (!hasAf)
        return false;
    std::lock_guard<std::mutex> lock(afLock);
    afLengths.push_back(length);
    return true;
}
void FakeStreamHost::AutoExposure(FrontBuffer *)
{
    ++autoExposures;
    if (onAutoExposure)
        onAutoExposure();
}

void EventLog::add(uint32_t code)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // list and ids grow together under the lock, so the same index gives a code and the thread
        // that delivered it.
        list.push_back(code);
        ids.push_back(std::this_thread::get_id());
    }
    cond.notify_all();
}

void EventLog::callback(unsigned code, void *ctx)
{
    static_cast<EventLog *>(ctx)->add(code);
}

void EventLog::callbackV2(unsigned code, const void *, unsigned length, void *ctx)
{
    auto *self = static_cast<EventLog *>(ctx);
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        // Stored before add() wakes the waiters, so whoever sees the code also finds its length.
        // Events from callback() add no length, so the indexes match list only when callbackV2()
        // is used alone.
        self->lengths.push_back(length);
    }
    self->add(code);
}

bool EventLog::waitFor(const std::function<bool(const std::vector<uint32_t> &)> &pred,
                       uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate runs with the mutex held and must work on the list passed to it; calling
    // codes() or count() there would deadlock. Events already recorded count too, as it is tested
    // before the first wait.
    return cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(list); });
}

bool EventLog::waitCount(uint32_t code, size_t n, uint32_t timeoutMs)
{
    return waitFor(
        [&](const std::vector<uint32_t> &l) {
            return static_cast<size_t>(std::count(l.begin(), l.end(), code)) >= n;
        },
        timeoutMs);
}

std::vector<uint32_t> EventLog::codes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return list;
}

std::vector<std::thread::id> EventLog::threads() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return ids;
}

size_t EventLog::count(uint32_t code) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<size_t>(std::count(list.begin(), list.end(), code));
}

void FrameLog::note(const char *kind, const void *data, const void *record)
{
    {
        // All the vectors grow under one lock, one element per callback, so an index describes the
        // same frame in each.
        std::lock_guard<std::mutex> lock(mutex);
        kinds.emplace_back(kind);
        firstBytes.push_back(data ? *static_cast<const uint8_t *>(data) : 0);
        if (!data)
            ++nullFrames;
        uint32_t seq = 0;
        // The plain callback passes a bitmap header, so its entry stays 0, as it does for a null
        // record. Other kinds copy four bytes from offset 12 of their record.
        if (record && std::strcmp(kind, "plain") != 0)
            std::memcpy(&seq, static_cast<const uint8_t *>(record) + 12, sizeof(seq));
        seqs.push_back(seq);
    }
    cond.notify_all();
    // Called after the lock is released, so the hook may use copy() or waitFrames(). Frames
    // without data do not trigger it.
    if (onFrame && data)
        onFrame();
}

void FrameLog::plain(const void *data, const BITMAPINFOHEADER *header, int, void *ctx)
{
    static_cast<FrameLog *>(ctx)->note("plain", data, header);
}
void FrameLog::v2(const void *data, const WexocamFrameInfoV2 *info, int, void *ctx)
{
    static_cast<FrameLog *>(ctx)->note("v2", data, info);
}
void FrameLog::v3(const void *data, const WexocamFrameInfoV3 *info, int, void *ctx)
{
    static_cast<FrameLog *>(ctx)->note("v3", data, info);
}
void FrameLog::ext(const void *data, const BITMAPINFOHEADER *, int, const void *, const void *,
                   const WexocamFrameInfoExt *info, unsigned, unsigned, const void *, void *ctx)
{
    static_cast<FrameLog *>(ctx)->note("ext", data, info);
}

bool FrameLog::waitFrames(size_t n, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Callbacks with null data count as frames here, since kinds grows for them as well.
    return cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return kinds.size() >= n; });
}

FrameLog::Copy FrameLog::copy() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return Copy{kinds, firstBytes, seqs, nullFrames};
}

bool waitUntil(const std::function<bool()> &pred, uint32_t timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return pred();
        std::this_thread::yield();
    }
    return true;
}

StreamRig::StreamRig(PlModelKind kind, PlRigOptions options,
                     std::function<void(PlTestModel &)> editModel)
    : base(kind, options)
{
    // The model is edited before the device, pipeline and engine are built from it.
    if (editModel)
        editModel(base.model);
    auto dev = std::make_unique<StreamTestDevice>(base.model.model(), base.cfg.get());
    auto pl = std::make_unique<ScriptedGrabPl>(base.model.model(), base.cfg.get(), *dev, clock);
    // The plain pointers are taken before ownership moves into base, which keeps both objects
    // alive.
    device = dev.get();
    grabPl = pl.get();
    base.device = std::move(dev);
    base.pl = std::move(pl);
    device->open = true;
    grabPl->PlbNew(nullptr);
    host = std::make_unique<FakeStreamHost>(*device, *grabPl);
    engine = std::make_unique<StreamEngine>(base.model.model(), base.cfg.get(), *device, *grabPl,
                                            *host, clock);
}

// The engine is stopped and destroyed before the other members, because it was built on references
// to the device, pipeline, host and clock.
StreamRig::~StreamRig()
{
    // A test may have destroyed a started engine itself.
    if (engine)
        engine->Stop();
    engine.reset();
}

} // namespace calvex::test
