// A 12-bit colour mosaic's road end to end through the exported C API: the simulated RAW12
// camera streams patterned frames in pull mode, and each frame is pulled from its callback.

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/demosaic_bilinear.h"
#include "camlib/algo/raw_prep.h"
#include "camlib/api/calvexcam.h"
#include "camlib/core/frame_prep.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_raw_stages.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/route_test_camera.h"
#include "tests/support/stream_test_engine.h"

namespace calvex::test
{
namespace
{

constexpr uint32_t kW = kRouteTestWidth;
constexpr uint32_t kH = kRouteTestHeight;

// Pulls every frame from its EVT_IMAGE callback (on the library's callback thread) and keeps
// each frame's pixels by sequence number.
struct Puller {
    HCalvexcam h = nullptr;
    std::mutex mutex; // protects everything below
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint32_t> seqs;
    std::vector<std::string> failures;

    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }

    static void callback(unsigned event, void *ctx)
    {
        if (event == EVT_IMAGE)
            static_cast<Puller *>(ctx)->pull();
    }

    void pull()
    {
        std::vector<uint8_t> buffer(calvex::rowBytes(kW, 24) * kH);
        WexocamFrameInfoV4 info{};
        const HRESULT hr = Calvexcam_PullImageV4(h, buffer.data(), 0, 24, 0, &info);
        std::lock_guard<std::mutex> lock(mutex);
        if (hr != S_OK) {
            failures.push_back("pull " + std::to_string(hr));
            return;
        }
        frames.push_back(std::move(buffer));
        seqs.push_back(info.seq);
    }
};

// A camera of the patterned RAW12 colour model, opened by id with its settings from an INI
// file of the test's own.
struct ColourCamera {
    explicit ColourCamera(uint8_t address, const std::string &settings)
    {
        EXPECT_NE(routeTestModel(RouteVariant::Raw12Colour), nullptr);
        const uint16_t pid = routeTestPid(RouteVariant::Raw12Colour);
        env.usb.addDevice(usbDevice(1, address, pid));
        ini = ::testing::TempDir() + "end_to_end_colour_" + std::to_string(address) + ".ini";
        if (FILE *f = std::fopen(ini.c_str(), "w")) {
            std::fputs(settings.c_str(), f);
            std::fclose(f);
        }
        char id[160];
        std::snprintf(id, sizeof id, "wx-1-%u-0547-%04x;wb=rgb;ae=false;ini=%s",
                      static_cast<unsigned>(address), pid, ini.c_str());
        puller.h = Calvexcam_Open(id);
        camera = lastRouteTestCamera();
    }
    ~ColourCamera()
    {
        if (puller.h)
            Calvexcam_Close(puller.h);
        std::remove(ini.c_str());
    }

    // Lets the camera write `frames` frames, one at a time so that none is lost to a full
    // queue, and waits (bounded) until each is pulled.
    bool stream(size_t frames)
    {
        for (size_t k = puller.count() + 1; k <= frames; ++k) {
            camera->allow(1);
            if (!waitUntil([&] { return puller.count() >= k; }))
                return false;
        }
        return true;
    }

    EnumTestEnv env{PRIVFLAG_LOG_ERROR};
    std::string ini;
    Puller puller;
    RouteTestCamera *camera = nullptr;
};

// Frame n as the neutral pipeline must deliver it: the bilinear demosaic of the model's
// pattern (phase 3 in BGR order), narrowed to 8 bits, rows bottom-up.
std::vector<uint8_t> golden(uint32_t n)
{
    static const uint8_t kBgrTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
    std::vector<uint16_t> raw(size_t(kW) * kH);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            raw[size_t(y) * kW + x] = routeTestSample(n, x, y);
    std::vector<uint16_t> bgr(((size_t(kW) * 3 + 1) & ~size_t{1}) * kH);
    DemosaicBilinear16(3, kBgrTable, kW, kH, raw.data(), bgr.data(), 12, 3, 0);
    std::vector<uint8_t> out(calvex::rowBytes(kW, 24) * kH);
    Raw16To8(bgr.data(), out.data(), kW, kH, 3, 12, 0);
    return out;
}

TEST(EndToEndColour, NeutralSettingsDeliverTheBilinearDemosaicNarrowed)
{
    // No tone curve, RGB gains at their defaults and the identity colour matrix.
    ColourCamera cam(40, "ToneMapping=0\n");
    ASSERT_NE(cam.puller.h, nullptr);
    ASSERT_EQ(Calvexcam_StartPullModeWithCallback(cam.puller.h, &Puller::callback, &cam.puller),
              S_OK);
    ASSERT_TRUE(cam.stream(3));
    EXPECT_EQ(Calvexcam_Stop(cam.puller.h), S_OK);
    std::lock_guard<std::mutex> lock(cam.puller.mutex);
    ASSERT_TRUE(cam.puller.failures.empty()) << cam.puller.failures.front();
    ASSERT_EQ(cam.puller.frames.size(), 3u);
    const size_t row = calvex::rowBytes(kW, 24);
    for (size_t k = 0; k < cam.puller.frames.size(); ++k) {
        const std::vector<uint8_t> want = golden(cam.puller.seqs[k]);
        const std::vector<uint8_t> &got = cam.puller.frames[k];
        for (uint32_t y = 0; y < kH; ++y)
            ASSERT_TRUE(std::equal(want.begin() + y * row, want.begin() + y * row + kW * 3,
                                   got.begin() + y * row))
                << "frame " << cam.puller.seqs[k] << " row " << y;
    }
}

// A flat-field calibration whose sums cannot be allocated ends at once, with the failure
// logged; the stream goes on delivering frames.
TEST(EndToEndColour, SumsThatCannotBeAllocatedEndTheCalibrationNotTheStream)
{
    ColourCamera cam(41, "ToneMapping=0\n");
    ASSERT_NE(cam.puller.h, nullptr);
    ASSERT_NE(cam.camera, nullptr);
    PLPipeline *pl = cam.camera->Pl16;
    ASSERT_NE(pl, nullptr);
    calvex::setSumsAllocGate([](size_t) { return false; });
    ASSERT_EQ(Calvexcam_StartPullModeWithCallback(cam.puller.h, &Puller::callback, &cam.puller),
              S_OK);
    ASSERT_TRUE(cam.stream(1));
    // Requested as a caller does, between frames: the next frame starts the sums.
    ASSERT_EQ(Calvexcam_FfcOnce(cam.puller.h), S_OK);
    const bool streamed = cam.stream(5);
    EXPECT_EQ(Calvexcam_Stop(cam.puller.h), S_OK);
    calvex::setSumsAllocGate(nullptr);
    ASSERT_TRUE(streamed);
    EXPECT_EQ(pl->FfcCollect, 0) << "the calibration ended";
    EXPECT_EQ(pl->FfcReady, 0);
    EXPECT_EQ(cam.env.log.textsStartingWith("accumulateCalibration: no memory").size(), 1u);
    std::lock_guard<std::mutex> lock(cam.puller.mutex);
    EXPECT_TRUE(cam.puller.failures.empty()) << cam.puller.failures.front();
    EXPECT_EQ(cam.puller.frames.size(), 5u);
    // The frames after the failure are processed as before: no flat field was applied.
    const size_t row = calvex::rowBytes(kW, 24);
    const std::vector<uint8_t> want = golden(cam.puller.seqs.back());
    for (uint32_t y = 0; y < kH; ++y)
        ASSERT_TRUE(std::equal(want.begin() + y * row, want.begin() + y * row + kW * 3,
                               cam.puller.frames.back().begin() + y * row))
            << "row " << y;
}

} // namespace
} // namespace calvex::test
