// The depth-of-field engine's pushBack at 1080p against a plain memcpy of the same frame, in
// one run. pushBack runs on the GUI thread for every shown frame and should cost one deep
// copy: target x_memcpy at most 1.5. The worker is held before it takes a frame, so the queue
// stays full and every push also drops the oldest frame, as under a slow fusion.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "imagepro/liveedf/edfpro.h"
#include "tests/support/imagepro/liveedf_test_access.h"

namespace
{

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kFrameBytes = size_t(kWidth) * 3 * kHeight;

void noResult(void *, int, void *, int, int, int, int) {}

void BM_MemcpyFrame1080p(benchmark::State &state)
{
    std::vector<unsigned char> src(kFrameBytes, 7), dst(kFrameBytes, 0);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_MemcpyFrame1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PushBack1080p(benchmark::State &state)
{
    std::vector<unsigned char> frame(kFrameBytes, 9);
    std::vector<unsigned char> src(kFrameBytes, 7), dst(kFrameBytes, 0);
    calvex::testing::WorkerLatch latch;
    double pushUs = 0;
    {
        CEdfPro engine(EDF_METHOD_0, &noResult, nullptr, nullptr, IMAGEPRO_FORMAT_RGB24);
        CEdfProTestAccess::setBeforeTake(engine, [&] { latch.wait(); });
        engine.startProcess();
        // The worker starts on its own thread: until it is held it takes frames, and the queue
        // would not stay full.
        if (!latch.waitArrivals(1))
            state.SkipWithError("the worker did not reach its hold");
        // Fill the queue and the spare buffers first: the steady state is measured.
        for (int i = 0; i < 2 * CEdfPro::kQueueLength + 2; ++i)
            engine.pushBack(frame.data(), kWidth, kHeight, 8, 0);
        const auto t0 = std::chrono::steady_clock::now();
        for (auto _ : state)
            engine.pushBack(frame.data(), kWidth, kHeight, 8, 0);
        pushUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                     .count() /
                 double(state.iterations());
        // A stopped engine ignores every push: that would be timed as a fast one.
        if (!state.error_occurred() && !CEdfProTestAccess::running(engine))
            state.SkipWithError("the engine stopped while the pushes were timed");
        latch.open();
        engine.stopProcess();
    }
    // The reference in the same run, as many copies.
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t copies = std::max<int64_t>(state.iterations(), 20);
    for (int64_t i = 0; i < copies; ++i) {
        std::memcpy(dst.data(), src.data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    const double memcpyUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
        double(copies);
    state.counters["memcpy_us"] = memcpyUs;
    state.counters["x_memcpy"] = pushUs / memcpyUs;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_PushBack1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
