#include "camlib/pipeline/pl_bands.h"

#include <system_error>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_pipeline.h"

using namespace calvex;

namespace calvex
{

void BandSignal::raise()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = 1;
    }
    cond_.notify_one();
}

void BandSignal::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [this] { return pending_ > 0; });
    pending_ = 0;
}

uint32_t PlBandWidth(uint32_t frameWidth, uint32_t roiWidth, uint32_t binning)
{
    uint32_t w = roiWidth ? roiWidth : frameWidth;
    if (binning > 1)
        w /= binning;
    return w & ~1u;
}

} // namespace calvex

namespace
{

// Colour models without a camera-side ISP on machines with more than three processors, and
// only when the pipeline allows it.
uint32_t wantedWorkers(const PLPipeline &pl)
{
    const uint64_t flags = pl.Model ? pl.Model->flag : 0;
    const int32_t cpus = loadFacts().onlineCpus;
    if ((flags & MODEL_FLAG_MONO) || (flags & MODEL_FLAG_ISP) || cpus <= 3 ||
        !pl.BandWorkersAllowed)
        return 0;
    return cpus < 8 ? 1 : kMaxBandWorkers;
}

void runStages(PLPipeline *pl, const PlBandFrame &frame, uint32_t width, uint8_t *start,
               uint32_t firstRow, uint32_t rows, uint32_t index)
{
    if (!frame.stages || rows == 0)
        return;
    PlBand band;
    band.start = start;
    band.firstRow = firstRow;
    band.rows = rows;
    band.width = width;
    band.rowStride = frame.rowStride;
    band.index = index;
    band.monochrome = pl->Bands.monochrome;
    frame.stages(pl, band, frame.ctx);
}

} // namespace

void PL_Start(PLPipeline *pl)
{
    logInfo("%s", "PL_Start");
    if (!pl)
        return;
    pl->Streaming.store(1, std::memory_order_release);
    PlBandState &b = pl->Bands;
    // A running set is never doubled: a restart without a rebuild keeps exactly one.
    if (b.run.load() || b.workerCount)
        return;
    const uint32_t n = wantedWorkers(*pl);
    if (n == 0)
        return;
    logInfo("%s: thread = %u", "PL_Start", n);
    b.run.store(1);
    b.finished.store(0);
    b.completion = std::make_unique<BandSignal>();
    for (uint32_t i = 0; i < n; ++i) {
        b.args[i] = PlBandArg{pl, i};
        b.wakeups[i] = std::make_unique<BandSignal>();
        try {
            b.threads[i] = std::thread(threadBottom, &b.args[i]);
        } catch (const std::system_error &) {
            // The frame is split among the workers that did start; indices stay dense.
            logError("%s: failed to start worker %u", "PL_Start", i);
            b.wakeups[i].reset();
            break;
        }
        ++b.workerCount;
    }
}

void PL_Stop(PLPipeline *pl)
{
    logInfo("%s", "PL_Stop");
    if (!pl)
        return;
    pl->Streaming.store(0, std::memory_order_release);
    // No frame is in flight any more: a posted table set can be taken over now.
    plAdoptVignette(pl);
    PlBandState &b = pl->Bands;
    if (!b.run.load())
        return;
    b.run.store(0);
    for (uint32_t i = 0; i < kMaxBandWorkers; ++i) {
        if (b.threads[i].joinable()) {
            b.wakeups[i]->raise();
            b.threads[i].join();
        }
        b.wakeups[i].reset();
        b.bandStart[i] = nullptr;
        b.bandRows[i] = 0;
    }
    b.completion.reset();
    b.workerCount = 0;
    b.finished.store(0);
}

void PL_RunBands(PLPipeline *pl, const PlBandFrame &frame)
{
    // Tables posted by a setter are taken over here, before any band of the frame starts.
    plAdoptVignette(pl);
    PlBandState &b = pl->Bands;
    b.monochrome = frame.monochrome;
    const uint32_t width = PlBandWidth(frame.frameWidth, frame.roiWidth, frame.binning);
    const uint32_t workers = b.run.load() ? b.workerCount : 0;
    if (workers == 0) {
        runStages(pl, frame, width, frame.data, 0, frame.height, kMaxBandWorkers);
        return;
    }

    b.frame = frame;
    b.bandWidth = width;
    const uint32_t rows = frame.height / (workers + 1);
    for (uint32_t i = 0; i < workers; ++i) {
        b.bandRows[i] = rows;
        b.bandStart[i] = frame.data + static_cast<size_t>(i) * rows * frame.rowStride;
        b.wakeups[i]->raise();
    }
    const uint32_t first = workers * rows;
    runStages(pl, frame, width, frame.data + static_cast<size_t>(first) * frame.rowStride, first,
              frame.height - first, kMaxBandWorkers);
    b.completion->wait();
    b.finished.store(0);
}

namespace
{
// Set for a worker's whole life: a camera asks whether a call comes from one of its own
// threads without reading its pipelines, which another thread may be replacing.
thread_local const CamCfg *t_bandWorkerCamera = nullptr;
} // namespace

const CamCfg *PlBandWorkerCamera()
{
    return t_bandWorkerCamera;
}

int threadBottom(PlBandArg *arg)
{
    logInfo("%s: <--", "threadBottom");
    PLPipeline *pl = arg->pl;
    t_bandWorkerCamera = pl->Cfg;
    const uint32_t i = arg->index;
    PlBandState &b = pl->Bands;
    while (b.run.load()) {
        b.wakeups[i]->wait();
        if (b.run.load()) {
            const uint32_t first = b.bandRows[i] * i;
            runStages(pl, b.frame, b.bandWidth, b.bandStart[i], first, b.bandRows[i], i);
        }
        if (b.finished.fetch_add(1) + 1 == b.workerCount)
            b.completion->raise();
    }
    logInfo("%s: -->", "threadBottom");
    return 0;
}
