// The seam blender against the Laplacian pyramid it is built from (one run gives the ratio),
// and the canvas read-out the stitching view makes for every shown frame.

#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

void BM_MultiBandBlend(benchmark::State &state)
{
    const Pair p(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        cv::Mat out = CWxMultiBandBlend(p.left, p.right, p.mask, 6).blend();
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_MultiBandBlend)->Args({1920, 1080})->Args({641, 479})->Unit(benchmark::kMillisecond);

// One Laplacian pyramid of the same image: pyrDown, pyrUp and a subtraction per level.
void BM_LaplacianPyramid(benchmark::State &state)
{
    const Pair p(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        cv::Mat current = p.left;
        for (int l = 0; l < 6; ++l) {
            cv::Mat down, up, band;
            cv::pyrDown(current, down);
            cv::pyrUp(down, up, current.size());
            cv::subtract(current, up, band, cv::noArray(), CV_16S);
            benchmark::DoNotOptimize(band.data);
            current = down;
        }
    }
}
BENCHMARK(BM_LaplacianPyramid)->Args({1920, 1080})->Args({641, 479})->Unit(benchmark::kMillisecond);

// A 1600 x 1200 canvas region into an 800 x 600 view image, from a 1080p stream's canvas.
void BM_CanvasGetData(benchmark::State &state)
{
    CWxBlend canvas(IMAGEPRO_FORMAT_RGB24, 1920, 1080, 4 * 1920, 4 * 1080,
                    cv::Point(2 * 1920, 2 * 1080), 0, nullptr, nullptr);
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<uint8_t> out(size_t(SyntheticScene::stride(w)) * size_t(h));
    for (auto _ : state) {
        const bool ok = canvas.getData(out.data(), w, h, 3000, 2000, 1600, 1200);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_CanvasGetData)->Args({800, 600})->Args({801, 599})->Unit(benchmark::kMillisecond);

} // namespace
