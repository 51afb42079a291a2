// Raw preparation kernels on sensor-size, 1080p and odd frames, for each vector path. Items
// are samples, so the reported rate reads directly as samples per second.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "camlib/algo/raw_prep.h"
#include "camlib/core/cpu_facts.h"

namespace
{

using calvex::CpuFacts;
using calvex::algo::RawPrepKernels;
using calvex::algo::SimdPath;

// The kernels of one path, or null when this processor cannot run it.
const RawPrepKernels *kernelsFor(int64_t path)
{
    static const CpuFacts host = calvex::algo::hostCpuFacts();
    static const RawPrepKernels scalar = calvex::algo::selectRawPrepKernels(host, false);
    static const RawPrepKernels sse =
        calvex::algo::selectRawPrepKernels(CpuFacts{host.ssse3, host.sse41, false, 1}, true);
    static const RawPrepKernels avx2 = calvex::algo::selectRawPrepKernels(host, true);
    switch (static_cast<SimdPath>(path)) {
    case SimdPath::Scalar:
        return &scalar;
    case SimdPath::Sse:
        return &sse;
    case SimdPath::Avx2:
        return host.avx2 ? &avx2 : nullptr;
    }
    return nullptr;
}

// The kernels of the path in argument 2; marks the run skipped and returns null when this
// processor cannot run it.
const RawPrepKernels *kernelsOrSkip(benchmark::State &state)
{
    const RawPrepKernels *k = kernelsFor(state.range(2));
    if (k == nullptr)
        state.SkipWithError("path not supported by this processor");
    return k;
}

template <typename T> std::vector<T> noise(size_t n, uint32_t mask)
{
    // A multiplicative hash: cheap enough for 60-megabyte frames, irregular enough for data.
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<T>((i * 2654435761u >> 11) & mask);
    return v;
}

// Rows as the kernels see them: 16-bit rows rounded up to even samples.
size_t frameSamples16(uint32_t w, uint32_t h)
{
    return size_t{w + (w & 1)} * h;
}

void BM_ShiftTo16(benchmark::State &state)
{
    const RawPrepKernels *k = kernelsOrSkip(state);
    if (k == nullptr)
        return;
    const auto w = static_cast<int32_t>(state.range(0));
    const auto h = static_cast<int32_t>(state.range(1));
    std::vector<uint8_t> buf = noise<uint8_t>(size_t(w) * h * 2, 0xFF);
    for (auto _ : state) {
        // Unpacking already unpacked data reads garbage but costs the same.
        benchmark::DoNotOptimize(k->shiftTo16(buf.data(), 0, w, h, buf.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}

// An in-place kernel on a single-channel frame of 12-bit samples in 16-bit rows.
template <typename Run> void runInPlace16(benchmark::State &state, Run run)
{
    const RawPrepKernels *k = kernelsOrSkip(state);
    if (k == nullptr)
        return;
    const auto w = static_cast<uint32_t>(state.range(0));
    const auto h = static_cast<uint32_t>(state.range(1));
    auto buf = noise<uint16_t>(frameSamples16(w, h), 0xFFF);
    for (auto _ : state) {
        run(*k, buf.data(), w, h);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}

void BM_ZeroOffset16(benchmark::State &state)
{
    runInPlace16(state, [](const RawPrepKernels &k, uint16_t *buf, uint32_t w, uint32_t h) {
        k.blackLevel16(buf, w, h, 1, 1);
    });
}

void BM_ZeroPadding16(benchmark::State &state)
{
    runInPlace16(state, [](const RawPrepKernels &k, uint16_t *buf, uint32_t w, uint32_t h) {
        k.shiftUp16(buf, w, h, 1, 4);
    });
}

void BM_Raw16To8(benchmark::State &state)
{
    const RawPrepKernels *k = kernelsOrSkip(state);
    if (k == nullptr)
        return;
    const auto w = static_cast<uint32_t>(state.range(0));
    const auto h = static_cast<uint32_t>(state.range(1));
    const auto src = noise<uint16_t>(frameSamples16(w, h), 0xFFF);
    std::vector<uint8_t> dst(size_t{(w + 3) & ~3u} * h);
    for (auto _ : state) {
        k->raw16To8(src.data(), dst.data(), w, h, 1, 12);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}

void BM_Negative16(benchmark::State &state)
{
    const RawPrepKernels *k = kernelsOrSkip(state);
    if (k == nullptr)
        return;
    const auto w = static_cast<uint32_t>(state.range(0));
    const auto h = static_cast<uint32_t>(state.range(1));
    auto buf = noise<uint16_t>(size_t{w} * 3 * h + h, 0xFFF);
    for (auto _ : state) {
        k->negative16(buf.data(), w, h, 3, 12);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * 3 * h);
}

constexpr int64_t kScalar = static_cast<int64_t>(SimdPath::Scalar);
constexpr int64_t kSse = static_cast<int64_t>(SimdPath::Sse);
constexpr int64_t kAvx2 = static_cast<int64_t>(SimdPath::Avx2);

// Sensor size of the acceptance figure, 1080p, and an odd size with padded rows.
void elementSizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "h", "path"});
    for (int64_t path : {kScalar, kSse, kAvx2}) {
        b->Args({4096, 3000, path});
        b->Args({1920, 1080, path});
        b->Args({1921, 1081, path});
    }
}

void unpackSizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "h", "path"});
    for (int64_t path : {kScalar, kSse, kAvx2}) {
        b->Args({5472, 3648, path});
        b->Args({1920, 1080, path});
        b->Args({1922, 1081, path});
    }
}

} // namespace

BENCHMARK(BM_ShiftTo16)->Apply(unpackSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZeroOffset16)->Apply(elementSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZeroPadding16)->Apply(elementSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw16To8)->Apply(elementSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Negative16)->Apply(elementSizes)->Unit(benchmark::kMillisecond);
