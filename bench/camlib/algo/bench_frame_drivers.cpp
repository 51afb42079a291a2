// The per-frame drivers on whole frames: BalanceInitRaw on a 12-bit mosaic into RGB24
// (bilinear, white-balance table, the model's matrix, the computed tone curve; no sharpening
// or dynamic defects) on one thread and with three band workers, BalanceInitBmp on RGB888 and
// PL_ProcessMono16 into GREY8 (12-bit samples: the test model has no 16-bit format). The finishing
// stages are still pass-throughs, so these figures leave out sharpening, marking and the
// post-transform. BalanceInitBmp runs a white-balance table per channel, the model's matrix
// and the tone curve.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/algo/frame_drivers.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_bands.h"
#include "camlib/pipeline/pl_demosaic.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/pl_test_camera.h"

namespace
{

using calvex::test::PlModelKind;
using calvex::test::PlRig;

struct Frame {
    explicit Frame(uint8_t format, uint64_t flags, int32_t w, int32_t h)
        : w(w), h(h), roi{0, 0, w, h}
    {
        calvex::g_privateFlags.fetch_or(PRIVFLAG_SIMD); // as the library runs after load
        rig.model.entry.model.flag |= flags;
        PlBase &b = rig.build();
        b.PixelFormat = format;
        b.PlbNew(nullptr);
        pl = calvexPixelFormatDepth(format) > 8 ? b.Pl16 : b.Pl8;
        // The drivers take the pipeline's size as the sensor's.
        pl->Width = w;
        pl->Height = h;
        lib->pipelineWB = true;
        pl->WbLutActive = 1;
        raw.resize(size_t(w) * h * 3);
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        out8.assign(size_t(w) * 4 * h, 0);
        out16.assign((size_t(w) * 4 + 1) * h, 0);
    }
    ~Frame() { PL_Stop(pl); }
    calvex::test::ScopedLibConfig lib;
    PlRig rig{PlModelKind::Colour12};
    PLPipeline *pl = nullptr;
    int32_t w, h;
    calvex::Rect roi;
    std::vector<uint8_t> raw, out8;
    std::vector<uint16_t> out16;
    WexocamFrameInfoExt record{};
};

void rawDriver(benchmark::State &state)
{
    const int32_t w = static_cast<int32_t>(state.range(0));
    const int32_t h = static_cast<int32_t>(state.range(1));
    const int32_t cpus = static_cast<int32_t>(state.range(2));
    calvex::test::ScopedCpus scoped(cpus);
    Frame f(RAW12, 0, w, h);
    auto *raw = reinterpret_cast<uint16_t *>(f.raw.data());
    for (size_t i = 0; i < size_t(w) * h; ++i)
        raw[i] &= 0xFFF;
    PL_Start(f.pl);
    state.counters["workers"] = f.pl->Bands.workerCount;
    for (auto _ : state) {
        BalanceInitRaw(f.pl, raw, f.out8.data(), f.out16.data(), &f.roi, 1, 0, &f.record);
        benchmark::DoNotOptimize(f.out8.data());
    }
}

void bmpDriver(benchmark::State &state)
{
    Frame f(RAW8, 0, 3840, 2160);
    // A white balance with a gain per channel (distinct tables, as a balanced camera has).
    const double gains[3] = {1.35, 1.0, 1.7};
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v)
            f.pl->WbLut8[k][v] = static_cast<uint8_t>(std::min(255.0, v * gains[k]));
    const size_t bytes = size_t(f.w) * 3 * f.h;
    std::vector<uint8_t> image(bytes);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(f.raw.begin(), f.raw.begin() + bytes, image.begin());
        state.ResumeTiming();
        BalanceInitBmp(f.pl, image.data(), &f.roi, 1, f.raw.data(), &f.record);
        benchmark::DoNotOptimize(image.data());
    }
}

void monoDriver(benchmark::State &state)
{
    Frame f(RAW12, MODEL_FLAG_MONO, 2048, 2048);
    f.pl->OutChannels = 1;
    auto *raw = reinterpret_cast<uint16_t *>(f.raw.data());
    for (auto _ : state) {
        PL_ProcessMono16(f.pl, raw, f.out8.data(), nullptr, &f.roi, 1, 0, &f.record);
        benchmark::DoNotOptimize(f.out8.data());
    }
}

BENCHMARK(rawDriver)
    ->Args({1920, 1080, 1})
    ->Args({4096, 3000, 8})
    ->Args({5440, 3648, 8})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bmpDriver)->Unit(benchmark::kMillisecond);
BENCHMARK(monoDriver)->Unit(benchmark::kMillisecond);

} // namespace
