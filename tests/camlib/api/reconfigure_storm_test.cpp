// Four threads share one camera through the exported C API while it streams, for each
// transport: a simulated USB camera, the GigE emulator on loopback and the GenTL test
// producer. One thread opens, starts, changes the resolution and the pixel format, stops and
// closes; one writes the exposure time, the gain and the ROI; one saves and loads presets and
// changes the binning; one pulls images. Every pulled image must be exactly the size its
// record states, and every call must answer as the camera's state allows. Run under
// ThreadSanitizer and AddressSanitizer it checks that none of these interleave.
//
// The short form runs in seconds; CALVEX_STORM_LONG=1 selects the long form of the
// sanitizer runs (more cycles and steps).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/shutdown_hooks.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/gige/gige_interface.h"
#include "camlib/models/impl_usb.h"
#include "camlib/models/model_table.h"
#include "camlib/models/usb_model.h"
#include "tests/camlib/gentl/tlsim_access.h"
#include "tests/support/clock_pump.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/gige_emu/desc_builder.h"
#include "tests/support/gige_emu/gige_emu.h"
#include "tests/support/gige_emu/loopback_gige_net.h"
#include "tests/support/sim_usb_device.h"

namespace calvex::test
{
namespace
{

using Clock = std::chrono::steady_clock;

// How much one storm does.
struct Budget {
    int cycles;                 // open .. close rounds
    int steps;                  // reconfigurations of the opening thread per round
    std::chrono::seconds limit; // the whole storm; a storm still running then fails
};

Budget budget()
{
    const char *form = std::getenv("CALVEX_STORM_LONG");
    if (form && *form && std::strcmp(form, "0") != 0)
        return {8, 30, std::chrono::seconds(1200)};
    return {2, 6, std::chrono::seconds(120)};
}

// --- The simulated USB camera -----------------------------------------------------------

const WexocamResEntry kUsbRes[3] = {{96, 64, 30, 1, 1}, {48, 32, 30, 2, 1}, {32, 24, 30, 3, 1}};
constexpr uint16_t kUsbPid = 0xFE41;
constexpr uint16_t kUsbFpga = 0x0300;

// Frames of the size the sensor is set to: its resolution, its window when a ROI is applied,
// and its sample depth; a frame that fills its last block ends with a zero-length one.
class ShapedFrames
{
public:
    void show(uint32_t w, uint32_t h, bool deep, uint32_t trailer)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ = size_t(w) * h * (deep ? 2 : 1) + trailer;
        at_ = 0;
        endPending_ = false;
        ++shape_;
    }
    bool next(uint32_t length, SimBulkPacket *packet)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bytes_ == 0)
            return false;
        if (endPending_) {
            endPending_ = false;
            packet->data.clear();
            return true;
        }
        const size_t n = std::min<size_t>(length, bytes_ - at_);
        packet->data.assign(n, static_cast<uint8_t>(shape_ * 29 + at_ / length));
        at_ += n;
        if (at_ == bytes_) {
            at_ = 0;
            endPending_ = n == length;
        }
        return true;
    }

private:
    std::mutex mutex_; // protects everything below
    size_t bytes_ = 0;
    size_t at_ = 0;
    bool endPending_ = false;
    uint32_t shape_ = 0;
};

ShapedFrames *g_frames = nullptr;

uint32_t usbTrailer()
{
    const PlUsbTraits &t = kPlUsbSonyCmosModel14;
    const bool inside = !t.windowed || (kUsbFpga >= t.windowLo && kUsbFpga <= 0x0FFF);
    return inside ? t.trailerIn : t.trailerOut;
}

// A sensor whose simulated frames follow what it is programmed to: resolution at the start,
// sample depth when the pixel format changes, the window when a ROI is written.
class CStormModel : public UsbModel<CStormModel, CSonyCmos>
{
public:
    static constexpr const PlUsbTraits &kPlUsb = kPlUsbSonyCmosModel14;
    static constexpr UsbTransport kTransport = {1, 4, 0};
    using UsbModel::UsbModel;

    int32_t InitSensorSequence(uint8_t res)
    {
        reshape(res);
        return S_OK;
    }
    int32_t StopSensorSteps() { return S_OK; }
    int32_t StillCaptureSteps(uint8_t, bool, bool) { return S_OK; }
    // The exposure reaches no register of this sensor.
    int32_t SetExpoTime(uint32_t) override { return S_OK; }
    int32_t SetExpoGain(uint16_t) override { return S_OK; }
    int32_t SetBitDepth(uint8_t deep) override
    {
        const int32_t hr = UsbModel::SetBitDepth(deep);
        reshape(ResolutionIndex, deep != 0);
        return hr;
    }
    int32_t bWriteRoi(const Rect &rect) override
    {
        const int32_t hr = UsbModel::bWriteRoi(rect);
        reshape(ResolutionIndex);
        return hr;
    }

private:
    void reshape(uint8_t res) { reshape(res, calvexPixelFormatDepth(PixelFormat) > 8); }
    void reshape(uint8_t res, bool deep)
    {
        uint32_t w = kUsbRes[res].width, h = kUsbRes[res].height;
        const Rect &r = roi_;
        const bool window = (r.left || r.top || r.right || r.bottom) &&
                            (uint32_t(r.right - r.left) < w || uint32_t(r.bottom - r.top) < h);
        if (window) {
            w = uint32_t(r.right - r.left);
            h = uint32_t(r.bottom - r.top);
        }
        g_frames->show(w, h, deep, usbTrailer());
    }
};

CALVEX_USB_FACTORY(StormModel)

const ModelEntry &stormUsbModel()
{
    static ModelEntry *made = [] {
        ModelEntry *e = AddModel("Storm test USB", false, true,
                                 MODEL_FLAG_CMOS | MODEL_FLAG_USB30 | MODEL_FLAG_RAW8 |
                                     MODEL_FLAG_RAW12 | MODEL_FLAG_ROI_HARDWARE,
                                 3, true);
        e->factory = NewStormModel;
        e->resList = kUsbRes;
        e->pid = kUsbPid;
        e->blockSize = 0x10000;
        e->maxBitDepth = 12;
        e->gainMin = 100;
        e->gainMax = 400;
        e->gainDef = 100;
        e->expoMin = 100;
        e->expoMax = 1000000;
        e->expoDef = 10000;
        e->bayer = 1;
        CompleteModel(&e->model, true);
        publishModelCode(*e, "STORM-USB");
        return e;
    }();
    return *made;
}

// --- The storm ---------------------------------------------------------------------------

// The handle the four threads share. The opening thread publishes it after the open and takes
// it back before the close: from then on no call starts on it, and the withdrawal waits until
// the calls under way have returned.
class SharedHandle
{
public:
    // Runs fn(h) while a camera is open; false when none is.
    template <class F> bool with(F fn)
    {
        HCalvexcam h = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!h_ || withdrawing_)
                return false;
            h = h_;
            ++users_;
        }
        fn(h);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --users_;
        }
        left_.notify_all();
        return true;
    }
    void publish(HCalvexcam h)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        h_ = h;
    }
    HCalvexcam withdraw()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        withdrawing_ = true;
        left_.wait(lock, [this] { return users_ == 0; });
        withdrawing_ = false;
        HCalvexcam h = h_;
        h_ = nullptr;
        return h;
    }

private:
    std::mutex mutex_; // protects the three fields below
    std::condition_variable left_;
    HCalvexcam h_ = nullptr;
    int users_ = 0;
    bool withdrawing_ = false;
};

// Images the stream announced (pull mode needs an event callback; this one only counts).
struct Images {
    std::atomic<uint64_t> announced{0};

    static void callback(unsigned event, void *ctx)
    {
        if (event == EVT_IMAGE)
            ++static_cast<Images *>(ctx)->announced;
    }
};

// Results no thread may see, with the call that gave them (the first few are kept).
class Findings
{
public:
    void add(const std::string &what, HRESULT hr)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        if (first_.size() < 12) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
            first_.push_back(what + " -> " + code);
        }
    }
    // Records hr unless it is one of the results the call may give.
    void check(const std::string &what, HRESULT hr, std::initializer_list<HRESULT> allowed)
    {
        if (std::find(allowed.begin(), allowed.end(), hr) == allowed.end())
            add(what, hr);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    std::string text()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string s;
        for (const std::string &f : first_)
            s += "  " + f + "\n";
        return s;
    }

private:
    std::mutex mutex_; // protects both
    size_t count_ = 0;
    std::vector<std::string> first_;
};

// What the storm needs to know of a camera.
struct Subject {
    const char *what;
    std::string id;
    // Called after every open, before the first start.
    std::function<void(HCalvexcam)> configure = [](HCalvexcam) {};
};

constexpr uint8_t kCanary = 0xA5;
constexpr size_t kTail = 4096;

struct Storm {
    explicit Storm(const Subject &s) : subject(s), plan(budget()) {}

    const Subject &subject;
    const Budget plan;
    SharedHandle shared;
    Images images;
    Findings findings;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> pulled{0}, writes{0}, presetLoads{0}, restarts{0};
    std::mutex pulledMutex; // with pulledCv: the opener waits for the puller's progress
    std::condition_variable pulledCv;
    // The opener waits for an image (under pulledMutex). The writer and the preset thread
    // restart the stream on most calls, back to back: left running, they leave it only the
    // moments between two restarts to bring a frame through to the puller, and whether one
    // comes is chance (under AddressSanitizer, minutes). They hold off until it has come.
    bool awaitingImage = false;
    std::atomic<uint64_t> badFrames{0};
    std::mutex badMutex; // protects badText
    std::string badText;
    // The camera's limits, read at the first open (the same for every open).
    unsigned resolutions = 0;
    unsigned maxSide = 0;
    std::vector<int> formats;
    unsigned minUs = 0, maxUs = 0;
    unsigned short minGain = 0, maxGain = 0;

    bool stormOver(Clock::time_point end) const { return done.load() || Clock::now() > end; }

    void readLimits(HCalvexcam h)
    {
        resolutions = unsigned(Calvexcam_get_ResolutionNumber(h));
        for (unsigned r = 0; r < resolutions; ++r) {
            int w = 0, hh = 0;
            Calvexcam_get_Resolution(h, r, &w, &hh);
            maxSide = std::max({maxSide, unsigned(w), unsigned(hh)});
        }
        int n = 0;
        if (Calvexcam_get_PixelFormatSupport(h, -1, &n) >= 0) {
            for (int i = 0; i < n; ++i) {
                int f = 0;
                if (Calvexcam_get_PixelFormatSupport(h, char(i), &f) == S_OK)
                    formats.push_back(f);
            }
        }
        Calvexcam_get_ExpTimeRange(h, &minUs, &maxUs, nullptr);
        Calvexcam_get_ExpoAGainRange(h, &minGain, &maxGain, nullptr);
    }

    HRESULT start(HCalvexcam h)
    {
        return Calvexcam_StartPullModeWithCallback(h, &Images::callback, &images);
    }

    // Opens, streams and reconfigures; the other threads work on the shared handle meanwhile.
    void opener(Clock::time_point end)
    {
        for (int cycle = 0; cycle < plan.cycles && !stormOver(end); ++cycle) {
            HCalvexcam h = Calvexcam_Open(subject.id.c_str());
            if (!h) {
                findings.add("open, cycle " + std::to_string(cycle), E_FAIL);
                break;
            }
            if (resolutions == 0)
                readLimits(h);
            subject.configure(h);
            findings.check("start", start(h), {S_OK});
            shared.publish(h);
            for (int step = 0; step < plan.steps && Clock::now() < end; ++step) {
                const uint64_t before = pulled.load();
                switch (step % 3) {
                case 0: {
                    // A resolution change: only with the stream stopped.
                    findings.check("stop", Calvexcam_Stop(h), {S_OK});
                    const unsigned res = unsigned(cycle + step) % std::max(resolutions, 1u);
                    findings.check("put_eSize", Calvexcam_put_eSize(h, res), {S_OK});
                    findings.check("start after put_eSize", start(h), {S_OK});
                    break;
                }
                case 1:
                    if (formats.size() > 1) {
                        const int f = formats[size_t(cycle + step) % formats.size()];
                        findings.check("put_Option(PIXEL_FORMAT)",
                                       Calvexcam_put_Option(h, OPT_PIXEL_FORMAT, f),
                                       {S_OK, S_FALSE});
                    }
                    break;
                default:
                    findings.check("stop", Calvexcam_Stop(h), {S_OK});
                    findings.check("start", start(h), {S_OK});
                    break;
                }
                ++restarts;
                // The stream goes on after every change: the puller takes images again.
                if (!awaitImages(before + 1, std::chrono::seconds(60)))
                    findings.add("no image pulled after step " + std::to_string(step), E_PENDING);
            }
            h = shared.withdraw();
            findings.check("stop before close", Calvexcam_Stop(h), {S_OK});
            Calvexcam_Close(h);
        }
        done = true;
    }

    // Exposure time, gain and ROI, over and over.
    void writer(Clock::time_point end)
    {
        for (uint32_t v = 0; !stormOver(end); ++v) {
            holdWhileAwaited(end);
            const bool open = shared.with([&](HCalvexcam h) {
                if (maxUs > minUs) {
                    const unsigned t = minUs + (maxUs - minUs) / (8 + v % 5);
                    // Each resolution has its own range: a time outside the current one is
                    // refused.
                    findings.check("put_ExpoTime", Calvexcam_put_ExpoTime(h, t),
                                   {S_OK, S_FALSE, E_INVALIDARG});
                }
                if (maxGain > minGain)
                    findings.check("put_ExpoAGain",
                                   Calvexcam_put_ExpoAGain(h, (unsigned short)(minGain + v % 3)),
                                   {S_OK, S_FALSE, E_INVALIDARG});
                // Small enough for every resolution; every other write takes it off again.
                const HRESULT roi = v % 2 ? Calvexcam_put_Roi(h, 0, 0, 0, 0)
                                          : Calvexcam_put_Roi(h, 8 * (v % 3), 8, 16, 16);
                findings.check("put_Roi", roi, {S_OK, S_FALSE, E_INVALIDARG, E_NOTIMPL});
                if (v % 16 == 0)
                    findings.check("put_AutoExpoEnable",
                                   Calvexcam_put_AutoExpoEnable(h, (v / 16) % 2), {S_OK, S_FALSE});
                ++writes;
            });
            if (!open)
                std::this_thread::yield();
        }
    }

    // Presets: saved, updated, loaded (the defaults too), and the software binning.
    void presets(Clock::time_point end)
    {
        for (uint32_t v = 0; !stormOver(end); ++v) {
            holdWhileAwaited(end);
            const bool open = shared.with([&](HCalvexcam h) {
                BaseImpl &camera = *reinterpret_cast<BaseImpl *>(h);
                const int stored = camera.get_PresetNumber();
                if (stored < 3) {
                    const std::string name = "storm " + std::to_string(stored);
                    findings.check("SavePreset", camera.SavePreset(name.c_str()), {S_OK});
                } else if (v % 5 == 0) {
                    findings.check("UpdatePreset", camera.UpdatePreset(v % 3), {S_OK});
                }
                const unsigned n = v % 4 == 3 ? 0xFFFFFFFFu : v % 3;
                if (n == 0xFFFFFFFFu || int(n) < camera.get_PresetNumber()) {
                    findings.check("LoadPreset", camera.LoadPreset(n), {S_OK});
                    ++presetLoads;
                }
                findings.check("put_Option(BINNING)",
                               Calvexcam_put_Option(h, OPT_BINNING, v % 2 ? 2 : 1),
                               {S_OK, S_FALSE});
            });
            if (!open)
                std::this_thread::yield();
        }
    }

    // Pulls whatever the stream delivers into a buffer of canary bytes: an image must fill
    // exactly the bytes its record states (packed 24-bit rows) and not one byte more.
    void puller(Clock::time_point end)
    {
        const size_t room = size_t(maxSideKnown()) * maxSideKnown() * 3;
        std::vector<uint8_t> buffer(room + kTail, kCanary);
        while (!stormOver(end)) {
            HRESULT hr = E_PENDING;
            WexocamFrameInfoV2 info{};
            shared.with([&](HCalvexcam h) {
                hr = Calvexcam_PullImageWithRowPitchV2(h, buffer.data(), 24, -1, &info);
            });
            if (hr != S_OK) {
                // Pending, or not streaming between a stop and a start.
                if (hr != E_PENDING && hr != E_UNEXPECTED)
                    findings.add("PullImageWithRowPitchV2", hr);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(pulledMutex);
                ++pulled;
            }
            pulledCv.notify_all();
            const size_t stated = size_t(info.width) * info.height * 3;
            bool ok = info.width > 0 && info.height > 0 && info.width <= maxSideKnown() &&
                      info.height <= maxSideKnown() && stated <= room;
            const size_t from = std::min(stated, room);
            for (size_t i = from; ok && i < from + kTail; ++i)
                ok = buffer[i] == kCanary;
            if (!ok) {
                if (++badFrames <= 3) {
                    std::lock_guard<std::mutex> lock(badMutex);
                    badText += "  " + std::to_string(info.width) + " x " +
                               std::to_string(info.height) + ", seq " + std::to_string(info.seq) +
                               "\n";
                }
            }
            std::fill(buffer.begin(), buffer.begin() + long(from + kTail), kCanary);
        }
    }

    unsigned maxSideKnown() const { return std::max(maxSide, 16u); }

    // Bounded in real time: a stream that stalls fails the storm instead of hanging it. The
    // writer and the preset thread hold off meanwhile.
    bool awaitImages(uint64_t n, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(pulledMutex);
        awaitingImage = true;
        const bool came = pulledCv.wait_for(lock, limit, [&] { return pulled.load() > n; });
        awaitingImage = false;
        lock.unlock();
        pulledCv.notify_all();
        return came;
    }

    // Returns once the opener awaits no image (or the storm is out of time).
    void holdWhileAwaited(Clock::time_point end)
    {
        std::unique_lock<std::mutex> lock(pulledMutex);
        pulledCv.wait_until(lock, end, [&] { return !awaitingImage; });
    }

    void run()
    {
        const Clock::time_point end = Clock::now() + plan.limit;
        // The first open reads the limits the other threads use.
        {
            HCalvexcam h = Calvexcam_Open(subject.id.c_str());
            ASSERT_NE(h, nullptr) << subject.id;
            readLimits(h);
            Calvexcam_Close(h);
        }
        ASSERT_GT(resolutions, 0u);
        std::thread threads[] = {
            std::thread([&] { opener(end); }),
            std::thread([&] { writer(end); }),
            std::thread([&] { presets(end); }),
            std::thread([&] { puller(end); }),
        };
        for (std::thread &t : threads)
            t.join();
        EXPECT_TRUE(done.load()) << "the storm ran past its time limit";
        EXPECT_EQ(findings.count(), 0u) << findings.text();
        EXPECT_EQ(badFrames.load(), 0u) << "images not the size their record states:\n" << badText;
        EXPECT_GT(pulled.load(), 0u);
        EXPECT_GT(writes.load(), 0u);
        EXPECT_GT(presetLoads.load(), 0u);
        EXPECT_EQ(restarts.load(), uint64_t(plan.cycles) * uint64_t(plan.steps));
    }
};

TEST(ReconfigureStorm, SimulatedUsbCamera)
{
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    const ModelEntry &e = stormUsbModel();
    ShapedFrames frames;
    g_frames = &frames;
    SimCamera camera(t.usb, usbDevice(1, 9, e.pid));
    camera.regs.setReg(kPlUsbSonyCmosModel14.chipReg, kPlUsbSonyCmosModel14.chipId);
    camera.regs.setReg(kPlUsbSonyCmosModel14.fpgaReg, kUsbFpga);
    t.usb.setBulkSource(1, 9, 0x81, [&frames](uint32_t length, SimBulkPacket *packet) {
        return frames.next(length, packet);
    });
    ClockPump pump(t.clock);
    WexocamDeviceV2 list[128] = {};
    ASSERT_EQ(Calvexcam_EnumV2(list), 1u);
    Subject subject{"USB", list[0].id};
    Storm storm(subject);
    storm.run();
    g_frames = nullptr;
    EXPECT_EQ(t.usb.liveTransfers(), 0u);
}

TEST(ReconfigureStorm, GigeEmulator)
{
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    resetGigeInitForTests();
    GigeEmu emu;
    gige::GDesc d = ValidDesc("storm");
    d.flags |= MODEL_FLAG_RAW12;
    // Small frames keep the loopback and the pipeline quick.
    d.res[0].width = 320;
    d.res[0].height = 240;
    d.res[1].width = 160;
    d.res[1].height = 120;
    for (gige::GResEntry &r : d.res)
        r.formats = {RAW8, RAW12};
    d.pixelformats = {RAW8, RAW12};
    emu.addCamera(d);
    emu.edit(0, [](GigeEmu::Camera &c) { c.stream.fps = 60; });
    emu.start();
    LoopbackGigeNet net(emu.host(), emu.discoveryPort());
    net.install();
    ASSERT_EQ(DllGigeEnable(nullptr, nullptr), 0);
    const auto listed = [] {
        WexocamDeviceV2 list[128];
        const unsigned n = Calvexcam_EnumV2(list);
        for (unsigned i = 0; i < n; ++i)
            if (std::strcmp(list[i].id, "~storm") == 0)
                return true;
        return false;
    };
    for (int i = 0; i < 10000 && !listed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(listed());
    // Exchanges that must succeed get time-outs no loaded machine reaches.
    GigeFindCam("~storm")->timeout = 2000;
    Subject subject{"GigE", "~storm"};
    subject.configure = [](HCalvexcam h) {
        // Room for bursts while a loaded machine holds the pipeline thread back.
        Calvexcam_put_Option(h, OPT_FRONTEND_DEQUE_LENGTH, 16);
        Calvexcam_put_Option(h, OPT_BACKEND_DEQUE_LENGTH, 16);
    };
    Storm storm(subject);
    storm.run();
    resetGigeInitForTests();
    setGigeShutdownHook(nullptr);
}

TEST(ReconfigureStorm, GentlTestProducer)
{
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    gentl::test::Sim sim("tlsim");
    sim.fn<void (*)(uint32_t)>("tlsim_set_rate")(60);
    resetGentlInitForTests();
    const std::shared_ptr<TLMngr> mngr = TLStart({gentl::test::simPath("tlsim")}, {});
    ASSERT_NE(mngr, nullptr);
    const auto listed = [] {
        WexocamDeviceV2 list[128];
        const unsigned n = Calvexcam_EnumV2(list);
        for (unsigned i = 0; i < n; ++i)
            if (std::strcmp(list[i].id, "^0^camB") == 0)
                return true;
        return false;
    };
    for (int i = 0; i < 10000 && !listed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(listed());
    Subject subject{"GenTL", "^0^camB"};
    Storm storm(subject);
    storm.run();
    resetGentlInitForTests();
    runShutdownHooks();
    setGentlShutdownHook(nullptr);
}

} // namespace
} // namespace calvex::test
