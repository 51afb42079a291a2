#pragma once
// One step of automatic exposure: measure the brightness of the metering rectangle of a raw
// frame on a 0..255 scale and move the pipeline's exposure time and gain toward the target.
//
// The search keeps reference points (brightness, time, gain) on either side of the target:
// the first step scales by target / brightness, later steps interpolate between the two
// references (secant). Times stay on multiples of the mains half period while anti-flicker
// is on, and on values the sensor can realise (the pipeline's ActualExpoTime upcall).
//
// Runs on the grab thread. The measurement reads the frame and a copy of the few settings it
// needs (AeMeter) without a lock; the decision holds the pipeline's ExpoLock from start to end,
// as the caller's exposure setters take it too. No frame lock is taken: the pipeline thread
// holds that one while the caller's callbacks run.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/pipeline/pl_settings.h"

struct PLPipeline;

namespace calvex
{

// Results of a step (the camera events of the same number).
constexpr int32_t kAeStable = 13;       // the brightness is within the threshold of the target
constexpr int32_t kAeOnceUnstable = 14; // a one-shot run ended without converging

// Brightness above this counts as over-exposed.
constexpr int32_t kAeOverExposed = 230;

// One raw frame as the grab thread holds it.
struct AeFrame {
    const uint8_t *data = nullptr;
    uint32_t pixelBytes = 0;   // bytes of the samples (the trailer follows them)
    uint32_t trailerBytes = 0; // bytes of the device's trailer after the samples
    uint8_t pixelFormat = 0;   // ePixelFormat of the data
    // The record of the frame: the time (item5, µs) and gain (item3) it was taken with, and
    // the device's own brightness (meany plain, peaky percent) where the device meters.
    const WexocamFrameInfoExt *info = nullptr;
};

// Sample depth of a pixel format (8 for the colour-pixel formats).
uint8_t aeFormatDepth(uint8_t pixelFormat);

// The settings a measurement reads, copied in one piece under ExpoLock: the brightest-percent
// share, the AE rectangle in pixels and the preset serial they belong to. A preset load
// replaces all three under that lock, so the copy is of one preset.
struct AeMeter {
    uint8_t percent = 0;
    PlRect rect;
    uint32_t serial = 0;
};
// Takes ExpoLock.
AeMeter AeMeterOf(PLPipeline *pl);

// Brightness 0..255 of the AE rectangle, or -1 when nothing can be measured (bad rectangle,
// RGB888, short buffer or trailer; the reason is logged). roi: the window the frame shows, in
// full-frame pixels, or null for the whole frame. trailerStats: the camera appends its own
// sums of the rectangle (ISP and packed 12-bit models), scaled down from modelMaxDepth.
int32_t AeBrightness(PLPipeline *pl, const AeFrame &frame, const PlRect *roi, uint8_t modelMaxDepth,
                     bool trailerStats, const AeMeter &meter);
// The same with the pipeline's current settings.
int32_t AeBrightness(PLPipeline *pl, const AeFrame &frame, const PlRect *roi, uint8_t modelMaxDepth,
                     bool trailerStats);

// Nearest anti-flicker multiple of t (at least one step, one step less above the longest
// time), passed through the sensor's quantiser; t = 1 gives the bare step.
uint32_t AeFlickerStep(PLPipeline *pl, uint32_t timeUs);
// Rounds time to the flicker step (raising or lowering it by one step when that lands on
// previousTime) and clamps time and gain into their limits.
void AeClampToLimits(PLPipeline *pl, uint32_t previousTime, bool adjustTime, bool adjustGain,
                     uint32_t lo, uint32_t hi);

// One step: 0, kAeStable or kAeOnceUnstable. Time and gain stay in the pipeline. A preset
// loaded while the frame was measured makes the measurement stale: no step, 0.
int32_t AutoExposure(PLPipeline *pl, const AeFrame &frame, const PlRect *roi,
                     int32_t aeInterval, uint8_t modelMaxDepth, bool trailerStats);

} // namespace calvex
