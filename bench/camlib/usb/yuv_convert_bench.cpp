// Packed 4:2:2 to RGB24 on one core: both byte orders, vector and scalar paths, 1080p, 2160p
// and an odd size (the scalar tail at work). Items are pixels.

#include "camlib/usb/yuv_convert.h"

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/algo/simd_dispatch.h"

namespace
{

using calvex::ChannelOrder;
using calvex::YuvLayout;

void convert(benchmark::State &state, YuvLayout layout, bool vector)
{
    const size_t width = static_cast<size_t>(state.range(0));
    const size_t height = static_cast<size_t>(state.range(1));
    // The product is taken first, then its low bit cleared, because two pixels share one chroma
    // pair in four bytes: 1279 x 719 = 919601 becomes 919600, while the even sizes stay whole.
    const size_t pixels = width * height & ~size_t{1};
    std::vector<uint8_t> src(pixels * 2);
    std::mt19937 rng(1);
    for (auto &b : src)
        b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> dst(pixels * 3);
    // Chosen once ahead of the loop, so the CPU query and the selection are not timed.
    const calvex::YuvKernels k = calvex::selectYuvKernels(calvex::algo::hostCpuFacts(), vector);
    for (auto _ : state) {
        k.convert(src.data(), dst.data(), pixels, layout, ChannelOrder::Rgb);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
    // Taken from the selected kernels rather than the `vector` argument, so the row shows which
    // path ran.
    state.counters["vector"] = k.vector() ? 1 : 0;
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Args({1920, 1080})->Args({3840, 2160})->Args({1279, 719})->Unit(benchmark::kMillisecond);
}

// The last argument asks for vector kernels; the two Scalar rows pass false over the same sizes
// for comparison.
BENCHMARK_CAPTURE(convert, Uyvy, YuvLayout::Uyvy, true)->Apply(sizes);
BENCHMARK_CAPTURE(convert, Yuyv, YuvLayout::Yuyv, true)->Apply(sizes);
BENCHMARK_CAPTURE(convert, UyvyScalar, YuvLayout::Uyvy, false)->Apply(sizes);
BENCHMARK_CAPTURE(convert, YuyvScalar, YuvLayout::Yuyv, false)->Apply(sizes);

} // namespace
