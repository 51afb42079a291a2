// One frame's road end to end through the exported C API: enumeration finds the simulated
// RGB888 camera, open builds it, pull mode streams 200 frames, and every frame is pulled with
// its record and compared with what the simulated device delivered.

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/rgb_test_camera.h"
#include "tests/support/stream_test_engine.h"

namespace calvex::test
{
namespace
{

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
constexpr uint32_t kFrames = 200;

// What the callback saw; filled on the library's callback thread.
struct PullLog {
    HCalvexcam h = nullptr;
    std::atomic<uint32_t> events{0};
    std::mutex mutex; // protects everything below
    std::vector<WexocamFrameInfoExt> records;
    std::vector<std::string> failures;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kWidth * kHeight * 3);

    void fail(const std::string &what)
    {
        failures.push_back(what + " at event " + std::to_string(events.load()));
    }

    static void callback(unsigned event, void *ctx)
    {
        auto *self = static_cast<PullLog *>(ctx);
        if (event != EVT_IMAGE)
            return;
        self->onImage();
    }

    void onImage()
    {
        const uint32_t n = ++events;
        std::lock_guard<std::mutex> lock(mutex);
        // A null buffer reports the next frame's size and leaves it queued.
        unsigned w = 0, hgt = 0;
        if (Calvexcam_PullImage(h, nullptr, 24, &w, &hgt) != S_OK || w != kWidth || hgt != kHeight)
            fail("size report");
        WexocamFrameInfoExt rec{};
        HRESULT hr;
        if (n & 1) {
            WexocamFrameInfoV4 v4{};
            hr = Calvexcam_PullImageV4(h, buffer.data(), 0, 24, 0, &v4);
            std::memcpy(&rec, &v4, sizeof(v4));
        } else {
            hr = DllPullImageExt(h, buffer.data(), 0, 24, 0, &rec);
        }
        if (hr != S_OK) {
            fail("pull " + std::to_string(hr));
            return;
        }
        records.push_back(rec);
        for (size_t i = 0; i < buffer.size(); ++i)
            if (buffer[i] != rgbTestByte(rec.seq, i)) {
                fail("pixel " + std::to_string(i) + " of frame " + std::to_string(rec.seq));
                break;
            }
    }
};

TEST(EndToEnd, PullModeDeliversEveryFrameWithItsRecord)
{
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    rgbTestModel();
    t.usb.addDevice(usbDevice(1, 7, kRgbTestPid));

    WexocamDeviceV2 records[128] = {};
    const unsigned count = Calvexcam_EnumV2(records);
    int found = -1;
    for (unsigned i = 0; i < count; ++i)
        if (std::string(records[i].id) == "wx-1-7-0547-1a31")
            found = static_cast<int>(i);
    ASSERT_GE(found, 0);
    PullLog log;
    log.h = Calvexcam_Open(records[found].id);
    ASSERT_NE(log.h, nullptr);
    RgbTestCamera *camera = lastRgbTestCamera();
    ASSERT_NE(camera, nullptr);

    ASSERT_EQ(Calvexcam_StartPullModeWithCallback(log.h, &PullLog::callback, &log), S_OK);
    camera->allow(kFrames);
    ASSERT_TRUE(waitUntil([&] { return log.events.load() >= kFrames; }, 10000));
    unsigned frames = 0, timeMs = 0, total = 0;
    EXPECT_EQ(Calvexcam_get_FrameRate(log.h, &frames, &timeMs, &total), S_OK);
    EXPECT_EQ(total, kFrames);
    EXPECT_GE(timeMs, 1u);
    EXPECT_EQ(Calvexcam_get_FrameRate(log.h, nullptr, nullptr, nullptr), E_POINTER);
    // The export boundary: a null buffer needs somewhere to report to.
    unsigned w = 0;
    EXPECT_EQ(Calvexcam_PullImage(log.h, nullptr, 24, nullptr, &w), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_PullImageV2(log.h, nullptr, 24, nullptr), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_PullImageV2(nullptr, nullptr, 24, nullptr), E_INVALIDARG);
    ASSERT_EQ(Calvexcam_Stop(log.h), S_OK);

    std::vector<uint8_t> after(kWidth * kHeight * 3);
    WexocamFrameInfoV4 info{};
    info.seq = 12345;
    EXPECT_EQ(Calvexcam_PullImageV4(log.h, after.data(), 0, 24, 0, &info), E_UNEXPECTED);
    EXPECT_EQ(info.seq, 12345u) << "the record is copied only on success";
    Calvexcam_Close(log.h);

    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_TRUE(log.failures.empty()) << log.failures.front();
    // Every event was pulled in its callback, so no frame was left in the queue.
    ASSERT_EQ(log.records.size(), kFrames);
    for (uint32_t k = 0; k < kFrames; ++k) {
        const WexocamFrameInfoExt &r = log.records[k];
        EXPECT_EQ(r.seq, k + 1) << "no gap";
        EXPECT_EQ(r.width, kWidth);
        EXPECT_EQ(r.height, kHeight);
        EXPECT_EQ(r.flag & (FRAMEINFO_FLAG_SEQ | FRAMEINFO_FLAG_TIMESTAMP),
                  FRAMEINFO_FLAG_SEQ | FRAMEINFO_FLAG_TIMESTAMP);
        if (k > 0) {
            EXPECT_GT(r.timestamp, log.records[k - 1].timestamp);
        }
        WexocamFrameInfoExt expected{};
        RgbTestCamera::transportBytes(r.seq, expected);
        EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(&r) + 24,
                              reinterpret_cast<const uint8_t *>(&expected) + 24, 20),
                  0)
            << "transport bytes of frame " << r.seq;
    }
}

} // namespace
} // namespace calvex::test
