// The raw stages on RAW12 frames: the correction kernels per vector path, the clamp of the
// RGB48 output and the whole raw chain. Items are samples (pixels for the chain).

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/algo/raw_correct.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_raw_stages.h"

namespace
{

using calvex::CpuFacts;
using calvex::algo::RawCorrectKernels;

// Argument 2: 0 scalar, 1 128-bit, 2 AVX2.
const RawCorrectKernels *kernels(benchmark::State &state)
{
    // Both statics are filled on the first call and shared by the benchmarks that follow. Set 0 is
    // selected from default facts, set 1 from two of the host's facts with the rest fixed, and set
    // 2 from the host as it is.
    static const CpuFacts host = calvex::algo::hostCpuFacts();
    static const RawCorrectKernels sets[3] = {
        calvex::algo::selectRawCorrectKernels(CpuFacts{}),
        calvex::algo::selectRawCorrectKernels(CpuFacts{host.ssse3, host.sse41, false, 1}),
        calvex::algo::selectRawCorrectKernels(host)};
    // Without this check, path 2 on a host lacking AVX2 would report some other kernel's time
    // under the AVX2 argument. Callers must return on null. The argument has to be 0, 1 or 2,
    // because it indexes sets directly.
    if (state.range(2) == 2 && !host.avx2) {
        state.SkipWithError("no AVX2");
        return nullptr;
    }
    return &sets[state.range(2)];
}

// Repeatable data, so each vector path sees the same input. The product is shifted before the mask
// applies: index 1 with mask 0xFFF gives 0x6EF = 1775.
template <typename T> std::vector<T> noise(size_t n, uint32_t mask)
{
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<T>((i * 2654435761u >> 11) & mask);
    return v;
}

// 1024-byte aligned storage, as the pipeline allocates its frames and dark frame.
struct Aligned16 {
    std::vector<uint16_t> store;
    uint16_t *p;
    // The 512 spare elements are 1024 bytes, so p moves forward by at most 511 elements and n
    // still fit behind it. An address 16 bytes past a boundary moves 504 elements. Do not copy an
    // Aligned16: the copy's p would point into the source's storage.
    explicit Aligned16(size_t n) : store(n + 512)
    {
        p = store.data();
        while (reinterpret_cast<uintptr_t>(p) % 1024)
            ++p;
    }
};

void ffc16(benchmark::State &state)
{
    const RawCorrectKernels *k = kernels(state);
    if (!k)
        return;
    const int w = int(state.range(0)), h = int(state.range(1));
    const size_t n = size_t(w) * h;
    Aligned16 f(n);
    const auto g = noise<uint32_t>(n, 0x1FFF);
    const auto src = noise<uint16_t>(n, 0xFFF);
    for (auto _ : state) {
        // The correction writes into the frame, so the source is copied back before each pass,
        // with the clock stopped. Otherwise gains would pile up over the iterations.
        state.PauseTiming();
        std::copy(src.begin(), src.end(), f.p);
        state.ResumeTiming();
        // A kernel may decline by returning false. The scalar version then does the frame inside
        // the timed part, so the figure covers the work whichever one ran.
        if (!k->ffcApply16(w, h, f.p, 12, g.data()))
            calvex::algo::ffcApply16Scalar(w, h, f.p, 12, g.data());
        benchmark::DoNotOptimize(f.p);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

void dfc16(benchmark::State &state)
{
    const RawCorrectKernels *k = kernels(state);
    if (!k)
        return;
    const int w = int(state.range(0)), h = int(state.range(1));
    const size_t n = size_t(w) * h;
    Aligned16 f(n), d(n);
    const auto dark = noise<uint16_t>(n, 0x3F);
    std::copy(dark.begin(), dark.end(), d.p);
    // The frame is filled once and not restored, unlike in ffc16, so this loop needs no pause. The
    // dark values are at most 63.
    std::fill_n(f.p, n, 0xFFF);
    for (auto _ : state) {
        if (!k->dfcApply16(w, h, f.p, d.p))
            calvex::algo::dfcApply16Scalar(w, h, f.p, d.p);
        benchmark::DoNotOptimize(f.p);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

void black16(benchmark::State &state)
{
    const RawCorrectKernels *k = kernels(state);
    if (!k)
        return;
    const int w = int(state.range(0)), h = int(state.range(1));
    const size_t n = size_t(w) * h;
    Aligned16 f(n);
    std::fill_n(f.p, n, 0xFFF);
    for (auto _ : state) {
        // This kernel is used without a result check, so there is no scalar fallback as in the two
        // benchmarks above.
        k->subtractBlack16(w, h, f.p, 1);
        benchmark::DoNotOptimize(f.p);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

void clipRgb48(benchmark::State &state)
{
    const RawCorrectKernels *k = kernels(state);
    if (!k)
        return;
    const int w = int(state.range(0)), h = int(state.range(1));
    // Samples per row are rounded up to an even count: 1001 pixels make 3003 samples, padded to
    // 3004, while 1920 pixels stay at 5760. The buffer must include that padding, and the item
    // count includes it too.
    const size_t n = ((size_t(w) * 3 + 1) & ~size_t{1}) * h;
    Aligned16 f(n);
    const auto src = noise<uint16_t>(n, 0xFFFF);
    std::copy(src.begin(), src.end(), f.p);
    for (auto _ : state) {
        k->clipBits16(f.p, 12, w, h, 3);
        benchmark::DoNotOptimize(f.p);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

// Registers each size with each path, nine runs per benchmark. The path has to stay the third
// argument, where kernels() reads it. The width 1001 is no multiple of 8 or 16 samples, so it
// leaves a remainder at the row end.
void paths(benchmark::internal::Benchmark *b)
{
    for (int p = 0; p < 3; ++p) {
        b->Args({4096, 3000, p});
        b->Args({1920, 1080, p});
        b->Args({1001, 777, p});
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(ffc16)->Apply(paths);
BENCHMARK(dfc16)->Apply(paths);
BENCHMARK(black16)->Apply(paths);
BENCHMARK(clipRgb48)->Apply(paths);

// FFC, DFC, Bayer black level and the white-balance tables on one frame; argument 2 is the
// vector switch of the stages.
void rawChain(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const uint8_t simd = uint8_t(state.range(2));
    // The stage argument and the library's vector switch together, as after load.
    if (simd)
        calvex::g_privateFlags.fetch_or(PRIVFLAG_SIMD);
    else
        calvex::g_privateFlags.fetch_and(~uint32_t{PRIVFLAG_SIMD});
    // Only the SIMD bit was touched above, and it stays as set after the run; each run therefore
    // sets or clears it for itself.
    const size_t n = size_t(w) * h;
    Aligned16 f(n), d(n);
    const auto src = noise<uint16_t>(n, 0xFFF);
    const auto g = noise<uint32_t>(n, 0x1FFF);
    std::fill_n(d.p, n, 16);
    const uint16_t offsets[3] = {8, 4, 8};
    std::vector<uint16_t> lut[3];
    for (auto &t : lut) {
        // Full 65536 entries let any uint16_t sample index the table. The factor 3/4 cannot
        // overflow: 4095 maps to 3071 and 65535 to 49151.
        t.resize(65536);
        for (size_t v = 0; v < t.size(); ++v)
            t[v] = static_cast<uint16_t>(v * 3 / 4);
    }
    for (auto _ : state) {
        state.PauseTiming();
        // All four stages work on f.p, each on the result of the one before, so the frame is
        // reloaded untimed to give every iteration the same input.
        std::copy(src.begin(), src.end(), f.p);
        state.ResumeTiming();
        PL_ApplyFfc16(w, h, f.p, 12, g.data(), simd);
        PL_ApplyDfc16(w, h, f.p, d.p, simd);
        PL_BayerBlack16(1, offsets, w, h, f.p);
        PL_BayerLut16(1, lut[0].data(), lut[1].data(), lut[2].data(), w, h, f.p);
        benchmark::DoNotOptimize(f.p);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(rawChain)
    ->Args({5472, 3648, 1})
    ->Args({5472, 3648, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
