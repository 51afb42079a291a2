#pragma once
// Per-frame services around the colour stages: the float histograms (luma, R, G, B; 256 bins
// each) for the histogram callback and the automatic level range, the raw histogram (one bin
// per sample level) for its callback, and the blinking AE-rectangle marking.
//
// Bins: sample >> (bits - 8) for samples of more than 8 bits. Samples above the depth's
// maximum (a caller's demosaic or process callback can leave them) count in the last bin.

#include <cstddef>
#include <cstdint>

#include "camlib/core/front_buffer.h"

struct PLPipeline;

namespace calvex
{

// Frame start: the frame computes float histograms when one is requested (a one-shot request
// is served once). Clears the band counts of such a frame.
void plHistogramBegin(PLPipeline *pl);
// After every band: adds the band counts into the published histograms (grey: the luma counts
// into all four) and calls the histogram callback when set. Nothing when the frame computes
// none.
void plHistogramPublish(PLPipeline *pl, bool gray);

} // namespace calvex

// Counts the pixels of `rows` rows into counts[0..3] (luma, R, G, B), clearing them first.
// `gray`: channel 0 is counted as luma. `publish`: the counts also become the published
// histograms. `stride` in samples (16-bit) or bytes (8-bit). The Bgr twins read R from
// channel 2 and B from channel 0.
void PL_CalcHistogram16(PLPipeline *pl, uint8_t gray, const uint16_t *pixels, int32_t width,
                        int32_t rows, size_t stride, int32_t channels, uint8_t publish,
                        uint32_t (*counts)[256]);
void PL_CalcHistogramBgr16(PLPipeline *pl, uint8_t gray, const uint16_t *pixels, int32_t width,
                           int32_t rows, size_t stride, int32_t channels, uint8_t publish,
                           uint32_t (*counts)[256]);
void PL_CalcHistogram8(PLPipeline *pl, uint8_t gray, const uint8_t *pixels, int32_t width,
                       int32_t rows, size_t stride, int32_t channels, uint8_t publish,
                       uint32_t (*counts)[256]);
void PL_CalcHistogramBgr8(PLPipeline *pl, uint8_t gray, const uint8_t *pixels, int32_t width,
                          int32_t rows, size_t stride, int32_t channels, uint8_t publish,
                          uint32_t (*counts)[256]);

// The raw histogram of a whole frame (rows of the pipeline's output layout for `channels`)
// handed to the raw histogram callback: grey, one array of 2^bits counts and bits | 0x8000;
// else R, G and B arrays one after the other and bits. Nothing without the callback.
void PL_HistogramCallback16(PLPipeline *pl, const uint16_t *pixels, int32_t width, int32_t height,
                            int32_t channels, uint8_t gray);
void PL_HistogramCallbackBgr16(PLPipeline *pl, const uint16_t *pixels, int32_t width,
                               int32_t height, int32_t channels, uint8_t gray);
void PL_HistogramCallback8(PLPipeline *pl, const uint8_t *pixels, int32_t width, int32_t height,
                           int32_t channels, uint8_t gray);
void PL_HistogramCallbackBgr8(PLPipeline *pl, const uint8_t *pixels, int32_t width,
                              int32_t height, int32_t channels, uint8_t gray);

// AE-rectangle marking: skipped on every fourth call (the first of each four), else channels
// 0..2 of the rectangle's pixels are inverted. The rectangle is taken from the full frame
// into this frame's coordinates (ROI corner subtracted, then divided by the software binning
// factor), clipped to the w x h frame; rectangle row y is buffer row h - 1 - y.
void PL_DrawAuxRect16(PLPipeline *pl, uint16_t *pixels, int32_t width, int32_t height,
                      int32_t channels, const calvex::Rect *roi, uint8_t binning);
void PL_DrawAuxRect8(PLPipeline *pl, uint8_t *pixels, int32_t width, int32_t height,
                     int32_t channels, const calvex::Rect *roi, uint8_t binning);
