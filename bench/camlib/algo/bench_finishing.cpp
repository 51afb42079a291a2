// Per-frame finishing work on 1920 x 1080: the float histograms of three bands with their
// merge (RGB48, 12-bit), and the dynamic defect removal on RGB24.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/camlib/algo/bench_paired.h"
#include "camlib/algo/orientation.h"
#include "camlib/pipeline/pl_finish.h"
#include "camlib/pipeline/pl_histogram.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace
{

using namespace calvex;

// Each benchmark builds its input once, runs the pipeline calls in a loop and reports nanoseconds
// per pixel through a PixelTimer. The histogram run goes begin, three bands, publish, each band
// with its own HistoBands entry; the defect run needs a fresh frame before each call because the
// frame is edited in place.
constexpr int kW = 1920, kH = 1080;

void floatHistograms48(benchmark::State &state)
{
    PLPipeline pl;
    pl.Wide = true;
    pl.BitDepth = 12;
    pl.OutChannels = 3;
    const double weights[3] = {0.299, 0.587, 0.114};
    for (int k = 0; k < 3; ++k) {
        // One entry for each possible 16-bit value, whatever the bit depth; entry 1000 of the
        // first table is 299.
        pl.LumaTables[k].resize(65536);
        for (size_t i = 0; i < 65536; ++i)
            pl.LumaTables[k][i] = double(i) * weights[k];
    }
    const size_t stride = algo::strideRaw16(kW, 3);
    const auto frame = bench::noiseFrame<uint16_t>(stride * kH, 0xFFF);
    // 1080 / 3 gives 360 rows a band with no remainder; a height not divisible by three would
    // leave its last rows out.
    const int bandRows = kH / 3;
    bench::PixelTimer timer;
    for (auto _ : state) {
        timer.run([&] {
            pl.HistogramFlags = 3;
            plHistogramBegin(&pl);
            for (int b = 0; b < 3; ++b)
                PL_CalcHistogram16(&pl, 0, frame.data() + size_t(b) * bandRows * stride, kW,
                                   bandRows, stride, 3, 0, pl.HistoBands[b]);
            plHistogramPublish(&pl, false);
        });
        benchmark::DoNotOptimize(pl.HistoFloat);
    }
    timer.report(state, double(kW) * kH);
}

void dynamicDefect24(benchmark::State &state)
{
    const size_t stride = algo::strideBmp(kW, 3);
    const auto original = bench::noiseFrame<uint8_t>(stride * kH, 0x0F);
    std::vector<uint8_t> frame = original;
    bench::PixelTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        // Undoes the previous pass's edits; done while paused and outside timer.run, the copy
        // counts in neither time.
        frame = original;
        state.ResumeTiming();
        timer.run([&] { PL_DynamicDefect8(frame.data(), kW, kH, 3, 20, 50); });
        benchmark::DoNotOptimize(frame.data());
    }
    timer.report(state, double(kW) * kH);
}

BENCHMARK(floatHistograms48)->Unit(benchmark::kMillisecond);
BENCHMARK(dynamicDefect24)->Unit(benchmark::kMillisecond);

} // namespace
