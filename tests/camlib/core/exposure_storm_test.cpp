// Start and stop of a simulated USB camera while another thread writes exposure time and gain.
// A write reaches the processing object on the writer's thread: it raises the exposure event
// through the hooks the start installs and reads the device-ready state the start sets and the
// stop clears, and auto exposure sends from the grab thread at the same time. The test checks
// that every cycle starts and stops and that the last value written is the camera's afterwards;
// run under ThreadSanitizer it checks that none of this shared state is raced.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "tests/camlib/models/api_stream_support.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/sim_usb_device.h"

namespace calvex::test
{
namespace
{

// A USB 2.0 CMOS model that streams on endpoint 2 without an ISP of its own.
constexpr uint16_t kPid = 0x11fc;
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720; // resolution 1

// Exposure events seen and images announced; the callback runs on the library's threads and,
// for the exposure event, on the writer's.
struct Events {
    std::atomic<uint32_t> exposure{0};
    Images images;

    static void callback(unsigned event, void *ctx)
    {
        auto *self = static_cast<Events *>(ctx);
        if (event == EVT_EXPOSURE)
            ++self->exposure;
        Images::callback(event, &self->images);
    }
};

TEST(ExposureStorm, UsbStartStopWhileAnotherThreadWritesExposure)
{
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    SimCamera camera(t.usb, usbDevice(1, 9, kPid));
    FrameSource source;
    answerAsUsb2Cmos(t.usb, camera, source);
    ClockPump pump(t.clock);

    WexocamDeviceV2 list[128] = {};
    ASSERT_EQ(Calvexcam_EnumV2(list), 1u);
    HCalvexcam h = Calvexcam_Open(list[0].id);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Calvexcam_put_eSize(h, 1), S_OK);
    source.restart(kWidth * kHeight);
    unsigned minUs = 0, maxUs = 0;
    unsigned short minGain = 0, maxGain = 0;
    ASSERT_EQ(Calvexcam_get_ExpTimeRange(h, &minUs, &maxUs, nullptr), S_OK);
    ASSERT_EQ(Calvexcam_get_ExpoAGainRange(h, &minGain, &maxGain, nullptr), S_OK);
    ASSERT_LT(minUs, maxUs);
    // The first start builds the pipeline. Auto exposure then sends from the grab thread
    // while the writer sends from its own.
    Events events;
    ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &Events::callback, &events), S_OK);
    ASSERT_EQ(Calvexcam_put_AutoExpoEnable(h, 1), S_OK);
    ASSERT_EQ(Calvexcam_Stop(h), S_OK);

    std::atomic<bool> done{false};
    std::atomic<uint32_t> writes{0};
    std::atomic<uint32_t> failures{0};
    const unsigned times[2] = {minUs + (maxUs - minUs) / 4, minUs + (maxUs - minUs) / 2};
    std::thread writer([&] {
        for (uint32_t v = 0; !done.load(); ++v) {
            HRESULT hr = Calvexcam_put_ExpoTime(h, times[v % 2]);
            if (hr == S_OK && maxGain > minGain)
                hr = Calvexcam_put_ExpoAGain(h, static_cast<unsigned short>(minGain + v % 2));
            failures += hr != S_OK;
            ++writes;
            std::this_thread::yield();
        }
    });

    constexpr int kCycles = 20;
    int started = 0, stopped = 0;
    for (int i = 0; i < kCycles; ++i) {
        const uint32_t before = events.images.taken();
        started += Calvexcam_StartPullModeWithCallback(h, &Events::callback, &events) == S_OK;
        EXPECT_TRUE(events.images.waitFor(before + 1)) << "no frame in cycle " << i;
        stopped += Calvexcam_Stop(h) == S_OK;
    }
    done = true;
    writer.join();
    EXPECT_EQ(started, kCycles);
    EXPECT_EQ(stopped, kCycles);
    EXPECT_GT(writes.load(), 0u);
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_GT(events.exposure.load(), 0u) << "the writes raised their event";

    // The last write holds once the writer is done, through a start and a stop.
    ASSERT_EQ(Calvexcam_put_AutoExpoEnable(h, 0), S_OK);
    ASSERT_EQ(Calvexcam_put_ExpoTime(h, times[1]), S_OK);
    const uint32_t before = events.images.taken();
    ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &Events::callback, &events), S_OK);
    EXPECT_TRUE(events.images.waitFor(before + 1));
    unsigned now = 0;
    EXPECT_EQ(Calvexcam_get_ExpoTime(h, &now), S_OK);
    EXPECT_EQ(now, times[1]);
    EXPECT_EQ(Calvexcam_Stop(h), S_OK);
    Calvexcam_Close(h);
    EXPECT_EQ(t.usb.liveTransfers(), 0u);
}

} // namespace
} // namespace calvex::test
