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

// The raw callback of a frame: the prepared raw samples, the frame description (null for a
// frame that is not a ROI) and the pixel format. Runs on the pipeline thread.
using RawFrameHook = void (*)(void *context, const uint8_t *data, const WexocamFrameInfoExt *desc,
                              uint8_t pixelFormat);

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
    // Called in processed mode after the raw preparation and before DoPipeLine; null: none.
    RawFrameHook rawHook = nullptr;
    void *rawHookContext = nullptr;
};

// What pipeline_accept made of a frame.
struct AcceptedFrame {
    BITMAPINFOHEADER header{};        // the image description
    WexocamFrameInfoExt record{};     // the frame record with the delivered size
    const uint8_t *rawData = nullptr; // the prepared raw samples (raw mode delivers these)
    uint32_t fourCC = 0;              // layout of the raw data: "YYYY" mono, else at the ROI
    Rect roi{};                       // the frame description of a ROI frame
    bool hasRoi = false;
    FrameSize prepared; // size of the prepared raw samples (after binning)
};

// The frame description of a prepared frame (BuildFrameDesc): for a ROI frame the frame
// record with the size of the prepared samples, written to out, and true; false (no
// description) for a frame that is not a ROI.
bool BuildFrameDesc(const FrontBuffer &fb, FrameSize prepared, WexocamFrameInfoExt *out);

// Steps 1 to 7 of pipeline_accept for the frame in fb. False when the frame is refused (its
// rectangles or sizes do not fit its buffer): nothing was read or written outside it, and the
// caller releases it without delivering. output (capacity bytes) receives the processed image;
// rawCopy, when given, a copy of the prepared raw frame (w x h x bytes per pixel).
bool pipeline_accept(FrameAccept &ctx, FrontBuffer *fb, uint8_t *output, size_t outputCapacity,
                     uint8_t *second, uint8_t *rawCopy, bool still, uint64_t nowMs,
                     AcceptedFrame *result);

// A frame the frame-rate limit skips: prepared as pipeline_accept prepares it (so its samples
// and description are those a delivered frame would have) and handed to ctx.rawHook only.
// False when the frame is refused or there is no hook.
bool accept_raw_only(FrameAccept &ctx, FrontBuffer *fb, uint64_t nowMs);

} // namespace calvex
