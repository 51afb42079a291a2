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

} // namespace

bool pipeline_accept(FrameAccept &ctx, FrontBuffer *fb, uint8_t *output, size_t outputCapacity,
                     uint8_t *second, uint8_t *rawCopy, bool still, uint64_t nowMs,
                     AcceptedFrame *result)
{
    PlBase &plb = *ctx.plb;
    const uint8_t format = fb->pixelFormat;
    FrameFault fault = checkFrameGeometry(*fb, ctx.resWidth, ctx.resHeight);
    PreparedFrame prepared;
    if (fault == FrameFault::None)
        fault = unpackOrConvert(*fb, ctx.resWidth, ctx.resHeight, ctx.prep, ctx.gmcy, &prepared);
    if (fault == FrameFault::None && format == RAW12PACK)
        PlbCorrectDefects(&plb, fb);
    if (fault == FrameFault::None)
        fault = cropToRoi(*fb, ctx.resWidth, ctx.resHeight, &prepared);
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
    const uint8_t binning = fb->binFactor;
    prepareRawSamples(&prepared, format, binning, fb->binMode, ctx.prep);
    FrameSize out = prepared.binned;
    r.rawData = prepared.data;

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
