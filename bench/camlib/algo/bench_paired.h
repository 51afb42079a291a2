#pragma once
// Times a project kernel and its OpenCV counterpart on the same frame within one benchmark
// run and reports both times and their ratio (project / OpenCV), single-threaded OpenCV.

#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

namespace calvex::bench
{

class PairedTimer
{
public:
    PairedTimer() { cv::setNumThreads(1); }

    template <typename F> void ours(F &&f) { ours_ += time(f); }
    template <typename F> void theirs(F &&f) { theirs_ += time(f); }

    void report(benchmark::State &state) const
    {
        const double n = static_cast<double>(state.iterations());
        state.counters["project_ms"] = ours_ / n;
        state.counters["opencv_ms"] = theirs_ / n;
        state.counters["ratio_vs_opencv"] = theirs_ > 0 ? ours_ / theirs_ : 0;
    }

private:
    template <typename F> static double time(F &f)
    {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    }
    double ours_ = 0;
    double theirs_ = 0;
};

// The widest vector form OpenCV's dispatch takes here: "avx512", "avx2", "sse" or "none". Its
// wider forms are switched off by listing them in the environment variable OPENCV_CPU_DISABLE
// (read when OpenCV loads; the group names take hyphens, an underscore form is ignored), e.g.
// OPENCV_CPU_DISABLE=AVX512F,AVX512-SKX,AVX512-COMMON,AVX512-CNL,AVX512-CLX,AVX512-ICL beside
// CALVEX_SIMD_CAP=avx2.
inline const char *opencvFormName()
{
    if (cv::checkHardwareSupport(CV_CPU_AVX512_SKX))
        return "avx512";
    if (cv::checkHardwareSupport(CV_CPU_AVX2))
        return "avx2";
    return cv::checkHardwareSupport(CV_CPU_SSE2) ? "sse" : "none";
}

// Irregular but cheap frame content.
template <typename T> std::vector<T> noiseFrame(size_t n, uint32_t mask)
{
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<T>((i * 2654435761u >> 11) & mask);
    return v;
}

// Nanoseconds per pixel of the calls it timed.
class PixelTimer
{
public:
    template <typename F> void run(F &&f)
    {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        ms_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                   .count();
    }
    void report(benchmark::State &state, double pixels) const
    {
        const double n = static_cast<double>(state.iterations());
        state.counters["ns_per_pixel"] = n > 0 ? ms_ * 1e6 / (n * pixels) : 0;
    }

private:
    double ms_ = 0;
};

} // namespace calvex::bench
