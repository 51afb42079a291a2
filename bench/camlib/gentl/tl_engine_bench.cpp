// The GenTL stream engine at the test producer's full rate: 640 x 480 Mono8 frames into 8
// front buffers, each handed straight back. One iteration is one frame travelling producer ->
// engine thread -> hand-back -> re-queue; the memcpy of one frame is measured beside it.

#include <dlfcn.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/core/cam_cfg.h"
#include "camlib/core/clock.h"
#include "camlib/gentl/tl_impl.h"
#include "camlib/gentl/tl_registry.h"
#include "tests/support/paths/test_paths.h"

namespace
{

// Measures the trip of a frame through the stream engine by letting a simulated producer fill
// buffers that the benchmark loop returns at once. The engine's callback pushes each filled buffer
// into a locked deque and signals it; the loop pops the oldest, touches one byte and gives it back
// through CycleBuffer. Only eight buffers circulate, so each one kept back leaves the engine one
// fewer to fill. Setup goes from library load through camera lookup to stream start, and the
// stream is stopped before the buffers are freed.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kBytes = kWidth * kHeight;

// Holds borrowed pointers only; m guards the deque, and cv is signalled once per push.
struct Queue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<FrontBuffer *> filled;
};

void BM_TLEngFrame(benchmark::State &state)
{
    auto mngr = std::make_shared<TLMngr>(
        std::vector<std::string>{std::string(CALVEX_TLSIM_DIR) + "/tlsim.cti"}, nullptr,
        TLMngrOptions{&calvex::systemClock(), {}, nullptr});
    std::shared_ptr<TLCam> cam;
    // The library loads in the background, so the lookup is retried every millisecond, up to 5000
    // times, and waits for loaded().
    for (int i = 0; i < 5000 && !cam; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cam = mngr->loaded() ? calvex::TLFindCam(*mngr, 0, "^0^camA") : nullptr;
    }
    if (!cam) {
        state.SkipWithError("the test producer did not list camA");
        return;
    }
    // The producer writes only the frame counter: what is measured is the hand-over.
    const std::string path = std::string(CALVEX_TLSIM_DIR) + "/tlsim.cti";
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the pattern is set in
    // the instance the manager uses. The handle is a reference that dlclose drops at the end.
    void *sim = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (sim) {
        if (auto fn = reinterpret_cast<void (*)(int)>(dlsym(sim, "tlsim_set_pattern")))
            fn(0);
    }
    CamCfg cfg;
    TLImpl impl(cam, cam->model, &cfg);
    Queue q;
    std::vector<FrontBuffer> fbs(8);
    std::vector<FrontBuffer *> table;
    for (FrontBuffer &fb : fbs) {
        std::memset(static_cast<void *>(&fb), 0, sizeof fb);
        // The size, 307,200 bytes, is 300 x 1024, a whole multiple of the alignment as
        // aligned_alloc expects.
        fb.base = fb.data = static_cast<uint8_t *>(std::aligned_alloc(1024, kBytes));
        fb.size = kBytes;
        table.push_back(&fb);
    }
    impl.OpenCam([](FrontBuffer *fb) { return fb; },
                 [&q](FrontBuffer *fb, int32_t) {
                     std::lock_guard<std::mutex> lock(q.m);
                     q.filled.push_back(fb);
                     q.cv.notify_one();
                 });
    impl.PixelFormat = RAW8;
    if (impl.StartCam(table.data(), 8) != 1) {
        state.SkipWithError("the stream did not start");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        FrontBuffer *fb = nullptr;
        {
            std::unique_lock<std::mutex> lock(q.m);
            // The predicate catches a frame queued before the wait began and keeps a spurious
            // wake-up from popping an empty deque.
            if (!q.cv.wait_for(lock, std::chrono::seconds(5), [&q] { return !q.filled.empty(); })) {
                state.SkipWithError("no frame within 5 s");
                break;
            }
            fb = q.filled.front();
            q.filled.pop_front();
        }
        benchmark::DoNotOptimize(fb->data[0]);
        impl.CycleBuffer(&fb, 1);
        ++frames;
    }
    state.counters["lost"] = static_cast<double>(state.iterations() - frames);
    impl.StartCam(nullptr, 0);
    impl.CloseCam();
    mngr->shutdown();
    if (sim) {
        if (auto fn = reinterpret_cast<void (*)(int)>(dlsym(sim, "tlsim_set_pattern")))
            fn(1);
        dlclose(sim);
    }
    for (FrontBuffer &fb : fbs)
        std::free(fb.base);
}
// The loop mostly sleeps while the engine thread works, so its own CPU time would say little.
BENCHMARK(BM_TLEngFrame)->UseRealTime();

void BM_FrameMemcpy(benchmark::State &state)
{
    std::vector<uint8_t> a(kBytes, 1);
    std::vector<uint8_t> b(kBytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameMemcpy);

} // namespace
