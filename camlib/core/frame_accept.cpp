#include "camlib/core/frame_accept.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/frame_info.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_finish.h"
#include "camlib/pipeline/pl_stage_standins.h"

namespace calvex
{

namespace
{

// Refused frames are logged at most once a second: a device that keeps sending bad frames
// must not flood the log.
constexpr uint64_t kDropLogMs = 1000;

void noteDrop(FrameAccept &ctx, FrameFault fault, uint64_t nowMs)
{
    ++ctx.dropped;
    if (ctx.droppedOnce && nowMs - ctx.lastDropLogMs < kDropLogMs)
        return;
    ctx.droppedOnce = true;
    ctx.lastDropLogMs = nowMs;
    logError("%s: dropped, %s, total %u", "pipeline_accept", frameFaultName(fault), ctx.dropped);
}

// Steps 1 to 3 and the raw preparation: checks, unpacks or converts, crops to the ROI, then
// zero offset, binning and zero padding. False (counted and logged) for a refused frame.
bool prepareFrame(FrameAccept &ctx, FrontBuffer *fb, uint64_t nowMs, PreparedFrame *prepared,
                  AcceptedFrame *result)
{
    PlBase &plb = *ctx.plb;
    const uint8_t format = fb->pixelFormat;
    FrameFault fault = checkFrameGeometry(*fb, ctx.resWidth, ctx.resHeight);
    if (fault == FrameFault::None)
        fault = unpackOrConvert(*fb, ctx.resWidth, ctx.resHeight, ctx.prep, ctx.gmcy, prepared);
    if (fault == FrameFault::None && format == RAW12PACK)
        PlbCorrectDefects(&plb, fb);
    if (fault == FrameFault::None)
        fault = cropToRoi(*fb, ctx.resWidth, ctx.resHeight, prepared);
    if (fault != FrameFault::None) {
        noteDrop(ctx, fault, nowMs);
        return false;
    }
    const bool mono = (ctx.prep.modelFlags & MODEL_FLAG_MONO) != 0;
    AcceptedFrame &r = *result;
    r.hasRoi = fb->roiFlag != 0;
    r.roi = fb->roi;
    r.fourCC = mono ? kFourCCMono
                    : FrameFourCC(plb.BayerPhase, format, r.hasRoi ? fb->roi.left : 0,
                                  r.hasRoi ? fb->roi.top : 0);
    prepareRawSamples(prepared, format, fb->binFactor, fb->binMode, ctx.prep);
    r.prepared = prepared->binned;
    r.rawData = prepared->data;
    return true;
}

// The raw callback with the prepared samples and their description.
void callRawHook(const FrameAccept &ctx, const FrontBuffer &fb, const AcceptedFrame &r)
{
    if (!ctx.rawHook)
        return;
    WexocamFrameInfoExt desc;
    const bool roi = BuildFrameDesc(fb, r.prepared, &desc);
    ctx.rawHook(ctx.rawHookContext, r.rawData, roi ? &desc : nullptr, fb.pixelFormat);
}

} // namespace

bool BuildFrameDesc(const FrontBuffer &fb, FrameSize prepared, WexocamFrameInfoExt *out)
{
    if (!fb.roiFlag)
        return false;
    *out = fb.frame;
    out->width = prepared.width;
    out->height = prepared.height;
    return true;
}

bool accept_raw_only(FrameAccept &ctx, FrontBuffer *fb, uint64_t nowMs)
{
    if (!ctx.rawHook)
        return false;
    PreparedFrame prepared;
    AcceptedFrame r;
    if (!prepareFrame(ctx, fb, nowMs, &prepared, &r))
        return false;
    callRawHook(ctx, *fb, r);
    return true;
}

bool pipeline_accept(FrameAccept &ctx, FrontBuffer *fb, uint8_t *output, size_t outputCapacity,
                     uint8_t *second, uint8_t *rawCopy, bool still, uint64_t nowMs,
                     AcceptedFrame *result)
{
    PlBase &plb = *ctx.plb;
    const uint8_t format = fb->pixelFormat;
    PreparedFrame prepared;
    if (!prepareFrame(ctx, fb, nowMs, &prepared, result))
        return false;
    AcceptedFrame &r = *result;
    const uint8_t binning = fb->binFactor;
    FrameSize out = prepared.binned;
    // The raw callback sees the prepared samples before the processing changes them; it runs
    // outside the frame locks below, so a callback that waits for another thread cannot hold
    // up a preset load.
    if (!ctx.rawMode)
        callRawHook(ctx, *fb, r);

    // A preset loaded meanwhile waits until the frame and its orientation are done (always
    // Pl8 before Pl16).
    std::unique_lock<std::recursive_mutex> frame8, frame16;
    if (plb.Pl8)
        frame8 = std::unique_lock<std::recursive_mutex>(plb.Pl8->FrameLock);
    if (plb.Pl16)
        frame16 = std::unique_lock<std::recursive_mutex>(plb.Pl16->FrameLock);
    if (ctx.rawMode) {
        r.header = rawDescription(format, out, r.fourCC);
    } else {
        if (r.hasRoi && plb.UpsideDown)
            r.roi = mirrorRoiVertically(fb->roi, ctx.resHeight);
        r.header = processedDescription(plb.RgbMode, out);
        if (rawCopy)
            std::memcpy(rawCopy, prepared.data,
                        size_t{prepared.size.width} * prepared.size.height *
                            calvexPixelFormatBytes(format));
        PipelineRoute &route = ctx.route;
        route.plb = &plb;
        route.resWidth = ctx.resWidth;
        route.resHeight = ctx.resHeight;
        route.rawCapacity = prepared.capacity;
        route.trailerBytes = prepared.trailerBytes;
        route.outputCapacity = outputCapacity;
        if (prepared.gmcyFailed) {
            // Nothing valid to process: a black image rather than an earlier frame's pixels.
            if (output)
                std::memset(output, 0, std::min<size_t>(outputCapacity, r.header.biSizeImage));
            if (!route.clearLogged) {
                route.clearLogged = true;
                logError("%s: output cleared, %s", "pipeline_accept", "GMCY not converted");
            }
            ++route.processed;
        } else {
            DoPipeLine(route, prepared.data, &fb->frame, format, output, second,
                       r.hasRoi ? &r.roi : nullptr, binning, still);
        }
    }
    if (PlbIsRotated90(&plb))
        std::swap(out.width, out.height);
    r.record = fb->frame;
    r.record.width = out.width;
    r.record.height = out.height;
    return true;
}

} // namespace calvex
