// The live canvas on one core: copying a camera frame in (1080p and 20 MP, with the heap
// allocations per frame counted) and painting a 1080p frame into a 1280 x 960 widget at the
// fitted zoom and at 100 %.

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <QImage>

#include <benchmark/benchmark.h>

#include "app/views/wxpresentwidget.h"
#include "bench/app/bench_qt_app.h"

namespace
{
std::atomic<long> g_allocations{0};
} // namespace

// Every heap allocation of the process is counted, so a frame that allocates shows.
void *operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

void BM_PresentLiveFrame(benchmark::State &state)
{
    calvex::bench::ensureQtApp("bench_canvas");
    const int w = int(state.range(0)), h = int(state.range(1));
    WxPresentWidget canvas(true);
    canvas.setInitSize(w, h);
    std::vector<uchar> frame(size_t((3 * w + 3) & ~3) * size_t(h), 77);
    long frames = 0;
    const long before = g_allocations.load();
    for (auto _ : state) {
        canvas.present(frame.data(), w, h);
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        frames ? double(g_allocations.load() - before) / double(frames) : 0.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_PresentLiveFrame)
    ->Args({1920, 1080})
    ->Args({5472, 3648})
    ->Unit(benchmark::kMillisecond);

// range(0): the zoom in percent.
void BM_PaintLiveCanvas(benchmark::State &state)
{
    calvex::bench::ensureQtApp("bench_canvas");
    WxPresentWidget canvas(true);
    canvas.resize(1280, 960);
    canvas.setInitSize(1920, 1080);
    QImage frame(1920, 1080, QImage::Format_RGB888);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.scanLine(y)[3 * x] = uchar(x ^ y);
    canvas.present(frame);
    canvas.setScale(state.range(0) / 100.0);
    QImage target(1280, 960, QImage::Format_RGB32);
    for (auto _ : state) {
        canvas.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
// A 1080p frame fits a 1280 x 960 tab at 50 % (the step below a fit ratio of 66.7).
BENCHMARK(BM_PaintLiveCanvas)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
