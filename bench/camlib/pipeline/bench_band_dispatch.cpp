// The band dispatch of the colour side: one 1920 x 1080 RGB48 frame through a fixed-cost stage
// (an integer 3 x 3 matrix per pixel) with 0, 1 and 3 band workers, and the dispatch overhead
// with an empty stage. The worker count follows the processor count counted at load, which
// the benchmark sets.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "camlib/core/lib_config.h"
#include "camlib/pipeline/pl_bands.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/support/pl_test_camera.h"

using calvex::test::PlModelKind;
using calvex::test::PlRig;

namespace
{

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// Q12 colour matrix, rows summing to 4096.
constexpr int32_t kMatrix[9] = {6554, -1638, -820, -1229, 6144, -819, -410, -2048, 6554};

void matrixStage(PLPipeline *, const calvex::PlBand &band, void *)
{
    for (uint32_t r = 0; r < band.rows; ++r) {
        auto *row = reinterpret_cast<uint16_t *>(band.start + r * band.rowStride);
        for (uint32_t x = 0; x < band.width; ++x) {
            uint16_t *p = row + 3 * x;
            const int32_t c0 = p[0], c1 = p[1], c2 = p[2];
            for (int k = 0; k < 3; ++k) {
                const int32_t v =
                    (kMatrix[3 * k] * c0 + kMatrix[3 * k + 1] * c1 + kMatrix[3 * k + 2] * c2) >> 12;
                p[k] = static_cast<uint16_t>(std::clamp(v, 0, 65535));
            }
        }
    }
}

void emptyStage(PLPipeline *, const calvex::PlBand &, void *) {}

// CPU counts that give 0, 1 and 3 workers.
int32_t cpusFor(int64_t workers)
{
    return workers == 0 ? 2 : workers == 1 ? 4 : 8;
}

void run(benchmark::State &state, calvex::PlBandStageFn stage)
{
    const int32_t saved = calvex::loadFacts().onlineCpus;
    calvex::mutableLoadFacts().onlineCpus = cpusFor(state.range(0));
    PlRig rig(PlModelKind::Colour12);
    rig.build().PlbNew(nullptr);
    PLPipeline *pl = rig.pl->ActivePipeline();
    PL_Start(pl);

    std::vector<uint16_t> frame(static_cast<size_t>(kWidth) * 3 * kHeight);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
    calvex::PlBandFrame job;
    job.data = reinterpret_cast<uint8_t *>(frame.data());
    job.height = kHeight;
    job.rowStride = kWidth * 3 * sizeof(uint16_t);
    job.frameWidth = kWidth;
    job.stages = stage;
    for (auto _ : state) {
        PL_RunBands(pl, job);
        benchmark::ClobberMemory();
    }
    state.counters["workers"] = pl->Bands.workerCount;
    PL_Stop(pl);
    calvex::mutableLoadFacts().onlineCpus = saved;
}

void BM_BandDispatchMatrix(benchmark::State &state)
{
    run(state, &matrixStage);
}
BENCHMARK(BM_BandDispatchMatrix)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BandDispatchEmpty(benchmark::State &state)
{
    run(state, &emptyStage);
}
BENCHMARK(BM_BandDispatchEmpty)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
