#pragma once
// The black- and white-balance measurement of the frame drivers: per-colour sums and counts
// over a rectangle of the current frame, either counted from the pixels or taken from the
// sums a camera with its own image processor appends to the frame (its statistics trailer).
// One routine serves Bayer mosaics (8 and 16 bit), colour pixels and monochrome frames; the
// drivers turn the result into offsets and gains.

#include <cstddef>
#include <cstdint>

#include "camlib/core/front_buffer.h"

struct PLPipeline;
struct PlRect;

namespace calvex
{

// Offsets of the sum triples (R, G, B) in the statistics trailer.
constexpr size_t kTrailerAwbSums = 24;
constexpr size_t kTrailerAbbSums = 48;

// What the measurement counts on: the processed frame (after binning), rows bottom-up.
struct MeasureFrame {
    enum class Kind { Bayer, Pixels, Mono };
    Kind kind = Kind::Bayer;
    const void *pixels = nullptr;
    bool wide = false;              // 16-bit samples
    int32_t w = 0;                  // pixels per row
    int32_t h = 0;                  // rows
    size_t stride = 0;              // samples (or bytes of 8-bit data) from row to row
    uint8_t channels = 1;           // samples per pixel of a Pixels frame (3 or 4)
    uint8_t phase = 0;              // Bayer pattern of the frame
    const uint8_t *table = nullptr; // colour-code table of a Bayer frame
    bool bgr = false;               // channel 0 is blue
};

// Where and how to measure.
struct MeasureSpec {
    const char *tag = "";      // log tag
    const Rect *roi = nullptr; // the frame's ROI, or null for the full frame
    uint8_t binning = 1;       // software binning factor applied to the frame
    bool isp = false;          // take the camera's sums from the trailer
    size_t trailerOffset = 0;  // first of the three sums (one for a monochrome frame)
};

struct ChannelStats {
    uint32_t count[3] = {};
    double sum[3] = {}; // R, G, B (monochrome: sum[0])
};

// Measures `rect` (full-sensor pixels, x1 and y1 exclusive, y from the top of the image).
// False when there is nothing to measure: the rectangle leaves the ROI (logged as "bad rc"),
// it is empty after clamping, or the camera's sums lie outside the frame's trailer. A
// rectangle that becomes empty only through binning is measured with all counts and sums 0.
bool measureRect(const PLPipeline &pl, const PlRect &rect, const MeasureSpec &spec,
                 const MeasureFrame &frame, ChannelStats *out);

// One little-endian signed 64-bit value of the current frame's trailer; false when it does
// not lie wholly inside it.
bool trailerI64(const PLPipeline &pl, size_t offset, int64_t *value);

} // namespace calvex

namespace calvex
{

// The drivers' one-shot black balance: when `BbInitPending` is set it is cleared, the ABB
// rectangle measured (ISP sums when the pipeline's IspMode is set) and, on success, handed to
// StoreChannelAvg; the AbbDone upcall fires in every case. The stage is reported as `tag`.
void blackBalanceStep(PLPipeline *pl, const char *tag, const Rect *roi, uint8_t binning,
                      const MeasureFrame &frame);
// The drivers' white balance: when PL_AwbDue says so, the AWB rectangle is measured (ISP sums
// on models with the ISP flag); success goes to AwbApplyResult, and RaiseAwbCallback runs in
// every case.
void whiteBalanceStep(PLPipeline *pl, const char *tag, const Rect *roi, uint8_t binning,
                      const MeasureFrame &frame);

} // namespace calvex
