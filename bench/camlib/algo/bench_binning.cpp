// Software binning on sensor-size, 1080p and odd frames. Items are input samples, so the
// rate reads as input samples per second. Binning works in place; repeating it on the same
// buffer changes the values but not the work.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/algo/binning_kernels.h"

namespace
{

using calvex::algo::BinMode;

template <typename T> std::vector<T> noise(size_t n, uint32_t mask)
{
    // A multiplicative hash: cheap enough for 60-megabyte frames, irregular enough for data.
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<T>((i * 2654435761u >> 11) & mask);
    return v;
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "h"});
    b->Args({5472, 3648});
    b->Args({1920, 1080});
    b->Args({1923, 1081});
}

// Factor 2 is binned by the dispatcher with the same loop; this is its cost.
void BM_BinFactor2Add16Bayer(benchmark::State &state)
{
    const auto w = static_cast<uint32_t>(state.range(0));
    const auto h = static_cast<uint32_t>(state.range(1));
    auto buf = noise<uint16_t>(size_t{w} * h, 0xFFF);
    for (auto _ : state) {
        calvex::algo::binRaw<2, BinMode::Add, uint16_t>(buf.data(), w, h, 12, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}

// One raw kernel on a w x h frame of `depth`-bit samples; argument 2 is the colour flag.
template <typename T>
void runRaw(benchmark::State &state, void (*kernel)(T *, uint32_t, uint32_t, uint32_t, uint8_t),
            uint32_t depth)
{
    const auto w = static_cast<uint32_t>(state.range(0));
    const auto h = static_cast<uint32_t>(state.range(1));
    auto buf = noise<T>(size_t{w} * h, (1u << depth) - 1);
    for (auto _ : state) {
        kernel(buf.data(), w, h, depth, static_cast<uint8_t>(state.range(2)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}

template <BinRaw16Kernel *Kernel> void BM_Raw16(benchmark::State &state)
{
    runRaw<uint16_t>(state, Kernel, 12);
}

template <BinRaw8Kernel *Kernel> void BM_Raw8(benchmark::State &state)
{
    runRaw<uint8_t>(state, Kernel, 8);
}

template <BinRgb24Kernel *Kernel> void BM_Rgb24(benchmark::State &state)
{
    const auto w = static_cast<uint32_t>(state.range(0));
    const auto h = static_cast<uint32_t>(state.range(1));
    auto buf = noise<uint8_t>(size_t{w} * h * 3, 0xFF);
    for (auto _ : state) {
        Kernel(buf.data(), w, h);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h * 3);
}

// Raw kernels on Bayer (colour 1) and mono (colour 0) frames.
void rawSizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "h", "colour"});
    for (int64_t colour : {1, 0}) {
        b->Args({5472, 3648, colour});
        b->Args({1923, 1081, colour});
    }
}

} // namespace

BENCHMARK(BM_BinFactor2Add16Bayer)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Raw16, BinRawAdd16_5)->Apply(rawSizes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Raw16, BinRawAdd16_6)->Apply(rawSizes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Raw16, BinRawAdd16_7)->Apply(rawSizes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Raw16, BinRawAdd16_8)->Apply(rawSizes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Raw16, BinRawSum16_5)->Apply(rawSizes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Raw16, BinRawAvg16_7)->Apply(rawSizes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Raw8, BinRawAvg8_5)->Apply(rawSizes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Raw8, BinRawSum8_8)->Apply(rawSizes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Rgb24, BinRgb24Add_5)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Rgb24, BinRgb24Avg_8)->Apply(sizes)->Unit(benchmark::kMillisecond);
