#pragma once
// The raw stages: corrections of the raw frame (one sample per pixel, rows without padding)
// before it is demosaiced, and the calibrations that feed them. They run on the pipeline
// thread; the calibration sums are shared with the starters on the caller's thread through
// the calibration locks.

#include <cstddef>
#include <cstdint>
#include <vector>

struct PLPipeline;

// Flat field: v := min(v g >> 12, 2^bits - 1) (8-bit: 255), with the vector kernel when simd.
void PL_ApplyFfc16(int32_t w, int32_t h, uint16_t *samples, uint8_t bits, const uint32_t *gains,
                   uint8_t simd);
void PL_ApplyFfc8(int32_t w, int32_t h, uint8_t *samples, uint8_t bits, const uint32_t *gains,
                  uint8_t simd);
// Dark field: v := v > d ? v - d : 0.
void PL_ApplyDfc16(int32_t w, int32_t h, uint16_t *samples, const uint16_t *dark, uint8_t simd);
void PL_ApplyDfc8(int32_t w, int32_t h, uint8_t *samples, const uint8_t *dark, uint8_t simd);
// The pipeline's DefectList (hot pixels of the dark-field calibrations): each pixel becomes
// the mean of its four direct neighbours (monochrome) or of the four same-colour ones at
// distance 2 (Bayer). Pixels too near the edge of this frame are skipped.
void PL_CorrectDefects16(int32_t w, int32_t h, uint16_t *samples, PLPipeline *pl);
void PL_CorrectDefects8(int32_t w, int32_t h, uint8_t *samples, PLPipeline *pl);
// The same list on packed 3-byte pixels, per channel, direct neighbours.
void PL_CorrectDefectsRgb8(int32_t w, int32_t h, uint8_t *rgb, PLPipeline *pl);
// One dark-field calibration step (phase 4 for monochrome frames).
void PL_AccumulateCal16(PLPipeline *pl, const uint16_t *samples, int32_t w, int32_t h,
                        uint8_t phase);
void PL_AccumulateCal8(PLPipeline *pl, const uint8_t *samples, int32_t w, int32_t h, uint8_t phase);
// Black level per Bayer site (offsets R, G, B; both green sites use G): v := v > o ? v - o : 0.
void PL_BayerBlack16(uint8_t phase, const uint16_t offsets[3], int32_t w, int32_t h,
                     uint16_t *samples);
void PL_BayerBlack8(uint8_t phase, const uint16_t offsets[3], int32_t w, int32_t h,
                    uint8_t *samples);
// White-balance tables per Bayer site: v := table_colour[v].
void PL_BayerLut16(uint8_t phase, const uint16_t *r, const uint16_t *g, const uint16_t *b,
                   int32_t w, int32_t h, uint16_t *samples);
void PL_BayerLut8(uint8_t phase, const uint8_t *r, const uint8_t *g, const uint8_t *b, int32_t w,
                  int32_t h, uint8_t *samples);

namespace calvex
{

enum class Calibration { Ffc, Dfc, Fpnc };

// One calibration step of the raw side: under the calibration's lock, allocates the sums
// (Width x Height, zero-filled) on first use, adds the frame, counts it and finishes the
// calibration at its target (FFC: gains, DFC: dark frame and hot pixels, FPNC: offsets),
// clearing the collect flag; then, with the lock released, raises the calibration's upcall.
// Frames arriving while the collect flag is clear are not summed.
void accumulateCalibration(PLPipeline *pl, Calibration which, const uint16_t *samples, int32_t w,
                           int32_t h, uint8_t phase);
void accumulateCalibration(PLPipeline *pl, Calibration which, const uint8_t *samples, int32_t w,
                           int32_t h, uint8_t phase);

// Fixed-pattern correction of 8-bit frames: v := clamp(v - offset, 0, 255).
void fpncCorrect8(int32_t w, int32_t h, uint8_t *samples, const int32_t *offsets);

// Sizes a calibration's sums to `entries` zeros; false, with the sums emptied, when the
// memory cannot be had (the calibration then ends without data).
bool allocateCalibrationSums(std::vector<uint32_t> &sums, size_t entries);
// Decides whether sums of `entries` values may be allocated; tests install one that refuses.
// Null restores the default (always).
using SumsAllocGate = bool (*)(size_t entries);
void setSumsAllocGate(SumsAllocGate gate);

// Allocation of the dark frame (1024-byte aligned); tests replace it to make it fail. Null
// restores the default.
using DarkFrameAllocFn = void *(*)(size_t bytes);
void setDarkFrameAllocator(DarkFrameAllocFn fn);

} // namespace calvex
