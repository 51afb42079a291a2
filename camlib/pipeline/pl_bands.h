#pragma once
// Band workers of a pipeline object: the colour side of a frame (matrix, tables, vignetting,
// histogram) is split into horizontal bands, one per worker thread plus one that the pipeline
// thread does itself. Workers are created once per start (PL_Start) and ended by PL_Stop;
// per frame each worker gets one wake-up and the last one to finish raises the completion
// signal.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

struct CamCfg;
struct PLPipeline;

namespace calvex
{

constexpr uint32_t kMaxBandWorkers = 3;

// A counter under a mutex with a condition: raise() sets it to 1 and wakes the waiter,
// wait() sleeps while it is 0 or less and takes it back to 0.
class BandSignal
{
public:
    void raise();
    void wait();

private:
    std::mutex mutex_; // protects pending_
    std::condition_variable cond_;
    int32_t pending_ = 0;
};

// One band of a frame as a stage sees it.
struct PlBand {
    uint8_t *start = nullptr; // first byte of the band's first row
    uint32_t firstRow = 0;    // index of that row in the frame
    uint32_t rows = 0;
    uint32_t width = 0;     // pixels a stage processes per row
    size_t rowStride = 0;   // bytes from row to row
    uint32_t index = 0;     // worker index, kMaxBandWorkers for the pipeline thread's band
    uint8_t monochrome = 0; // the frame is produced as grey
};

// The band stages of one frame; runs on a worker or on the pipeline thread.
using PlBandStageFn = void (*)(PLPipeline *pl, const PlBand &band, void *ctx);

// What the pipeline thread hands to PL_RunBands for one frame.
struct PlBandFrame {
    uint8_t *data = nullptr;
    uint32_t height = 0;
    size_t rowStride = 0;    // bytes; in the 16-bit pipeline width x channels samples, even
    uint32_t frameWidth = 0; // pixels
    uint32_t roiWidth = 0;   // 0 = no ROI active
    uint32_t binning = 1;
    uint8_t monochrome = 0;
    PlBandStageFn stages = nullptr;
    void *ctx = nullptr;
};

struct PlBandArg {
    PLPipeline *pl = nullptr;
    uint32_t index = 0;
};

// Band-worker state of a pipeline object.
struct PlBandState {
    PlBandState() = default;
    PlBandState(const PlBandState &) = delete;
    PlBandState &operator=(const PlBandState &) = delete;

    // Workers may run; written by PL_Start/PL_Stop, read by the workers.
    std::atomic<uint8_t> run{0};
    uint8_t *bandStart[kMaxBandWorkers] = {};
    uint32_t bandRows[kMaxBandWorkers] = {};
    std::atomic<uint32_t> finished{0};
    uint8_t monochrome = 0;
    uint32_t workerCount = 0;
    PlBandArg args[kMaxBandWorkers];
    // One wake-up a worker (not named "signals", a macro of Qt's headers).
    std::unique_ptr<BandSignal> wakeups[kMaxBandWorkers];
    std::thread threads[kMaxBandWorkers];
    std::unique_ptr<BandSignal> completion;
    // The frame being dispatched: written by the pipeline thread before it raises a band
    // signal, read by the worker after its wait (the signal's mutex orders the two).
    PlBandFrame frame;
    uint32_t bandWidth = 0;
};

// Pixels a band stage processes per row: the ROI width when a ROI is active, else the
// frame width; divided by a binning factor above 1; rounded down to even.
uint32_t PlBandWidth(uint32_t frameWidth, uint32_t roiWidth, uint32_t binning);

} // namespace calvex

// Starts the band workers of a pipeline that has none (see pl_bands.cpp for the conditions).
void PL_Start(PLPipeline *pl);
// Runs the band stages of one frame over the workers and the calling thread; returns when
// every band is done. Without workers the calling thread does the whole frame.
void PL_RunBands(PLPipeline *pl, const calvex::PlBandFrame &frame);
// The worker body; argument: its PlBandArg.
int threadBottom(calvex::PlBandArg *arg);
// On a band worker, the settings record of the camera whose pipeline it works for (the
// pipeline's Cfg); null on every other thread.
const CamCfg *PlBandWorkerCamera();

namespace calvex
{

// Runs fn(firstRow, rows) for the rows 0 .. h - 1 over the band workers and the calling thread
// (the pipeline thread), split as PL_RunBands splits a frame. Each call must touch only its own
// rows' output; the result is then the same for any number of workers.
template <typename F> void plOverBands(PLPipeline *pl, uint32_t h, F fn)
{
    static uint8_t anchor; // the calls find their rows themselves (row stride 0)
    PlBandFrame job;
    job.data = &anchor;
    job.height = h;
    job.stages = [](PLPipeline *, const PlBand &band, void *ctx) {
        (*static_cast<F *>(ctx))(band.firstRow, band.rows);
    };
    job.ctx = &fn;
    PL_RunBands(pl, job);
}

} // namespace calvex
