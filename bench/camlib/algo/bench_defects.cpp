// Defect kernels: dynamic correction on sensor-size frames, the static correction with a
// prepared list, and the preparation itself.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/algo/defect_correct.h"
#include "camlib/algo/dyn_defect.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace
{

// A flat level with small repeatable noise: samples stay within 1000 to 1063. For i = 1 the
// product shifted right by 11 is 1296111, whose low six bits are 47, so the sample is 1047.
std::vector<uint16_t> frame(size_t n)
{
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint16_t>(1000 + ((i * 2654435761u >> 11) & 63));
    return v;
}

// A linear congruential generator with a fixed seed, so equal arguments give the same list in each
// run. The low eight bits, which repeat soonest, are shifted away. The remainder keeps x below w
// and y below h; both must fit int16_t. Positions may repeat, and the list is not sorted.
DefectMap randomList(int count, int w, int h)
{
    DefectMap m;
    uint32_t s = 12345;
    for (int i = 0; i < count; ++i) {
        s = s * 1103515245u + 12345u;
        DefectEntry e;
        e.x = static_cast<int16_t>((s >> 8) % uint32_t(w));
        s = s * 1103515245u + 12345u;
        e.y = static_cast<int16_t>((s >> 8) % uint32_t(h));
        m.entries.push_back(e);
    }
    // Set by hand, and must equal the number of entries pushed.
    m.count = count;
    return m;
}

// Argument 2: the library's vector switch.
void simdSwitch(benchmark::State &state)
{
    // The flag is process-wide and outlives the row, so dynRgb48 and dynMono16 set or clear it
    // before their first kernel call.
    if (state.range(2))
        calvex::g_privateFlags.fetch_or(PRIVFLAG_SIMD);
    else
        calvex::g_privateFlags.fetch_and(~uint32_t{PRIVFLAG_SIMD});
}

void dynRgb48(benchmark::State &state)
{
    simdSwitch(state);
    const int w = int(state.range(0)), h = int(state.range(1));
    auto f = frame(((size_t(w) * 3 + 1) & ~size_t{1}) * h);
    for (auto _ : state) {
        // The buffer is not restored between iterations, so later ones start from what the
        // previous one left.
        DynDefectRgb48(f.data(), w, h, 50, 50);
        benchmark::DoNotOptimize(f.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h * 3);
}
BENCHMARK(dynRgb48)
    ->Args({4096, 3000, 1})
    ->Args({4096, 3000, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

void dynMono16(benchmark::State &state)
{
    simdSwitch(state);
    const int w = int(state.range(0)), h = int(state.range(1));
    // Rows are rounded up to an even number of samples: width 1001 takes 1002, while the item
    // count below uses the real width.
    auto f = frame(((size_t(w) + 1) & ~size_t{1}) * h);
    for (auto _ : state) {
        DynDefect16(f.data(), w, h, 50, 50);
        benchmark::DoNotOptimize(f.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
BENCHMARK(dynMono16)
    ->Args({4096, 3000, 1})
    ->Args({4096, 3000, 0})
    ->Args({1001, 777, 1})
    ->Unit(benchmark::kMillisecond);

void staticCorrect(benchmark::State &state)
{
    const int w = 4096, h = 3000;
    WexocamModelV2 model{};
    PLPipeline pl;
    pl.Model = &model;
    pl.PixelFormat = RAW12;
    pl.Settings.PLFlags = calvex::kPlfDefect;
    const DefectMap m = randomList(int(state.range(0)), w, h);
    auto f = frame(size_t(w) * h);
    // Kept outside the loop so that the preparation is not timed.
    DefectCorrect16(&pl, &m, w, h, f.data(), nullptr); // prepares once
    for (auto _ : state) {
        DefectCorrect16(&pl, &m, w, h, f.data(), nullptr);
        benchmark::DoNotOptimize(f.data());
    }
}
BENCHMARK(staticCorrect)->Arg(10000)->Unit(benchmark::kMicrosecond);

void prepare(benchmark::State &state)
{
    const DefectMap m = randomList(int(state.range(0)), 4096, 3000);
    const calvex::Rect roi{100, 100, 4000, 2900};
    for (auto _ : state) {
        // A new slot per iteration lets no earlier result be reused; making and destroying it is
        // part of the measured time.
        DefectSlot slot;
        CalDefect(&slot, &m, 4096, 3000, &roi, 2);
        benchmark::DoNotOptimize(slot.count);
    }
}
BENCHMARK(prepare)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
