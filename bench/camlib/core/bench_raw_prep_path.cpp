// The raw preparation as the pipeline thread runs it on one frame: the unpack of RAW12PACK,
// zero offset with zero padding, software binning through the dispatcher, and the GMCY
// conversion. Items are samples, so the rate reads as samples per second.

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/algo/raw_prep.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/frame_prep.h"
#include "camlib/pipeline/software_binning.h"

namespace
{

using calvex::FrameSize;
using calvex::PreparedFrame;
using calvex::RawPrepOptions;

const calvex::algo::RawPrepKernels &kernels(bool simd)
{
    static const auto on = calvex::algo::selectRawPrepKernels(calvex::algo::hostCpuFacts(), true);
    static const auto off = calvex::algo::selectRawPrepKernels(calvex::algo::hostCpuFacts(), false);
    return simd ? on : off;
}

std::vector<uint16_t> frame16(size_t n)
{
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint16_t>((i * 2654435761u) >> 20);
    return v;
}

// RAW12PACK unpack through the preparation step, in place, 5472 x 3648 (sensor size).
void BM_Unpack(benchmark::State &state)
{
    const uint32_t w = static_cast<uint32_t>(state.range(0));
    const uint32_t h = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> buf(size_t{w} * h * 2 + 64, 0x5A);
    FrontBuffer fb{};
    fb.base = fb.data = buf.data();
    fb.size = static_cast<uint32_t>(buf.size());
    fb.pixelFormat = RAW12PACK;
    RawPrepOptions o;
    o.kernels = &kernels(true);
    PreparedFrame p;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calvex::unpackOrConvert(fb, w, h, o, {}, &p));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}
BENCHMARK(BM_Unpack)->Args({5472, 3648})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Zero offset and zero padding of RAW12 without binning, vector path (1) or scalar (0).
void BM_OffsetAndPadding(benchmark::State &state)
{
    const uint32_t w = static_cast<uint32_t>(state.range(0));
    const uint32_t h = static_cast<uint32_t>(state.range(1));
    auto buf = frame16(size_t{w} * h);
    RawPrepOptions o;
    o.blackOffset = 3;
    o.zeroOffsetSoftware = true;
    o.zeroPadding = true;
    o.kernels = &kernels(state.range(2) != 0);
    for (auto _ : state) {
        PreparedFrame p;
        p.data = reinterpret_cast<uint8_t *>(buf.data());
        p.size = FrameSize{w, h};
        calvex::prepareRawSamples(&p, RAW12, 1, 0, o);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}
BENCHMARK(BM_OffsetAndPadding)
    ->Args({4096, 3000, 1})
    ->Args({4096, 3000, 0})
    ->Args({1921, 1081, 1})
    ->Unit(benchmark::kMillisecond);

// SoftwareBinning on a 16-bit colour frame; factor and mode byte from the arguments.
void BM_Binning16(benchmark::State &state)
{
    const uint32_t w = static_cast<uint32_t>(state.range(0));
    const uint32_t h = static_cast<uint32_t>(state.range(1));
    const auto factor = static_cast<uint8_t>(state.range(2));
    const auto mode = static_cast<uint8_t>(state.range(3));
    const auto src = frame16(size_t{w} * h);
    auto buf = src;
    for (auto _ : state) {
        SoftwareBinning(buf.data(), w, h, factor, mode, RAW12, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}
BENCHMARK(BM_Binning16)
    ->Args({5472, 3648, 2, 0x00})
    ->Args({1920, 1080, 3, 0x80})
    ->Args({1920, 1080, 5, 0x00})
    ->Args({1920, 1080, 8, 0x40})
    ->Args({1923, 1081, 2, 0x80})
    ->Unit(benchmark::kMillisecond);

// GMCY12 to RGGB, 2592 x 1944.
void BM_Gmcy12(benchmark::State &state)
{
    const uint32_t w = static_cast<uint32_t>(state.range(0));
    const uint32_t h = static_cast<uint32_t>(state.range(1));
    std::vector<uint16_t> src = frame16(size_t{w} * h), dst(src.size());
    for (auto &v : src)
        v &= 0x0FFF;
    for (auto _ : state) {
        calvex::gmcyToRggb16(src.data(), dst.data(), w, h, 4095);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}
BENCHMARK(BM_Gmcy12)->Args({2592, 1944})->Args({1921, 1081})->Unit(benchmark::kMillisecond);

} // namespace
