// OpenCV's loops of the live-processing engines on our own pool against OpenCV's built-in pool,
// in one run: each iteration runs the step once on each, so both see the same machine. The
// steps are those the engines spend their time in, at the size of a 3-megapixel camera:
// pyramid steps, colour conversion, Sobel derivatives, resizing and template matching.
// Target: x_builtin near 1 (the pool must keep the engines' parallel speed). pool_threads is
// the threads the pool ran the step on; 1 where OpenCV runs the step on its caller alone,
// whichever pool is set (its result then only shows that nothing is lost around the call).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/parallel/parallel_backend.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "imagepro/global/parallel_pool.h"

namespace
{

constexpr int kWidth = 2048;
constexpr int kHeight = 1534;

const char *opencvFormName()
{
    if (cv::checkHardwareSupport(CV_CPU_AVX512_SKX))
        return "avx512";
    if (cv::checkHardwareSupport(CV_CPU_AVX2))
        return "avx2";
    return cv::checkHardwareSupport(CV_CPU_SSE2) ? "sse" : "none";
}

struct Inputs {
    cv::Mat rgb, gray, gray32, templ;
    Inputs()
    {
        rgb.create(kHeight, kWidth, CV_8UC3);
        cv::randu(rgb, 0, 255);
        cv::GaussianBlur(rgb, rgb, cv::Size(5, 5), 1.5);
        cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
        gray.convertTo(gray32, CV_32F);
        templ = gray32(cv::Rect(900, 700, 300, 300)).clone();
    }
};

const Inputs &inputs()
{
    static const Inputs in;
    return in;
}

using Step = std::function<void()>;

Step stepOf(int which)
{
    const Inputs &in = inputs();
    switch (which) {
    case 0:
        return [&in] {
            cv::Mat out;
            cv::pyrDown(in.rgb, out);
            benchmark::DoNotOptimize(out.data);
        };
    case 1:
        return [&in] {
            cv::Mat out;
            cv::pyrUp(in.gray32, out);
            benchmark::DoNotOptimize(out.data);
        };
    case 2:
        return [&in] {
            cv::Mat out;
            cv::cvtColor(in.rgb, out, cv::COLOR_RGB2GRAY);
            benchmark::DoNotOptimize(out.data);
        };
    case 3:
        return [&in] {
            cv::Mat gx;
            cv::Sobel(in.gray, gx, CV_16S, 1, 0, 3);
            benchmark::DoNotOptimize(gx.data);
        };
    case 4:
        return [&in] {
            cv::Mat out;
            cv::resize(in.rgb, out, cv::Size(kWidth / 10, kHeight / 10), 0, 0, cv::INTER_LINEAR);
            benchmark::DoNotOptimize(out.data);
        };
    default:
        return [&in] {
            cv::Mat out;
            cv::matchTemplate(in.gray32(cv::Rect(750, 550, 600, 600)), in.templ, out,
                              cv::TM_CCORR_NORMED);
            benchmark::DoNotOptimize(out.data);
        };
    }
}

const char *const kStepNames[] = {"pyrDown_rgb", "pyrUp_float",  "rgb_to_gray",
                                  "sobel_16s",   "resize_tenth", "match_template"};

double timedMs(const Step &step)
{
    const auto t0 = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OpenCvLoopsOnThePool(benchmark::State &state)
{
    const int which = int(state.range(0));
    state.SetLabel(kStepNames[which]);
    const Step step = stepOf(which);
    const int cpus = cv::getNumberOfCPUs();
    auto pool = std::make_shared<ParallelPool>(cpus - 1);
    const std::shared_ptr<cv::parallel::ParallelForAPI> builtin;
    // Both pools made and warm before the first timed run.
    cv::parallel::setParallelForBackend(pool);
    step();
    cv::parallel::setParallelForBackend(builtin);
    step();
    double poolMs = 0, builtinMs = 0;
    for (auto _ : state) {
        cv::parallel::setParallelForBackend(pool);
        poolMs += timedMs(step);
        cv::parallel::setParallelForBackend(builtin);
        builtinMs += timedMs(step);
    }
    const double n = double(state.iterations());
    state.counters["pool_ms"] = poolMs / n;
    state.counters["builtin_ms"] = builtinMs / n;
    state.counters["x_builtin"] = poolMs / builtinMs;
    state.counters["pool_threads"] = pool->started() + 1;
}
BENCHMARK(BM_OpenCvLoopsOnThePool)
    ->DenseRange(0, 5)
    ->ArgName("step")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const bool kContext = [] {
    benchmark::AddCustomContext("opencv_widest", opencvFormName());
    benchmark::AddCustomContext("opencv_cpus", std::to_string(cv::getNumberOfCPUs()));
    return true;
}();

} // namespace
