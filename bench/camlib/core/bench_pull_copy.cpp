// The copy of a pull: a queued 1080p (and an odd-sized) image into the caller's buffer at
// its own depth (one block copy) and converted to 32 and 8 bits. Bytes are the destination's.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/core/frame_prep.h"
#include "camlib/core/pull_copy.h"

namespace
{

// Arguments: width, height, output format, requested bits, rowPitch.
void BM_Pull(benchmark::State &state)
{
    const auto w = static_cast<uint32_t>(state.range(0));
    const auto h = static_cast<uint32_t>(state.range(1));
    const auto format = static_cast<uint32_t>(state.range(2));
    const int bits = static_cast<int>(state.range(3));
    const int rowPitch = static_cast<int>(state.range(4));
    std::vector<uint8_t> src(size_t{calvex::rowBytes(w, calvex::outputFormatBits(format))} * h,
                             0x42);
    const size_t dstPitch = rowPitch > 0 ? size_t(rowPitch) : calvex::rowBytes(w, bits);
    std::vector<uint8_t> dst(dstPitch * h);
    calvex::PullSource s;
    s.data = src.data();
    s.width = w;
    s.height = h;
    s.outFormat = format;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calvex::pullbuffer(s, dst.data(), bits, rowPitch));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(dstPitch * h));
}
BENCHMARK(BM_Pull)
    ->Args({1920, 1080, 0, 24, 0})
    ->Args({1920, 1080, 0, 32, 0})
    ->Args({1920, 1080, 0, 8, -1})
    ->Args({1920, 1080, 1, 64, 0})
    ->Args({1921, 1081, 0, 24, 5800})
    ->Unit(benchmark::kMicrosecond);

} // namespace
