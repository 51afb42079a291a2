// In-place pixel helpers of the application on one core: the channel swap of packed and
// padded buffers, and both flips, at 1080p, an odd size and 20 MP.

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/pixel_helpers.h"

namespace
{

size_t rowBytes(int w)
{
    // Rounds the 24-bit row up to whole 32-bit words: for w = 1917, (46008 + 31) / 32 = 1438
    // words, so 5752 bytes for 5751 bytes of pixels.
    return size_t((24 * w + 31) / 32) * 4;
}

std::vector<uint8_t> makeFrame(int w, int h)
{
    std::vector<uint8_t> f(rowBytes(w) * h);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = uint8_t(i * 7);
    return f;
}

void setBytes(benchmark::State &state, int w, int h)
{
    // Counts pixel bytes without row padding. The int64_t cast must come first: at 5440 x 3648 one
    // pass is 59,535,360 bytes, so an int product would overflow by the 37th iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 3);
}

void BM_bgr2rgb(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto f = makeFrame(w, h);
    for (auto _ : state) {
        // Takes the buffer as one packed run of w * h * 3 bytes, which never exceeds the padded
        // size that makeFrame allocates.
        benchmark::DoNotOptimize(bgr2rgb(f.data(), w * h * 3));
        benchmark::ClobberMemory();
    }
    setBytes(state, w, h);
}

void BM_bgr2rgbRows(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto f = makeFrame(w, h);
    for (auto _ : state) {
        // The frame is not refilled between iterations, so each pass works on what the last one
        // left and no copy enters the timing.
        bgr2rgbRows(f.data(), w, h);
        benchmark::ClobberMemory();
    }
    setBytes(state, w, h);
}

void BM_vFlipData(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto f = makeFrame(w, h);
    for (auto _ : state) {
        vFlipData(f.data(), w, h);
        benchmark::ClobberMemory();
    }
    setBytes(state, w, h);
}

void BM_hFlipData(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto f = makeFrame(w, h);
    for (auto _ : state) {
        hFlipData(f.data(), w, h);
        benchmark::ClobberMemory();
    }
    setBytes(state, w, h);
}

// The floor: copying the same bytes once.
void BM_memcpy(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto f = makeFrame(w, h);
    std::vector<uint8_t> g(f.size());
    for (auto _ : state) {
        std::memcpy(g.data(), f.data(), f.size());
        benchmark::ClobberMemory();
    }
    setBytes(state, w, h);
}

// Starts with an arrow because it continues a BENCHMARK(...) expression. Only the 1917 width gives
// padded rows; 1920 and 5440 pixels already fill whole words.
#define PIXEL_SIZES                                                                                \
    ->Args({1920, 1080})->Args({1917, 1079})->Args({5440, 3648})->Unit(benchmark::kMillisecond)

BENCHMARK(BM_bgr2rgb) PIXEL_SIZES;
BENCHMARK(BM_bgr2rgbRows) PIXEL_SIZES;
BENCHMARK(BM_vFlipData) PIXEL_SIZES;
BENCHMARK(BM_hFlipData) PIXEL_SIZES;
BENCHMARK(BM_memcpy) PIXEL_SIZES;

} // namespace
