// In-place crop of a raw frame with its trailer. The crop runs on the same buffer every
// iteration: the bytes moved are the same whatever they hold. Bytes are those of the cropped
// image plus the trailer.

#include "camlib/usb/lib_util.h"

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

namespace
{

void copyRect(benchmark::State &state)
{
    const auto frameW = static_cast<uint32_t>(state.range(0));
    const auto frameH = static_cast<uint32_t>(state.range(1));
    const auto w = static_cast<uint32_t>(state.range(2));
    const auto h = static_cast<uint32_t>(state.range(3));
    const auto x = static_cast<uint32_t>(state.range(4));
    const auto y = static_cast<uint32_t>(state.range(5));
    constexpr uint8_t kBpp = 2;
    constexpr uint32_t kTrailer = 68;
    std::vector<uint8_t> buffer(size_t{frameW} * frameH * kBpp + kTrailer, 0x5A);
    for (auto _ : state) {
        const HRESULT hr =
            CopyRect(buffer.data(), frameW, frameH, w, h, x, y, kBpp, kTrailer, buffer.size());
        benchmark::DoNotOptimize(hr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * (uint64_t{w} * h * kBpp + kTrailer)));
}

BENCHMARK(copyRect)
    ->Args({4096, 3000, 2048, 1500, 100, 100})
    ->Args({1920, 1080, 1280, 720, 7, 5})
    ->Args({1921, 1081, 1001, 999, 3, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
