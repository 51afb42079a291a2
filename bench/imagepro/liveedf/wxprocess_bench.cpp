// The depth-of-field frame step at 1080p: a 60-frame drifting focus stack (shifts up to 3 px,
// scale jitter up to 1 %) fed one frame at a time, each after the previous result, as the
// engine's worker does. The goal on 2 cores is 10 frames/s.
//
// The same run measures the reference: one 8-level Laplacian pyramid (pyrDown, pyrUp,
// subtract) of a 1080p float channel on one thread with reused buffers. The frame step's
// counter x_reference is its time in units of that reference (target: at most 13).
//
// Pinned to two CPUs where more exist. The second argument sets OpenCV's own thread count
// (0: OpenCV's default, 1: none) to see whether they help inside the three channel threads.

#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/bench_threads.h"
#include "imagepro/global/parallel_pool.h"
#include "imagepro/liveedf/edfpro.h"
#include "imagepro/liveedf/wxprocess.h"
#include "tests/support/imagepro/focus_stack.h"

namespace
{

namespace fx = calvex::testing;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kStackFrames = 60;

// Before any OpenCV thread pool exists, so that the program's pool is sized for the two CPUs as
// well, and held for the whole run. True only where the mask held more than two (on two it
// changes nothing).
const bool g_pinned = [] {
    static calvex::bench::CpuPin pin(2);
    ParallelPool::install();
    return pin.ok() && pin.inMask() > 2;
}();

struct Jitter {
    int dx;
    int dy;
    double scale;
};

struct DriftingStack {
    std::vector<cv::Mat> focus;
    std::vector<Jitter> jitter;
};

const DriftingStack &stack()
{
    static const DriftingStack s = [] {
        DriftingStack d;
        d.focus = fx::focusStack(fx::focusScene(kWidth, kHeight, 60));
        cv::RNG rng(60);
        for (int i = 0; i < kStackFrames; ++i)
            d.jitter.push_back({rng.uniform(-3, 4), rng.uniform(-3, 4), rng.uniform(0.99, 1.01)});
        return d;
    }();
    return s;
}

cv::Mat frameOf(int i)
{
    const DriftingStack &s = stack();
    const Jitter &j = s.jitter[size_t(i % kStackFrames)];
    return fx::shiftedAndScaled(s.focus[size_t(i % 4)], j.dx, j.dy, j.scale);
}

class ReferencePyramid
{
public:
    ReferencePyramid()
    {
        cv::Mat grey;
        cv::extractChannel(stack().focus[0], grey, 0);
        grey.convertTo(levels_[0], CV_32F, 1.0 / 255);
        run(); // allocates every buffer once
    }
    void run()
    {
        for (int k = 0; k < 7; ++k) {
            cv::pyrDown(levels_[k], levels_[k + 1]);
            cv::pyrUp(levels_[k + 1], expanded_[k], levels_[k].size());
            cv::subtract(levels_[k], expanded_[k], band_[k]);
        }
    }

private:
    cv::Mat levels_[8];
    cv::Mat expanded_[7];
    cv::Mat band_[7];
};

// Mean milliseconds of the reference, with OpenCV on one thread for its duration.
double referenceMs()
{
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    ReferencePyramid ref;
    constexpr int kRuns = 20;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i)
        ref.run();
    const auto t1 = std::chrono::steady_clock::now();
    cv::setNumThreads(threads);
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / kRuns;
}

void BM_LaplacianPyramidReference(benchmark::State &state)
{
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    ReferencePyramid ref;
    for (auto _ : state)
        ref.run();
    cv::setNumThreads(threads);
    state.counters["pinned"] = g_pinned;
}
BENCHMARK(BM_LaplacianPyramidReference)->Unit(benchmark::kMillisecond);

void BM_FrameStep(benchmark::State &state)
{
    const int method = int(state.range(0));
    const int threads = cv::getNumThreads();
    if (state.range(1) == 1)
        cv::setNumThreads(1);
    const double refMs = referenceMs();
    if (state.range(1) == 1)
        cv::setNumThreads(1);

    CWxProcess step{eImageproEdfMethod(method)};
    step.init(frameOf(0));
    int next = 1;
    double stepMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cv::Mat frame = frameOf(next++);
        cv::Mat out; // a new composite per frame, as the engine publishes each one
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        step.process(frame, out);
        stepMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                      .count();
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(threads);
    const double meanMs = stepMs / double(state.iterations());
    state.counters["reference_ms"] = refMs;
    state.counters["x_reference"] = meanMs / refMs;
    state.counters["frames_per_s"] = 1000.0 / meanMs;
    state.counters["pinned"] = g_pinned;
}
BENCHMARK(BM_FrameStep)
    ->ArgNames({"method", "cv_threads_off"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// An odd size: the frame step has no size-specific path, this keeps it that way.
void BM_FrameStepOddSize(benchmark::State &state)
{
    const cv::Mat scene = fx::focusScene(797, 601, 61);
    const std::vector<cv::Mat> focus = fx::focusStack(scene);
    CWxProcess step(EDF_METHOD_0);
    step.init(focus[0]);
    int next = 1;
    for (auto _ : state) {
        state.PauseTiming();
        cv::Mat frame = fx::shifted(focus[size_t(next % 4)], next % 3, -(next % 2));
        ++next;
        cv::Mat out;
        state.ResumeTiming();
        step.process(frame, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_FrameStepOddSize)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
