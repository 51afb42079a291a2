// The hand-off from the device to a pulling caller through the exported API: the simulated
// RGB888 camera delivers as fast as it is allowed, processing passes the frame through, and
// the caller pulls each frame from its EVT_IMAGE callback. Reports frames per second, the
// time per frame and the frames lost on the way. The paced case delivers full-size frames at
// the sensor's own rate and reports how often the grab found no free front buffer.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/stream_engine.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/rgb_test_camera.h"

namespace
{

using namespace calvex::test;

struct Puller {
    HCalvexcam h = nullptr;
    std::vector<uint8_t> buffer;
    std::atomic<uint32_t> pulled{0};
    std::atomic<uint32_t> failed{0};

    static void callback(unsigned event, void *ctx)
    {
        auto *self = static_cast<Puller *>(ctx);
        if (event != EVT_IMAGE)
            return;
        WexocamFrameInfoV2 info{};
        if (Calvexcam_PullImageV2(self->h, self->buffer.data(), 24, &info) == S_OK)
            ++self->pulled;
        else
            ++self->failed;
    }
};

// Waits (real time, bounded) until n frames were pulled.
bool waitPulled(const Puller &p, uint32_t n)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (p.pulled.load() < n) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Arguments: resolution index (0: 64 x 48, 1: 1920 x 1080) and the camera's pace in frames
// per second (0: as fast as the pulls allow).
void BM_StreamHandoff(benchmark::State &state)
{
    EnumTestEnv env(0);
    rgbTestModel();
    env.usb.addDevice(usbDevice(1, 9, kRgbTestPid));
    Puller p;
    p.h = Calvexcam_Open("wx-1-9-0547-1a31");
    if (!p.h) {
        state.SkipWithError("open failed");
        return;
    }
    const auto index = static_cast<unsigned>(state.range(0));
    const auto fps = static_cast<uint32_t>(state.range(1));
    Calvexcam_put_eSize(p.h, index);
    const uint32_t w = index == 0 ? 64 : 1920, h = index == 0 ? 48 : 1080;
    p.buffer.resize(size_t{w} * h * 3);
    RgbTestCamera *camera = lastRgbTestCamera();
    camera->setPace(fps);
    if (Calvexcam_StartPullModeWithCallback(p.h, &Puller::callback, &p) != S_OK) {
        state.SkipWithError("start failed");
        Calvexcam_Close(p.h);
        return;
    }
    // A paced batch takes a quarter of a second.
    const uint32_t batch = fps ? std::max<uint32_t>(fps / 4, 1) : 64;
    uint32_t target = 0;
    for (auto _ : state) {
        target += batch;
        camera->allow(batch);
        if (!waitPulled(p, target)) {
            state.SkipWithError("frames did not arrive");
            break;
        }
    }
    Calvexcam_Stop(p.h);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(p.pulled.load()), benchmark::Counter::kIsRate);
    state.counters["lost"] = static_cast<double>(camera->produced.load() - p.pulled.load());
    state.counters["failed"] = static_cast<double>(p.failed.load());
    // Kept until the next start, so it still holds this stream's count after the stop.
    state.counters["front full"] = static_cast<double>(camera->stream().stats.frontFull.load());
    state.SetItemsProcessed(p.pulled.load());
    Calvexcam_Close(p.h);
}
BENCHMARK(BM_StreamHandoff)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 120})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
