#pragma once
// The per-frame dispatch of a prepared raw frame: by the format's sample depth, mono or
// colour, and the data layout it picks the driver that turns the frame into the output image.
//
//   depth > 8, model deeper than 8 bits   mono: [level range] PL_ProcessMono16
//                                         colour: BalanceInitRaw
//   depth > 8, model of at most 8 bits    nothing (output cleared)
//   depth <= 8, mono                      [level range] PL_ProcessMono8
//   RGB888, VUYY, UYVY                    converted to RGB24 here, then BalanceInitBmp
//   YUV411, YUV444                        not converted (output cleared), BalanceInitBmp
//   8-bit Bayer                           the 8-bit Bayer pipeline, step by step
//
// A route whose pipeline object is missing, or whose frame or output does not fit its buffer,
// clears the output instead, so a delivered frame never shows pixels of an earlier one.

#include <cstddef>
#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"

class PlBase;

namespace calvex
{

// What the dispatch needs of the camera object; one per stream.
struct PipelineRoute {
    PlBase *plb = nullptr;   // model, pipeline objects, Bayer phase, output format, upcalls
    uint8_t maxBitDepth = 8; // deepest sample the model delivers
    uint32_t resWidth = 0;   // current resolution: the frame size without a ROI
    uint32_t resHeight = 0;
    size_t rawCapacity = 0;     // bytes of the raw data's buffer, counted from the raw data
    uint32_t trailerBytes = 0;  // frame trailer right behind the (cropped) image
    size_t outputCapacity = 0;  // bytes of the output buffer
    uint32_t processed = 0;     // frames dispatched (every call)
    bool clearLogged = false;   // the "cleared output" line is written once per stream
};

// Converts packed VUYY (V U Y0 Y1: two pixels per four bytes) into 24-bit pixels through the
// load-time YUV tables, each channel clamped to 0..255; bgr swaps R and B. pixels is even.
void vuyyToRgb24(const uint8_t *src, uint8_t *dst, size_t pixels, bool bgr);

} // namespace calvex

// Runs the processing of one prepared frame (w x h from the ROI, else the resolution; divided
// by a binning factor of 2 or more) into output (and the optional 16-bit second output).
void DoPipeLine(calvex::PipelineRoute &route, uint8_t *raw, const WexocamFrameInfoExt *record,
                uint8_t pixelFormat, uint8_t *output, uint8_t *second, const calvex::Rect *roi,
                uint8_t binning, bool still);
