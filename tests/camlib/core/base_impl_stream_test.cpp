// Streaming through the camera object: start and stop wired to the device hooks, the settings
// flush and dump, events of the processing object and the device, and Stop from a callback.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/stream_engine.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/stream_test_camera.h"
#include "tests/support/stream_test_engine.h"
#include "tests/support/task_count.h"

namespace calvex::test
{
namespace
{

// A streaming test camera (StreamTestCamera or a kind of it) with a JSON settings storage in a
// fresh directory.
template <class Camera> struct CameraRigOf {
    CameraRigOf()
    {
        char tmpl[] = "/tmp/stream_cam_XXXXXX";
        if (const char *made = mkdtemp(tmpl))
            dir = made;
        const WexocamModelV2 *model = TestModelRecord(TestModel::Colour12Trigger);
        auto *cfg = new CamCfg;
        Implcfg(cfg, model->name, ("json=" + dir + "/s.json").c_str());
        camera = new Camera(model, cfg);
        camera->sim().open = true;
        camera->pl->PlbNew(nullptr);
    }
    ~CameraRigOf()
    {
        camera->handle()->Stop();
        delete static_cast<BaseImpl *>(camera);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ICam &api() { return *camera->handle(); }

    std::string dir;
    Camera *camera;
};
using CameraRig = CameraRigOf<StreamTestCamera>;

HRESULT startPull(ICam &cam, EventLog &ev)
{
    return cam.start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &EventLog::callback,
                     nullptr, &ev);
}

TEST(BaseImplStream, StartAndStopThroughTheCameraObject)
{
    EventLog ev;
    CameraRig rig;
    ASSERT_EQ(startPull(rig.api(), ev), S_OK);
    EXPECT_EQ(rig.camera->started, 1);
    EXPECT_EQ(startPull(rig.api(), ev), E_UNEXPECTED);
    rig.camera->push(2, 3);
    ASSERT_TRUE(ev.waitCount(EVT_IMAGE, 3));
    EXPECT_EQ(rig.camera->pl->DeviceReady, 1) << "the sensor start ran the first step";

    EXPECT_EQ(rig.api().Stop(), S_OK);
    EXPECT_EQ(rig.camera->started, 0);
    const auto &calls = rig.camera->sim().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "InitSensor"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "StopSensor"), calls.end());
    EXPECT_EQ(rig.camera->pl->DeviceReady, 0);
    // The flush put the device keys into the tree and the dump wrote it out.
    EXPECT_TRUE(rig.camera->cfg->tree->get_optional<std::string>("Binning").has_value());
    EXPECT_TRUE(std::filesystem::exists(rig.dir + "/s.json"));
    EXPECT_EQ(rig.api().Stop(), S_OK) << "stopping a stopped camera";
}

TEST(BaseImplStream, ProcessingAndDeviceEventsReachTheCaller)
{
    EventLog ev;
    CameraRig rig;
    ASSERT_EQ(startPull(rig.api(), ev), S_OK);
    rig.camera->pl->FfcChanged();
    rig.camera->sim().RaiseEvent(11);
    ASSERT_TRUE(ev.waitCount(EVT_FFC, 1));
    ASSERT_TRUE(ev.waitCount(11, 1));
    uint8_t stats[40] = {};
    rig.camera->GetStreamStats(stats);
    EXPECT_EQ(stats[0], 0);
}

// A failed frame read ends the stream from inside; `started` stays set until the caller's
// Stop, but there is nothing left to pull: pulls and waits answer E_UNEXPECTED at once, with
// or without frames still queued, until the next start.
TEST(BaseImplStream, PullsAfterAGrabErrorAreUnexpected)
{
    EventLog ev;
    CameraRig rig;
    ASSERT_EQ(startPull(rig.api(), ev), S_OK);
    std::vector<uint8_t> buffer(2048 * 1536 * 4); // room for the model's largest frame
    WexocamFrameInfoExt info{};
    EXPECT_EQ(rig.api().WaitImage(0, buffer.data(), 24, 0, &info), E_PENDING);
    rig.camera->push(2);
    ASSERT_TRUE(ev.waitCount(EVT_IMAGE, 1));
    rig.camera->push(-1);
    ASSERT_TRUE(ev.waitCount(EVT_ERROR, 1));
    EXPECT_EQ(rig.camera->started, 1);
    EXPECT_EQ(rig.api().WaitImage(0, nullptr, 24, 0, &info), E_UNEXPECTED) << "a queued frame";
    EXPECT_EQ(rig.api().WaitImage(0, buffer.data(), 24, 0, &info), E_UNEXPECTED);
    EXPECT_EQ(rig.api().WaitImage(60000, buffer.data(), 24, 0, &info), E_UNEXPECTED)
        << "no wait for a frame that cannot come";
    EXPECT_EQ(rig.api().WaitStillImage(0, buffer.data(), 24, 0, &info), E_UNEXPECTED);
    EXPECT_EQ(rig.api().Stop(), S_OK);

    ASSERT_EQ(startPull(rig.api(), ev), S_OK);
    rig.camera->push(2);
    ASSERT_TRUE(ev.waitCount(EVT_IMAGE, 2));
    EXPECT_EQ(rig.api().WaitImage(0, buffer.data(), 24, 0, &info), S_OK);
    EXPECT_EQ(rig.api().WaitImage(0, buffer.data(), 24, 0, &info), E_PENDING);
}

// Events of a caller whose callback thread is still delivering when a failed frame read ends
// the stream: the event callback is never entered twice at once, and EVT_ERROR comes after the
// frames it follows.
struct EndOfStreamEvents {
    BaseImpl *camera = nullptr;
    const TracedLog *log = nullptr;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> imagesEntered{0};
    std::atomic<int> rawCalls{0};
    std::atomic<int> stuck{0}; // bounded waits that ran out
    EventLog seen;

    static void callback(unsigned code, void *ctx)
    {
        auto *self = static_cast<EndOfStreamEvents *>(ctx);
        if (self->inside.fetch_add(1) != 0)
            ++self->overlaps;
        self->seen.add(code);
        if (code == EVT_IMAGE) {
            // The first frame's call lasts until the failed read has ended the stream, so the
            // other frames' events queue up behind it; the second lasts until the error is
            // raised, which happens while the callback thread still delivers.
            const int n = ++self->imagesEntered;
            const bool ended =
                n == 1   ? waitUntil([self] { return !self->camera->stream().streamRunning(); })
                : n == 2 ? waitUntil([self] {
                      return self->log->contains("EvtCallback: evt = 0x80, len = 0");
                  })
                         : true;
            self->stuck += !ended;
        }
        self->inside.fetch_sub(1);
    }
    // The raw callback of the last frame, on the pipeline thread, holds the error back until
    // the callback thread is past the first frame's event.
    static void raw(const void *, const WexocamFrameInfoExt *, unsigned, void *ctx)
    {
        auto *self = static_cast<EndOfStreamEvents *>(ctx);
        if (++self->rawCalls == 4)
            self->stuck += !waitUntil([self] { return self->imagesEntered.load() >= 2; });
    }
};

TEST(BaseImplStream, EventsAtTheEndOfAStreamComeOnOneThreadInOrder)
{
    TracedLog log;
    CameraRig rig;
    EndOfStreamEvents events;
    events.camera = rig.camera;
    events.log = &log;
    ASSERT_EQ(rig.api().put_Option(OPT_CALLBACK_THREAD, 1), S_OK);
    // Room for the unpulled frames: the fourth is processed while the others wait.
    ASSERT_EQ(rig.api().put_Option(OPT_BACKEND_DEQUE_LENGTH, 8), S_OK);
    rig.api().put_RawCallback(&EndOfStreamEvents::raw, &events);
    ASSERT_EQ(rig.api().start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &EndOfStreamEvents::callback, nullptr, &events),
              S_OK);
    // Three frames' events queued behind the first, a fourth frame in processing, then the
    // failed read.
    rig.camera->push(2, 3);
    ASSERT_TRUE(waitUntil([&log] {
        return log.sink.textsStartingWith("EvtCallback: evt = 0x4, len = 0").size() >= 3;
    }));
    rig.camera->push(2);
    ASSERT_TRUE(waitUntil([&events] { return events.rawCalls.load() >= 4; }));
    rig.camera->push(-1);
    ASSERT_TRUE(events.seen.waitCount(EVT_ERROR, 1));
    // The stop joins the callback thread: everything it had is delivered by then.
    EXPECT_EQ(rig.api().Stop(), S_OK);
    EXPECT_EQ(events.overlaps.load(), 0) << "the event callback ran on two threads at once";
    EXPECT_EQ(events.stuck.load(), 0);
    const std::vector<uint32_t> codes = events.seen.codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EVT_IMAGE), 3);
    EXPECT_EQ(codes.back(), EVT_ERROR) << ::testing::PrintToString(codes);
}

// A callback that answers every exposure event with an exposure write, which raises the next
// exposure event at once on the thread that delivers it. Armed once the callback thread runs:
// the start's own exposure write raises its event on the caller's thread.
struct ExposureEchoEvents {
    ICam *cam = nullptr;
    unsigned times[2] = {};
    std::atomic<bool> answer{false};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<long> calls{0};
    std::atomic<long> writeFailures{0};

    static void callback(unsigned code, void *ctx)
    {
        auto *self = static_cast<ExposureEchoEvents *>(ctx);
        if (self->inside.fetch_add(1) != 0)
            ++self->overlaps;
        const long n = ++self->calls;
        if (code == EVT_EXPOSURE && self->answer.load())
            self->writeFailures += self->cam->put_ExpoTime(self->times[n % 2]) != S_OK;
        self->inside.fetch_sub(1);
    }
};

TEST(BaseImplStream, StopEndsAStreamWhoseCallbackRaisesEventsOnItsOwnThread)
{
    TracedLog log;
    CameraRig rig;
    ExposureEchoEvents echo;
    echo.cam = &rig.api();
    unsigned defUs = 0;
    ASSERT_EQ(rig.api().get_ExpTimeRange(&echo.times[0], &echo.times[1], &defUs), S_OK);
    ASSERT_EQ(rig.api().put_Option(OPT_CALLBACK_THREAD, 1), S_OK);
    ASSERT_EQ(rig.api().start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &ExposureEchoEvents::callback, nullptr, &echo),
              S_OK);
    echo.answer = true;
    ASSERT_EQ(rig.api().put_ExpoTime(echo.times[1]), S_OK);
    ASSERT_TRUE(waitUntil([&echo] { return echo.calls.load() >= 1000; }))
        << "each exposure event raised the next";

    std::atomic<bool> stopped{false};
    HRESULT stopResult = E_FAIL;
    std::thread stopper([&] {
        stopResult = rig.api().Stop();
        stopped = true;
    });
    const bool returned = waitUntil([&stopped] { return stopped.load(); });
    // Ends the chain, so that a stop that did not return can end and the test report it.
    echo.answer = false;
    stopper.join();
    EXPECT_TRUE(returned) << "the stop waited on the callback thread";
    EXPECT_EQ(stopResult, S_OK);
    EXPECT_EQ(echo.overlaps.load(), 0) << "the event callback ran on two threads at once";
    EXPECT_EQ(echo.writeFailures.load(), 0);
    EXPECT_EQ(rig.camera->started, 0);
    // The last answer's event is let go, and said so.
    EXPECT_TRUE(log.contains(
        "EvtCallback: 0x1 raised by the callback at the end of the stream, not delivered"));
}

TEST(BaseImplStream, StopFromADataCallbackIsRefused)
{
    EventLog ev;
    CameraRig rig;
    static CameraRig *current = nullptr;
    static std::atomic<HRESULT> stopResult{1};
    static std::atomic<HRESULT> checkResult{1};
    current = &rig;
    stopResult = 1;
    const CalvexcamDataCallbackV2 cb = [](const void *, const WexocamFrameInfoV2 *, int, void *) {
        if (stopResult.load() != 1)
            return;
        checkResult = current->camera->CheckWrongThread();
        stopResult = current->api().Stop();
    };
    ASSERT_EQ(
        rig.api().start(nullptr, cb, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        S_OK);
    rig.camera->push(2);
    ASSERT_TRUE(waitUntil([] { return stopResult.load() != 1; }));
    EXPECT_EQ(stopResult.load(), E_WRONG_THREAD);
    EXPECT_EQ(checkResult.load(), E_WRONG_THREAD);
    EXPECT_EQ(rig.camera->CheckWrongThread(), S_OK);
    EXPECT_EQ(rig.api().Stop(), S_OK);
}

// A streaming test camera whose device start (StartCam with buffers) and trigger-mode write can
// be made to fail or throw.
class RefusingCamera : public StreamTestCamera
{
public:
    using StreamTestCamera::StreamTestCamera;
    int32_t StartCam(FrontBuffer **buffers, uint32_t count) override
    {
        if (buffers && refuseStart) {
            if (const int32_t hr = refuseStart(); hr < 0)
                return hr;
        }
        return StreamTestCamera::StartCam(buffers, count);
    }
    int32_t SetTriggerMode(uint8_t mode) override
    {
        if (throwOnTrigger)
            throw std::bad_alloc();
        return StreamTestCamera::SetTriggerMode(mode);
    }
    // A failure result, or a throw; null: the start goes on.
    std::function<int32_t()> refuseStart;
    bool throwOnTrigger = false;
};

using RefusingRig = CameraRigOf<RefusingCamera>;

// Starts the camera and waits for its first image.
bool streamsAFrame(RefusingRig &rig, EventLog &ev)
{
    if (startPull(rig.api(), ev) != S_OK)
        return false;
    rig.camera->push(2);
    return ev.waitCount(EVT_IMAGE, 1);
}

// The camera after a refused restart: stopped, not started without a stream. Pulls answer "not
// started", Stop answers S_OK on a stopped camera, no thread is left, and the next start streams
// with the change in force.
void expectStoppedThenStreams(RefusingRig &rig, EventLog &ev, const NewTasks &tasks,
                              size_t imagesBefore)
{
    EXPECT_EQ(rig.camera->started, 0) << "the camera counts as stopped";
    EXPECT_EQ(rig.camera->stream().started.load(), 0);
    std::vector<uint8_t> buffer(2048 * 1536 * 4);
    WexocamFrameInfoExt info{};
    EXPECT_EQ(rig.api().WaitImage(0, buffer.data(), 24, 0, &info), E_UNEXPECTED);
    EXPECT_EQ(tasks.settleAt(0), 0u) << "no thread of the stream is left";
    EXPECT_EQ(rig.api().Stop(), S_OK);

    rig.camera->refuseStart = nullptr;
    rig.camera->throwOnTrigger = false;
    ASSERT_EQ(startPull(rig.api(), ev), S_OK) << "the next start is not refused";
    rig.camera->push(2);
    ASSERT_TRUE(ev.waitCount(EVT_IMAGE, imagesBefore + 1));
    EXPECT_EQ(rig.api().WaitImage(0, buffer.data(), 24, 0, &info), S_OK);
    EXPECT_EQ(rig.api().Stop(), S_OK);
    EXPECT_EQ(tasks.settleAt(0), 0u);
}

// An option that rebuilds the stream (byte order, rotation, binning, trigger mode) whose restart
// is refused, by a failure result or by anything thrown: the option answers the refusal and the
// camera is stopped.
TEST(BaseImplStream, OptionWhoseRestartIsRefusedStopsTheCamera)
{
    const struct {
        const char *what;
        unsigned option;
        int value;
    } options[] = {
        {"byte order", OPT_BYTEORDER, 1},
        {"rotation", OPT_ROTATE, 90},
        {"binning", OPT_BINNING, 2},
        {"trigger mode", OPT_TRIGGER, 1},
    };
    const struct {
        const char *what;
        int32_t (*refuse)();
        HRESULT result;
    } refusals[] = {
        {"a failure result", [] { return int32_t(E_TIMEOUT); }, E_TIMEOUT},
        {"std::bad_alloc", []() -> int32_t { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"no std::exception", []() -> int32_t { throw 42; }, E_FAIL},
    };
    for (const auto &o : options) {
        for (const auto &r : refusals) {
            SCOPED_TRACE(std::string(o.what) + ", " + r.what);
            const NewTasks tasks;
            EventLog ev;
            RefusingRig rig;
            ASSERT_TRUE(streamsAFrame(rig, ev));
            rig.camera->refuseStart = r.refuse;
            EXPECT_EQ(rig.api().put_Option(o.option, o.value), r.result);
            int value = -1;
            EXPECT_EQ(rig.api().get_Option(o.option, &value), S_OK);
            EXPECT_EQ(value, o.value) << "the change itself stays";
            expectStoppedThenStreams(rig, ev, tasks, 1);
        }
    }
}

// A change that throws between the two halves of its restart leaves no camera started without
// its threads either: the exception goes on to the caller (the export answers E_FAIL), the
// camera is stopped.
TEST(BaseImplStream, OptionWhoseChangeThrowsMidRestartStopsTheCamera)
{
    const NewTasks tasks;
    EventLog ev;
    RefusingRig rig;
    ASSERT_TRUE(streamsAFrame(rig, ev));
    rig.camera->throwOnTrigger = true;
    EXPECT_THROW(rig.api().put_Option(OPT_TRIGGER, 1), std::bad_alloc);
    expectStoppedThenStreams(rig, ev, tasks, 1);
}

} // namespace
} // namespace calvex::test
