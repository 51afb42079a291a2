// Mirror and half turn in place on 4096 x 3000 RGB48 and RGB24, and the quarter turns on
// 4928 x 4928 RGB48, against cv::flip and cv::rotate on the same frames.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "bench/camlib/algo/bench_paired.h"
#include "camlib/algo/orientation.h"

namespace
{

using namespace calvex;
using calvex::bench::PairedTimer;

// Runs the project's mirrors and turns beside cv::flip and cv::rotate, starting from two equal
// noise frames so both sides have the same pixels and row padding. Each benchmark builds the
// frames once, wraps the second in a cv::Mat, then lets a PairedTimer add up the two sides in turn
// and report them per iteration. Strides here count elements of T: bytes for 8-bit rows, 16-bit
// samples for the others.
template <typename T> size_t strideOf(int w)
{
    return sizeof(T) == 1 ? algo::strideBmp(w, 3) : algo::strideRaw16(w, 3);
}

// The Mat borrows the vector's memory, so the vector must outlive it and not be resized. OpenCV
// takes the step in bytes, hence the stride times sizeof(T).
template <typename T> cv::Mat wrap(std::vector<T> &v, int w, int h)
{
    return cv::Mat(h, w, sizeof(T) == 1 ? CV_8UC3 : CV_16UC3, v.data(), strideOf<T>(w) * sizeof(T));
}

// Arguments: mirror bits (1, 2 or 3), own-layer mirror (1) or the own loops (0). OpenCV flips
// in place with code 1 (left-right), 0 (top-bottom) or -1 (both).
template <typename T> void mirror(benchmark::State &state)
{
    const int w = 4096, h = 3000;
    const auto bits = static_cast<uint8_t>(state.range(0));
    const bool accelerated = state.range(1) != 0;
    // For uint8_t the cast in noiseFrame keeps the low eight bits of the 12-bit value: 0xABC
    // becomes 0xBC.
    auto ours = bench::noiseFrame<T>(strideOf<T>(w) * h, 0xFFF);
    auto theirs = ours;
    cv::Mat m = wrap(theirs, w, h);
    const int code = bits == 1 ? 1 : bits == 2 ? 0 : -1;
    PairedTimer timer;
    // Neither frame is reset between passes: each flip starts from the result of the one before.
    for (auto _ : state) {
        timer.ours([&] {
            if constexpr (sizeof(T) == 1)
                MirrorBmp(bits, w, h, ours.data(), 3, accelerated);
            else
                MirrorRaw16(bits, w, h, ours.data(), 3, accelerated);
        });
        benchmark::DoNotOptimize(ours.data());
        timer.theirs([&] { cv::flip(m, m, code); });
        benchmark::DoNotOptimize(m.data);
    }
    timer.report(state);
}

template <typename T> void rotate180(benchmark::State &state)
{
    const int w = 4096, h = 3000;
    auto ours = bench::noiseFrame<T>(strideOf<T>(w) * h, 0xFFF);
    auto theirs = ours;
    cv::Mat m = wrap(theirs, w, h);
    cv::Mat out;
    PairedTimer timer;
    for (auto _ : state) {
        timer.ours([&] {
            if constexpr (sizeof(T) == 1)
                Rotate180Bmp(ours.data(), w, h, 3);
            else
                Rotate180Raw16(ours.data(), w, h, 3);
        });
        benchmark::DoNotOptimize(ours.data());
        // Writes to a separate Mat, allocated in the first pass and reused after that, while the
        // project's side is given only its own frame.
        timer.theirs([&] { cv::rotate(m, out, cv::ROTATE_180); });
        benchmark::DoNotOptimize(out.data);
    }
    timer.report(state);
}

// Argument: 90 or 270.
void quarterTurn48(benchmark::State &state)
{
    // A square frame keeps its width, height and stride through a quarter turn, so the same
    // arguments hold for every pass.
    const int w = 4928, h = 4928;
    const bool clockwise = state.range(0) == 90;
    auto ours = bench::noiseFrame<uint16_t>(strideOf<uint16_t>(w) * h, 0xFFF);
    std::vector<uint16_t> scratch(ours.size());
    auto theirs = ours;
    cv::Mat m = wrap(theirs, w, h);
    cv::Mat out;
    PairedTimer timer;
    for (auto _ : state) {
        timer.ours([&] {
            (clockwise ? Rotate90Raw16 : Rotate270Raw16)(ours.data(), scratch.data(), w, h, 3);
        });
        benchmark::DoNotOptimize(ours.data());
        timer.theirs([&] {
            cv::rotate(m, out, clockwise ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE);
        });
        benchmark::DoNotOptimize(out.data);
    }
    timer.report(state);
}

void mirrorArgs(benchmark::internal::Benchmark *b)
{
    // Three mirror settings by two loop choices give six runs per sample type.
    for (int bits : {1, 2, 3})
        for (int accel : {0, 1})
            b->Args({bits, accel});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(mirror, uint16_t)->Apply(mirrorArgs);
BENCHMARK_TEMPLATE(mirror, uint8_t)->Apply(mirrorArgs);
BENCHMARK_TEMPLATE(rotate180, uint16_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(rotate180, uint8_t)->Unit(benchmark::kMillisecond);
BENCHMARK(quarterTurn48)->Arg(90)->Arg(270)->Unit(benchmark::kMillisecond);

} // namespace
