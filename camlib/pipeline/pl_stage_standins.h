#pragma once
// Per-frame drivers and stages that the frame dispatch calls but that are not built yet.
// \todo Each one is a pass-through: it notes that it ran and changes no pixel (an in-place
// stage leaves its input, a stage with an output leaves the output as it was handed over).
// The real drivers and stages replace these one by one, with the same names and arguments.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"

struct PLPipeline;
class PlBase;

namespace calvex
{

// Receives the name of every pass-through stage that runs (on the pipeline thread).
using StageRecorder = void (*)(const char *stage, void *ctx);
// Installs the recorder (null removes it). Meant for tests and tracing.
void setStageRecorder(StageRecorder fn, void *ctx);

// The 8-bit Bayer driver's own steps that have no stage function of their name yet.
void bayer8BlackBalance(PLPipeline *pl, const uint8_t *raw, int32_t w, int32_t h, uint8_t phase,
                        const Rect *roi, uint8_t binning);
void bayer8WhiteBalance(PLPipeline *pl, const uint8_t *raw, int32_t w, int32_t h, uint8_t phase,
                        const Rect *roi, uint8_t binning);
// The caller's processing callback with a stage code (0 first call, 66 after the fixed-pattern
// correction).
void runProcessCallback(PLPipeline *pl, uint32_t code, uint8_t still, uint32_t fourCC, int32_t w,
                        int32_t h, void *samples, uint8_t pixelFormat);

} // namespace calvex

// Whole per-frame drivers.
void BalanceInitRaw(PLPipeline *pl, uint16_t *raw, uint8_t *out8, uint16_t *out16,
                    const calvex::Rect *roi, uint8_t binning, uint8_t still,
                    const WexocamFrameInfoExt *record);
void BalanceInitBmp(PLPipeline *pl, uint8_t *image, const calvex::Rect *roi, uint8_t binning,
                    const uint8_t *received, const WexocamFrameInfoExt *record);
void PL_ProcessMono16(PLPipeline *pl, uint16_t *raw, uint8_t *out, uint16_t *out16,
                      const calvex::Rect *roi, uint8_t binning, uint8_t still,
                      const WexocamFrameInfoExt *record);
void PL_ProcessMono8(PLPipeline *pl, uint8_t *raw, uint8_t *out, const calvex::Rect *roi,
                     uint8_t binning, uint8_t still, const WexocamFrameInfoExt *record);

// Stages of the 8-bit Bayer pipeline, in the order the driver calls them.
void PL_Demosaic8(PLPipeline *pl, uint8_t still, uint8_t phase, const uint8_t *channelMap,
                  uint8_t mode, int32_t w, int32_t h, const uint8_t *in, uint8_t *out);
