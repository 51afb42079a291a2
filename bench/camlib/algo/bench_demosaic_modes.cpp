// Demosaic modes 1 (VNG), 2 (directional) and 3 (AHD) on 4096 x 3000 mosaics, single-threaded.
// VNG and mode 2 are paired with OpenCV's VNG and edge-aware Bayer conversions on the same
// mosaic and report both times and their ratio (project / OpenCV); OpenCV has no 16-bit VNG,
// so the 16-bit VNG reports OpenCV's 8-bit time beside it. AHD has no OpenCV counterpart.
// project_ms and opencv_ms are the thread's processor time per frame. The paired rows' label
// names the vector form each side ran (CALVEX_SIMD_CAP and OPENCV_CPU_DISABLE narrow them).

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/camlib/algo/bench_paired.h"
#include "bench/camlib/algo/bench_simd_context.h"
#include "camlib/algo/demosaic_ahd.h"
#include "camlib/algo/demosaic_dir.h"
#include "camlib/algo/demosaic_vng.h"
#include "camlib/algo/simd_dispatch.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace
{

constexpr uint8_t kBgrTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
constexpr int kW = 4096;
constexpr int kH = 3000;

template <typename T> std::vector<T> mosaic(uint32_t mask)
{
    std::vector<T> v(size_t(kW) * kH);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<T>((i * 2654435761u >> 11) & mask);
    return v;
}

template <typename T> size_t stride()
{
    return sizeof(T) == 2 ? (size_t(kW) * 3 + 1) & ~size_t{1}
                          : ((size_t(kW) * 24 + 31) & ~size_t{31}) / 8;
}

// The calling thread's processor time in milliseconds: both sides run single-threaded on
// this thread, and on a shared machine their processor time is steadier than the wall clock.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double msSince(double t0)
{
    return threadMs() - t0;
}

enum class Mode { Vng, Dir };

// Pattern 1 (R G / G B) is OpenCV's "BG" code.
template <typename T, Mode M> void paired(benchmark::State &state)
{
    cv::setNumThreads(1);
    calvex::g_privateFlags.fetch_or(PRIVFLAG_SIMD); // as the library runs after load
    const uint8_t bits = sizeof(T) == 2 ? 12 : 8;
    const auto src = mosaic<T>(sizeof(T) == 2 ? 0xFFF : 0xFF);
    std::vector<T> dst(stride<T>() * kH);
    // OpenCV's VNG takes 8-bit input only: the 16-bit VNG is reported beside the 8-bit time.
    const bool cv8 = M == Mode::Vng;
    std::vector<uint8_t> src8;
    if (cv8 && sizeof(T) == 2) {
        src8.resize(src.size());
        for (size_t i = 0; i < src.size(); ++i)
            src8[i] = static_cast<uint8_t>(src[i] >> 4);
    }
    const cv::Mat in =
        (cv8 && sizeof(T) == 2)
            ? cv::Mat(kH, kW, CV_8UC1, src8.data())
            : cv::Mat(kH, kW, sizeof(T) == 2 ? CV_16UC1 : CV_8UC1, const_cast<T *>(src.data()));
    const int code = M == Mode::Vng ? cv::COLOR_BayerBG2BGR_VNG : cv::COLOR_BayerBG2BGR_EA;
    cv::Mat out;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        double t0 = threadMs();
        if constexpr (M == Mode::Vng) {
            if constexpr (sizeof(T) == 2)
                DemosaicVngBgr16(1, kBgrTable, kW, kH, src.data(), dst.data(), bits, 3, 1);
            else
                DemosaicVngBgr8(1, kBgrTable, kW, kH, src.data(), dst.data(), bits, 3, 1);
        } else {
            if constexpr (sizeof(T) == 2)
                Demosaic2Bgr16(1, kBgrTable, kW, kH, src.data(), dst.data(), bits, 3, 1);
            else
                Demosaic2Bgr8(1, kBgrTable, kW, kH, src.data(), dst.data(), bits, 3, 1);
        }
        ours += msSince(t0);
        benchmark::DoNotOptimize(dst.data());
        t0 = threadMs();
        cv::cvtColor(in, out, code);
        theirs += msSince(t0);
        benchmark::DoNotOptimize(out.data);
    }
    const double n = static_cast<double>(state.iterations());
    const char *form =
        M == Mode::Dir
            ? Demosaic2FormName(1, kBgrTable, kW, kH, sizeof(T) == 2, bits, 3)
            : calvex::DemosaicVngFormName(calvex::algo::hostCpuFacts(), kW, kH, src.data());
    state.SetLabel(std::string("project ") + form + ", opencv " + calvex::bench::opencvFormName());
    state.counters["project_ms"] = ours / n;
    state.counters["opencv_ms"] = theirs / n;
    state.counters["ratio_vs_opencv"] = theirs > 0 ? ours / theirs : 0;
    state.counters["mpixel_per_s"] = ours > 0 ? (double(kW) * kH * n / 1e6) / (ours / 1000) : 0;
}

template <typename T> void ahd(benchmark::State &state)
{
    calvex::g_privateFlags.fetch_or(PRIVFLAG_SIMD); // as the library runs after load
    PLPipeline pl;
    pl.BitDepth = sizeof(T) == 2 ? 12 : 8;
    pl.OutChannels = 3;
    const auto src = mosaic<T>(sizeof(T) == 2 ? 0xFFF : 0xFF);
    std::vector<T> dst(stride<T>() * kH);
    // The pipeline's scratch is allocated (and first touched) by the first frame only, as in
    // a stream: one frame before the timing.
    if constexpr (sizeof(T) == 2)
        DemosaicAhdBgr16(&pl, 1, kBgrTable, kW, kH, src.data(), dst.data(), 3, 1);
    else
        DemosaicAhdBgr8(&pl, 1, kBgrTable, kW, kH, src.data(), dst.data(), 3, 1);
    double ours = 0;
    for (auto _ : state) {
        const double t0 = threadMs();
        if constexpr (sizeof(T) == 2)
            DemosaicAhdBgr16(&pl, 1, kBgrTable, kW, kH, src.data(), dst.data(), 3, 1);
        else
            DemosaicAhdBgr8(&pl, 1, kBgrTable, kW, kH, src.data(), dst.data(), 3, 1);
        ours += msSince(t0);
        benchmark::DoNotOptimize(dst.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["project_ms"] = ours / n;
    state.counters["mpixel_per_s"] = ours > 0 ? (double(kW) * kH * n / 1e6) / (ours / 1000) : 0;
}

BENCHMARK_TEMPLATE(paired, uint8_t, Mode::Vng)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(paired, uint16_t, Mode::Vng)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(paired, uint8_t, Mode::Dir)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(paired, uint16_t, Mode::Dir)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(ahd, uint8_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(ahd, uint16_t)->Unit(benchmark::kMillisecond);

} // namespace
