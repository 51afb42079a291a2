// Table rebuilds of the 16-bit pipeline (16 bits per sample) after a setting changes.

#include <benchmark/benchmark.h>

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

// The model's RAW16 flag and bit depth are changed before build(), and PixelFormat before PlbNew,
// so the pipeline fetched last is created with all three in effect.
struct Deep {
    Deep() : rig(PlModelKind::Colour12)
    {
        rig.model.entry.model.flag |= MODEL_FLAG_RAW16;
        rig.model.entry.maxBitDepth = 16;
        PlBase &b = rig.build();
        b.PixelFormat = RAW16;
        b.PlbNew(nullptr);
        pl = b.ActivePipeline();
    }
    PlRig rig;
    PLPipeline *pl = nullptr;
};

void BM_UpdateLut16AfterContrast(benchmark::State &state)
{
    Deep d;
    int32_t contrast = 1;
    for (auto _ : state) {
        // Steps through 1 to 200 and wraps (200 becomes 1), so consecutive calls never see the
        // same contrast and an unchanged setting cannot shorten the rebuild.
        d.pl->Settings.Contrast = contrast = contrast % 200 + 1;
        d.pl->Settings.Gamma = 90;
        PL_UpdateLut16(d.pl);
    }
}
BENCHMARK(BM_UpdateLut16AfterContrast)->Unit(benchmark::kMillisecond);

void BM_BuildHsMatrix16AfterHue(benchmark::State &state)
{
    Deep d;
    int32_t hue = 1;
    for (auto _ : state) {
        // The same stepping over 1 to 170: each call gets a hue different from the last.
        d.pl->Settings.Hue = hue = hue % 170 + 1;
        PL_BuildHsMatrix16(d.pl);
    }
}
BENCHMARK(BM_BuildHsMatrix16AfterHue)->Unit(benchmark::kMillisecond);

void BM_UpdateWbTables16(benchmark::State &state)
{
    Deep d;
    // Gains are written straight into the pipeline and stay fixed, so each iteration repeats the
    // same rebuild.
    d.pl->WbGain[0] = 200;
    d.pl->WbGain[1] = 128;
    d.pl->WbGain[2] = 150;
    for (auto _ : state)
        PL_UpdateWbTables16(d.pl);
}
BENCHMARK(BM_UpdateWbTables16)->Unit(benchmark::kMillisecond);

void BM_ComputeToneCurve16(benchmark::State &state)
{
    // Sized for 16 bits, 1 << 16 entries; a larger depth argument would need a larger buffer.
    std::vector<uint16_t> out(65536);
    for (auto _ : state) {
        ComputeToneCurve16(out.data(), 16);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ComputeToneCurve16)->Unit(benchmark::kMillisecond);

} // namespace
