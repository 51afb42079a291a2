// A GigE camera through the exported C API: the emulator on the loopback fixture streams
// patterned frames with a trailer; the library finds, opens and streams it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/icam.h"
#include "camlib/core/shutdown_hooks.h"
#include "camlib/gige/gige_interface.h"
#include "camlib/gige/gige_stream.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/gige_emu/desc_builder.h"
#include "tests/support/gige_emu/gige_emu.h"
#include "tests/support/gige_emu/loopback_gige_net.h"
#include "tests/support/pausing_process.h"

namespace calvex::test
{
namespace
{

// Threads of this process.
size_t taskCount()
{
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

template <class Pred> bool within(int timeoutMs, Pred pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Events {
    std::mutex mutex; // protects codes
    std::vector<unsigned> codes;
    std::atomic<int> images{0};
    std::function<void(unsigned)> extra;
    size_t count(unsigned code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return size_t(std::count(codes.begin(), codes.end(), code));
    }
};

void onEvent(unsigned code, void *ctx)
{
    auto *e = static_cast<Events *>(ctx);
    if (code == EVT_IMAGE)
        ++e->images;
    {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->codes.push_back(code);
    }
    if (e->extra)
        e->extra(code);
}

class GigeEndToEnd : public ::testing::Test
{
protected:
    // The camera the emulator serves as "~cam1".
    virtual gige::GDesc descriptor() const
    {
        gige::GDesc d = ValidDesc("cam1");
        d.extrabytes = 64;
        d.frameinfo = {{0, 8}, {1, 16}};
        return d;
    }
    void SetUp() override
    {
        resetGigeInitForTests();
        emu.addCamera(descriptor());
        emu.start();
        net = std::make_unique<LoopbackGigeNet>(emu.host(), emu.discoveryPort());
        net->install();
        ASSERT_EQ(DllGigeEnable(nullptr, nullptr), 0);
        ASSERT_TRUE(within(10000, [] {
            WexocamDeviceV2 list[128];
            const unsigned n = Calvexcam_EnumV2(list);
            for (unsigned i = 0; i < n; ++i)
                if (std::strcmp(list[i].id, "~cam1") == 0)
                    return true;
            return false;
        }));
        // Exchanges that must succeed get time-outs no loaded machine reaches.
        GigeFindCam("~cam1")->timeout = 2000;
    }
    void TearDown() override
    {
        resetGigeInitForTests();
        setGigeShutdownHook(nullptr);
    }
    HCalvexcam open(unsigned res = 1, const char *id = "~cam1")
    {
        HCalvexcam h = Calvexcam_Open(id);
        if (h) {
            EXPECT_EQ(Calvexcam_put_eSize(h, res), S_OK);
            EXPECT_EQ(Calvexcam_put_Option(h, OPT_RAW, 1), S_OK);
            // Room for bursts while the loaded machine delays the pipeline thread.
            EXPECT_EQ(Calvexcam_put_Option(h, OPT_FRONTEND_DEQUE_LENGTH, 64), S_OK);
            EXPECT_EQ(Calvexcam_put_Option(h, OPT_BACKEND_DEQUE_LENGTH, 64), S_OK);
        }
        return h;
    }
    // Pulls frames until n arrived or the time is up; checks each frame's pattern.
    std::vector<uint32_t> pull(HCalvexcam h, size_t n, int timeoutMs, size_t *bad)
    {
        std::vector<uint32_t> seqs;
        std::vector<uint8_t> buf(4 << 20);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (seqs.size() < n && std::chrono::steady_clock::now() < end) {
            WexocamFrameInfoV2 info{};
            const HRESULT hr = Calvexcam_PullImageV2(h, buf.data(), 0, &info);
            if (hr == E_PENDING) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (hr != S_OK)
                break;
            seqs.push_back(info.seq);
            const std::vector<uint8_t> want = emu.frameBytes(0, info.seq);
            const size_t image = size_t(info.width) * info.height;
            bool same = (info.flag & 0x3) == 0x3 && want.size() >= image &&
                        std::memcmp(buf.data(), want.data(), image) == 0 &&
                        info.timestamp == uint64_t(info.seq) * 1000003u / 1000u;
            if (!same && *bad < 5) {
                size_t diff = 0;
                while (diff < image && diff < want.size() && buf[diff] == want[diff])
                    ++diff;
                ADD_FAILURE() << "frame seq " << info.seq << " flag " << info.flag << " ts "
                              << info.timestamp << " size " << info.width << "x" << info.height
                              << " first difference at " << diff;
            }
            *bad += same ? 0 : 1;
        }
        return seqs;
    }
    size_t logged(char type, int socket = -1)
    {
        size_t n = 0;
        for (const auto &r : emu.log())
            n += r.type == type && (socket < 0 || r.socket == socket);
        return n;
    }

    EnumTestEnv t;
    GigeEmu emu;
    std::unique_ptr<LoopbackGigeNet> net;
};

TEST_F(GigeEndToEnd, PullsPatternedFramesWithTheirTrailer)
{
    HCalvexcam h = open(1);
    ASSERT_NE(h, nullptr);
    // A network camera offers no device-side binning: its frames always have the size of the
    // resolution.
    EXPECT_EQ(Calvexcam_get_BinningNumber(h), 0);
    EXPECT_EQ(Calvexcam_put_Binning(h, "2x2", nullptr), E_NOTIMPL);
    // A receive thread held back on a loaded machine must slow the camera down rather than
    // let its socket overflow: every one of the hundred frames is expected.
    emu.edit(0, [](GigeEmu::Camera &cam) { cam.stream.window = calvex::gige::kBaskets; });
    Events events;
    ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, onEvent, &events), S_OK);
    size_t bad = 0;
    const std::vector<uint32_t> seqs = pull(h, 100, 30000, &bad);
    EXPECT_EQ(seqs.size(), 100u);
    EXPECT_EQ(bad, 0u);
    EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end())) << ::testing::PrintToString(seqs);
    EXPECT_EQ(Calvexcam_Stop(h), S_OK);
    Calvexcam_Close(h);
    ASSERT_TRUE(emu.waitFor([](const std::vector<GigeEmu::Received> &log) {
        for (const auto &r : log)
            if (r.type == 'C')
                return true;
        return false;
    }));
    EXPECT_GE(logged('O', 1), 1u);
    EXPECT_EQ(logged('T', 1000), 1u);
    bool res1 = false;
    for (const auto &r : emu.log())
        res1 = res1 || (r.socket == 1000 && r.type == 'S' && r.raw.size() >= 18 && r.raw[4] == 1);
    EXPECT_TRUE(res1);
}

TEST_F(GigeEndToEnd, LossSwapsDuplicatesAndUnresentFrames)
{
    // The frame whose lost packet is never resent; frames on both sides of it show that the
    // stream goes on past the gap.
    static constexpr uint32_t kUnresent = 50;
    const struct {
        const char *what;
        std::function<void(GigeEmu::Camera &)> inject;
        uint32_t frames;
        // Lost packets are counted once the manager's stall check ran (1500 ms into the
        // stream); the last ten frames of such a case are sent only after it did.
        bool countsLoss;
        bool unresent;
    } cases[] = {
        {"1 % dropped", [](GigeEmu::Camera &c) { c.stream.dropPerMille = 10; }, 40, true, false},
        {"every 50th swapped", [](GigeEmu::Camera &c) { c.stream.swapEvery = 50; }, 70, false,
         false},
        {"1 % duplicated", [](GigeEmu::Camera &c) { c.stream.dupPerMille = 10; }, 70, false, false},
        {"a frame never resent",
         [](GigeEmu::Camera &c) {
             c.stream.dropOnce = {{kUnresent, 7}};
             c.stream.neverResend = {kUnresent};
         },
         60, false, true},
    };
    const auto countingLoss = [] {
        const std::shared_ptr<GCam> cam = GigeFindCam("~cam1");
        std::lock_guard<std::mutex> lock(cam->mutex);
        return cam->engine && cam->engine->countLoss.load();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t firstSent = c.countsLoss ? c.frames - 10 : c.frames;
        emu.edit(0, [&](GigeEmu::Camera &cam) {
            cam.stream = GigeEmu::Camera::Stream{};
            cam.stream.fps = 100;
            cam.stream.maxFrames = firstSent;
            // A frame waiting for a resend holds one of the engine's four baskets while the
            // resent packet queues behind every newer one; a receive thread held back on a
            // loaded machine would find newer frames with no basket left, and a frame of
            // which no packet found a basket can never be asked for again. The camera runs
            // no further ahead of the host's acknowledgement than the engine has baskets.
            cam.stream.window = calvex::gige::kBaskets;
            cam.stream.history = c.frames;
            c.inject(cam);
        });
        HCalvexcam h = open(1);
        ASSERT_NE(h, nullptr);
        // A complete newer frame waits for every older one: with the default share a frame
        // still waiting for its resends is dropped whenever a newer frame overtakes it,
        // which a loaded machine decides.
        EXPECT_EQ(Calvexcam_put_Option(h, OPT_GVSP_WAIT_PERCENT, 100), S_OK);
        Events events;
        ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, onEvent, &events), S_OK);
        std::vector<uint32_t> want;
        for (uint32_t f = 1; f <= c.frames; ++f)
            if (!(c.unresent && f == kUnresent))
                want.push_back(f);
        size_t bad = 0;
        const size_t firstWanted = size_t(
            std::count_if(want.begin(), want.end(), [&](uint32_t f) { return f <= firstSent; }));
        std::vector<uint32_t> seqs = pull(h, firstWanted, 30000, &bad);
        if (c.countsLoss) {
            EXPECT_TRUE(within(10000, countingLoss)) << "the stall check never ran";
            emu.edit(0, [&](GigeEmu::Camera &cam) { cam.stream.maxFrames = c.frames; });
            const std::vector<uint32_t> rest = pull(h, want.size() - seqs.size(), 30000, &bad);
            seqs.insert(seqs.end(), rest.begin(), rest.end());
        }
        EXPECT_EQ(bad, 0u);
        std::vector<uint32_t> missing;
        std::set_difference(want.begin(), want.end(), seqs.begin(), seqs.end(),
                            std::back_inserter(missing));
        EXPECT_EQ(seqs, want) << "missing " << ::testing::PrintToString(missing) << " of "
                              << seqs.size();
        // While streaming, "stat" is the running engine's record.
        GStat running;
        ASSERT_EQ(DllReadPtr(h, "stat", sizeof running, &running), S_OK);
        EXPECT_GT(running.recv, 0u);
        Calvexcam_Stop(h);
        // The stopped engine's counters stay with the camera record; the camera's "stat" is
        // that record, and the stop reported it in the network form.
        GStat stat;
        ASSERT_EQ(DllReadPtr(h, "stat", sizeof stat, &stat), S_OK);
        GStat kept;
        {
            const std::shared_ptr<GCam> cam = GigeFindCam("~cam1");
            std::lock_guard<std::mutex> lock(cam->mutex);
            kept = cam->lastStat;
        }
        EXPECT_EQ(std::memcmp(&stat, &kept, sizeof stat), 0);
        EXPECT_GE(stat.recv, running.recv);
        char line[160];
        std::snprintf(line, sizeof line,
                      "stopStep: eth recv = %llu, lost = %llu, total = %u, discard = %u, ack = %u",
                      static_cast<unsigned long long>(stat.recv),
                      static_cast<unsigned long long>(stat.lost), stat.totalframe, stat.discard,
                      stat.ack);
        EXPECT_TRUE(t.log.contains(line)) << line;
        EXPECT_FALSE(t.log.contains("stopStep: grab ok")) << "no USB line for a network camera";
        EXPECT_EQ(stat.totalframe, want.size()) << "frames the engine handed over; " << line;
        Calvexcam_Close(h);
        const GigeEmu::Camera::Stream st = emu.snapshot(0).stream;
        if (st.dropped) {
            EXPECT_GE(st.lReceived, st.dropped) << "a request for every dropped packet";
        }
        if (c.inject && !c.unresent && st.dropped) {
            EXPECT_GT(stat.lost, 0u);
        }
        if (st.duplicates) {
            // Every extra copy is counted; a packet asked for twice while its resend was on
            // its way adds one more.
            EXPECT_GE(stat.duplicated + stat.discard, st.duplicates);
        }
        if (c.unresent) {
            EXPECT_GE(stat.drop, 1u);
            EXPECT_GE(st.dSent, 1u);
        }
    }
}

TEST_F(GigeEndToEnd, EventsStallAndARefusedCloseFromTheCallback)
{
    HCalvexcam h = open(1);
    ASSERT_NE(h, nullptr);
    Events events;
    std::atomic<int> closeReturned{0};
    events.extra = [&](unsigned code) {
        if (code == EVT_DISCONNECTED) {
            // Closing on the thread that delivers the event would wait for itself.
            Calvexcam_Close(h);
            ++closeReturned;
        }
    };
    ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, onEvent, &events), S_OK);
    ASSERT_TRUE(within(10000, [&] { return events.images.load() > 3; }));
    // A camera event reaches the application.
    emu.sendEvent(0, 1, 0x77, {1, 2, 3});
    EXPECT_TRUE(within(5000, [&] { return events.count(0x77) == 1; }));
    // A frozen stream is reported once.
    emu.edit(0, [](GigeEmu::Camera &c) { c.stream.freeze = true; });
    EXPECT_TRUE(within(10000, [&] { return closeReturned.load() == 1; }));
    EXPECT_EQ(events.count(EVT_DISCONNECTED), 1u);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(2000)); // a second report would come by now
    EXPECT_EQ(events.count(EVT_DISCONNECTED), 1u);
    EXPECT_EQ(Calvexcam_Stop(h), S_OK) << "the handle is still alive";
    Calvexcam_Close(h);
}

TEST_F(GigeEndToEnd, StartStopStormWithExposureWrites)
{
    HCalvexcam h = open(1);
    ASSERT_NE(h, nullptr);
    Events events;
    const std::shared_ptr<GCam> cam = GigeFindCam("~cam1");
    ASSERT_NE(cam, nullptr);
    const size_t baseline = taskCount();
    std::atomic<bool> done{false};
    std::atomic<int> writes{0};
    std::thread expo([&] {
        for (int v = 0; !done.load(); ++v) {
            Calvexcam_put_ExpoTime(h, 1000u + unsigned(v % 2) * 1000u);
            ++writes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    constexpr int kCycles = 50;
    int started = 0;
    size_t engineLeft = 0;
    for (int i = 0; i < kCycles; ++i) {
        started += Calvexcam_StartPullModeWithCallback(h, onEvent, &events) == S_OK;
        std::weak_ptr<GEng> engine;
        {
            std::lock_guard<std::mutex> lock(cam->mutex);
            engine = cam->engine;
        }
        EXPECT_FALSE(engine.expired()) << "cycle " << i;
        EXPECT_EQ(Calvexcam_Stop(h), S_OK) << "cycle " << i;
        engineLeft += !within(5000, [&] { return engine.expired(); });
    }
    done = true;
    expo.join();
    EXPECT_EQ(started, kCycles);
    EXPECT_EQ(engineLeft, 0u);
    // Every start begins the stall check afresh: no stream stalled.
    EXPECT_EQ(events.count(EVT_DISCONNECTED), 0u);
    EXPECT_GT(writes.load(), 0);
    {
        std::lock_guard<std::mutex> lock(cam->mutex);
        EXPECT_EQ(cam->engine, nullptr);
    }
    EXPECT_TRUE(within(5000, [&] { return taskCount() == baseline; }))
        << taskCount() << " threads, " << baseline << " before the storm";
    // The engine resends its start packet until data arrives; the camera counts the starts.
    ASSERT_TRUE(within(5000, [&] { return emu.snapshot(0).stream.stops == kCycles; }))
        << emu.snapshot(0).stream.stops;
    const GigeEmu::Camera::Stream st = emu.snapshot(0).stream;
    EXPECT_EQ(st.starts, uint64_t(kCycles));
    EXPECT_EQ(logged('T', 1000), size_t(kCycles));
    EXPECT_GE(logged('S', 1000), size_t(kCycles));
    Calvexcam_Close(h);
    ASSERT_TRUE(emu.waitFor([](const std::vector<GigeEmu::Received> &log) {
        for (const auto &r : log)
            if (r.type == 'C')
                return true;
        return false;
    }));
    HCalvexcam again = open(1);
    ASSERT_NE(again, nullptr) << "the session was freed";
    EXPECT_EQ(Calvexcam_StartPullModeWithCallback(again, onEvent, &events), S_OK);
    EXPECT_EQ(Calvexcam_Stop(again), S_OK);
    Calvexcam_Close(again);
}

TEST_F(GigeEndToEnd, GvcpTimeoutOptionReachesTheRecord)
{
    HCalvexcam h = open(1);
    ASSERT_NE(h, nullptr);
    const std::shared_ptr<GCam> cam = GigeFindCam("~cam1");
    ASSERT_NE(cam, nullptr);
    const size_t sent = emu.log().size();
    EXPECT_EQ(Calvexcam_put_Option(h, OPT_GVCP_TIMEOUT, 20), S_OK);
    EXPECT_EQ(cam->timeout.load(), 20);
    int32_t readBack = 0;
    // The read answers the library-wide request timeout as a number (the camera's own setting
    // above leaves it alone); it was once parsed as text and came back 0.
    EXPECT_EQ(Calvexcam_get_Option(h, OPT_GVCP_TIMEOUT, &readBack), S_OK);
    EXPECT_GT(readBack, 0);
    EXPECT_EQ(Calvexcam_put_Option(h, OPT_GVSP_WAIT_PERCENT, 40), S_OK);
    EXPECT_EQ(Calvexcam_get_Option(h, OPT_GVSP_WAIT_PERCENT, &readBack), S_OK);
    EXPECT_EQ(readBack, 40);
    EXPECT_EQ(Calvexcam_put_Option(h, OPT_GVCP_TIMEOUT, 76), E_INVALIDARG);
    EXPECT_EQ(cam->timeout.load(), 20);
    // The time-out is the camera record's own: nothing reaches the camera.
    size_t requests = 0;
    const std::vector<GigeEmu::Received> log = emu.log();
    for (size_t i = sent; i < log.size(); ++i)
        requests += log[i].socket == 1 && log[i].code != gige::kCodeHeartbeat;
    EXPECT_EQ(requests, 0u);
    cam->timeout = 2000;
    Calvexcam_Close(h);
}

// Streams with auto exposure aimed far above the pattern's brightness until `steps` exposure
// steps were taken or `frames` frames were measured. Returns, for each step after the first,
// the frames the receive thread handed over since the step before: the frame lines and the
// step lines are written by that one thread, so their order in the trace is the order of
// events.
std::vector<size_t> autoExposureGaps(HCalvexcam h, const CaptureLogSink &log, size_t steps,
                                     size_t frames)
{
    Events events;
    EXPECT_EQ(Calvexcam_StartPullModeWithCallback(h, onEvent, &events), S_OK);
    EXPECT_EQ(Calvexcam_put_AutoExpoTarget(h, 220), S_OK);
    EXPECT_EQ(Calvexcam_put_AutoExpoEnable(h, 1), S_OK);
    const auto count = [&log](const char *prefix) { return log.textsStartingWith(prefix).size(); };
    const size_t framesBefore = count("onframe:");
    std::vector<uint8_t> buf(4 << 20);
    within(30000, [&] {
        WexocamFrameInfoV2 info{};
        while (Calvexcam_PullImageV2(h, buf.data(), 0, &info) == S_OK) {
        }
        return count("PL_AutoExposure: call") >= steps ||
               count("onframe:") - framesBefore >= frames;
    });
    EXPECT_EQ(Calvexcam_Stop(h), S_OK);
    std::vector<size_t> gaps;
    size_t sinceStep = 0;
    bool stepped = false;
    for (const std::string &t : log.texts()) {
        if (t.rfind("onframe:", 0) == 0) {
            ++sinceStep;
        } else if (t.rfind("PL_AutoExposure: call", 0) == 0) {
            if (stepped)
                gaps.push_back(sinceStep);
            stepped = true;
            sinceStep = 0;
        }
    }
    return gaps;
}

// Pulls every announced frame on the thread that announces it.
void pullEach(unsigned code, void *ctx)
{
    static thread_local std::vector<uint8_t> buf(4 << 20);
    WexocamFrameInfoV2 info{};
    if (code == EVT_IMAGE)
        Calvexcam_PullImageV2(*static_cast<HCalvexcam *>(ctx), buf.data(), 24, &info);
}

void ignoreFrame(const void *, const WexocamFrameInfoV2 *, int, void *) {}

// With auto exposure on, a processing callback that pauses and resumes the stream from inside
// a frame's processing: the receive thread, which the pause parks, never waits for that
// processing (it hands over frames while the frame is processed), and every round returns, in
// push and pull mode.
TEST_F(GigeEndToEnd, AProcessingCallbackPausesAndResumesWithAutoExposureOn)
{
    for (const bool pull : {false, true}) {
        SCOPED_TRACE(pull ? "pull mode" : "push mode");
        HCalvexcam h = open(1);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Calvexcam_put_Option(h, OPT_RAW, 0), S_OK);
        ASSERT_EQ(Calvexcam_put_AutoExpoEnable(h, 1), S_OK);
        PausingProcess process;
        process.h = h;
        const CaptureLogSink &log = t.log;
        process.handedOver = [&log] {
            return static_cast<uint32_t>(log.textsStartingWith("onframe:").size());
        };
        ASSERT_EQ(Calvexcam_put_Process(h, &PausingProcess::callback, &process), S_OK);
        Events events;
        ASSERT_EQ(pull ? Calvexcam_StartPullModeWithCallback(h, &pullEach, &h)
                       : Calvexcam_StartPushModeV3(h, &ignoreFrame, nullptr, &onEvent, &events),
                  S_OK);
        EXPECT_TRUE(process.waitRounds()) << process.finished.load() << " of " << process.rounds
                                          << " rounds returned";
        EXPECT_TRUE(process.readOnWhileProcessing.load())
            << "the receive thread waited for the frame's processing";
        EXPECT_EQ(process.failedPauses.load(), 0u);
        EXPECT_EQ(Calvexcam_Stop(h), S_OK);
        Calvexcam_Close(h);
    }
}

// Without an interval in its descriptor the camera's auto exposure waits for a frame taken
// with the settings it asked for (or an over-exposed one); the pattern frames are neither.
TEST_F(GigeEndToEnd, AutoExposureWithoutAnIntervalTakesNoStep)
{
    HCalvexcam h = open(1);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(autoExposureGaps(h, t.log, 1, 40).empty());
    EXPECT_TRUE(t.log.textsStartingWith("PL_AutoExposure: call").empty());
    EXPECT_GE(t.log.textsStartingWith("onframe:").size(), 40u);
    Calvexcam_Close(h);
}

// A camera whose descriptor carries its own start gains, trigger timing, auto-exposure
// interval, and no flash zones (its defect map lives in the EEPROM).
class GigeDescriptorValues : public GigeEndToEnd
{
protected:
    static constexpr int32_t kInterval = 4;
    gige::GDesc descriptor() const override
    {
        gige::GDesc d = GigeEndToEnd::descriptor();
        d.model = "GX-DESC-VALUES";
        d.wbgain[0] = 300;
        d.wbgain[1] = 256;
        d.wbgain[2] = 420;
        d.trigtimeout = 150 | uint64_t(2500) << 32;
        d.trigtimeout3 = 6000;
        d.aeinterval = kInterval;
        d.flashzones.clear();
        return d;
    }
};

TEST_F(GigeDescriptorValues, StartGainsAndTriggerTimingAreTheDescriptors)
{
    // White balance by red, green and blue gains, whatever the library's default form.
    HCalvexcam h = open(1, "~cam1;wb=rgb");
    ASSERT_NE(h, nullptr);
    const struct {
        const char *name;
        std::vector<uint32_t> values;
    } cases[] = {{"wbgain", {300, 256, 420}}, {"triggertimeout", {150, 2500, 6000}}};
    for (const auto &c : cases) {
        uint32_t out[3] = {};
        EXPECT_EQ(DllReadPtr(h, c.name, sizeof out, out), S_OK) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(out, out + 3), c.values) << c.name;
    }
    // The start gains are the initial gains the pipeline multiplies into the user's: switched
    // off they are unity, switched on the descriptor's again, and the user's gains stay.
    const PLPipeline *pl =
        static_cast<BaseImpl *>(reinterpret_cast<ICam *>(h))->pl->ActivePipeline();
    ASSERT_NE(pl, nullptr);
    const struct {
        int option;
        std::vector<int> initial;
    } steps[] = {{0, {256, 256, 256}}, {1, {300, 256, 420}}};
    for (const auto &s : steps) {
        EXPECT_EQ(Calvexcam_put_Option(h, OPT_WBGAIN, s.option), S_OK);
        EXPECT_EQ(std::vector<int>(pl->InitWbGain, pl->InitWbGain + 3), s.initial) << s.option;
        int gain[3] = {9, 9, 9};
        EXPECT_EQ(Calvexcam_get_WhiteBalanceGain(h, gain), S_OK);
        EXPECT_EQ(std::vector<int>(gain, gain + 3), (std::vector<int>{0, 0, 0})) << s.option;
    }
    Calvexcam_Close(h);
}

TEST_F(GigeDescriptorValues, AutoExposureStepsAtTheDescriptorsInterval)
{
    HCalvexcam h = open(1);
    ASSERT_NE(h, nullptr);
    const std::vector<size_t> gaps = autoExposureGaps(h, t.log, 4, 400);
    ASSERT_GE(gaps.size(), 3u) << "steps taken";
    EXPECT_EQ(gaps, std::vector<size_t>(gaps.size(), size_t(kInterval)));
    Calvexcam_Close(h);
}

TEST_F(GigeDescriptorValues, DefectMapGoesToTheEeprom)
{
    HCalvexcam h = open(1);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> map(1100);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint8_t(i * 5 + 1);
    EXPECT_EQ(DllWritePtr(h, "defect", unsigned(map.size()), map.data()), int32_t(map.size()));
    const std::vector<uint8_t> eeprom = emu.snapshot(0).eeprom;
    EXPECT_EQ(std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + 1100), map);
    std::vector<uint8_t> back(map.size());
    EXPECT_EQ(DllReadPtr(h, "defect", unsigned(back.size()), back.data()), int32_t(map.size()));
    EXPECT_EQ(back, map);
    Calvexcam_Close(h);
}

// The same write on a camera whose defect map lives in flash is refused and sends nothing.
TEST_F(GigeEndToEnd, DefectMapOfAFlashZoneCameraIsRefused)
{
    HCalvexcam h = open(1);
    ASSERT_NE(h, nullptr);
    const std::vector<uint8_t> map(64, 0x21);
    emu.clearLog();
    EXPECT_EQ(DllWritePtr(h, "defect", unsigned(map.size()), map.data()), E_NOTIMPL);
    size_t writes = 0;
    for (const auto &r : emu.log())
        writes += r.socket == 1 && r.code == 0x4011;
    EXPECT_EQ(writes, 0u);
    EXPECT_EQ(emu.snapshot(0).eeprom[0], 0xFF);
    Calvexcam_Close(h);
}

} // namespace
} // namespace calvex::test
