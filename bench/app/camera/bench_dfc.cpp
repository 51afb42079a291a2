// Software dark-frame correction on one core: correcting a live frame (20 MP and 1080p) and
// adding one frame to an accumulation (20 MP).

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/camera/wxdfc.h"

namespace
{

long paddedRow(long w)
{
    // Rounds the row up to a multiple of 4 bytes. Both widths used here need no padding (1920
    // gives 5760, 5440 gives 16320), so the frame is as large as the w * h * 3 dark buffer.
    return ((w * 3 + 3) / 4) * 4;
}

std::vector<uchar> makeFrame(long w, long h)
{
    std::vector<uchar> f(size_t(paddedRow(w) * h));
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = uchar(i * 13 + 7);
    return f;
}

void BM_DfcCorrect(benchmark::State &state)
{
    const long w = state.range(0), h = state.range(1);
    WxDfc dfc;
    dfc.initDfc(w, h, 1, nullptr, nullptr);
    auto *dark = new uchar[size_t(w * h * 3)];
    // Small dark values, 0 to 8, in a pattern that repeats every three pixels.
    for (long i = 0; i < w * h * 3; ++i)
        dark[i] = uchar(i % 9);
    dfc.setDfcData(dark);
    dfc.enableDfc(true);
    std::vector<uchar> frame = makeFrame(w, h);
    for (auto _ : state) {
        // The same buffer goes in each time without a refill, which keeps a full-frame copy out of
        // the measured time.
        dfc.dfc(frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(state.iterations() * w * h * 3);
}
BENCHMARK(BM_DfcCorrect)->Args({5440, 3648})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_DfcAccumulate(benchmark::State &state)
{
    const long w = state.range(0), h = state.range(1);
    WxDfc dfc;
    // The largest accumulation: the frames never complete it within the run.
    dfc.initDfc(w, h, WxDfc::kMaxFrames, nullptr, nullptr);
    std::vector<uchar> frame = makeFrame(w, h);
    int added = 0;
    for (auto _ : state) {
        // Counts the frame about to be added. The one that would be number kMaxFrames starts a new
        // accumulation instead and becomes its first, so at most kMaxFrames - 1 go into one.
        if (++added == WxDfc::kMaxFrames) {
            state.PauseTiming();
            dfc.initDfc(w, h, 1, nullptr, nullptr); // finish
            dfc.initDfc(w, h, WxDfc::kMaxFrames, nullptr, nullptr);
            added = 1;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(dfc.dfcRender(frame.data()));
    }
}
BENCHMARK(BM_DfcAccumulate)->Args({5440, 3648})->Unit(benchmark::kMillisecond);

} // namespace
