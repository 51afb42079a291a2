#pragma once
// The demosaic stage of colour frames, the output stage of monochrome frames, and the
// monochrome per-frame pipelines.
//
// Output layout: OutChannels samples per pixel (1, 3 or 4; a colour frame has 3 or 4),
// 16-bit rows of (w c + 1) & ~1 samples, 8-bit rows padded to 4 bytes; bottom-up (input row y
// in output row h - 1 - y) unless the pipeline's UpsideDown is set.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"

struct PLPipeline;

namespace calvex
{

// FourCC "YYYY" of monochrome frames and of the processing callback's raw frames.
constexpr uint32_t kFourCCYyyy = 0x59595959u;
// The FourCC handed to a demosaic callback for a Bayer phase: "GBRG", "RGGB", "BGGR", "GRBG".
uint32_t demosaicFourCC(uint8_t phase);
// Calls the caller's processing callback, when one is set, with a stage code: 70 ('F') before
// the raw corrections, 66 ('B') after them, 68 ('D') right before demosaicing.
void runProcessCallback(PLPipeline *pl, uint32_t code, uint8_t still, uint32_t fourCC, int32_t w,
                        int32_t h, void *samples, uint8_t pixelFormat);

} // namespace calvex

// Demosaic of one colour frame: a demosaic callback replaces it; else mode 1 VNG, 2
// directional, 3 homogeneity-directed, 4 (with IPP) bilinear primitive, anything else
// bilinear. With the pipeline's IPP switch on, modes 1, 3 and 4 run the primitives.
void PL_Demosaic16(PLPipeline *pl, uint8_t still, uint8_t phase, const uint8_t *channelMap,
                   uint8_t mode, int32_t w, int32_t h, const uint16_t *in, uint16_t *out);
void PL_Demosaic8(PLPipeline *pl, uint8_t still, uint8_t phase, const uint8_t *channelMap,
                  uint8_t mode, int32_t w, int32_t h, const uint8_t *in, uint8_t *out);
// Each sample into the output pixel: one channel, or channels 0-2 with channel 3 set to 0.
void PL_DemosaicMono16(PLPipeline *pl, uint8_t still, int32_t w, int32_t h, const uint16_t *in,
                       uint16_t *out);
void PL_DemosaicMono8(PLPipeline *pl, uint8_t still, int32_t w, int32_t h, const uint8_t *in,
                      uint8_t *out);

// The whole per-frame pipeline of a monochrome camera.
void PL_ProcessMono16(PLPipeline *pl, uint16_t *raw, uint8_t *out, uint16_t *out16,
                      const calvex::Rect *roi, uint8_t binning, uint8_t still,
                      const WexocamFrameInfoExt *record);
void PL_ProcessMono8(PLPipeline *pl, uint8_t *raw, uint8_t *out, const calvex::Rect *roi,
                     uint8_t binning, uint8_t still, const WexocamFrameInfoExt *record);
