#pragma once
// The window the frame-rate queries report over: from the newest history sample that is at
// least a second old (else the oldest one) to now; when that sample is younger than half a
// second, or there is none, from the first frame instead.

#include <cstdint>

#include "camlib/core/stream_frame_rate.h"

namespace calvex
{

struct FrameRateWindow {
    uint32_t frames = 0;    // frames queued in the window
    uint32_t timeMs = 1;    // length of the window, at least 1
    uint32_t processed = 0; // frames processed in the window
    uint32_t total = 0;     // frames queued since start
    uint32_t totalProcessed = 0;
};

// Caller computes the rate as frames x 1000 / timeMs.
FrameRateWindow frameRateWindow(const FrameRateHistory::Snapshot &history, uint32_t nowMs);

} // namespace calvex
