// The stitching engine on two cores: frames processed per second while a feeder offers the
// next frame of a serpentine pan as soon as the previous one is taken, the mosaic updates
// meanwhile, and the cost of one blend of a frame onto a painted canvas.
//
// The canvas paints a frame only after the pan has travelled half a frame since the last
// candidate and the frame lies more than a tenth of a frame from the last one queued, so the
// updates per second follow the pan's speed: one per half frame travelled. The pan of 12
// pixels per frame over a 480 x 180 field never earns a second blend at 1080p within its 160
// frames (half a 1920-pixel frame takes 80 of them, and after 80 it is back within a tenth of
// the first frame); the pans of a twentieth of the frame width per frame are what a user who
// wants the mosaic to follow does.

#include "imagepro/livestitch/wxprocessor.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/bench_threads.h"
#include "bench/imagepro/livestitch/canvas_wait.h"
#include "tests/support/imagepro/synthetic_scene.h"

struct CWxProcessorTestAccess {
    static bool blendOnce(CWxProcessor &p, const cv::Mat &frame, int x, int y)
    {
        return p.blender.blend(frame, x, y, p.blender.shiftX_, p.blender.shiftY_);
    }
    // The frame-sized place at `at` painted only where `scene` covers it.
    static void paint(CWxProcessor &p, const cv::Mat &scene, cv::Point at, cv::Size place)
    {
        std::lock_guard<std::mutex> lock(p.blender.mutex_);
        p.blender.mask_(cv::Rect(at, place)).setTo(0);
        scene.copyTo(p.blender.canvas_(cv::Rect(at, scene.size())));
        p.blender.mask_(cv::Rect(at, scene.size())).setTo(255);
    }
};

namespace
{

using calvex::bench::canvasBuilt;
using calvex::bench::waitUntil;
using calvex::test::serpentinePath;
using calvex::test::SyntheticScene;

// Pins this thread, and the threads it starts, to the first two CPUs it may use; OpenCV's own
// pool gets two threads. Undone at the end of the scope.
class TwoCores
{
public:
    TwoCores() : threads_(cv::getNumThreads()) { cv::setNumThreads(2); }
    ~TwoCores() { cv::setNumThreads(threads_); }
    TwoCores(const TwoCores &) = delete;
    TwoCores &operator=(const TwoCores &) = delete;

private:
    calvex::bench::CpuPin pin_{2}; // before threads_: pinned first, given back last
    int threads_;
};

// The longest one frame may take to be taken from the queue or reported, on two cores under a
// sanitizer; a row whose engine takes longer, or stops, fails instead of timing it.
constexpr std::chrono::milliseconds kFrameWait{10000};

struct Counts {
    std::atomic<int> reports{0};
    std::atomic<int> updates{0};
    std::atomic<int> good{0};
    static void stitch(void *user, void *, int, int, int, int, int, int, int, int,
                       eImageproStitchQuality quality, float, int bupdate, int)
    {
        auto *self = static_cast<Counts *>(user);
        if (bupdate)
            ++self->updates;
        if (quality == STITCH_QUALITY_GOOD)
            ++self->good;
        ++self->reports;
    }
};

void BM_StitchEngineFramesPerSecond(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), step = int(state.range(2));
    const int perRow = int(state.range(3)), rowStep = int(state.range(4));
    constexpr int kWarmUp = 10, kMeasured = 150;
    const std::vector<cv::Point> path =
        serpentinePath({20, 20}, step, perRow, rowStep, kWarmUp + kMeasured);
    const cv::Rect reach = cv::boundingRect(path);
    SyntheticScene scene(reach.br().x + w + 20, reach.br().y + h + 20, 2024);
    std::vector<std::vector<uint8_t>> frames;
    for (const cv::Point &p : path)
        frames.push_back(scene.crop(p.x, p.y, w, h));

    TwoCores pinned;
    for (auto _ : state) {
        Counts counts;
        // Room for the whole pan from the canvas centre: no growth while measuring.
        CWxProcessor engine(w, h, 4L * w, 4L * h, 0, &Counts::stitch, nullptr, &counts,
                            IMAGEPRO_FORMAT_RGB24);
        engine.startProcess();
        // The worker holds the frames until the canvas is built: the warm-up would time that.
        if (!canvasBuilt(state, engine.blender))
            break;
        // Whether frames [from, to) were all taken and reported while the engine ran.
        auto feed = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                if (!waitUntil([&] { return engine.queued() == 0 || !engine.running(); },
                               kFrameWait) ||
                    !engine.running())
                    return false;
                engine.pushBack(frames[size_t(i)].data(), w, h, 8, 0);
            }
            return waitUntil([&] { return counts.reports.load() >= to || !engine.running(); },
                             kFrameWait) &&
                   counts.reports.load() >= to;
        };
        if (!feed(0, kWarmUp)) {
            state.SkipWithError("the engine did not report the warm-up frames");
            break;
        }
        const int updatesBefore = counts.updates, goodBefore = counts.good;
        const auto t0 = std::chrono::steady_clock::now();
        const bool fed = feed(kWarmUp, kWarmUp + kMeasured);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!fed) {
            state.SkipWithError("the engine did not report every measured frame");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["frames_per_s"] = (counts.reports - kWarmUp) / seconds;
        state.counters["blends_per_s"] = (counts.updates - updatesBefore) / seconds;
        state.counters["good_share"] = double(counts.good - goodBefore) / kMeasured;
    }
}
BENCHMARK(BM_StitchEngineFramesPerSecond)
    ->ArgNames({"w", "h", "step", "per_row", "row_step"})
    ->Args({1920, 1080, 96, 18, 60})
    ->Args({640, 480, 32, 18, 26})
    ->Args({1920, 1080, 12, 40, 60})
    ->Args({640, 480, 12, 40, 60})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One frame blended onto a canvas painted over two thirds of its place: optical-flow check,
// overlap merge and write-back.
void BM_StitchEngineOneBlend(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    SyntheticScene scene(w * 2, h * 2, 99);
    TwoCores pinned;
    CWxProcessor engine(w, h, 3L * w, 3L * h, 0, &Counts::stitch, nullptr, nullptr,
                        IMAGEPRO_FORMAT_RGB24);
    // The blend thread builds the canvas before it can be painted.
    if (!canvasBuilt(state, engine.blender))
        return;
    const cv::Point at(w, h);
    const cv::Mat painted = scene.image()(cv::Rect(0, 0, w, h * 2 / 3)).clone();
    const cv::Mat frame = scene.cropMat(0, 0, w, h);
    for (auto _ : state) {
        state.PauseTiming();
        CWxProcessorTestAccess::paint(engine, painted, at, frame.size());
        state.ResumeTiming();
        // A refused blend returns early and would be timed as a fast one.
        if (!CWxProcessorTestAccess::blendOnce(engine, frame, at.x, at.y)) {
            state.SkipWithError("the blend refused the frame");
            break;
        }
    }
}
BENCHMARK(BM_StitchEngineOneBlend)->Args({1920, 1080})->Args({640, 480})->Unit(
    benchmark::kMillisecond);

} // namespace
