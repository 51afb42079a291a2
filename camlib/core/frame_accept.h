#pragma once
// pipeline_accept up to the delivery: one ready raw frame is checked, prepared (unpack, GMCY
// conversion, crop, zero offset, binning, zero padding), described for the caller and, in
// processed mode, run through DoPipeLine into the output. The delivery itself (push callback
// or pull queue) stays with the streaming engine.

#include <cstddef>
#include <cstdint>

#include "camlib/api/calvexcam.h"
#include "camlib/core/frame_prep.h"
#include "camlib/core/frame_route.h"
#include "camlib/core/front_buffer.h"

class PlBase;

namespace calvex
{

// Per-stream state and settings of the frame preparation; set at start, used on the
// pipeline thread only.
struct FrameAccept {
    PlBase *plb = nullptr;
    uint32_t resWidth = 0; // current resolution
    uint32_t resHeight = 0;
    bool rawMode = false; // OPT_RAW: the raw data itself is delivered
    RawPrepOptions prep;  // model flags, black offset, zero offset and padding switches
    GmcyScratch gmcy;     // conversion buffer of GMCY models
    PipelineRoute route;  // DoPipeLine's state (plb, depth, capacities, counters)
    uint64_t lastDropLogMs = 0;
    bool droppedOnce = false;
    uint32_t dropped = 0; // frames refused for their geometry
};

// What pipeline_accept made of a frame.
struct AcceptedFrame {
    BITMAPINFOHEADER header{};        // the image description
    WexocamFrameInfoExt record{};     // the frame record with the delivered size
    const uint8_t *rawData = nullptr; // the prepared raw samples (raw mode delivers these)
    uint32_t fourCC = 0;              // layout of the raw data: "YYYY" mono, else at the ROI
    Rect roi{};                       // the frame description of a ROI frame
    bool hasRoi = false;
};

// Steps 1 to 7 of pipeline_accept for the frame in fb. False when the frame is refused (its
// rectangles or sizes do not fit its buffer): nothing was read or written outside it, and the
// caller releases it without delivering. output (capacity bytes) receives the processed image;
// rawCopy, when given, a copy of the prepared raw frame (w x h x bytes per pixel).
bool pipeline_accept(FrameAccept &ctx, FrontBuffer *fb, uint8_t *output, size_t outputCapacity,
                     uint8_t *second, uint8_t *rawCopy, bool still, uint64_t nowMs,
                     AcceptedFrame *result);

} // namespace calvex
