// The processing object's exposure path: what reaches the device and when, the per-frame auto
// exposure driver and the metering rectangles sent to cameras that meter themselves.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/auto_exposure.h"
#include "camlib/core/front_buffer.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

using Texts = std::vector<std::string>;

// A substring match over the captured lines, so a caller can look for a message without knowing
// its prefix or the values around it. An empty sink gives false.
bool logged(const CaptureLogSink &sink, const std::string &text)
{
    for (const std::string &t : sink.texts()) {
        if (t.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// A rig with its pipeline built, the device open and ready, anti-flicker off.
struct ExpoRig {
    explicit ExpoRig(PlModelKind kind = PlModelKind::Colour12) : rig(kind) {}
    // PlbNew has to come before the last step, which writes into the active pipeline. HZ50 = 2
    // leaves times unrounded (12500 stays 12500), so the tests built on this rig can compare exact
    // microseconds unless they set another value themselves.
    PlBase &start()
    {
        PlBase &pl = rig.build();
        pl.PlbNew(nullptr);
        pl.DeviceReady = 1;
        rig.device->open = true;
        pl.ActivePipeline()->Settings.HZ50 = 2;
        return pl;
    }
    PLPipeline &pipe() { return *rig.pl->ActivePipeline(); }
    // The default prefix picks the plain exposure and gain calls. Sequencer calls start with
    // "bSet" and the rectangle calls with "Isp", so a test that expects those has to ask for them
    // or read the device's whole list.
    Texts sent(const std::string &prefix = "Set") const { return rig.device->detailOf(prefix); }
    PlRig rig;
};

// The second call also reports success although it sends nothing, so a caller cannot tell from the
// result whether the device was touched.
TEST(PlExposure, SameTimeTwiceIsSentOnce)
{
    ExpoRig r;
    PlBase &pl = r.start();
    EXPECT_EQ(pl.SetExpoTime(20000), S_OK);
    EXPECT_EQ(pl.SetExpoTime(20000), S_OK);
    EXPECT_EQ(r.sent("SetExpoTime"), Texts{"SetExpoTime 20000"});
    // One accepted time is kept in three places: the settings, the auto exposure's own copy and
    // the processing object. They must agree, or auto exposure would start its next step from a
    // stale value.
    EXPECT_EQ(r.pipe().Settings.ExposureTime, 20000u);
    EXPECT_EQ(r.pipe().AeExpoTime, 20000u);
    EXPECT_EQ(pl.VideoExposure, 20000u);
    // One microsecond past the upper end of the range is refused with an error and not clamped to
    // the limit.
    EXPECT_EQ(pl.SetExpoTime(pl.ExpoRange[1] + 1), E_INVALIDARG);
}

TEST(PlExposure, TimesAreRoundedToTheMainsStep)
{
    struct Case {
        uint8_t mains;
        uint32_t in, out;
    };
    // The step is half a mains period: 8333 us at 60 Hz for setting 0, 10000 us at 50 Hz for
    // setting 1. 12500 is 1.25 steps of 10000 and goes down to 10000, 15000 is 1.5 steps and goes
    // up to 20000, and 12500 at 60 Hz gives two steps, 16666. A time below one step becomes a
    // whole step, never 0.
    const Case cases[] = {{0, 12500, 16666}, {1, 12500, 10000}, {1, 15000, 20000},
                          {1, 4000, 10000},  {0, 4000, 8333},   {2, 12500, 12500}};
    for (const Case &c : cases) {
        // A new rig for each case, because a rounded time equal to the previous one would be
        // suppressed and leave nothing to compare.
        ExpoRig r;
        PlBase &pl = r.start();
        r.pipe().Settings.HZ50 = c.mains;
        pl.SetExpoTime(c.in);
        EXPECT_EQ(r.sent("SetExpoTime"), Texts{"SetExpoTime " + std::to_string(c.out)})
            << int(c.mains) << " " << c.in;
    }
}

TEST(PlExposure, QuantiserDecidesWhatIsSent)
{
    ExpoRig r;
    PlBase &pl = r.start();
    // The device can only realise whole milliseconds here: 20400 and 20700 both come down to
    // 20000. The repeat check must therefore compare quantised times, since the requested ones
    // differ.
    r.rig.device->quantiser = [](uint32_t t) { return t - t % 1000; };
    pl.SetExpoTime(20400);
    pl.SetExpoTime(20700); // the same realisable time: nothing new
    EXPECT_EQ(r.sent("SetExpoTime"), Texts{"SetExpoTime 20000"});
    uint32_t real = 0;
    // The time read back is the one the sensor really uses, 20000, and not the 20700 last asked
    // for.
    EXPECT_EQ(pl.PlbGetRealExpoTime(&real), S_OK);
    EXPECT_EQ(real, 20000u);
}

TEST(PlExposure, PreciseZeroRefusesAndNotReadyKeepsForTheStart)
{
    {
        ExpoRig r(PlModelKind::Bandwidth);
        PlBase &pl = r.start();
        pl.PreciseFrameRate = 0;
        // S_FALSE is a success code to the SUCCEEDED macro, so a caller that needs to know whether
        // the time was sent has to compare with S_OK.
        EXPECT_EQ(pl.PlbSetExpoTime(20000), S_FALSE);
        EXPECT_TRUE(r.sent().empty());
    }
    ExpoRig r;
    PlBase &pl = r.start();
    // While the device is not ready both setters still succeed and only store their values.
    // CallExpoProcBoth later sends what was stored, the time before the gain.
    pl.DeviceReady = 0;
    EXPECT_EQ(pl.SetExpoTime(30000), S_OK);
    EXPECT_EQ(pl.SetExpoGain(200), S_OK);
    EXPECT_TRUE(r.sent().empty());
    pl.DeviceReady = 1;
    EXPECT_EQ(pl.CallExpoProcBoth(), S_OK);
    EXPECT_EQ(r.sent(), (Texts{"SetExpoTime 30000", "SetExpoGain 200"}));
}

TEST(PlExposure, BothUsesTheSingleCallAndTheSequencerWhenOffered)
{
    struct Case {
        uint32_t features;
        bool changeTime;
        Texts expected;
    };
    // Bit 0x80 merges time and gain into one device call, and 0x10000000 repeats both values to
    // sequencer entry 0 after it. Without 0x80 the values go out separately, each only if it
    // changed: in the last row the time stays at 20000, so the gain goes alone.
    const Case cases[] = {
        {0x80, true, {"SetExpoBoth 30000 300"}},
        {0x80 | 0x10000000,
         true,
         {"SetExpoBoth 30000 300", "bSetSequencerExpotime 0 30000", "bSetSequencerExpogain 0 300"}},
        {0, true, {"SetExpoTime 30000", "SetExpoGain 300"}},
        {0, false, {"SetExpoGain 300"}},
    };
    for (const Case &c : cases) {
        ExpoRig r;
        PlBase &pl = r.start();
        // The current values are what ExpoProcBoth compares against. Gain goes from 100 to 300 in
        // each case, while the time differs from 20000 only when changeTime is set.
        pl.CurrentExposure = 20000;
        pl.CurrentGain = 100;
        r.pipe().Settings.ExposureTime = c.changeTime ? 30000 : 20000;
        r.rig.device->featureFlags = c.features;
        size_t callsAtHook = 0;
        // The hook notes how many device calls exist when it runs. Had it run before the sends the
        // count would be 0, and between them it would be too small.
        pl.OnExposure = [&] { callsAtHook = r.rig.device->detail.size(); };
        EXPECT_EQ(pl.ExpoProcBoth(300), S_OK);
        Texts expected = c.expected;
        if (!c.changeTime)
            expected = {"SetExpoGain 300"};
        EXPECT_EQ(r.rig.device->detail, expected) << c.features;
        EXPECT_EQ(callsAtHook, expected.size()) << "the hook runs after the device calls";
        r.rig.device->detail.clear();
        // The first call must have stored the sent values as the current ones, otherwise this
        // repeat would send them again.
        EXPECT_EQ(pl.ExpoProcBoth(300), S_OK);
        EXPECT_TRUE(r.rig.device->detail.empty()) << "nothing changed";
    }
}

// A device on a network transport whose model keeps sensor state of its own (as some USB
// models keep their line length): its receive thread runs auto exposure and sends from there,
// and a second transport thread answers requests.
class TransportDevice : public PlTestDevice
{
public:
    using PlTestDevice::PlTestDevice;
    // Each id is stored by the thread it names and read from other threads, hence the atomics.
    // Until then they hold the default id, which matches no running thread, so both queries answer
    // false.
    std::atomic<std::thread::id> receiveThread{}, requestThread{};
    // The number of threads inside SetExpoTime now, and the highest number seen. A peak of 1 means
    // the sends were serialised.
    std::atomic<int> inside{0}, mostInside{0};
    // Deliberately not atomic: it relies on the caller's lock, so overlapping sends would be a
    // data race that a thread sanitizer can report as well.
    uint32_t lineLength = 0; // the model's own state, changed by every send

    bool OnTransportThread() override
    {
        const std::thread::id me = std::this_thread::get_id();
        return me == receiveThread.load() || me == requestThread.load();
    }
    bool OnRequestThread() override { return std::this_thread::get_id() == requestThread.load(); }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        const int now = ++inside;
        int most = mostInside.load();
        // A failed exchange reloads the stored peak, so the loop ends as soon as this thread has
        // raised it or another thread has recorded an equal or higher one.
        while (now > most && !mostInside.compare_exchange_weak(most, now)) {
        }
        lineLength = timeUs / 10 + 1;
        // Giving up the processor between the two writes makes an overlap likely if the callers
        // are not serialised.
        std::this_thread::yield();
        lineLength += 1;
        --inside;
        return S_OK;
    }
};

TEST(PlExposure, AReceiveThreadSendsUnderTheSensorLockLikeEveryWriter)
{
    ExpoRig r;
    PlBase &pl = r.start();
    TransportDevice device(r.rig.model.model(), r.rig.cfg.get());
    pl.Device = &device;
    std::thread receive([&] {
        device.receiveThread = std::this_thread::get_id();
        // Alternating between two times keeps a call from being dropped as a repeat of this
        // thread's previous one. The main thread does the same around 30000, so both threads keep
        // reaching the device.
        for (uint32_t i = 0; i < 2000; ++i)
            pl.PlbSetExpoTime(20000 + i % 2);
    });
    for (uint32_t i = 0; i < 2000; ++i)
        pl.PlbSetExpoTime(30000 + i % 2);
    receive.join();
    EXPECT_EQ(device.mostInside.load(), 1) << "two sends reached the sensor at once";
    // The local device is destroyed before the rig, so the processing object must get its own
    // device back first or it would keep a dangling pointer.
    pl.Device = r.rig.device.get();
}

TEST(PlExposure, TheThreadThatAnswersRequestsNeverWaitsForTheSensorLock)
{
    ExpoRig r;
    PlBase &pl = r.start();
    TransportDevice device(r.rig.model.model(), r.rig.cfg.get());
    pl.Device = &device;
    // A caller holds the lock while it waits for an answer from that very thread.
    std::unique_lock<std::recursive_mutex> held(pl.SensorLock);
    std::promise<int32_t> sent;
    std::thread answering([&] {
        // Stored before the send, so that the device already recognises this thread when the
        // processing object asks whether it may wait.
        device.requestThread = std::this_thread::get_id();
        sent.set_value(pl.PlbSetExpoTime(20000));
    });
    std::future<int32_t> result = sent.get_future();
    // The time limit turns a deadlock into a failed expectation instead of a test run that hangs.
    const bool done = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Released before the join: if the send did block on the lock, it can now finish and the join
    // returns.
    held.unlock();
    answering.join();
    EXPECT_TRUE(done) << "the send waited for the lock";
    EXPECT_EQ(result.get(), S_OK);
    pl.Device = r.rig.device.get();
}

// A frame buffer of a whole 1920 x 1080 RAW8 frame of one value.
struct Frame {
    std::vector<uint8_t> bytes;
    FrontBuffer fb{};
    Frame(uint32_t w, uint32_t h, uint8_t v) : bytes(size_t{w} * h, v)
    {
        // The buffer record points into the vector, so a Frame has to stay alive for as long as
        // its record is in use.
        fb.data = fb.base = bytes.data();
        fb.size = static_cast<uint32_t>(bytes.size());
        fb.pixelFormat = RAW8;
        fb.frame.width = w;
        fb.frame.height = h;
    }
    // Stamps the frame with the settings in force, which makes it count as a current frame.
    // Without the stamp the fields stay 0 and the frame is treated as taken with older settings.
    void current(const PLPipeline &p)
    {
        fb.frame.item5 = p.Settings.ExposureTime;
        fb.frame.item3 = p.Settings.ExposureAGain;
    }
};

struct AeRig : ExpoRig {
    // Auto exposure starts from 20000 us, gain 100 and a target of 120. The call list is cleared
    // last, so what a test finds there was sent by auto exposure and not by this setup.
    AeRig()
    {
        rig.model.entry.aeInterval = 4;
        PlBase &pl = start();
        pipe().Settings.AutoExposureEnable = 1;
        pipe().Settings.AutoExposureTarget = 120;
        pipe().Settings.AeThreshold = 5;
        pipe().Settings.AePolicy = 0;
        pl.OnEvent = [this](uint32_t code, uint32_t, const void *) { events.push_back(code); };
        pl.SetExpoTime(20000);
        pl.SetExpoGain(100);
        rig.device->detail.clear();
    }
    void run(uint8_t v)
    {
        Frame f(1920, 1080, v);
        f.current(pipe());
        rig.pl->PL_AutoExposure(&f.fb);
    }
    std::vector<uint32_t> events;
};

TEST(PlAutoExposure, IdleChangeAndEvents)
{
    {
        ScopedFlags verbose(PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_VERBOSE);
        LogCapture log;
        AeRig r;
        // Status 1 stands for an adjustment under way. A frame exactly on target ends it: the
        // status falls to 0, event 13 is raised once and the frame counter becomes 4 - 1 = 3.
        r.pipe().aeStatus = 1;
        r.run(120);
        EXPECT_TRUE(log.sink.contains("PL_AutoExposure: idle, 20000, 100"));
        EXPECT_TRUE(r.sent().empty());
        EXPECT_EQ(r.pipe().aeFrameCounter, 3u) << "interval - 1 once the status fell to 0";
        EXPECT_EQ(r.events, std::vector<uint32_t>{13});
    }
    AeRig r;
    r.pipe().aeFrameCounter = 2;
    // A level of 60 against a target of 120 asks for twice the light, so 20000 becomes 40000. The
    // time alone covers this and no gain is sent.
    r.run(60);
    EXPECT_EQ(r.pipe().aeFrameCounter, 0u);
    EXPECT_EQ(r.pipe().AeExpoTime, 40000u);
    EXPECT_EQ(r.sent(), Texts{"SetExpoTime 40000"});
    EXPECT_TRUE(r.events.empty());
}

// Frames taken with older settings are measured every interval-th frame; an interval of 0
// or below (any value a camera's description may carry) leaves them unmeasured.
TEST(PlAutoExposure, IntervalDecidesWhichOlderFramesAreMeasured)
{
    const struct {
        int32_t interval;
        size_t firstStep; // frames until the first step after switching on; 0: none
    } cases[] = {{1, 1}, {4, 1}, {0, 0}, {-3, 0}, {INT32_MIN, 0}, {INT32_MAX, 1}};
    // Six frames are more than the interval of 4, so a step that never comes is told apart from a
    // late one. The extreme intervals would expose signed overflow in sums such as interval - 1.
    for (const auto &c : cases) {
        AeRig r;
        r.rig.model.entry.aeInterval = c.interval;
        ASSERT_EQ(r.rig.pl->SetAutoExpoEnable(1), S_OK);
        size_t firstStep = 0;
        for (size_t n = 1; n <= 6 && !firstStep; ++n) {
            Frame f(1920, 1080, 60); // neither current nor over-exposed
            const uint32_t before = r.pipe().Settings.ExposureTime;
            r.rig.pl->PL_AutoExposure(&f.fb);
            if (r.pipe().Settings.ExposureTime != before)
                firstStep = n;
        }
        EXPECT_EQ(firstStep, c.firstStep) << c.interval;
    }
}

TEST(PlAutoExposure, SkippedWhileCalibratingAndInTriggerMode)
{
    struct Case {
        const char *what;
        bool ffc, trigger, aeInTrigger, runs;
    };
    const Case cases[] = {
        {"flat field collecting", true, false, false, false},
        {"trigger mode", false, true, false, false},
        {"trigger mode, allowed", false, true, true, true},
        {"video", false, false, false, true},
    };
    for (const Case &c : cases) {
        AeRig r;
        r.pipe().FfcCollect = c.ffc ? 1 : 0;
        r.rig.device->triggerMode_ = c.trigger ? 1 : 0;
        r.rig.pl->AeInTrigger = c.aeInTrigger ? 1 : 0;
        // A level of 60 is far enough from the target to force a step, so an unchanged 20000
        // proves that the frame was skipped.
        r.run(60);
        EXPECT_EQ(r.pipe().Settings.ExposureTime != 20000u, c.runs) << c.what;
    }
}

TEST(PlAutoExposure, UpsideDownCameraMetersTheMirroredWindow)
{
    for (bool upsideDown : {false, true}) {
        LogCapture log;
        AeRig r;
        r.rig.pl->UpsideDown = upsideDown ? 1 : 0;
        // Rows 600 to 700 lie below the 540 rows this frame delivers, so the upright camera has
        // nothing to meter. Mirrored in 1080 rows they become 380 to 480, which lie inside the
        // frame.
        r.pipe().AeRectPx = {0, 600, 100, 700};
        Frame f(1920, 540, 60); // the top half of the sensor
        f.fb.window = {0, 0, 1920, 540};
        f.fb.windowFlag = 1;
        f.current(r.pipe());
        r.rig.pl->PL_AutoExposure(&f.fb);
        EXPECT_EQ(logged(log.sink, "AutoExposure: bad roi"), !upsideDown);
        EXPECT_EQ(r.pipe().Settings.ExposureTime != 20000u, upsideDown);
    }
}

TEST(PlExposure, IspRectanglesGoOutInsideTheWindowOnly)
{
    struct Case {
        const char *what;
        PlModelKind kind;
        bool mono, upcalls;
        uint32_t features;
        calvex::Rect roi;
        Texts expected;
    };
    // The numbers sent are left, width, distance from the window's bottom edge, and height. For AE
    // that is 100, 300 - 100 = 200, 1080 - 400 = 680 and 400 - 200 = 200. In a window 300 rows
    // high the AWB distance is 300 - 40 = 260, while the AE rectangle reaches past right edge 200
    // and is not sent.
    const Case cases[] = {
        {"whole frame, ISP upcalls",
         PlModelKind::Isp,
         false,
         true,
         0,
         {0, 0, 0, 0},
         {"IspSetAERect 100 200 680 200", "IspSetAWBRect 10 20 1040 20"}},
        {"black balance rectangle too",
         PlModelKind::Isp,
         false,
         true,
         0x20000,
         {0, 0, 0, 0},
         {"IspSetAERect 100 200 680 200", "IspSetAWBRect 10 20 1040 20",
          "IspSetABBRect 0 5 1075 5"}},
        {"upcalls off", PlModelKind::Isp, false, false, 0x20000, {0, 0, 0, 0}, {}},
        {"AE outside the window, AWB inside",
         PlModelKind::Isp,
         false,
         true,
         0,
         {0, 0, 200, 300},
         {"IspSetAWBRect 10 20 260 20"}},
        {"mono stops after AE",
         PlModelKind::Isp,
         true,
         true,
         0x20000,
         {0, 0, 0, 0},
         {"IspSetAERect 100 200 680 200"}},
        {"no ISP", PlModelKind::Colour12, false, true, 0x20000, {0, 0, 0, 0}, {}},
    };
    for (const Case &c : cases) {
        ExpoRig r(c.kind);
        if (c.mono)
            r.rig.model.entry.model.flag |= MODEL_FLAG_MONO;
        PlBase &pl = r.start();
        pl.IspUpcallsOn = c.upcalls ? 1 : 0;
        r.rig.device->featureFlags = c.features;
        r.rig.device->roi_ = c.roi;
        r.pipe().AeRectPx = {100, 200, 300, 400};
        r.pipe().AwbRectPx = {10, 20, 30, 40};
        r.pipe().AbbRectPx = {0, 0, 5, 5};
        pl.PlbApplyIspRects();
        EXPECT_EQ(r.sent("Isp"), c.expected) << c.what;
    }
}

} // namespace
} // namespace calvex::test
