// Frame buffers into the engines' working images on one core: 48-bit RGB scaled to 8 bits at
// 1080p, and the 24-bit header, which must cost the same at any size.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "imagepro/global/imagepro_format.h"

namespace
{

void BM_Rgb48To8Bit(benchmark::State &state)
{
    const int w = 1920, h = 1080;
    std::vector<uint16_t> frame(size_t(w) * h * 3);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint16_t(i * 97);
    for (auto _ : state) {
        cv::Mat m = infmtmat(IMAGEPRO_FORMAT_RGB48, frame.data(), w, h, 0, true);
        benchmark::DoNotOptimize(m.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size() * 2));
}
BENCHMARK(BM_Rgb48To8Bit)->Unit(benchmark::kMillisecond);

void BM_Rgb24Header(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<uint8_t> frame(size_t((3 * w + 3) & ~3) * size_t(h));
    for (auto _ : state) {
        cv::Mat m = infmtmat(IMAGEPRO_FORMAT_RGB24, frame.data(), w, h, 0, true);
        benchmark::DoNotOptimize(m.data);
    }
}
BENCHMARK(BM_Rgb24Header)->Args({640, 480})->Args({1920, 1080})->Args({5472, 3648});

} // namespace
