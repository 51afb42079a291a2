// Table look-ups of the colour stages against OpenCV's cv::LUT on the same frame: one table
// on three channels and three tables, on a 3840 x 2160 RGB24 frame; and the 16-bit
// one-table look-up on 4096 x 3000 RGB48 (cv::LUT takes 8-bit input only).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "camlib/pipeline/pl_colour.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kW = 3840;
constexpr int kH = 2160;

// Each call returns the same bytes (index 1 gives 0x9E = 158), so two calls give both libraries
// equal input without sharing a buffer.
std::vector<uint8_t> frame8()
{
    std::vector<uint8_t> f(static_cast<size_t>(kW) * kH * 3);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    return f;
}

// Runs ours and OpenCV's once per iteration and reports both and their ratio.
template <typename Ours, typename Theirs>
void paired(benchmark::State &state, Ours ours, Theirs theirs)
{
    // Holds OpenCV to one thread, so the ratio does not compare against its parallel loops. The
    // setting is global to the process and is not put back.
    cv::setNumThreads(1);
    double oursS = 0, theirsS = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        theirs();
        const auto t2 = Clock::now();
        oursS += std::chrono::duration<double>(t1 - t0).count();
        theirsS += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursS / n * 1e3;
    state.counters["opencv_ms"] = theirsS / n * 1e3;
    // Below 1 means ours is faster: 3 ms against 4 ms gives 0.75. A zero OpenCV time reports 0
    // instead of dividing by it.
    state.counters["ratio_vs_opencv"] = theirsS > 0 ? oursS / theirsS : 0;
}

void BM_ApplyLut8VsCvLut(benchmark::State &state)
{
    std::vector<uint8_t> ours = frame8();
    std::vector<uint8_t> copy = frame8();
    // The Mat only wraps the vector's memory, so copy must stay alive and keep its size while src2
    // is in use.
    cv::Mat src2(kH, kW, CV_8UC3, copy.data());
    cv::Mat dst;
    std::vector<uint8_t> table(256);
    // The inversion undoes itself (10 becomes 245, then 10 again), so repeated passes over the
    // same buffer alternate between two images and do not drift to a constant.
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(255 - i);
    // With a one-channel table cv::LUT applies the same 256 entries to all three channels, which
    // matches the single table given to PL_ApplyLut8.
    cv::Mat lut(1, 256, CV_8U, table.data());
    calvex::PlRows8 rows{ours.data(), kW, kH, static_cast<size_t>(kW) * 3, 3};
    paired(
        state, [&] { PL_ApplyLut8(table.data(), rows); },
        [&] { cv::LUT(src2, lut, dst); });
    benchmark::DoNotOptimize(dst.data);
}
BENCHMARK(BM_ApplyLut8VsCvLut)->Unit(benchmark::kMillisecond);

void BM_ApplyLut3Rgb8VsCvLut(benchmark::State &state)
{
    std::vector<uint8_t> ours = frame8();
    std::vector<uint8_t> copy = frame8();
    cv::Mat src(kH, kW, CV_8UC3, copy.data());
    cv::Mat dst;
    std::vector<uint8_t> t[3];
    // A three-channel table makes cv::LUT use entry channel c for image channel c, the counterpart
    // of passing three separate tables.
    cv::Mat lut(1, 256, CV_8UC3);
    for (int c = 0; c < 3; ++c) {
        t[c].resize(256);
        for (int i = 0; i < 256; ++i) {
            // The slopes are 2/3, 1 and 4/3. The last one passes 255 and wraps in the cast: i =
            // 192 gives 256, stored as 0. Both libraries get the same wrapped value.
            t[c][i] = static_cast<uint8_t>((i * (c + 2)) / 3);
            lut.at<cv::Vec3b>(0, i)[c] = t[c][i];
        }
    }
    calvex::PlRows8 rows{ours.data(), kW, kH, static_cast<size_t>(kW) * 3, 3};
    paired(
        state, [&] { PL_ApplyLut3Rgb8(t[0].data(), t[1].data(), t[2].data(), rows); },
        [&] { cv::LUT(src, lut, dst); });
    benchmark::DoNotOptimize(dst.data);
}
BENCHMARK(BM_ApplyLut3Rgb8VsCvLut)->Unit(benchmark::kMillisecond);

void BM_ApplyLut16(benchmark::State &state)
{
    const int w = 4096, h = 3000;
    std::vector<uint16_t> f(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint16_t>((i * 2654435761u) >> 20) & 0xFFF;
    // One entry for each uint16_t value, so no sample can index past the end. The entries stay
    // within 0 to 4095: index 0 and index 4096 both give 4095.
    std::vector<uint16_t> table(65536);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint16_t>(4095 - (i & 4095));
    calvex::PlRows16 rows{f.data(), w, h, static_cast<size_t>(w) * 3, 3};
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        PL_ApplyLut16(table.data(), rows);
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    // A frame has 12,288,000 pixels, so 12.288 ms per iteration reports 1 ns per pixel.
    state.counters["ns_per_pixel"] =
        seconds / static_cast<double>(state.iterations()) / (static_cast<double>(w) * h) * 1e9;
}
BENCHMARK(BM_ApplyLut16)->Unit(benchmark::kMillisecond);

} // namespace
