// Pseudo-colour kernels on 3840 x 2160 RGB24 against cv::applyColorMap: the index kernel
// against the map of the frame's grey plane, the luminance kernel against the map of the
// colour frame (OpenCV converts it to grey first).

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/camlib/algo/bench_paired.h"
#include "camlib/algo/orientation.h"
#include "camlib/algo/pseudo_color.h"

namespace
{

using namespace calvex;
using calvex::bench::PairedTimer;

// Colours a noise frame through one 256-entry table per channel and times it against OpenCV's Jet
// map, with a PairedTimer summing each side. Both benchmarks take their tables from Tables and
// keep an untouched original: OpenCV reads that, or a grey plane copied out of it, while the
// project's kernel works in place on a copy.
constexpr int kW = 3840, kH = 2160;

struct Tables {
    uint8_t r[256], g[256], b[256];
    std::vector<double> wr, wg, wb;
    Tables() : wr(256), wg(256), wb(256)
    {
        const algo::PseudoPalette *p = algo::pseudoPalette(7); // "Jet"
        uint8_t t[768];
        PseudoColorRamp(t, p->red, p->green, p->blue, p->n, 255.0f);
        for (int i = 0; i < 256; ++i) {
            // The ramp lies in t as three runs of 256: red from 0, green from 256, blue from 512.
            r[i] = t[i], g[i] = t[256 + i], b[i] = t[512 + i];
            // The three weights add up to 1, so a pixel with equal channels keeps its value: 255
            // gives 76.245 + 149.685 + 29.07 = 255.
            wr[size_t(i)] = i * 0.299, wg[size_t(i)] = i * 0.587, wb[size_t(i)] = i * 0.114;
        }
    }
};

void indexKernel(benchmark::State &state)
{
    const Tables t;
    const size_t stride = algo::strideBmp(kW, 3);
    const auto original = bench::noiseFrame<uint8_t>(stride * kH, 0xFF);
    std::vector<uint8_t> frame = original;
    cv::Mat grey(kH, kW, CV_8UC1), out;
    // Takes the first byte of each three-byte pixel: row 0, x = 2 reads byte 6.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            grey.at<uint8_t>(y, x) = original[size_t(y) * stride + size_t(x) * 3];
    PairedTimer timer;
    for (auto _ : state) {
        // The frame is not restored between passes, so from the second on the kernel recolours its
        // own output, over the same number of pixels.
        timer.ours([&] { PseudoColorBmp(kW, kH, frame.data(), 3, t.r, t.g, t.b); });
        benchmark::DoNotOptimize(frame.data());
        timer.theirs([&] { cv::applyColorMap(grey, out, cv::COLORMAP_JET); });
        benchmark::DoNotOptimize(out.data);
    }
    timer.report(state);
}

void lumaKernel(benchmark::State &state)
{
    const Tables t;
    const size_t stride = algo::strideBmp(kW, 3);
    const auto original = bench::noiseFrame<uint8_t>(stride * kH, 0xFF);
    std::vector<uint8_t> frame = original;
    // Shares original's memory without a copy; the const_cast only satisfies the Mat constructor,
    // as the map's result goes to out.
    const cv::Mat colour(kH, kW, CV_8UC3, const_cast<uint8_t *>(original.data()), stride);
    cv::Mat out;
    PairedTimer timer;
    for (auto _ : state) {
        timer.ours([&] {
            PseudoColorRgb8(kW, kH, frame.data(), 3, t.r, t.g, t.b, t.wr.data(), t.wg.data(),
                            t.wb.data());
        });
        benchmark::DoNotOptimize(frame.data());
        timer.theirs([&] { cv::applyColorMap(colour, out, cv::COLORMAP_JET); });
        benchmark::DoNotOptimize(out.data);
    }
    timer.report(state);
    state.counters["mpixel_per_s"] =
        benchmark::Counter(double(kW) * kH * double(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

BENCHMARK(indexKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(lumaKernel)->Unit(benchmark::kMillisecond);

} // namespace
