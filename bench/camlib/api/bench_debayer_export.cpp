// The stand-alone demosaic export (Calvexcam_deBayerV2, bilinear) against OpenCV's bilinear
// Bayer conversion of the same mosaic, single-threaded, both writing into buffers kept across
// iterations as a caller would. 8-bit input to RGB24; 12-bit input to RGB48 (OpenCV's 16-bit
// conversion) and to RGB24 (OpenCV's 16-bit conversion, then narrowed by its convertTo).
// Reports both times and their ratio (project / OpenCV).

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/camlib/algo/bench_paired.h"
#include "bench/camlib/algo/bench_simd_context.h"
#include "camlib/api/calvexcam.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"

namespace
{

constexpr unsigned kRggb = 'R' | 'G' << 8 | 'G' << 16 | 'B' << 24;

// range(0) x range(1) pixels, range(2) bits of input, range(3) output bits per pixel.
void BM_DeBayerV2VsOpenCv(benchmark::State &state)
{
    calvex::g_privateFlags.fetch_or(PRIVFLAG_SIMD); // as the library runs after load
    calvex::bench::PairedTimer timer;
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const int bits = static_cast<int>(state.range(2));
    const int bpp = static_cast<int>(state.range(3));
    const size_t outStride = (size_t(w) * bpp + 31) / 32 * 4;
    std::vector<uint8_t> out(outStride * size_t(h));
    std::vector<uint8_t> src8;
    std::vector<uint16_t> src16;
    cv::Mat in;
    if (bits == 8) {
        src8 = calvex::bench::noiseFrame<uint8_t>(size_t(w) * h, 0xFF);
        in = cv::Mat(h, w, CV_8UC1, src8.data());
    } else {
        src16 = calvex::bench::noiseFrame<uint16_t>(size_t(w) * h, (1u << bits) - 1);
        in = cv::Mat(h, w, CV_16UC1, src16.data());
    }
    const void *input = bits == 8 ? static_cast<const void *>(src8.data()) : src16.data();
    const bool narrowed = bits > 8 && bpp == 24;
    cv::Mat wide, narrow;
    for (auto _ : state) {
        timer.ours([&] {
            benchmark::DoNotOptimize(Calvexcam_deBayerV2(kRggb, w, h, input, out.data(),
                                                         uint8_t(bits), uint8_t(bpp)));
        });
        benchmark::DoNotOptimize(out.data());
        // RGGB is OpenCV's "BG" code (named after the second row's second and third pixels).
        timer.theirs([&] {
            cv::cvtColor(in, wide, cv::COLOR_BayerBG2BGR);
            if (narrowed)
                wide.convertTo(narrow, CV_8U, 1.0 / double(1 << (bits - 8)));
        });
        benchmark::DoNotOptimize(wide.data);
        benchmark::DoNotOptimize(narrow.data);
    }
    timer.report(state);
}

BENCHMARK(BM_DeBayerV2VsOpenCv)
    ->ArgNames({"w", "h", "bits", "bpp"})
    ->Args({5472, 3648, 8, 24})
    ->Args({1920, 1080, 8, 24})
    ->Args({5472, 3648, 12, 24})
    ->Args({1920, 1080, 12, 24})
    ->Args({5472, 3648, 12, 48})
    ->Args({1920, 1080, 12, 48})
    ->Unit(benchmark::kMillisecond);

} // namespace
