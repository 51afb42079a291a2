// Stills captured at their own resolution through the exported C API, on USB model objects
// over a simulated camera: the sensor switches to the still's resolution, the still pipeline
// reads and processes the frame, the still arrives with its size and content, and the video
// stream goes on. Also the raw still, the raw still through the camera's own ISP with the
// frame-memory flush, and the ways a capture fails.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/stream_engine.h"
#include "camlib/models/impl_usb.h"
#include "camlib/models/model_table.h"
#include "camlib/models/still_pipeline.h"
#include "camlib/models/usb_model.h"
#include "tests/camlib/models/api_stream_support.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/sim_usb_device.h"

namespace calvex::test
{
namespace
{
namespace still_capture_api_test
{

constexpr uint16_t kFpga = 0x0300;
const WexocamResEntry kRes[3] = {{64, 48, 30, 1, 1}, {32, 24, 30, 2, 1}, {16, 12, 30, 4, 1}};

// The sample at (x, y) of every frame: the same at every resolution and in every frame, so a
// still and a video frame of one size carry the same image.
uint16_t sampleAt(uint32_t x, uint32_t y, bool deep)
{
    return deep ? static_cast<uint16_t>((x * 37 + y * 101) & 0xFFF)
                : static_cast<uint16_t>((x * 5 + y * 11 + 3) & 0xFF);
}

std::vector<uint8_t> pattern(uint32_t w, uint32_t h, bool deep)
{
    std::vector<uint8_t> bytes(size_t(w) * h * (deep ? 2 : 1));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint16_t v = sampleAt(x, y, deep);
            const size_t i = size_t(y) * w + x;
            if (deep)
                std::memcpy(&bytes[2 * i], &v, 2);
            else
                bytes[i] = static_cast<uint8_t>(v);
        }
    return bytes;
}

// Frames of the size the sensor was last set to, block by block; a frame that fills its last
// block ends with a zero-length one. Starved: no packet at all; failing: the device is gone.
class PatternFrames
{
public:
    void show(uint32_t w, uint32_t h, bool deep, uint32_t trailer)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ = pattern(w, h, deep);
        bytes_.resize(bytes_.size() + trailer, 0);
        at_ = 0;
        endPending_ = false;
    }
    void starve(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        starved_ = on;
    }
    void fail(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failing_ = on;
    }
    bool next(uint32_t length, SimBulkPacket *packet)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (starved_ || bytes_.empty())
            return false;
        if (failing_) {
            packet->status = UsbTransferStatus::NoDevice;
            return true;
        }
        if (endPending_) {
            endPending_ = false;
            packet->data.clear();
            return true;
        }
        const size_t n = std::min<size_t>(length, bytes_.size() - at_);
        packet->data.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                            bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        if (at_ == bytes_.size()) {
            at_ = 0;
            endPending_ = n == length;
        }
        return true;
    }

private:
    std::mutex mutex_; // protects everything below
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
    bool endPending_ = false;
    bool starved_ = false;
    bool failing_ = false;
};

// What the test models share with the test: the frame source and the sensor switches.
struct Rig {
    PatternFrames frames;
    std::mutex mutex; // protects calls and the switches below
    std::vector<std::string> calls;
    bool deep = false;
    bool ispActive = false;
    bool starveStills = false; // no frame arrives while the sensor is in still mode
    bool failStills = false;   // the device is gone while the sensor is in still mode

    std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};
Rig *g_rig = nullptr;

uint32_t trailerBytes()
{
    const PlUsbTraits &t = kPlUsbSonyCmosModel14;
    const bool inside = !t.windowed || (kFpga >= t.windowLo && kFpga <= 0x0FFF);
    return inside ? t.trailerIn : t.trailerOut;
}

// A sensor that switches the simulated frames to the size of the resolution it is set to.
class CStillApiModel : public UsbModel<CStillApiModel, CSonyCmos>
{
public:
    static constexpr const PlUsbTraits &kPlUsb = kPlUsbSonyCmosModel14;
    static constexpr UsbTransport kTransport = {1, 4, 0};
    using UsbModel::UsbModel;

    int32_t InitSensorSequence(uint8_t res)
    {
        feed(res, false);
        return S_OK;
    }
    int32_t StopSensorSteps() { return S_OK; }
    // The exposure reaches no register of this sensor; the write itself succeeds.
    int32_t SetExpoTime(uint32_t) override { return S_OK; }
    int32_t SetExpoGain(uint16_t) override { return S_OK; }
    int32_t StillCaptureSteps(uint8_t res, bool entering, bool raw)
    {
        {
            std::lock_guard<std::mutex> lock(g_rig->mutex);
            g_rig->calls.push_back("StillCapture(" + std::to_string(res) + "," +
                                   std::to_string(entering) + "," + std::to_string(raw) + ")");
        }
        ResolutionIndex = res;
        feed(res, entering);
        return S_OK;
    }
    // The device's sample depth: the frames follow it.
    int32_t SetBitDepth(uint8_t deep) override
    {
        const int32_t hr = UsbModel::SetBitDepth(deep);
        const uint8_t res = ResolutionIndex;
        g_rig->frames.show(kRes[res].width, kRes[res].height, deep != 0, trailerBytes());
        return hr;
    }
    void GetIspInfo(IspInfo &info) override
    {
        std::lock_guard<std::mutex> lock(g_rig->mutex);
        info.count = g_rig->ispActive ? 2 : 0;
    }

private:
    void feed(uint8_t res, bool still)
    {
        bool starve = false, fail = false;
        {
            std::lock_guard<std::mutex> lock(g_rig->mutex);
            starve = still && g_rig->starveStills;
            fail = still && g_rig->failStills;
        }
        g_rig->frames.starve(starve);
        g_rig->frames.fail(fail);
        // The frames follow the pixel format the start programs.
        const bool deep = calvexPixelFormatDepth(this->PixelFormat) > 8;
        g_rig->frames.show(kRes[res].width, kRes[res].height, deep, trailerBytes());
    }
};

CALVEX_USB_FACTORY(StillApiModel)

// One model slot per kind, registered once per process (slots cannot be given back).
// gainMax above 100 gives the model a gain range (otherwise the gain is fixed).
const ModelEntry &modelOf(uint16_t pid, uint64_t extraFlags, bool deep, uint16_t gainMax = 100)
{
    static std::map<uint16_t, ModelEntry *> made;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (ModelEntry *e = made[pid])
        return *e;
    static std::vector<std::string> names;
    names.reserve(16);
    char name[48];
    std::snprintf(name, sizeof name, "Still API test %04x", pid);
    names.emplace_back(name);
    const uint64_t flags = MODEL_FLAG_CMOS | MODEL_FLAG_USB30 | extraFlags |
                           (deep ? MODEL_FLAG_RAW12 : MODEL_FLAG_RAW8);
    ModelEntry *e = AddModel(names.back().c_str(), false, deep, flags, 3, true);
    if (!e)
        return *e;
    e->factory = NewStillApiModel;
    e->resList = kRes;
    e->pid = pid;
    e->blockSize = 0x10000;
    e->maxBitDepth = deep ? 12 : 8;
    e->gainMin = e->gainDef = 100;
    e->gainMax = gainMax;
    e->expoMin = 100;
    e->expoMax = 1000000;
    e->expoDef = 10000;
    e->bayer = (extraFlags & MODEL_FLAG_MONO) ? 4 : 1;
    CompleteModel(&e->model, deep);
    static std::vector<std::string> codes;
    codes.reserve(16);
    codes.push_back("STILL-" + std::to_string(pid));
    publishModelCode(*e, codes.back().c_str());
    made[pid] = e;
    return *e;
}

// The events of a pull-mode stream, counted; every video frame is pulled as its event comes
// (the stream waits for its caller once the pull queue is full) and the last one kept.
struct Events {
    std::mutex mutex;
    std::condition_variable cv;
    std::map<unsigned, uint32_t> seen;
    HCalvexcam h = nullptr;
    uint32_t pulled = 0;
    unsigned lastWidth = 0;
    std::vector<uint8_t> last;
    // Exposure events raised on this thread (a preset load's own exposure send), and those of
    // them raised while the stream's threads were running.
    std::atomic<std::thread::id> loader{};
    uint32_t loaderExposures = 0;
    uint32_t loaderExposuresWhileStreaming = 0;
    // Exposure events raised on a writing thread outside its own ROI writes (a ROI write
    // restarts the stream itself), and those of them that found the stream's threads stopped.
    std::atomic<std::thread::id> writer{};
    std::atomic<bool> writerInRoi{false};
    uint32_t writerExposures = 0;
    uint32_t writerExposuresWhileStopped = 0;

    static void callback(unsigned event, void *ctx)
    {
        auto *self = static_cast<Events *>(ctx);
        if (event == EVT_EXPOSURE && std::this_thread::get_id() == self->loader.load()) {
            const bool streaming = reinterpret_cast<BaseImpl *>(self->h)->stream().runBytesSet();
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->loaderExposures;
            self->loaderExposuresWhileStreaming += streaming;
        }
        if (event == EVT_EXPOSURE && std::this_thread::get_id() == self->writer.load() &&
            !self->writerInRoi.load()) {
            const bool streaming = reinterpret_cast<BaseImpl *>(self->h)->stream().runBytesSet();
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->writerExposures;
            self->writerExposuresWhileStopped += !streaming;
        }
        std::vector<uint8_t> frame(size_t(64) * 48 * 8);
        unsigned w = 0, hh = 0;
        const bool ok = event == EVT_IMAGE && self->h &&
                        Calvexcam_PullImage(self->h, frame.data(), 24, &w, &hh) == S_OK;
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->seen[event];
        if (ok) {
            ++self->pulled;
            self->lastWidth = w;
            self->last.swap(frame);
        }
        self->cv.notify_all();
    }
    uint32_t count(unsigned event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen[event];
    }
    uint32_t frames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pulled;
    }
    // Bounded in real time: a stream that stalls fails the test instead of hanging it.
    bool waitFor(unsigned event, uint32_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen[event] >= n; });
    }
    bool waitFrames(uint32_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return pulled >= n; });
    }
    // The next pulled video frame of width w.
    bool waitWidth(unsigned w, std::vector<uint8_t> *out)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const uint32_t from = pulled;
        if (!cv.wait_for(lock, std::chrono::seconds(30),
                         [&] { return pulled > from && lastWidth == w; }))
            return false;
        *out = last;
        return true;
    }
};

// An open camera of one model over the simulated device, streaming in pull mode at
// resolution 0.
struct Session {
    Session(const ModelEntry &e, bool deep)
    {
        rig.deep = deep;
        g_rig = &rig;
        camera = std::make_unique<SimCamera>(t.usb, usbDevice(1, 9, e.pid));
        camera->regs.setReg(kPlUsbSonyCmosModel14.chipReg, kPlUsbSonyCmosModel14.chipId);
        camera->regs.setReg(kPlUsbSonyCmosModel14.fpgaReg, kFpga);
        t.usb.setBulkSource(1, 9, 0x81, [this](uint32_t length, SimBulkPacket *packet) {
            return rig.frames.next(length, packet);
        });
        pump = std::make_unique<ClockPump>(t.clock);
        WexocamDeviceV2 list[128] = {};
        if (Calvexcam_EnumV2(list) != 1)
            return;
        h = Calvexcam_Open(list[0].id);
        events.h = h;
    }
    ~Session()
    {
        if (h)
            Calvexcam_Close(h);
        pump.reset();
        g_rig = nullptr;
    }
    bool start()
    {
        return h && Calvexcam_put_eSize(h, 0) >= 0 &&
               Calvexcam_StartPullModeWithCallback(h, &Events::callback, &events) == S_OK &&
               events.waitFrames(1);
    }
    BaseImpl &object() { return *reinterpret_cast<BaseImpl *>(h); }
    bool logged(const std::string &line) { return t.log.contains(line); }

    EnumTestEnv t{PRIVFLAG_LOG_ERROR | PRIVFLAG_LOG_DEBUG};
    Rig rig;
    std::unique_ptr<SimCamera> camera;
    std::unique_ptr<ClockPump> pump;
    HCalvexcam h = nullptr;
    Events events;
};

struct Variant {
    const char *what;
    uint16_t pid;
    uint64_t flags;
    bool deep;
};
const Variant kVariants[] = {
    {"colour, 8 bits", 0xFE21, 0, false},
    {"colour, 12 bits", 0xFE22, 0, true},
    {"mono, 8 bits", 0xFE23, MODEL_FLAG_MONO, false},
    {"mono, 12 bits", 0xFE24, MODEL_FLAG_MONO, true},
};

TEST(StillCaptureApi, AStillAtAnotherResolutionArrivesAsItsVideoFrameWouldAndTheStreamGoesOn)
{
    for (const Variant &v : kVariants) {
        SCOPED_TRACE(v.what);
        Session s(modelOf(v.pid, v.flags, v.deep), v.deep);
        ASSERT_NE(s.h, nullptr);
        ASSERT_TRUE(s.start());
        s.rig.taken();

        // Processed: the still pipeline's image at resolution 1.
        ASSERT_EQ(Calvexcam_Snap(s.h, 1), S_OK);
        ASSERT_TRUE(s.events.waitFor(EVT_STILLIMAGE, 1));
        std::vector<uint8_t> still(size_t(64) * 48 * 8, 0);
        unsigned w = 0, hh = 0;
        ASSERT_EQ(Calvexcam_PullStillImage(s.h, still.data(), 24, &w, &hh), S_OK);
        EXPECT_EQ(w, 32u);
        EXPECT_EQ(hh, 24u);
        EXPECT_EQ(s.rig.taken(),
                  (std::vector<std::string>{"StillCapture(1,1,0)", "StillCapture(0,0,0)"}));

        // Raw: the samples as the sensor sent them at resolution 2.
        ASSERT_EQ(Calvexcam_SnapR(s.h, 2, 1), S_OK);
        ASSERT_TRUE(s.events.waitFor(EVT_STILLIMAGE, 2));
        std::vector<uint8_t> raw(size_t(16) * 12 * 2 + 64, 0xEE);
        ASSERT_EQ(Calvexcam_PullStillImage(s.h, raw.data(), 0, &w, &hh), S_OK);
        EXPECT_EQ(w, 16u);
        EXPECT_EQ(hh, 12u);
        const std::vector<uint8_t> sent = pattern(16, 12, v.deep);
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), raw.begin())) << "raw still content";
        EXPECT_EQ(raw[sent.size()], 0xEE) << "raw still wrote past its size";

        // The stream goes on at resolution 0.
        EXPECT_TRUE(s.events.waitFrames(s.events.frames() + 2));
        EXPECT_EQ(s.events.count(EVT_ERROR), 0u);

        // The video road at resolution 1 makes the same image of the same frame.
        ASSERT_EQ(Calvexcam_Stop(s.h), S_OK);
        ASSERT_EQ(Calvexcam_put_eSize(s.h, 1), S_OK);
        ASSERT_EQ(Calvexcam_StartPullModeWithCallback(s.h, &Events::callback, &s.events), S_OK);
        std::vector<uint8_t> video;
        ASSERT_TRUE(s.events.waitWidth(32, &video));
        const size_t bytes = size_t(32) * 3 * 24;
        EXPECT_TRUE(std::equal(video.begin(), video.begin() + bytes, still.begin()))
            << "the still differs from the video frame of its size";
        EXPECT_EQ(Calvexcam_Stop(s.h), S_OK);
    }
}

TEST(StillCaptureApi, ARawStillThroughTheCamerasIspIsCapturedAndTheFrameMemoryFlushed)
{
    const ModelEntry &e = modelOf(0xFE25, MODEL_FLAG_ISP | MODEL_FLAG_DDR, true);
    Session s(e, true);
    ASSERT_NE(s.h, nullptr);
    s.rig.ispActive = true;
    // The default switch (0) is on while the camera is not in raw mode.
    s.object().cfg->ispEnable = 0;
    ASSERT_TRUE(s.start());
    s.rig.taken();

    ASSERT_EQ(Calvexcam_SnapR(s.h, 0xFFFFFFFFu, 1), S_OK);
    ASSERT_TRUE(s.events.waitFor(EVT_STILLIMAGE, 1));
    std::vector<uint8_t> raw(size_t(64) * 48 * 2 + 64, 0xEE);
    unsigned w = 0, hh = 0;
    ASSERT_EQ(Calvexcam_PullStillImage(s.h, raw.data(), 0, &w, &hh), S_OK);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(hh, 48u);
    const std::vector<uint8_t> sent = pattern(64, 48, true);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), raw.begin()));
    // The capture road at the video resolution, raw, and the flush at its end.
    EXPECT_EQ(s.rig.taken(),
              (std::vector<std::string>{"StillCapture(0,1,1)", "StillCapture(0,0,0)"}));
    EXPECT_TRUE(s.logged("end_to_still_grab: ddrflush"));
    EXPECT_TRUE(s.logged("DdrFlush"));
    EXPECT_TRUE(s.events.waitFrames(s.events.frames() + 2));

    // With the configuration's ISP switch forced off the raw still comes from the stream.
    s.object().cfg->ispEnable = -1;
    ASSERT_EQ(Calvexcam_SnapR(s.h, 0xFFFFFFFFu, 1), S_OK);
    ASSERT_TRUE(s.events.waitFor(EVT_STILLIMAGE, 2));
    ASSERT_EQ(Calvexcam_PullStillImage(s.h, raw.data(), 0, &w, &hh), S_OK);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), raw.begin()));
    EXPECT_TRUE(s.rig.taken().empty());
    EXPECT_EQ(Calvexcam_Stop(s.h), S_OK);
}

TEST(StillCaptureApi, ACaptureThatFailsEndsAsTheStillRoadSays)
{
    const ModelEntry &e = modelOf(0xFE21, 0, false);

    // No frame at the still's resolution: Stop ends the read, the sensor goes back once and
    // nothing is delivered.
    {
        Session s(e, false);
        ASSERT_NE(s.h, nullptr);
        s.rig.starveStills = true;
        ASSERT_TRUE(s.start());
        s.rig.taken();
        ASSERT_EQ(Calvexcam_Snap(s.h, 1), S_OK);
        // Bounded poll until the sensor is in still mode and the read waits.
        bool entered = false;
        for (int i = 0; i < 3000 && !entered; ++i) {
            {
                std::lock_guard<std::mutex> lock(s.rig.mutex);
                entered = !s.rig.calls.empty();
            }
            if (!entered)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(entered);
        EXPECT_EQ(Calvexcam_Stop(s.h), S_OK);
        EXPECT_EQ(s.rig.taken(),
                  (std::vector<std::string>{"StillCapture(1,1,0)", "StillCapture(0,0,0)"}));
        EXPECT_EQ(s.events.count(EVT_STILLIMAGE), 0u);
        EXPECT_EQ(s.events.count(EVT_ERROR), 0u);
    }
    // The device is gone while the still is read: the failure ends the stream as a lost
    // device.
    {
        Session s(e, false);
        ASSERT_NE(s.h, nullptr);
        s.rig.failStills = true;
        ASSERT_TRUE(s.start());
        ASSERT_EQ(Calvexcam_Snap(s.h, 1), S_OK);
        EXPECT_TRUE(s.events.waitFor(EVT_DISCONNECTED, 1));
        EXPECT_TRUE(s.logged("still_grab: ret = -2"));
        EXPECT_EQ(s.events.count(EVT_STILLIMAGE), 0u);
    }
    // No work buffer: nothing is read and the still ends the stream.
    {
        Session s(e, false);
        ASSERT_NE(s.h, nullptr);
        ASSERT_TRUE(s.start());
        setStillWorkGate([](size_t) { return false; });
        ASSERT_EQ(Calvexcam_Snap(s.h, 1), S_OK);
        EXPECT_TRUE(s.events.waitFor(EVT_ERROR, 1));
        setStillWorkGate(nullptr);
        EXPECT_TRUE(s.logged("still_grab: ret = -1"));
        EXPECT_EQ(s.events.count(EVT_STILLIMAGE), 0u);
    }
}

// A calibration started on a streaming camera sums its frames and computes its data: one
// event per summed frame, and the status shows the data at the end.
TEST(StillCaptureApi, ACalibrationRunsToItsData)
{
    const struct {
        unsigned option;
        unsigned event;
        HRESULT (*once)(HCalvexcam);
    } kinds[] = {{OPT_FFC, EVT_FFC, Calvexcam_FfcOnce},
                 {OPT_DFC, EVT_DFC, Calvexcam_DfcOnce},
                 {OPT_FPNC, EVT_FPNC, Calvexcam_FpncOnce}};
    for (const Variant &v : {kVariants[0], kVariants[1]}) {
        for (const auto &k : kinds) {
            SCOPED_TRACE(std::string(v.what) + " option " + std::to_string(k.option));
            Session s(modelOf(v.pid, v.flags, v.deep), v.deep);
            ASSERT_NE(s.h, nullptr);
            ASSERT_TRUE(s.start());
            ASSERT_EQ(Calvexcam_put_Option(s.h, k.option, static_cast<int>(0xFF000003u)), S_OK);
            ASSERT_EQ(k.once(s.h), S_OK);
            EXPECT_TRUE(s.events.waitFor(k.event, 3));
            int status = -1;
            // The event of the last frame comes once the data is computed.
            ASSERT_EQ(Calvexcam_get_Option(s.h, k.option, &status), S_OK);
            EXPECT_EQ(status & 0xFF, 2) << "data present, correction off";
            EXPECT_EQ(Calvexcam_put_Option(s.h, k.option, 1), S_OK);
            ASSERT_EQ(Calvexcam_get_Option(s.h, k.option, &status), S_OK);
            EXPECT_EQ(status & 0xFF, 1);
            EXPECT_EQ(Calvexcam_Stop(s.h), S_OK);
        }
    }
}

// A TriggerSync without a time limit waits for its frame until Stop ends the stream.
TEST(StillCaptureApi, TriggerSyncWithoutALimitWaitsUntilStop)
{
    Session s(modelOf(0xFE21, 0, false), false);
    ASSERT_NE(s.h, nullptr);
    ASSERT_TRUE(s.start());
    ASSERT_EQ(Calvexcam_put_Option(s.h, OPT_TRIGGER, 1), S_OK);
    s.rig.frames.starve(true); // from now on no frame comes
    std::vector<uint8_t> buffer(size_t(64) * 48 * 3);
    std::atomic<HRESULT> result{S_OK};
    std::atomic<bool> returned{false};
    std::thread waiter;
    // A frame read before the source ran dry may still satisfy a wait; each such wait takes
    // one, and there are at most as many as front buffers. Bounded poll until a wait blocks.
    bool blocked = false;
    for (int attempt = 0; attempt < 8 && !blocked; ++attempt) {
        returned.store(false);
        waiter = std::thread([&] {
            result.store(Calvexcam_TriggerSync(s.h, 0xFFFFFFFFu, buffer.data(), 24, 0, nullptr));
            returned.store(true);
        });
        bool waiting = false;
        for (int i = 0; i < 3000 && !waiting && !returned.load(); ++i) {
            waiting = s.object().stream().syncWaiting.load() != 0;
            if (!waiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        blocked = waiting && !returned.load();
        if (!blocked)
            waiter.join();
    }
    ASSERT_TRUE(blocked);
    EXPECT_EQ(Calvexcam_Stop(s.h), S_OK);
    waiter.join(); // Stop released it
    EXPECT_LT(result.load(), 0) << "no frame was pulled";
}

// Loading a preset restarts the stream only when the image changes shape: the same format
// goes on without a stop; another sample depth switches the pipeline with one stop and start.
// A preset changes what the grab and pipeline threads make of a frame (pixel format,
// binning) only with those threads stopped: the load's own exposure send, raised on the
// loading thread, finds them stopped; a preset of the same shape loads while they run.
TEST(StillCaptureApi, LoadPresetRestartsOnlyForAnotherFormat)
{
    const ModelEntry &e = modelOf(0xFE26, MODEL_FLAG_RAW8, true); // RAW8 and RAW12
    Session s(e, true);
    ASSERT_NE(s.h, nullptr);
    ASSERT_TRUE(s.start());
    BaseImpl &cam = s.object();
    auto steps = [&s](const char *what) {
        const std::vector<std::string> texts = s.t.log.texts();
        return std::count(texts.begin(), texts.end(), std::string(what));
    };
    auto restartWith = [&s](unsigned option, int value) {
        return Calvexcam_Stop(s.h) == S_OK && Calvexcam_put_Option(s.h, option, value) == S_OK &&
               s.start();
    };
    ASSERT_EQ(cam.pl->PixelFormat, RAW12);
    ASSERT_EQ(Calvexcam_put_ExpoTime(s.h, 20000), S_OK);
    cam.SavePreset("deep");
    ASSERT_TRUE(restartWith(OPT_PIXEL_FORMAT, RAW8));
    ASSERT_EQ(Calvexcam_put_ExpoTime(s.h, 30000), S_OK);
    cam.SavePreset("shallow");
    ASSERT_TRUE(restartWith(OPT_BINNING, 2));
    ASSERT_EQ(Calvexcam_put_ExpoTime(s.h, 40000), S_OK);
    cam.SavePreset("binned");
    ASSERT_TRUE(restartWith(OPT_BINNING, 1));
    ASSERT_EQ(cam.get_PresetNumber(), 3);
    s.events.loader = std::this_thread::get_id();

    // The same format, rotation and binning: no stop.
    auto stops = steps("stopStep: <--");
    ASSERT_EQ(cam.LoadPreset(1), S_OK);
    EXPECT_EQ(steps("stopStep: <--"), stops);
    EXPECT_TRUE(s.events.waitFrames(s.events.frames() + 2));

    const struct {
        const char *what;
        unsigned preset;
        uint8_t format;
        unsigned width;
    } loads[] = {
        {"binning 1 to 2", 2, RAW8, 32},
        // The pipeline switches, and the restart brings 12-bit frames.
        {"RAW8 to RAW12, binning 2 to 1", 0, RAW12, 64},
    };
    for (const auto &l : loads) {
        SCOPED_TRACE(l.what);
        {
            std::lock_guard<std::mutex> lock(s.events.mutex);
            s.events.loaderExposures = s.events.loaderExposuresWhileStreaming = 0;
        }
        stops = steps("stopStep: <--");
        ASSERT_EQ(cam.LoadPreset(l.preset), S_OK);
        EXPECT_EQ(steps("stopStep: <--"), stops + 1);
        EXPECT_EQ(cam.pl->PixelFormat, l.format);
        {
            std::lock_guard<std::mutex> lock(s.events.mutex);
            EXPECT_GT(s.events.loaderExposures, 0u) << "the load sent its exposure";
            EXPECT_EQ(s.events.loaderExposuresWhileStreaming, 0u)
                << "the load changed the camera before the stream stopped";
        }
        std::vector<uint8_t> frame;
        EXPECT_TRUE(s.events.waitWidth(l.width, &frame));
    }
    EXPECT_TRUE(s.logged("PresetPixelFormat: oldformat = 0(RAW8)"));
    EXPECT_NE(cam.pl->Pl16, nullptr);
    EXPECT_EQ(s.events.count(EVT_ERROR), 0u);
    EXPECT_EQ(Calvexcam_Stop(s.h), S_OK);
}

// Exposure, gain and ROI writes on one thread while another changes the pixel format of the
// streaming camera and, with the stream stopped, its resolution: a write never lands inside a
// restart (its exposure event never finds the stream's threads stopped while the format
// change restarts them), never meets a pipeline or an exposure range being replaced, and
// every call answers as if it had run alone.
TEST(StillCaptureApi, ExposureGainAndRoiWritesNeverMeetARestart)
{
    const ModelEntry &e = modelOf(0xFE27, MODEL_FLAG_RAW8, true, 400); // RAW8 and RAW12
    Session s(e, true);
    ASSERT_NE(s.h, nullptr);
    ASSERT_TRUE(s.start());

    std::mutex resultsMutex; // protects unexpected
    std::vector<std::string> unexpected;
    const auto check = [&](const char *what, HRESULT hr, std::initializer_list<HRESULT> allowed) {
        if (std::find(allowed.begin(), allowed.end(), hr) != allowed.end())
            return;
        std::lock_guard<std::mutex> lock(resultsMutex);
        unexpected.push_back(std::string(what) + " -> " + std::to_string(hr));
    };
    std::atomic<bool> writing{true};
    std::atomic<uint32_t> rounds{0};
    std::thread writer([&] {
        s.events.writer = std::this_thread::get_id();
        for (uint32_t v = 0; writing.load(); ++v) {
            check("put_ExpoTime", Calvexcam_put_ExpoTime(s.h, 20000 + v % 2), {S_OK});
            check("put_ExpoAGain", Calvexcam_put_ExpoAGain(s.h, 100 + v % 3), {S_OK});
            s.events.writerInRoi = true;
            const HRESULT roi = v % 4 == 1   ? Calvexcam_put_Roi(s.h, 0, 0, 16, 8)
                                : v % 4 == 3 ? Calvexcam_put_Roi(s.h, 0, 0, 0, 0)
                                             : S_OK;
            s.events.writerInRoi = false;
            check("put_Roi", roi, {S_OK, S_FALSE});
            ++rounds;
        }
    });
    // Bounded poll: the writer is under way before the first restart.
    for (int i = 0; i < 30000 && rounds.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(rounds.load(), 0u);

    // The pixel format of the running stream: each change restarts it.
    for (int i = 0; i < 24; ++i) {
        const uint32_t before = s.events.frames();
        check("put_Option(PIXEL_FORMAT)",
              Calvexcam_put_Option(s.h, OPT_PIXEL_FORMAT, i % 2 ? RAW12 : RAW8), {S_OK});
        EXPECT_TRUE(s.events.waitFrames(before + 1)) << "format change " << i;
    }
    {
        std::lock_guard<std::mutex> lock(s.events.mutex);
        EXPECT_GT(s.events.writerExposures, 0u);
        EXPECT_EQ(s.events.writerExposuresWhileStopped, 0u)
            << "an exposure write landed inside a format change's restart";
    }

    // The resolution, with the stream stopped by this thread.
    for (unsigned i = 0; i < 12; ++i) {
        check("Stop", Calvexcam_Stop(s.h), {S_OK});
        check("put_eSize", Calvexcam_put_eSize(s.h, (i + 1) % 3), {S_OK});
        const uint32_t before = s.events.frames();
        check("start", Calvexcam_StartPullModeWithCallback(s.h, &Events::callback, &s.events),
              {S_OK});
        EXPECT_TRUE(s.events.waitFrames(before + 1)) << "resolution change " << i;
    }
    writing = false;
    writer.join();
    EXPECT_TRUE(unexpected.empty()) << ::testing::PrintToString(unexpected);
    EXPECT_EQ(s.events.count(EVT_ERROR), 0u);
    EXPECT_EQ(Calvexcam_Stop(s.h), S_OK);
}

}  // namespace still_capture_api_test
} // namespace
} // namespace calvex::test
