// The own IPP layer's replicated-border Gaussian and the own renormalising blur against
// cv::GaussianBlur (same kernel size and sigma, BORDER_REPLICATE) on a 4096 x 3000 frame, and
// the whole sharpening stage on 1920 x 1080 RGB48.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/camlib/algo/bench_paired.h"
#include "camlib/algo/own_ipp.h"
#include "camlib/algo/sharpen.h"
#include "camlib/pipeline/pl_finish.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace
{

using namespace calvex;
using calvex::bench::PairedTimer;

constexpr int kW1 = 4096, kH1 = 3000;

// Gives the row length in samples of T, not bytes, for three channels; callers multiply by
// sizeof(T) wherever a byte stride is wanted.
template <typename T> size_t strideOf(int w)
{
    return sizeof(T) == 1 ? algo::sharpenStride8(w, 3) : algo::sharpenStride16(w, 3);
}

// Argument: kernel size k.
template <typename T> void ownIppGaussian(benchmark::State &state)
{
    const int k = static_cast<int>(state.range(0));
    const size_t stride = strideOf<T>(kW1);
    const auto src = bench::noiseFrame<T>(stride * kH1, sizeof(T) == 1 ? 0xFF : 0xFFF);
    std::vector<T> dst(src.size());
    const int type = sizeof(T) == 1 ? CV_8UC3 : CV_16UC3;
    // The Mat wraps src without copying, so src must outlive it. The const_cast only satisfies the
    // constructor: the blur writes to out, and both sides read the same unchanged input in each
    // iteration.
    const cv::Mat in(kH1, kW1, type, const_cast<T *>(src.data()), stride * sizeof(T));
    cv::Mat out;
    const float sigma = algo::gaussSigma(k);
    // Built once outside the timer and freed after the loop, so our figure leaves out the kernel
    // setup, while cv::GaussianBlur derives its kernel inside each timed call.
    ipp::GaussSpec *spec = ipp::ownGaussInit(kW1, kH1, k, sigma, 3, sizeof(T));
    PairedTimer timer;
    for (auto _ : state) {
        timer.ours([&] {
            // The sample type picks the call at compile time, since the pointer types differ.
            // Strides are in bytes here, so the 16-bit branch doubles the sample count.
            if constexpr (sizeof(T) == 1)
                ipp::ownGauss8u(spec, src.data(), stride, dst.data(), stride);
            else
                ipp::ownGauss16u(spec, src.data(), stride * 2, dst.data(), stride * 2);
        });
        benchmark::DoNotOptimize(dst.data());
        timer.theirs([&] {
            cv::GaussianBlur(in, out, cv::Size(k, k), sigma, sigma, cv::BORDER_REPLICATE);
        });
        benchmark::DoNotOptimize(out.data);
    }
    ipp::ownGaussFree(spec);
    timer.report(state);
}

// Argument: radius r (kernel 2r + 1); OpenCV blurs with the same kernel size and the sigma of
// the own kernel (its fixed weights for r <= 3 are close to sigma 0.8 .. 1.4).
void ownBlur48(benchmark::State &state)
{
    const int r = static_cast<int>(state.range(0));
    // Always odd, as cv::GaussianBlur requires: r = 2 gives 5 and r = 10 gives 21.
    const int k = 2 * r + 1;
    const size_t stride = strideOf<uint16_t>(kW1);
    const auto src = bench::noiseFrame<uint16_t>(stride * kH1, 0xFFF);
    // Both buffers are allocated before the loop, so no allocation of theirs falls into the timed
    // pass.
    std::vector<uint16_t> blur(src.size()), tmp(src.size());
    const cv::Mat in(kH1, kW1, CV_16UC3, const_cast<uint16_t *>(src.data()), stride * 2);
    cv::Mat out;
    PairedTimer timer;
    for (auto _ : state) {
        timer.ours([&] { SharpenPass16A(src.data(), blur.data(), tmp.data(), 3, kW1, kH1, k); });
        benchmark::DoNotOptimize(blur.data());
        timer.theirs([&] {
            // A sigmaY of 0 makes OpenCV use sigmaX for both directions.
            cv::GaussianBlur(in, out, cv::Size(k, k), algo::gaussSigma(k), 0,
                             cv::BORDER_REPLICATE);
        });
        benchmark::DoNotOptimize(out.data);
    }
    timer.report(state);
}

// Arguments: radius, own-layer filter on (1) or the own passes (0).
void sharpenStage48(benchmark::State &state)
{
    const int w = 1920, h = 1080;
    PLPipeline pl;
    pl.Wide = true;
    pl.BitDepth = 12;
    pl.OutChannels = 3;
    pl.SimdOn = 1;
    pl.IppOn = static_cast<uint8_t>(state.range(1));
    pl.SharpenStrength = 150;
    pl.SharpenRadius = static_cast<int32_t>(state.range(0));
    auto frame = bench::noiseFrame<uint16_t>(algo::sharpenStride16(w, 3) * h, 0xFFF);
    // Sharpening works in place, so a clean copy is kept to start each iteration from; without it,
    // later iterations would sharpen their own output.
    const auto original = frame;
    bench::PixelTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        // The sizes are equal, so the assignment reuses the vector's storage; the pause keeps the
        // copy out of the benchmark's own time.
        frame = original;
        state.ResumeTiming();
        timer.run([&] { PL_Sharpen16(&pl, frame.data(), w, h); });
        benchmark::DoNotOptimize(frame.data());
    }
    timer.report(state, double(w) * h);
}

BENCHMARK_TEMPLATE(ownIppGaussian, uint16_t)->Arg(5)->Arg(9)->Arg(21)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(ownIppGaussian, uint8_t)->Arg(5)->Arg(9)->Arg(21)->Unit(benchmark::kMillisecond);
BENCHMARK(ownBlur48)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);
// Radii 2 and 5 each run first with the own passes, then with the own-layer filter.
BENCHMARK(sharpenStage48)
    ->Args({2, 0})
    ->Args({5, 0})
    ->Args({2, 1})
    ->Args({5, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
