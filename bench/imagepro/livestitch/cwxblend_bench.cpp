// The seam blender against the Laplacian pyramid it is built from (one run gives the ratio),
// and the canvas read-out the stitching view makes for every shown frame.

#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/imagepro/livestitch/canvas_wait.h"
#include "imagepro/livestitch/cwxblend.h"
#include "imagepro/livestitch/cwxmultibandblend.h"
#include "tests/support/imagepro/synthetic_scene.h"

namespace
{

using calvex::test::SyntheticScene;

struct Pair {
    cv::Mat left, right, mask;
    Pair(int w, int h)
    {
        SyntheticScene scene(w + 64, h + 64, 5);
        left = scene.cropMat(0, 0, w, h);
        right = scene.cropMat(64, 64, w, h);
        mask = cv::Mat::zeros(h, w, CV_8UC1);
        mask.colRange(0, w / 2).setTo(255);
    }
};

// One Laplacian pyramid: pyrDown, pyrUp and a subtraction per level.
void laplacianPyramid(const cv::Mat &image)
{
    cv::Mat current = image;
    for (int l = 0; l < 6; ++l) {
        cv::Mat down, up, band;
        cv::pyrDown(current, down);
        cv::pyrUp(down, up, current.size());
        cv::subtract(current, up, band, cv::noArray(), CV_16S);
        benchmark::DoNotOptimize(band.data);
        current = down;
    }
}

cv::Mat blendOnce(const Pair &p)
{
    cv::Mat out = CWxMultiBandBlend(p.left, p.right, p.mask, 6).blend();
    benchmark::DoNotOptimize(out.data);
    return out;
}

// The fastest of n runs, in seconds: on a shared machine the least disturbed one.
template <typename F> double fastest(int n, F run)
{
    double best = 1e30;
    for (int i = 0; i < n; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// per_pyramid: one blend in Laplacian pyramids of the same image, both timed in this run.
void BM_MultiBandBlend(benchmark::State &state)
{
    const Pair p(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        blendOnce(p);
    const double blend = fastest(15, [&] { blendOnce(p); });
    const double pyramid = fastest(15, [&] { laplacianPyramid(p.left); });
    state.counters["per_pyramid"] = blend / pyramid;
    state.counters["ns_per_px"] = blend * 1e9 / double(p.left.total());
}
BENCHMARK(BM_MultiBandBlend)->Args({1920, 1080})->Args({641, 479})->Unit(benchmark::kMillisecond);

void BM_LaplacianPyramid(benchmark::State &state)
{
    const Pair p(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        laplacianPyramid(p.left);
}
BENCHMARK(BM_LaplacianPyramid)->Args({1920, 1080})->Args({641, 479})->Unit(benchmark::kMillisecond);

// The blend's cost per pixel at 1920 x 1080 over that at 641 x 479, the two timed in turn.
void BM_MultiBandBlendCostPerPixel(benchmark::State &state)
{
    const Pair large(1920, 1080), small(641, 479);
    double ratio = 0;
    for (auto _ : state) {
        const double a = fastest(9, [&] { blendOnce(large); }) / double(large.left.total());
        const double b = fastest(9, [&] { blendOnce(small); }) / double(small.left.total());
        ratio = a / b;
    }
    state.counters["per_px_1080p_over_641"] = ratio;
}
BENCHMARK(BM_MultiBandBlendCostPerPixel)->Iterations(3)->Unit(benchmark::kMillisecond);

// A 1600 x 1200 canvas region into an 800 x 600 view image, from a 1080p stream's canvas.
void BM_CanvasGetData(benchmark::State &state)
{
    CWxBlend canvas(IMAGEPRO_FORMAT_RGB24, 1920, 1080, 4 * 1920, 4 * 1080,
                    cv::Point(2 * 1920, 2 * 1080), 0, nullptr, nullptr);
    if (!calvex::bench::canvasBuilt(state, canvas))
        return;
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<uint8_t> out(size_t(SyntheticScene::stride(w)) * size_t(h));
    for (auto _ : state) {
        // A refusal costs nothing; timing it would report a read-out that never happened.
        if (!canvas.getData(out.data(), w, h, 3000, 2000, 1600, 1200)) {
            state.SkipWithError("getData refused the read-out");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CanvasGetData)->Args({800, 600})->Args({801, 599})->Unit(benchmark::kMillisecond);

} // namespace
