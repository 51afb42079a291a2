// The bilinear demosaic (border and interior, BGR, three channels) against OpenCV's bilinear
// Bayer conversion on the same mosaic, single-threaded. Each run times both and reports the
// times and their ratio (project / OpenCV).

#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "camlib/algo/demosaic_bilinear.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"

namespace
{

constexpr uint8_t kBgrTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};

template <typename T> std::vector<T> mosaic(size_t n, uint32_t mask)
{
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<T>((i * 2654435761u >> 11) & mask);
    return v;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Pattern 1 (R G / G B in the first two rows). OpenCV names Bayer codes after the second row's
// second and third pixels, so this mosaic is its "BG" code.
template <typename T> void pairedDemosaic(benchmark::State &state)
{
    cv::setNumThreads(1);
    calvex::g_privateFlags.fetch_or(PRIVFLAG_SIMD); // as the library runs after load
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const uint8_t bits = sizeof(T) == 2 ? 12 : 8;
    const auto src = mosaic<T>(size_t(w) * h, sizeof(T) == 2 ? 0xFFF : 0xFF);
    const size_t stride = sizeof(T) == 2 ? (size_t(w) * 3 + 1) & ~size_t{1}
                                         : ((size_t(w) * 24 + 31) & ~size_t{31}) / 8;
    std::vector<T> dst(stride * h);
    const cv::Mat in(h, w, sizeof(T) == 2 ? CV_16UC1 : CV_8UC1, const_cast<T *>(src.data()));
    cv::Mat out;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if constexpr (sizeof(T) == 2)
            DemosaicBilinear16(1, kBgrTable, w, h, src.data(), dst.data(), bits, 3, 1);
        else
            DemosaicBilinear8(1, kBgrTable, w, h, src.data(), dst.data(), bits, 3, 1);
        ours += msSince(t0);
        benchmark::DoNotOptimize(dst.data());
        t0 = std::chrono::steady_clock::now();
        cv::cvtColor(in, out, cv::COLOR_BayerBG2BGR);
        theirs += msSince(t0);
        benchmark::DoNotOptimize(out.data);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["project_ms"] = ours / n;
    state.counters["opencv_ms"] = theirs / n;
    state.counters["ratio_vs_opencv"] = theirs > 0 ? ours / theirs : 0;
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Args({4096, 3000})->Args({1920, 1080})->Args({1001, 777})->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(pairedDemosaic, uint16_t)->Apply(sizes);
BENCHMARK_TEMPLATE(pairedDemosaic, uint8_t)->Apply(sizes);

} // namespace
