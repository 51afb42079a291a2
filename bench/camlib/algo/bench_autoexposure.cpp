// Auto exposure's brightness measures on sensor-size frames, and one whole per-frame step of
// the processing object that measures and changes nothing. OpenCV has no kernel that matches
// the brightest-percent mean, so the figures stand alone.

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/algo/auto_exposure.h"
#include "camlib/core/front_buffer.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/support/pl_test_camera.h"

namespace
{

using namespace calvex;

template <typename T> std::vector<T> noise(size_t n, uint32_t mask)
{
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<T>((i * 2654435761u >> 11) & mask);
    return v;
}

std::unique_ptr<PLPipeline> fullFrame(int32_t w, int32_t h, uint8_t percent)
{
    auto pl = std::make_unique<PLPipeline>();
    pl->Width = w;
    pl->Height = h;
    pl->AeRectPx = {0, 0, w, h};
    pl->Settings.AePercent = percent;
    return pl;
}

void BM_AeBrightnessRaw12(benchmark::State &state)
{
    const int32_t w = 4096, h = 3000;
    auto pl = fullFrame(w, h, static_cast<uint8_t>(state.range(0)));
    auto samples = noise<uint16_t>(size_t{4096} * 3000, 0xFFF);
    AeFrame f;
    f.data = reinterpret_cast<const uint8_t *>(samples.data());
    f.pixelBytes = static_cast<uint32_t>(samples.size() * 2);
    f.pixelFormat = RAW12;
    for (auto _ : state)
        benchmark::DoNotOptimize(AeBrightness(pl.get(), f, nullptr, 12, false));
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}
BENCHMARK(BM_AeBrightnessRaw12)->ArgName("percent")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_AeBrightnessRaw8(benchmark::State &state)
{
    const int32_t w = 4096, h = 3000;
    auto pl = fullFrame(w, h, 0);
    auto samples = noise<uint8_t>(size_t{4096} * 3000, 0xFF);
    AeFrame f;
    f.data = samples.data();
    f.pixelBytes = static_cast<uint32_t>(samples.size());
    f.pixelFormat = RAW8;
    for (auto _ : state)
        benchmark::DoNotOptimize(AeBrightness(pl.get(), f, nullptr, 8, false));
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}
BENCHMARK(BM_AeBrightnessRaw8)->Unit(benchmark::kMillisecond);

// PL_AutoExposure on a 1080p RAW12 frame with the default (centre) rectangle, on a frame taken
// with the current settings whose brightness already is the target: measure, decide, no
// device call.
void BM_PlAutoExposureIdle1080p(benchmark::State &state)
{
    test::PlRig rig(test::PlModelKind::Colour12);
    PlBase &plb = rig.build();
    plb.PixelFormat = RAW12;
    plb.PlbNew(nullptr);
    plb.DeviceReady = 1;
    rig.device->open = true;
    PLPipeline *pl = plb.ActivePipeline();
    pl->Settings.AutoExposureEnable = 1;
    pl->Settings.AutoExposureTarget = 120;
    pl->Settings.HZ50 = 2;
    std::vector<uint16_t> samples(size_t{1920} * 1080, 120 * 16);
    FrontBuffer fb{};
    fb.data = fb.base = reinterpret_cast<uint8_t *>(samples.data());
    fb.size = static_cast<uint32_t>(samples.size() * 2);
    fb.pixelFormat = RAW12;
    for (auto _ : state) {
        fb.frame.item5 = pl->Settings.ExposureTime;
        fb.frame.item3 = pl->Settings.ExposureAGain;
        plb.PL_AutoExposure(&fb);
    }
    rig.device->calls.clear();
}
BENCHMARK(BM_PlAutoExposureIdle1080p)->Unit(benchmark::kMicrosecond);

} // namespace
