// The hand-off from the device to a pulling caller through the exported API: the simulated
// RGB888 camera delivers as fast as it is allowed, processing passes the frame through, and
// the caller pulls each frame from its EVT_IMAGE callback. Reports frames per second, the
// time per frame and the frames lost on the way. The paced case delivers full-size frames at
// the sensor's own rate and reports how often the grab found no free front buffer.
//
// BM_AutoExposureOverlap streams the simulated 2048 x 1534 Bayer camera unpaced through the
// 24-bit pipeline, with auto exposure off and on in turns within one run: the ratio of the
// two rates (on / off) shows whether auto exposure holds the reading up behind the
// processing of the frame before.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/stream_engine.h"
#include "tests/camlib/models/api_stream_support.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/rgb_test_camera.h"
#include "tests/support/sim_usb_device.h"

namespace
{

using namespace calvex;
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

// The CCmosModel01 sensor: 2048 x 1534 RAW8 frames with a revision byte after the pixels.
constexpr uint16_t kBayerPid = 0x3310;
constexpr uint32_t kBayerWidth = 2048, kBayerHeight = 1534;

void BM_AutoExposureOverlap(benchmark::State &state)
{
    EnumTestEnv env(PRIVFLAG_LOG_ERROR | PRIVFLAG_BYPASS);
    SimCamera camera(env.usb, usbDevice(1, 9, kBayerPid));
    FrameSource source;
    env.usb.setBulkSource(1, 9, 0x81, [&source](uint32_t length, SimBulkPacket *packet) {
        return source.next(length, packet);
    });
    ClockPump pump(env.clock);
    Puller p;
    p.h = Calvexcam_Open("wx-1-9-0547-3310");
    if (!p.h) {
        state.SkipWithError("open failed");
        return;
    }
    int width = 0, height = 0;
    if (Calvexcam_put_eSize(p.h, 0) < 0 || Calvexcam_get_Size(p.h, &width, &height) != S_OK ||
        width != int(kBayerWidth) || height != int(kBayerHeight)) {
        state.SkipWithError("not the full sensor");
        Calvexcam_Close(p.h);
        return;
    }
    p.buffer.resize(size_t{kBayerWidth} * kBayerHeight * 3);
    source.restart(kBayerWidth * kBayerHeight + 1);
    if (Calvexcam_StartPullModeWithCallback(p.h, &Puller::callback, &p) != S_OK ||
        !waitPulled(p, 4)) {
        state.SkipWithError("start failed");
        Calvexcam_Close(p.h);
        return;
    }
    constexpr uint32_t kBatch = 16;
    double seconds[2] = {0, 0};
    uint32_t frames[2] = {0, 0};
    for (auto _ : state) {
        for (const int on : {0, 1}) {
            Calvexcam_put_AutoExpoEnable(p.h, on);
            // The frame in flight may still have been read under the other setting.
            const uint32_t from = p.pulled.load() + 1;
            if (!waitPulled(p, from)) {
                state.SkipWithError("frames did not arrive");
                break;
            }
            const auto start = std::chrono::steady_clock::now();
            if (!waitPulled(p, from + kBatch)) {
                state.SkipWithError("frames did not arrive");
                break;
            }
            seconds[on] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                               .count();
            frames[on] += kBatch;
        }
    }
    Calvexcam_Stop(p.h);
    Calvexcam_Close(p.h);
    const double off = seconds[0] > 0 ? frames[0] / seconds[0] : 0;
    const double on = seconds[1] > 0 ? frames[1] / seconds[1] : 0;
    state.counters["frames/s AE off"] = off;
    state.counters["frames/s AE on"] = on;
    state.counters["on/off"] = off > 0 ? on / off : 0;
    state.counters["failed"] = static_cast<double>(p.failed.load());
}
BENCHMARK(BM_AutoExposureOverlap)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
