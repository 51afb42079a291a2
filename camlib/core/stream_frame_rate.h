#pragma once
// The frame-rate history of a streaming camera: frames queued by the grab side, frames the
// pipeline thread processed, and a ring of 11 samples taken at most every 100 ms. The
// pipeline thread also asks it whether the software frame-rate limit skips a frame.

#include <cstdint>
#include <mutex>

namespace calvex
{

class FrameRateHistory
{
public:
    struct Sample {
        uint32_t timeMs;
        uint32_t frames;
        uint32_t processed;
    };
    static constexpr unsigned kSamples = 11;
    static constexpr uint32_t kSampleSpacingMs = 100;

    // Forgets everything but the limit (start of a stream).
    void clear();
    // A frame queued as ready at nowMs.
    void onQueued(uint32_t nowMs);
    // The pipeline thread's decision for one frame in video mode: true when the limit skips
    // it; otherwise it is counted as processed.
    bool limitSkips(uint32_t nowMs);
    // Counts a processed frame without a limit test (trigger mode, stills).
    void onProcessed(uint32_t nowMs);

    void setLimit(uint32_t fps);
    uint32_t limit() const;

    // A copy of the state, oldest sample first.
    struct Snapshot {
        uint32_t firstMs = 0;
        uint32_t frames = 0;
        uint32_t processed = 0;
        uint32_t count = 0;
        Sample samples[kSamples] = {};
    };
    Snapshot snapshot() const;

private:
    // Caller holds mutex_.
    void addSampleLocked(uint32_t nowMs);
    const Sample &sampleLocked(unsigned age) const; // 0 = newest

    mutable std::mutex mutex_; // protects everything below
    uint32_t firstMs_ = 0;
    uint32_t frames_ = 0;
    uint32_t processed_ = 0;
    Sample ring_[kSamples] = {};
    unsigned head_ = 0; // next slot to write
    unsigned count_ = 0;
    uint32_t limit_ = 0; // frames per second, 0 = none
};

} // namespace calvex
