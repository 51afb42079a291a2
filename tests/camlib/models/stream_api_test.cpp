// The frame path of USB model objects through the exported C API over simulated cameras: a ROI
// reaches the frames (cropped from the whole frame on a sensor without ROI hardware, from the
// aligned window on one with it), zero padding follows its option, and the stream statistics
// carry the transport's retried reads and rejected blocks; the tone curve and the initial
// white-balance gains reach the pixels of a flat colour mosaic.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/icam.h"
#include "tests/camlib/models/api_stream_support.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/pausing_process.h"
#include "tests/support/sim_usb_device.h"
#include "tests/support/usb_test_models.h"

namespace calvex::test
{
namespace
{

// Frames of a set size on the bulk endpoint, block by block, whose bytes are a function of
// their offset in the frame; a frame that fills its last block ends with a zero-length one.
// Frame reads can be made to begin with a short block (a rejected block the grab restarts
// after), never two in a row so that every restarted read succeeds; that works for frames of
// one block, where nothing else of the frame is in flight.
class PatternSource
{
public:
    using Pattern = std::function<uint8_t(uint32_t offset)>;
    explicit PatternSource(Pattern pattern) : pattern_(std::move(pattern)) {}

    void restart(uint32_t frameBytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ = frameBytes;
        at_ = 0;
    }
    void shortBlocks(uint32_t n)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shortLeft_ = n;
    }
    // Lets n more frames begin (-1: any number, the default); the reads wait meanwhile.
    void allowFrames(int64_t n)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        allowed_ = n;
    }
    bool next(uint32_t length, SimBulkPacket *packet)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bytes_ == 0 || (at_ == 0 && allowed_ == 0))
            return false;
        if (at_ == 0 && shortLeft_ > 0 && !afterShort_) {
            --shortLeft_;
            afterShort_ = true;
            packet->data.assign(1, 0);
            return true;
        }
        if (at_ == bytes_) {
            at_ = 0;
            packet->data.clear();
            return true;
        }
        if (at_ == 0 && allowed_ > 0)
            --allowed_;
        const uint32_t n = std::min(length, bytes_ - at_);
        packet->data.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            packet->data[i] = pattern_(at_ + i);
        at_ += n;
        if (at_ == bytes_)
            afterShort_ = false;
        if (at_ == bytes_ && n < length)
            at_ = 0;
        return true;
    }

private:
    const Pattern pattern_;
    std::mutex mutex_; // protects everything below
    uint32_t bytes_ = 0;
    uint32_t at_ = 0;
    uint32_t shortLeft_ = 0;
    bool afterShort_ = false;
    int64_t allowed_ = -1;
};

void ignoreEvent(unsigned, void *) {}

// Pulls the next frame, waiting (bounded, real time) while none is queued.
HRESULT pullNext(HCalvexcam h, std::vector<uint8_t> &buffer, int bits, WexocamFrameInfoV2 *info)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const HRESULT hr = Calvexcam_PullImageV2(h, buffer.data(), bits, info);
        if (hr != E_PENDING || std::chrono::steady_clock::now() > end)
            return hr;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Byte of a sensor pixel (x, y) in the test frames: no two neighbours along a row or a column
// are equal, so an offset crop shows.
uint8_t sensorByte(uint32_t x, uint32_t y)
{
    return static_cast<uint8_t>(x * 3 + y * 7);
}

// What the raw callback saw of the last frame.
struct RawSeen {
    std::mutex mutex; // protects everything below
    uint32_t calls = 0;
    bool described = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> firstRow;

    static void callback(const void *data, const WexocamFrameInfoExt *info, unsigned, void *ctx)
    {
        auto *self = static_cast<RawSeen *>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->calls;
        self->described = info != nullptr;
        self->width = info ? info->width : 0;
        self->height = info ? info->height : 0;
        const auto *bytes = static_cast<const uint8_t *>(data);
        self->firstRow.assign(bytes, bytes + (info ? info->width : 0));
    }
};

struct RoiCase {
    const char *name;
    uint16_t pid;
    bool usb2Cmos;  // answers as a USB 2.0 CMOS bridge (else the CCmosModel01 sensor)
    uint32_t extra; // bytes after the pixels of every frame
    Rect roi;       // put_Roi's rectangle, as left, top, right, bottom
    Rect window;    // what the device sends (all zero: the whole resolution)
    uint32_t resW, resH;
};

// A ROI set while stopped reaches every frame: the device is asked for its window, the library
// crops the ROI out of it, and the pulled image, its record and the raw callback's description
// all have the ROI's size, in raw mode and at 24 bits.
TEST(StreamApi, RoiFramesAreCroppedFromTheWindowTheDeviceSends)
{
    const RoiCase cases[] = {
        // No ROI hardware: the device keeps sending the whole 2048 x 1534 frame (with the
        // revision byte of firmware above level 2).
        {"CCmosModel01", 0x3310, false, 1, {64, 32, 576, 288}, {0, 0, 0, 0}, 2048, 1534},
        // ROI hardware in blocks of 16 and at least 368 x 304: (72, 40, 568, 296) is sent as
        // the window (64, 32, 576, 336).
        {"CCmosModel10", 0x1345, true, 0, {72, 40, 568, 296}, {64, 32, 576, 336}, 2048, 1536},
    };
    for (const RoiCase &c : cases) {
        SCOPED_TRACE(c.name);
        EnumTestEnv t(PRIVFLAG_LOG_ERROR | PRIVFLAG_BYPASS);
        SimCamera camera(t.usb, usbDevice(1, 9, c.pid));
        const bool whole = c.window.right == 0;
        const Rect window = whole ? Rect{0, 0, int32_t(c.resW), int32_t(c.resH)} : c.window;
        const uint32_t windowW = uint32_t(window.right - window.left);
        const uint32_t windowH = uint32_t(window.bottom - window.top);
        PatternSource source([&](uint32_t at) {
            return sensorByte(uint32_t(window.left) + at % windowW,
                              uint32_t(window.top) + at / windowW);
        });
        FrameSource unused;
        if (c.usb2Cmos)
            answerAsUsb2Cmos(t.usb, camera, unused);
        t.usb.setBulkSource(1, 9, c.usb2Cmos ? 0x82 : 0x81,
                            [&source](uint32_t length, SimBulkPacket *packet) {
                                return source.next(length, packet);
                            });
        ClockPump pump(t.clock);
        char id[64];
        std::snprintf(id, sizeof id, "wx-1-9-0547-%04x", c.pid);
        HCalvexcam h = Calvexcam_Open(id);
        ASSERT_NE(h, nullptr);
        RawSeen seen;
        reinterpret_cast<ICam *>(h)->put_RawCallback(&RawSeen::callback, &seen);
        const uint32_t roiW = uint32_t(c.roi.right - c.roi.left);
        const uint32_t roiH = uint32_t(c.roi.bottom - c.roi.top);
        ASSERT_EQ(Calvexcam_put_Roi(h, uint32_t(c.roi.left), uint32_t(c.roi.top), roiW, roiH),
                  S_OK);
        std::vector<uint8_t> buffer(size_t{c.resW} * c.resH * 4);
        for (const bool raw : {true, false}) {
            SCOPED_TRACE(raw ? "raw" : "24 bits");
            ASSERT_EQ(Calvexcam_put_Option(h, OPT_RAW, raw ? 1 : 0), S_OK);
            // A stop can leave the source inside a frame.
            source.restart(windowW * windowH + c.extra);
            ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &ignoreEvent, nullptr), S_OK);
            WexocamFrameInfoV2 info{};
            ASSERT_EQ(pullNext(h, buffer, 24, &info), S_OK) << "a frame of the window's size";
            EXPECT_EQ(info.width, roiW);
            EXPECT_EQ(info.height, roiH);
            if (raw) {
                // RAW8, packed: row y of the ROI is row top + y of the sensor from left on.
                size_t wrong = 0;
                for (uint32_t y = 0; y < roiH; ++y)
                    for (uint32_t x = 0; x < roiW; ++x)
                        wrong += buffer[size_t{y} * roiW + x] !=
                                 sensorByte(uint32_t(c.roi.left) + x, uint32_t(c.roi.top) + y);
                EXPECT_EQ(wrong, 0u);
                std::lock_guard<std::mutex> lock(seen.mutex);
                EXPECT_EQ(seen.calls, 0u) << "raw mode delivers the raw data itself";
            } else {
                std::lock_guard<std::mutex> lock(seen.mutex);
                EXPECT_GE(seen.calls, 1u);
                EXPECT_TRUE(seen.described) << "a ROI frame comes with its description";
                EXPECT_EQ(seen.width, roiW);
                EXPECT_EQ(seen.height, roiH);
                ASSERT_EQ(seen.firstRow.size(), roiW);
                for (uint32_t x = 0; x < roiW; ++x)
                    EXPECT_EQ(seen.firstRow[x],
                              sensorByte(uint32_t(c.roi.left) + x, uint32_t(c.roi.top)))
                        << x;
            }
            int fw = 0, fh = 0;
            EXPECT_EQ(Calvexcam_get_FinalSize(h, &fw, &fh), S_OK);
            EXPECT_EQ(fw, int(roiW));
            EXPECT_EQ(fh, int(roiH));
            EXPECT_EQ(Calvexcam_Stop(h), S_OK);
        }
        // Cleared, the whole frame comes again, without a description.
        ASSERT_EQ(Calvexcam_put_Roi(h, 0, 0, 0, 0), S_OK);
        source.restart(c.resW * c.resH + c.extra);
        ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &ignoreEvent, nullptr), S_OK);
        WexocamFrameInfoV2 info{};
        ASSERT_EQ(pullNext(h, buffer, 24, &info), S_OK);
        EXPECT_EQ(info.width, c.resW);
        EXPECT_EQ(info.height, c.resH);
        EXPECT_EQ(Calvexcam_Stop(h), S_OK);
        {
            std::lock_guard<std::mutex> lock(seen.mutex);
            EXPECT_FALSE(seen.described);
        }
        Calvexcam_Close(h);
        EXPECT_EQ(t.usb.liveTransfers(), 0u);
    }
}

// A simulated camera of the raw test model streaming 16-bit samples of one value.
struct RawCamera {
    explicit RawCamera(uint32_t logFlags = PRIVFLAG_LOG_ERROR)
        : t(logFlags), camera(t.usb, usbDevice(1, 5, kUsbRawTestPid)), source([this](uint32_t at) {
              const uint16_t v = sample.load();
              return static_cast<uint8_t>(at & 1 ? v >> 8 : v);
          })
    {
        t.usb.setBulkSource(1, 5, 0x81, [this](uint32_t length, SimBulkPacket *packet) {
            return source.next(length, packet);
        });
    }
    HCalvexcam open(uint8_t format)
    {
        RegisterUsbRawTestModel();
        HCalvexcam h = Calvexcam_Open("wx-1-5-0547-ff53");
        if (!h)
            return nullptr;
        EXPECT_EQ(Calvexcam_put_Option(h, OPT_RAW, 1), S_OK);
        EXPECT_GE(Calvexcam_put_Option(h, OPT_PIXEL_FORMAT, format), S_OK);
        source.restart(kUsbRawTestWidth * kUsbRawTestHeight * (format == RAW8 ? 1 : 2));
        return h;
    }

    EnumTestEnv t;
    SimCamera camera;
    std::atomic<uint16_t> sample{0};
    PatternSource source;
    ClockPump pump{t.clock};
};

// Every 16-bit sample of a pulled raw frame.
bool allSamples(const std::vector<uint8_t> &buffer, uint16_t value)
{
    const size_t n = size_t{kUsbRawTestWidth} * kUsbRawTestHeight;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<uint16_t>(buffer[2 * i] | buffer[2 * i + 1] << 8) != value)
            return false;
    return true;
}

// Pulls frames until one has every sample at value (frames processed before a change may
// still be queued), then checks that the next one has too.
bool reaches(HCalvexcam h, std::vector<uint8_t> &buffer, uint16_t value)
{
    for (int i = 0; i < 64; ++i) {
        WexocamFrameInfoV2 info{};
        if (pullNext(h, buffer, 0, &info) != S_OK)
            return false;
        if (allSamples(buffer, value))
            return pullNext(h, buffer, 0, &info) == S_OK && allSamples(buffer, value);
    }
    return false;
}

TEST(StreamApi, ZeroPaddingFollowsTheCamerasOptionStoppedAndStreaming)
{
    const struct {
        const char *name;
        uint8_t format;
        uint16_t sample;
        uint16_t padded;
    } cases[] = {{"RAW10", RAW10, 0x03FF, 0xFFC0}, {"RAW12", RAW12, 0x0FFF, 0xFFF0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawCamera rc;
        rc.sample = c.sample;
        HCalvexcam h = rc.open(c.format);
        ASSERT_NE(h, nullptr);
        int value = -1;
        EXPECT_EQ(Calvexcam_get_Option(h, OPT_ZERO_PADDING, &value), S_OK);
        EXPECT_EQ(value, 0) << "the library setting's default";
        std::vector<uint8_t> buffer(kUsbRawTestWidth * kUsbRawTestHeight * 2);

        EXPECT_EQ(Calvexcam_put_Option(h, OPT_ZERO_PADDING, 1), S_OK);
        ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &ignoreEvent, nullptr), S_OK);
        EXPECT_TRUE(reaches(h, buffer, c.padded)) << "set while stopped";
        EXPECT_EQ(Calvexcam_put_Option(h, OPT_ZERO_PADDING, 0), S_OK);
        EXPECT_TRUE(reaches(h, buffer, c.sample)) << "cleared while streaming";
        EXPECT_EQ(Calvexcam_put_Option(h, OPT_ZERO_PADDING, 1), S_OK);
        EXPECT_TRUE(reaches(h, buffer, c.padded)) << "set while streaming";
        EXPECT_EQ(Calvexcam_Stop(h), S_OK);
        Calvexcam_Close(h);
    }
}

// The record of "stat" on a USB camera: grab ok, retry, err, sequence gap, then the
// transport's direct retries (frame reads restarted) and bad packets (blocks rejected).
TEST(StreamApi, UsbStatisticsCarryTheTransportsRetriesAndBadBlocks)
{
    RawCamera rc(PRIVFLAG_LOG_ERROR | PRIVFLAG_LOG_DEBUG);
    HCalvexcam h = rc.open(RAW8);
    ASSERT_NE(h, nullptr);
    uint32_t words[10];
    ASSERT_EQ(DllReadPtr(h, "stat", sizeof words, words), S_OK);
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[5], 0u);
    // Two frame reads each begin with a short block: each is rejected and the read restarts.
    rc.source.shortBlocks(2);
    ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &ignoreEvent, nullptr), S_OK);
    std::vector<uint8_t> buffer(kUsbRawTestWidth * kUsbRawTestHeight);
    for (int i = 0; i < 3; ++i) {
        WexocamFrameInfoV2 info{};
        ASSERT_EQ(pullNext(h, buffer, 0, &info), S_OK);
    }
    std::memset(words, 0xEE, sizeof words);
    ASSERT_EQ(DllReadPtr(h, "stat", sizeof words, words), S_OK);
    EXPECT_GE(words[0], 3u) << "grab ok";
    EXPECT_EQ(words[2], 0u) << "grab err";
    EXPECT_EQ(words[4], 2u) << "direct retry";
    EXPECT_EQ(words[5], 2u) << "bad packet";
    for (int i = 6; i < 10; ++i)
        EXPECT_EQ(words[i], 0u) << i;
    EXPECT_EQ(DllReadPtr(h, "stat", sizeof words, nullptr), E_POINTER);
    EXPECT_EQ(Calvexcam_Stop(h), S_OK);
    // The stop reports the record it ends with.
    uint32_t after[10];
    ASSERT_EQ(DllReadPtr(h, "stat", sizeof after, after), S_OK);
    char line[160];
    std::snprintf(line, sizeof line,
                  "stopStep: grab ok = %u, retry = %u, err = %u, sequencegap = %u, "
                  "directretry = %u, badpacket = %u",
                  after[0], after[1], after[2], after[3], after[4], after[5]);
    EXPECT_TRUE(rc.t.log.contains(line)) << line;
    EXPECT_EQ(after[5], 2u);
    Calvexcam_Close(h);
}

// A simulated CCmosModel01 (a colour model with the curve capability, 8-bit mosaic, no
// stored settings) streaming a flat mosaic of one grey value.
struct FlatColourCamera {
    static constexpr uint16_t kPid = 0x3310;
    static constexpr uint32_t kW = 2048;
    static constexpr uint32_t kH = 1534;

    explicit FlatColourCamera(const char *params)
        : t(PRIVFLAG_LOG_ERROR), camera(t.usb, usbDevice(1, 9, kPid)),
          source([this](uint32_t) { return grey.load(); })
    {
        t.usb.setBulkSource(1, 9, 0x81, [this](uint32_t length, SimBulkPacket *packet) {
            return source.next(length, packet);
        });
        char id[96];
        std::snprintf(id, sizeof id, "wx-1-9-0547-%04x;%s", kPid, params);
        h = Calvexcam_Open(id);
        // The model's own output table would bend every value: only the stages under test
        // shape them here.
        if (h) {
            EXPECT_EQ(Calvexcam_put_Option(h, OPT_LINEAR, 0), S_OK);
        }
    }
    ~FlatColourCamera()
    {
        if (h)
            Calvexcam_Close(h);
    }

    // Streams the flat grey v and answers the colour of the first frame as red, green, blue;
    // {0, 0, 0} when the frame fails or its pixels are not all of one colour.
    std::array<int, 3> colourOf(uint8_t v)
    {
        grey = v;
        // The frame carries the firmware's revision byte after its pixels.
        source.restart(kW * kH + 1);
        if (Calvexcam_StartPullModeWithCallback(h, &ignoreEvent, nullptr) != S_OK)
            return {0, 0, 0};
        WexocamFrameInfoV2 info{};
        const HRESULT hr = pullNext(h, buffer, 24, &info);
        EXPECT_EQ(Calvexcam_Stop(h), S_OK);
        if (hr != S_OK || info.width != kW || info.height != kH)
            return {0, 0, 0};
        // Red, green, blue in memory: the byte order's default.
        for (size_t i = 3; i < size_t{kW} * kH * 3; ++i)
            if (buffer[i] != buffer[i % 3])
                return {0, 0, 0};
        return {buffer[0], buffer[1], buffer[2]};
    }

    EnumTestEnv t;
    SimCamera camera;
    std::atomic<uint8_t> grey{0};
    PatternSource source;
    ClockPump pump{t.clock};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t{kW} * kH * 3);
    HCalvexcam h = nullptr;
};

// The tone-curve option of a model with the curve capability: without stored settings the
// computed curve is on; each mode reads back and shapes a flat grey as its curve table says
// (the built-in table's rows, the computed tone mapping of 256 levels), and mode 0 leaves
// it alone.
TEST(StreamApi, ToneCurveOptionShapesAFlatGreyAsItsTable)
{
    FlatColourCamera cam("wb=temptint;ae=false");
    ASSERT_NE(cam.h, nullptr);
    // Unity gains throughout: a grey stays grey.
    ASSERT_EQ(Calvexcam_put_Option(cam.h, OPT_WBGAIN, 0), S_OK);
    int mode = -1;
    ASSERT_EQ(Calvexcam_get_Option(cam.h, OPT_CURVE, &mode), S_OK);
    EXPECT_EQ(mode, 2) << "a camera without stored settings gets the computed curve";
    const struct {
        int mode;
        uint8_t grey;
        int out;
    } cases[] = {
        {2, 128, 199}, {2, 64, 134},  {1, 128, 194}, {1, 64, 115},  {1, 16, 27},
        {1, 192, 239}, {0, 128, 128}, {0, 64, 64},   {2, 192, 234},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", grey " << int(c.grey));
        EXPECT_EQ(Calvexcam_put_Option(cam.h, OPT_CURVE, c.mode), c.mode == mode ? S_FALSE : S_OK);
        mode = c.mode;
        int back = -1;
        EXPECT_EQ(Calvexcam_get_Option(cam.h, OPT_CURVE, &back), S_OK);
        EXPECT_EQ(back, c.mode);
        EXPECT_EQ(cam.colourOf(c.grey), (std::array<int, 3>{c.out, c.out, c.out}));
    }
    for (const int bad : {-1, 3}) {
        EXPECT_EQ(Calvexcam_put_Option(cam.h, OPT_CURVE, bad), E_INVALIDARG) << bad;
        int back = -1;
        EXPECT_EQ(Calvexcam_get_Option(cam.h, OPT_CURVE, &back), S_OK);
        EXPECT_EQ(back, mode) << "unchanged by " << bad;
    }
}

// A colour model without the curve capability offers no tone curve: the option is refused
// both ways, as are caller curves.
TEST(StreamApi, ToneCurveOptionIsRefusedWithoutTheCurveCapability)
{
    ASSERT_EQ(RegisterUsbRawTestModel().curve, 0);
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    SimCamera camera(t.usb, usbDevice(1, 5, kUsbRawTestPid));
    ClockPump pump(t.clock);
    HCalvexcam h = Calvexcam_Open("wx-1-5-0547-ff53");
    ASSERT_NE(h, nullptr);
    for (const int v : {0, 1, 2})
        EXPECT_EQ(Calvexcam_put_Option(h, OPT_CURVE, v), E_INVALIDARG) << v;
    int value = -1;
    EXPECT_EQ(Calvexcam_get_Option(h, OPT_CURVE, &value), E_NOTIMPL);
    EXPECT_EQ(Calvexcam_get_Option(h, OPT_CURVE, nullptr), E_NOTIMPL);
    static const uint8_t curve8[256] = {};
    static const uint16_t curve16[65536] = {};
    EXPECT_EQ(Calvexcam_put_Curve(h, curve8, curve16), E_NOTIMPL);
    Calvexcam_Close(h);
}

// The initial white-balance gains are gains the data already carry: they multiply the user's
// white balance, whichever form it takes. The model's gains (372, 256, 379) are in use at
// open; OPT_WBGAIN 0 makes them unity, 1 brings them back, and put_InitWBGain replaces them.
// The user's gains stay what the user set throughout.
TEST(StreamApi, InitialGainsMultiplyTheWhiteBalanceOfAFlatGrey)
{
    using Rgb = std::array<int, 3>;
    using Act = std::function<HRESULT(HCalvexcam)>;
    struct Step {
        const char *name;
        Act act;
        Rgb out;  // from a flat grey of 100
        Rgb user; // the user's gains read back in RGB-gain mode
    };
    const Act none = [](HCalvexcam) { return S_OK; };
    const Act initOff = [](HCalvexcam h) { return Calvexcam_put_Option(h, OPT_WBGAIN, 0); };
    const Act initOn = [](HCalvexcam h) { return Calvexcam_put_Option(h, OPT_WBGAIN, 1); };
    const Act twiceRed = [](HCalvexcam h) {
        const unsigned short gains[3] = {512, 256, 256};
        return Calvexcam_put_InitWBGain(h, gains);
    };
    auto userGains = [](int r, int g, int b) -> Act {
        return [=](HCalvexcam h) {
            const int gains[3] = {r, g, b};
            return Calvexcam_put_WhiteBalanceGain(h, gains);
        };
    };
    const Rgb zero{0, 0, 0};
    const Rgb halfBlue{0, 0, -64};
    const struct {
        const char *params;
        std::vector<Step> steps;
    } modes[] = {
        // At 6503 K and tint 1000 the temperature/tint gains are unity.
        {"wb=temptint;ae=false",
         {{"the model's gains at open", none, {145, 100, 148}, zero},
          {"OPT_WBGAIN 0", initOff, {100, 100, 100}, zero},
          {"OPT_WBGAIN 1", initOn, {145, 100, 148}, zero},
          {"put_InitWBGain", twiceRed, {200, 100, 100}, zero}}},
        // The user's gains 128, 128, 64 times the model's: red 372 x 128, green 256 x 128 and
        // blue 379 x 64, each against blue's.
        {"wb=rgb;ae=false",
         {{"the model's gains at open", none, {145, 100, 148}, zero},
          {"OPT_WBGAIN 0", initOff, {100, 100, 100}, zero},
          {"OPT_WBGAIN 1", initOn, {145, 100, 148}, zero},
          {"user gains", userGains(0, 0, -64), {196, 135, 100}, halfBlue},
          {"OPT_WBGAIN 0 under user gains", initOff, {200, 200, 100}, halfBlue},
          {"OPT_WBGAIN 1 under user gains", initOn, {196, 135, 100}, halfBlue},
          {"user gains back to neutral", userGains(0, 0, 0), {145, 100, 148}, zero},
          {"put_InitWBGain", twiceRed, {200, 100, 100}, zero}}},
    };
    for (const auto &m : modes) {
        SCOPED_TRACE(m.params);
        FlatColourCamera cam(m.params);
        ASSERT_NE(cam.h, nullptr);
        // No tone curve: the gains alone shape the grey.
        ASSERT_GE(Calvexcam_put_Option(cam.h, OPT_CURVE, 0), S_OK);
        int temp = 0, tint = 0;
        const bool tempTint = Calvexcam_get_TempTint(cam.h, &temp, &tint) == S_OK;
        EXPECT_EQ(tempTint, m.steps.size() == 4);
        if (tempTint) {
            ASSERT_EQ(temp, 6503);
            ASSERT_EQ(tint, 1000);
        }
        for (const Step &s : m.steps) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(s.act(cam.h), S_OK);
            EXPECT_EQ(cam.colourOf(100), s.out);
            if (!tempTint) {
                int gain[3] = {9, 9, 9};
                EXPECT_EQ(Calvexcam_get_WhiteBalanceGain(cam.h, gain), S_OK);
                EXPECT_EQ((Rgb{gain[0], gain[1], gain[2]}), s.user);
            }
        }
    }
}

// Frames the grab thread completed (the first word of "stat").
uint32_t grabbedFrames(HCalvexcam h)
{
    uint32_t words[10] = {};
    return DllReadPtr(h, "stat", sizeof words, words) == S_OK ? words[0] : 0;
}

// Pulls every announced frame on the thread that announces it.
struct PullEach {
    HCalvexcam h = nullptr;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t{kUsbRawTestWidth} * kUsbRawTestHeight * 3);
    static void callback(unsigned event, void *ctx)
    {
        auto *self = static_cast<PullEach *>(ctx);
        WexocamFrameInfoV2 info{};
        if (event == EVT_IMAGE)
            Calvexcam_PullImageV2(self->h, self->buffer.data(), 24, &info);
    }
};

void ignoreFrame(const void *, const WexocamFrameInfoV2 *, int, void *) {}

// With auto exposure on, a processing callback that pauses and resumes the stream from inside
// a frame's processing: the grab thread never waits for that processing (it reads on while the
// frame is processed) and so finds the pause; every round returns, in push and pull mode.
TEST(StreamApi, AProcessingCallbackPausesAndResumesWithAutoExposureOn)
{
    for (const bool pull : {false, true}) {
        SCOPED_TRACE(pull ? "pull mode" : "push mode");
        RawCamera rc;
        rc.sample = 0x60;
        HCalvexcam h = rc.open(RAW8);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Calvexcam_put_Option(h, OPT_RAW, 0), S_OK);
        ASSERT_EQ(Calvexcam_put_Option(h, OPT_FRONTEND_DEQUE_LENGTH, 16), S_OK);
        ASSERT_EQ(Calvexcam_put_AutoExpoEnable(h, 1), S_OK);
        // One frame until the first is processed; while it is, the grab reads on.
        rc.source.allowFrames(1);
        PausingProcess process;
        process.h = h;
        process.handedOver = [h] { return grabbedFrames(h); };
        process.moreFrames = 1;
        process.letThrough = [&rc] { rc.source.allowFrames(-1); };
        ASSERT_EQ(Calvexcam_put_Process(h, &PausingProcess::callback, &process), S_OK);
        PullEach puller;
        puller.h = h;
        ASSERT_EQ(pull ? Calvexcam_StartPullModeWithCallback(h, &PullEach::callback, &puller)
                       : Calvexcam_StartPushModeV3(h, &ignoreFrame, nullptr, &ignoreEvent,
                                                   nullptr),
                  S_OK);
        EXPECT_TRUE(process.waitRounds()) << process.finished.load() << " of " << process.rounds
                                          << " rounds returned";
        EXPECT_TRUE(process.readOnWhileProcessing.load())
            << "the grab thread waited for the frame's processing";
        EXPECT_EQ(process.failedPauses.load(), 0u);
        EXPECT_EQ(Calvexcam_Stop(h), S_OK);
        Calvexcam_Close(h);
    }
}

} // namespace
} // namespace calvex::test
