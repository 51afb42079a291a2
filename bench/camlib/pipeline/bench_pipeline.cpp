// Costs of building and switching a pipeline and of moving its settings through the tree.
// PlbNew runs at every open and format switch; the settings load and save at every rebuild.

#include <benchmark/benchmark.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/support/pl_test_camera.h"

using calvex::test::PlModelKind;
using calvex::test::PlRig;

namespace
{

// Every key of the pipeline's table, with plausible values.
const char *const kAllKeys[][2] = {
    {"VideoDemosaic", "2"},
    {"StillDemosaic", "3"},
    {"AutoExposureEnable", "1"},
    {"AutoExposureTarget", "130"},
    {"AePercent", "10"},
    {"AntiShutterEffect", "1"},
    {"ExposureTime", "30000"},
    {"ExposureAGain", "250"},
    {"BBG0", "12"},
    {"WhiteBalanceTemp", "5000"},
    {"WhiteBalanceTint", "900"},
    {"WBGainR", "10"},
    {"WBGainG", "0"},
    {"WBGainB", "-10"},
    {"Hue", "5"},
    {"Saturation", "140"},
    {"Brightness", "-3"},
    {"MonochromeEnable", "0"},
    {"AwbContinuous", "0"},
    {"Contrast", "12"},
    {"Gamma", "110"},
    {"MirrorDirection", "1"},
    {"AePolicy", "2"},
    {"AeThreshold", "6"},
    {"ExpoTimeDamp", "100"},
    {"ExpoGainDamp", "200"},
    {"AERectLeft", "3000000"},
    {"AERectTop", "3000000"},
    {"AERectRight", "7000000"},
    {"AERectBottom", "7000000"},
    {"AWBRectLeft", "1000000"},
    {"AWBRectTop", "1000000"},
    {"AWBRectRight", "9000000"},
    {"AWBRectBottom", "9000000"},
    {"ABBRectLeft", "4000000"},
    {"ABBRectTop", "4000000"},
    {"ABBRectRight", "6000000"},
    {"ABBRectBottom", "6000000"},
    {"HZ50", "1"},
    {"Negative", "0"},
    {"LowNoise", "1"},
    {"CG", "1"},
    {"Rotate", "0"},
    {"ToneMapping", "2"},
    {"DefectT1", "20"},
    {"DefectT2", "30"},
    {"PseudoStart", "255"},
    {"PseudoEnd", "16711680"},
    {"PseudoEnable", "0"},
};
// Adding or dropping a row of the table stops the build until this number is changed with it.
static_assert(sizeof(kAllKeys) / sizeof(kAllKeys[0]) == 49, "one entry per key");

// Gives PlbNew a base without pipelines. Both pointers are cleared after the deletes; otherwise
// they would still refer to deleted objects when PlbNew runs. The timed cost therefore includes
// the teardown as well as the build.
void rebuild(PlBase &pl)
{
    PL_Delete(pl.Pl8);
    PL_Delete(pl.Pl16);
    pl.Pl8 = pl.Pl16 = nullptr;
    pl.PlbNew(nullptr);
}

void BM_PlbNew16(benchmark::State &state)
{
    // The flags are global to the process, so the old value is kept and stored back after the
    // loop. Without that, benchmarks that run later would inherit this set.
    const uint32_t saved = calvex::g_privateFlags.load();
    // This is a store, not an OR: all other flag bits are off while the loop runs.
    calvex::g_privateFlags.store(PRIVFLAG_IPP | PRIVFLAG_SIMD);
    PlRig rig(PlModelKind::Colour12);
    // The size goes into the model before build() uses it. The second registered size, 1921 x
    // 1081, is odd in both directions.
    rig.model.res[0].width = static_cast<uint32_t>(state.range(0));
    rig.model.res[0].height = static_cast<uint32_t>(state.range(1));
    PlBase &pl = rig.build();
    // Must come before the first rebuild, since PlbNew takes no format argument; the loop then
    // watches Pl16.
    pl.PixelFormat = RAW12;
    for (auto _ : state) {
        rebuild(pl);
        benchmark::DoNotOptimize(pl.Pl16);
    }
    calvex::g_privateFlags.store(saved);
}
BENCHMARK(BM_PlbNew16)->Args({1920, 1080})->Args({1921, 1081})->Unit(benchmark::kMillisecond);

// The counterpart of the 16-bit case: PixelFormat stays as the rig built it, the loop watches Pl8,
// and the global flags are left alone.
void BM_PlbNew8(benchmark::State &state)
{
    PlRig rig(PlModelKind::Colour12);
    rig.model.res[0].width = static_cast<uint32_t>(state.range(0));
    rig.model.res[0].height = static_cast<uint32_t>(state.range(1));
    PlBase &pl = rig.build();
    for (auto _ : state) {
        rebuild(pl);
        benchmark::DoNotOptimize(pl.Pl8);
    }
}
BENCHMARK(BM_PlbNew8)->Args({1920, 1080})->Args({1921, 1081})->Unit(benchmark::kMicrosecond);

void BM_LoadSettings(benchmark::State &state)
{
    PlRig rig(PlModelKind::CgLowNoise);
    PlBase &pl = rig.build();
    // All keys are put before PlbNew and before the loop, so the timed loads run against a filled
    // table and the cost of writing the keys is not counted.
    for (const auto &kv : kAllKeys)
        rig.put(kv[0], kv[1]);
    pl.PlbNew(nullptr);
    PLPipeline *p = pl.ActivePipeline();
    for (auto _ : state) {
        PL_LoadSettings(p);
        benchmark::DoNotOptimize(p->Settings);
    }
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

// No keys are put here: what gets saved is the settings as PlbNew left them, the same values in
// each iteration.
void BM_SaveSettings(benchmark::State &state)
{
    PlRig rig(PlModelKind::CgLowNoise);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    PLPipeline *p = pl.ActivePipeline();
    for (auto _ : state)
        PL_SaveSettings(p);
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMicrosecond);

void BM_PlbInitRaw8Raw12(benchmark::State &state)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    for (auto _ : state) {
        // Each iteration ends on RAW8, so the next one starts with a real change to RAW12. Two
        // calls with the same format in a row would not measure a switch.
        pl.PlbInit(RAW12, false);
        pl.PlbInit(RAW8, false);
    }
    // An iteration makes two switches, so 100 iterations count as 200 items and the rate is per
    // switch, while the printed time is per pair.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_PlbInitRaw8Raw12)->Unit(benchmark::kMillisecond);

} // namespace
