// The colour stages on one 1920 x 1080 RGB48 frame (12 bits) on one thread: vignetting, the
// colour matrix with hue, saturation and tone, and the three-table level range.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/support/pl_test_camera.h"

using calvex::test::PlModelKind;
using calvex::test::PlRig;

namespace
{

constexpr int kW = 1920;
constexpr int kH = 1080;

// Order matters in the constructor: PixelFormat is set to RAW12 before PlbNew builds, and
// ActivePipeline is read only afterwards. The pl pointer belongs to the rig, so a Frame must
// outlive every use of it.
struct Frame {
    Frame() : rig(PlModelKind::Colour12)
    {
        PlBase &b = rig.build();
        b.PixelFormat = RAW12;
        b.PlbNew(nullptr);
        pl = b.ActivePipeline();
        pixels.resize(static_cast<size_t>(kW) * kH * 3);
        // The mask keeps samples within 12 bits, and the fill is the same on each run: index 1
        // gives 0x9E3779B1 >> 20 = 2531.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint16_t>((i * 2654435761u) >> 20) & 0xFFF;
    }
    // The stride is 5760, counted in uint16_t elements rather than in the 11520 bytes of a row.
    calvex::PlRows16 rows() { return {pixels.data(), kW, kH, static_cast<size_t>(kW) * 3, 3}; }
    PlRig rig;
    PLPipeline *pl = nullptr;
    std::vector<uint16_t> pixels;
};

// Times one run of the stage per iteration and reports nanoseconds per pixel.
template <typename Fn> void perPixel(benchmark::State &state, Fn fn)
{
    // Pixels are not restored between iterations, so a stage that writes in place runs on what its
    // previous pass left.
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // A frame has 2,073,600 pixels, so a mean of 2.0736 ms per iteration reports 1 ns per pixel.
    state.counters["ns_per_pixel"] =
        seconds / static_cast<double>(state.iterations()) / (static_cast<double>(kW) * kH) * 1e9;
}

// Argument: the library's vector switch (on by default when the library loads).
void BM_Vignette16(benchmark::State &state)
{
    Frame f;
    f.pl->SimdOn = static_cast<uint8_t>(state.range(0));
    // Size and amount are in place before the enable call, and the gains are read only after it.
    // The radius rows are computed once, outside the timed part.
    f.pl->Width = kW;
    f.pl->Height = kH;
    f.pl->Settings.VignetAmount = 1.0;
    PL_SetVignetEnable(f.pl, true);
    const calvex::RadiusRows rr = calvex::plRadiusRows(f.pl, 0, kW, kH, 1);
    perPixel(state, [&] { PL_VignetteRgb16(f.pl, f.rows(), rr, f.pl->Vignette->gains.data()); });
}
BENCHMARK(BM_Vignette16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ColourMatrix16(benchmark::State &state)
{
    Frame f;
    const int32_t hsb[3] = {20, 150, 0};
    PL_SetHSB(f.pl, hsb);
    PL_SetContrastGamma(f.pl, 20, 90);
    perPixel(state, [&] { PL_ColorMatrixRgb16(f.pl, f.rows(), false); });
}
BENCHMARK(BM_ColourMatrix16)->Unit(benchmark::kMillisecond);

void BM_LevelRange16(benchmark::State &state)
{
    Frame f;
    const uint8_t lo[4] = {10, 20, 30, 0}, hi[4] = {200, 210, 220, 255};
    PL_SetLevelRange16(f.pl, lo, hi);
    perPixel(state, [&] {
        // The bounds have four entries, but only the tables of the three colour channels go into
        // this call.
        PL_ApplyLut3Rgb16(f.pl->LevelLuts[0].w.data(), f.pl->LevelLuts[1].w.data(),
                          f.pl->LevelLuts[2].w.data(), f.rows());
    });
}
BENCHMARK(BM_LevelRange16)->Unit(benchmark::kMillisecond);

} // namespace
