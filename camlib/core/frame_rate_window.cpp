/*
 * Scans the history back from the newest sample to pick a starting point, then turns the running
 * totals into counts for that span.
 */
#include "camlib/core/frame_rate_window.h"

namespace calvex
{

namespace
{

constexpr uint32_t kWindowMs = 1000;
constexpr uint32_t kShortestMs = 500;

} // namespace

FrameRateWindow frameRateWindow(const FrameRateHistory::Snapshot &h, uint32_t nowMs)
{
    FrameRateWindow w;
    w.total = h.frames;
    w.totalProcessed = h.processed;
    const FrameRateHistory::Sample *chosen = nullptr;
    if (h.count != 0) {
        // Samples run oldest first; the newest one at least a second old, else the oldest.
        chosen = &h.samples[0];
        for (unsigned i = h.count; i-- > 0;)
            if (nowMs - h.samples[i].timeMs >= kWindowMs) {
                chosen = &h.samples[i];
                break;
            }
    }
    if (chosen && nowMs - chosen->timeMs > kShortestMs) {
        // The + 1 counts the sample's own frame as well. With now at 5000, a sample at 3800
        // holding 115 frames and a total of 150, this gives 36 frames in 1200 ms, a rate of 30.
        w.frames = h.frames - chosen->frames + 1;
        w.processed = h.processed - chosen->processed + 1;
        w.timeMs = nowMs - chosen->timeMs;
    } else {
        w.frames = h.frames;
        w.processed = h.processed;
        w.timeMs = h.firstMs != 0 ? nowMs - h.firstMs : 1;
    }
    if (w.timeMs == 0)
        w.timeMs = 1;
    return w;
}

} // namespace calvex
