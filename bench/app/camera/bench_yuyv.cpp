// YUYV to padded RGB888 on one core at 640 x 480, 1920 x 1080 and 3840 x 2160, beside a
// memcpy of the same 1080p YUYV frame (4,147,200 bytes) as the yardstick.

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/camera/scam_linux.h"

namespace
{

void BM_YuyvToRgb(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<uint8_t> src(size_t(2 * w) * size_t(h));
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i * 13 + (i >> 11));
    const int stride = (3 * w + 3) / 4 * 4;
    std::vector<uint8_t> dst(size_t(stride) * size_t(h));
    for (auto _ : state) {
        yuyvToRgb(src.data(), 2 * w, w, h, dst.data(), stride);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_YuyvToRgb)->Args({640, 480})->Args({1920, 1080})->Args({3840, 2160});

void BM_MemcpyYuyv1080p(benchmark::State &state)
{
    std::vector<uint8_t> src(4147200, 7), dst(4147200);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_MemcpyYuyv1080p);

} // namespace
