#pragma once
// The per-frame drivers of colour cameras: BalanceInitRaw turns a deep Bayer mosaic into the
// output image, BalanceInitBmp processes frames that arrive as colour pixels. Each fixes the
// order and the conditions of the stages and holds the frame accumulation of the flat-field,
// dark-field and fixed-pattern calibrations and the black- and white-balance measurements.
// They run on the pipeline thread; no exception leaves them (a frame whose processing fails
// is dropped: its output is cleared and the failure logged at most once a second).

#include <cstddef>
#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"

struct PLPipeline;

namespace calvex
{

// Size and Bayer pattern of the frame a driver sees: the pipeline's size or the ROI's, the
// pattern shifted by an odd ROI origin, then divided by a binning factor of 2 or more and
// made even.
struct DriverGeometry {
    int32_t fullW = 0; // before binning
    int32_t fullH = 0;
    int32_t w = 0;
    int32_t h = 0;
    uint8_t phase = 0;
};
DriverGeometry driverGeometry(const PLPipeline &pl, const Rect *roi, uint8_t binning);

// Bytes of the pixels of a frame of `format` (no trailer): where its statistics trailer
// starts.
size_t pixelBytes(uint8_t format, uint32_t w, uint32_t h);

// Notes a dropped frame at most once per second.
void logDroppedFrame(const char *tag, const char *why);

} // namespace calvex

// raw: W x H samples, rows bottom-up, corrected in place. The colour image is built in out16,
// else in the pipeline's WorkBuffer, else in out8 (which must then hold W x H x c 16-bit
// samples); out8 receives the 8-bit image unless the output mode keeps 16-bit samples.
void BalanceInitRaw(PLPipeline *pl, uint16_t *raw, uint8_t *out8, uint16_t *out16,
                    const calvex::Rect *roi, uint8_t binning, uint8_t still,
                    const WexocamFrameInfoExt *record);
// image: the frame as W x H pixels of c bytes, rows padded to 4 bytes, processed in place;
// received: the frame as the camera delivered it (its trailer holds the camera's sums).
void BalanceInitBmp(PLPipeline *pl, uint8_t *image, const calvex::Rect *roi, uint8_t binning,
                    const uint8_t *received, const WexocamFrameInfoExt *record);

// Calibration tables of colour-pixel frames from their sums (three per pixel, the image's
// channel order): FPNC offsets trunc(S / N - T / (a N)), dark planes S / N; the R plane takes
// the first sum in RGB order and the third in BGR order.
void FpncCalcRgb(PLPipeline *pl, int32_t w, int32_t h);
void FpncCalcBgr(PLPipeline *pl, int32_t w, int32_t h);
void DfcCalcRgb(PLPipeline *pl, int32_t w, int32_t h);
void DfcCalcBgr(PLPipeline *pl, int32_t w, int32_t h);
