// Each test-only model streams a few frames through the real engine in pull mode, opened via
// the model table like any camera; the pass-through stages record which route every frame
// took, and every pull must deliver the full resolution.

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/pipeline/pl_stage_standins.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/route_test_camera.h"
#include "tests/support/stream_test_engine.h"

namespace calvex::test
{
namespace
{

constexpr uint32_t kFrames = 4;

// How often each pass-through stage ran; the stages run on the pipeline thread.
class StageCounts
{
public:
    StageCounts() { setStageRecorder(&StageCounts::note, this); }
    ~StageCounts() { setStageRecorder(nullptr, nullptr); }
    StageCounts(const StageCounts &) = delete;
    StageCounts &operator=(const StageCounts &) = delete;

    uint32_t count(const std::string &stage) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = counts_.find(stage);
        return it == counts_.end() ? 0 : it->second;
    }

private:
    static void note(const char *stage, void *ctx)
    {
        auto *self = static_cast<StageCounts *>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex_);
        ++self->counts_[stage];
    }
    mutable std::mutex mutex_; // protects counts_
    std::map<std::string, uint32_t> counts_;
};

// Pulls every frame from its EVT_IMAGE callback (on the library's callback thread).
struct Puller {
    HCalvexcam h = nullptr;
    std::mutex mutex; // protects everything below
    uint32_t pulled = 0;
    std::vector<std::string> failures;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kRouteTestWidth * kRouteTestHeight * 3);

    uint32_t pulledCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pulled;
    }

    static void callback(unsigned event, void *ctx)
    {
        if (event == EVT_IMAGE)
            static_cast<Puller *>(ctx)->pull();
    }

    void pull()
    {
        WexocamFrameInfoV4 info{};
        const HRESULT hr = Calvexcam_PullImageV4(h, buffer.data(), 0, 24, 0, &info);
        std::lock_guard<std::mutex> lock(mutex);
        ++pulled;
        if (hr != S_OK)
            failures.push_back("pull " + std::to_string(hr));
        else if (info.width != kRouteTestWidth || info.height != kRouteTestHeight)
            failures.push_back("size " + std::to_string(info.width) + " x " +
                               std::to_string(info.height));
    }
};

TEST(RouteModels, EachModelStreamsThroughItsRoute)
{
    // The drivers that tell the routes apart; the 8-bit Bayer sequence is seen by its
    // demosaic.
    const std::vector<std::string> watched = {
        "BalanceInitRaw", "BalanceInitBmp", "PL_ProcessMono16", "PL_ProcessMono8", "PL_Demosaic8"};
    struct Case {
        const char *name;
        RouteVariant variant;
        std::vector<std::string> stages; // each runs once per frame; the other drivers never
    };
    const Case cases[] = {
        {"RAW12PACK", RouteVariant::Raw12Pack, {"BalanceInitRaw"}},
        {"GMCY8", RouteVariant::Gmcy8, {"PL_Demosaic8"}},
        {"GMCY12", RouteVariant::Gmcy12, {"BalanceInitRaw"}},
        {"mono 8", RouteVariant::Mono8, {"PL_ProcessMono8"}},
        {"mono 12", RouteVariant::Mono12, {"PL_ProcessMono16"}},
        {"Bayer 8", RouteVariant::Bayer8, {"PL_Demosaic8"}},
        {"RAW12 colour", RouteVariant::Raw12Colour, {"BalanceInitRaw"}},
    };
    uint8_t address = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EnumTestEnv env(PRIVFLAG_LOG_ERROR);
        ASSERT_NE(routeTestModel(c.variant), nullptr);
        const uint16_t pid = routeTestPid(c.variant);
        env.usb.addDevice(usbDevice(1, address, pid));
        char id[64];
        std::snprintf(id, sizeof id, "wx-1-%u-0547-%04x", static_cast<unsigned>(address), pid);
        ++address;

        Puller puller;
        puller.h = Calvexcam_Open(id);
        ASSERT_NE(puller.h, nullptr) << id;
        RouteTestCamera *camera = lastRouteTestCamera();
        ASSERT_NE(camera, nullptr);
        {
            StageCounts counts;
            ASSERT_EQ(Calvexcam_StartPullModeWithCallback(puller.h, &Puller::callback, &puller),
                      S_OK);
            // One frame at a time, so that none is lost to a full queue.
            for (uint32_t k = 1; k <= kFrames; ++k) {
                camera->allow(1);
                ASSERT_TRUE(waitUntil([&] { return puller.pulledCount() >= k; }))
                    << "frame " << k;
            }
            EXPECT_EQ(Calvexcam_Stop(puller.h), S_OK);
            for (const std::string &stage : watched) {
                bool expected = false;
                for (const std::string &s : c.stages)
                    expected = expected || s == stage;
                EXPECT_EQ(counts.count(stage), expected ? kFrames : 0u) << stage;
            }
        }
        Calvexcam_Close(puller.h);
        std::lock_guard<std::mutex> lock(puller.mutex);
        EXPECT_EQ(puller.pulled, kFrames);
        EXPECT_TRUE(puller.failures.empty()) << puller.failures.front();
        // A monochrome frame of samples 0x11 (8-bit) or 0x1111 (12-bit, narrowed by 4 bits,
        // with or without zero padding) arrives with default settings as grey 0x11.
        if (c.variant == RouteVariant::Mono8 || c.variant == RouteVariant::Mono12) {
            size_t other = 0;
            for (uint8_t v : puller.buffer)
                other += v != 0x11;
            EXPECT_EQ(other, 0u);
        }
    }
}

} // namespace
} // namespace calvex::test
