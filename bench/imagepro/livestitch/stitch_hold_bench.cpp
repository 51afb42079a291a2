// How long the GUI thread is held when live stitching starts and when it stops, for the
// stream sizes of the 2 MP and the 4K camera: the engine's construction (what the camera does
// when the tool bar starts a run) and the end of a run as the stitching view and the camera do
// it (the run ends, the result is cut out of the canvas, the engine goes), at moments from
// right after the start (the canvas still being built) to half a second into a run fed at a
// camera's rate. While the GUI thread is held the camera library's short frame queue
// overflows and a recording loses frames.

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "bench/bench_threads.h"
#include "imagepro/livestitch/wxprocessor.h"
#include "tests/support/imagepro/synthetic_scene.h"

namespace
{

using calvex::bench::waitUntil;
using calvex::test::SyntheticScene;
using Clock = std::chrono::steady_clock;

void holdNoReport(void *, void *, int, int, int, int, int, int, int, int, eImageproStitchQuality,
                  float, int, int)
{
}

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The engine as the camera builds it: an initial canvas of 8 x 8 frames (shrunk to the memory
// budget).
std::unique_ptr<CWxProcessor> holdEngine(int w, int h)
{
    return std::make_unique<CWxProcessor>(w, h, 8L * w, 8L * h, 0, &holdNoReport, nullptr, nullptr,
                                          IMAGEPRO_FORMAT_RGB24);
}

// The two camera sizes, a few timed runs each (a run allocates a whole canvas).
void holdSizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "h"})
        ->Args({2048, 1534})
        ->Args({3840, 2160})
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void BM_StitchStartHoldsTheGuiThread(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::unique_ptr<CWxProcessor> engine = holdEngine(w, h);
        engine->startProcess();
        state.SetIterationTime(secondsSince(t0));
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StitchStartHoldsTheGuiThread)->Apply(holdSizes);

// Each camera size with each moment of the stop, in milliseconds after the start.
void stopMoments(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "h", "ms"});
    for (const auto &size : {std::pair<int, int>{2048, 1534}, {3840, 2160}})
        for (int ms : {0, 50, 100, 200, 500})
            b->Args({size.first, size.second, ms});
    b->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Runs fed a pan at 29 frames a second from their start and stopped when stopNow(engine,
// elapsed) says so (false on the bench's time-out ends the benchmark), timing the end of the
// run as the stitching view and the camera make it. counters: result, the share of runs that
// left a result (a painted frame); max_ms, the longest hold.
template <typename StopNow> void timeStops(benchmark::State &state, StopNow stopNow)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto period = std::chrono::microseconds(1000000 / 29);
    SyntheticScene scene(w + 8 * 60, h + 40, 77);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(scene.crop(i * 60, 20, w, h));
    double longest = 0;
    int results = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CWxProcessor> engine = holdEngine(w, h);
        engine->startProcess();
        const Clock::time_point started = Clock::now();
        for (int i = 0;; ++i) {
            Clock::time_point next = started + (i + 1) * period;
            const int stop = stopNow(*engine, started, next);
            if (stop < 0) {
                state.SkipWithError("the run did not reach the moment of its stop");
                return;
            }
            if (stop > 0)
                break;
            engine->pushBack(frames[size_t(i) % frames.size()].data(), w, h, 8, 0);
            std::this_thread::sleep_until(next);
        }
        state.ResumeTiming();
        // As the stitching view and the camera end a run.
        const auto t0 = Clock::now();
        cv::Mat image, painted;
        const CWxProcessor::Result r = engine->takeResult(image, painted);
        CWxProcessor::retire(engine.release());
        const double held = secondsSince(t0);
        state.SetIterationTime(held);
        state.PauseTiming();
        longest = std::max(longest, held);
        if (r == CWxProcessor::Result::Failed) {
            state.SkipWithError("the result could not be cut out of the canvas");
            return;
        }
        results += r == CWxProcessor::Result::Taken;
        image.release();
        painted.release();
        if (!waitUntil([] { return CWxProcessor::retiring() == 0; }, std::chrono::seconds(30))) {
            state.SkipWithError("the engine was not destroyed in time");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["result"] = double(results) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["max_ms"] = longest * 1000;
}

// Stopped at the given moment: up to half a second after the start the canvas of the 2 MP and
// of the 4K camera is still being built.
void BM_StitchStopHoldsTheGuiThread(benchmark::State &state)
{
    const auto moment = std::chrono::milliseconds(state.range(2));
    timeStops(state, [&](CWxProcessor &, Clock::time_point started, Clock::time_point &next) {
        next = std::min(next, started + moment);
        return Clock::now() - started >= moment ? 1 : 0;
    });
}
BENCHMARK(BM_StitchStopHoldsTheGuiThread)->Apply(stopMoments);

// Stopped as soon as a frame has been painted (at most a minute after the start): the stop
// cuts the result out of the canvas.
void BM_StitchStopOfAPaintedRunHoldsTheGuiThread(benchmark::State &state)
{
    timeStops(state, [](CWxProcessor &engine, Clock::time_point started, Clock::time_point &) {
        int x, y, w, h;
        engine.blender.getPaintedRect(x, y, w, h);
        if (w > 0)
            return 1;
        return Clock::now() - started > std::chrono::minutes(1) ? -1 : 0;
    });
}
BENCHMARK(BM_StitchStopOfAPaintedRunHoldsTheGuiThread)->Apply(holdSizes);

} // namespace
