// How long the GUI thread is held when live stitching starts and when it stops, for the
// stream sizes of the 2 MP and the 4K camera: the engine's construction (what the camera does
// when the tool bar starts a run) and the end of a run as the stitching view and the camera do
// it (the run ends, the crop is cut out of the canvas, the engine goes). While the GUI thread
// is held the camera library's short frame queue overflows and a recording loses frames.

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

void holdNoReport(void *, void *, int, int, int, int, int, int, int, int, eImageproStitchQuality,
                  float, int, int)
{
}

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<CWxProcessor> engine = holdEngine(w, h);
        engine->startProcess();
        state.SetIterationTime(secondsSince(t0));
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StitchStartHoldsTheGuiThread)->Apply(holdSizes);

// A run that has painted a few frames of a pan and is busy with the next ones when it ends.
void BM_StitchStopHoldsTheGuiThread(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    SyntheticScene scene(w + 8 * 60, h + 40, 77);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(scene.crop(i * 60, 20, w, h));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CWxProcessor> engine = holdEngine(w, h);
        engine->startProcess();
        waitUntil([&] { return engine->blender.canvasReady(); });
        for (int i = 0; i < 40; ++i)
            engine->pushBack(frames[size_t(i) % frames.size()].data(), w, h, 8, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        state.ResumeTiming();
        // As the stitching view and the camera end a run.
        const auto t0 = std::chrono::steady_clock::now();
        engine->halt();
        int x = 0, y = 0, cw = 0, ch = 0;
        engine->getCropParams(x, y, cw, ch);
        cv::Mat image, painted;
        benchmark::DoNotOptimize(engine->blender.takeCrop(x, y, cw, ch, image, painted));
        CWxProcessor::retire(engine.release());
        state.SetIterationTime(secondsSince(t0));
        state.PauseTiming();
        waitUntil([] { return CWxProcessor::retiring() == 0; });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StitchStopHoldsTheGuiThread)->Apply(holdSizes);

} // namespace
