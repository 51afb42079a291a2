/*
 * Sends one raw frame to the driver that suits its format and model, and carries out the 8-bit
 * Bayer and packed-to-RGB24 routes here. DoPipeLine works out the geometry, lends the trailer
 * behind the pixels to the pipeline objects, runs one branch and takes the trailer back. The Bayer
 * route corrects the raw data in place, so the order of its stages matters: later ones see what
 * earlier ones left. PipelineRoute carries the buffer capacities that bound clearing and
 * conversion, and the state that lasts from frame to frame. Nothing is returned, so a branch that
 * can't run shows as a black image.
 */
#include "camlib/core/frame_route.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "camlib/algo/balance_measure.h"
#include "camlib/algo/demosaic_bilinear.h"
#include "camlib/algo/frame_drivers.h"
#include "camlib/core/clock.h"
#include "camlib/core/frame_info.h"
#include "camlib/core/frame_prep.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/load_tables.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_demosaic.h"
#include "camlib/pipeline/pl_finish.h"
#include "camlib/pipeline/pl_histogram.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_raw_stages.h"
#include "camlib/pipeline/pl_stage_standins.h"
#include "camlib/usb/yuv_convert.h"

using namespace calvex;

namespace
{

struct Geometry {
    FrameSize size;   // before binning
    FrameSize binned; // what the drivers see
    uint8_t phase = 0;
};

Geometry geometryOf(const PipelineRoute &route, const Rect *roi, uint8_t binning, uint8_t phase)
{
    Geometry g;
    if (roi) {
        // An inverted rectangle gives size 0: with left 10 and right 4 the difference of -6 is
        // raised to 0 before the cast, which would otherwise make it a huge unsigned width. The
        // phase is recomputed from the ROI's corner because the colour of the mosaic's first pixel
        // depends on where the cut starts.
        g.size = FrameSize{static_cast<uint32_t>(std::max(0, roi->right - roi->left)),
                           static_cast<uint32_t>(std::max(0, roi->bottom - roi->top))};
        g.phase = BayerShiftForOffset(phase, roi->left, roi->top);
    } else {
        g.size = FrameSize{route.resWidth, route.resHeight};
        g.phase = phase;
    }
    g.binned = binnedSize(g.size, binning);
    return g;
}

// Bytes the output needs for the frame, upright or turned by 90 degrees.
size_t outputBytes(const PipelineRoute &route, FrameSize s)
{
    const uint32_t bits = streamOutputBits(route.plb->RgbMode);
    const size_t upright = size_t{rowBytes(s.width, bits)} * s.height;
    const size_t turned = size_t{rowBytes(s.height, bits)} * s.width;
    // Padding is added per row, so the two orientations can need different totals; the larger one
    // covers both.
    return std::max(upright, turned);
}

// Leaves a black image rather than whatever the output held from an earlier frame.
void clearOutput(PipelineRoute &route, uint8_t *output, FrameSize s, const char *why)
{
    // The frame's need is capped at the buffer's capacity, so an oversized frame can't write past
    // the end: a need of 6000 bytes against a capacity of 4000 clears 4000.
    if (output && route.outputCapacity != 0)
        std::memset(output, 0, std::min(route.outputCapacity, outputBytes(route, s)));
    if (!route.clearLogged) {
        route.clearLogged = true;
        logError("%s: output cleared, %s", "DoPipeLine", why);
    }
}

// The device's measured level range from the trailer, applied to all four channels.
void trailerLevels(PipelineRoute &route, PLPipeline *pl, const uint8_t *raw, FrameSize size,
                   uint32_t sampleBytes)
{
    uint8_t lo = 0, hi = 0;
    // Without a usable range in the trailer, the function returns before it touches the pipeline's
    // levels or reports an event.
    if (!trailerLevelRange(raw, route.rawCapacity, route.trailerBytes, size.width, size.height,
                           sampleBytes, &lo, &hi))
        return;
    const uint8_t low[4] = {lo, lo, lo, lo};
    const uint8_t high[4] = {hi, hi, hi, hi};
    if (sampleBytes == 2)
        PL_SetLevelRange16(pl, low, high);
    else
        PL_SetLevelRange8(pl, low, high);
    if (route.plb->OnEvent)
        route.plb->OnEvent(EVT_LEVELRANGE, 0, nullptr);
    route.plb->SaveLevelRange(low, high);
}

// Milliseconds for the verbose timing line; 0 when that line is not written.
uint64_t verboseMs()
{
    return logEnabled(kLogFrameMask) ? logClock().monotonicMs() : 0;
}

bool isYuv(uint8_t format)
{
    return format == YUV411 || format == VUYY || format == YUV444 || format == UYVY;
}

// RGB888, VUYY or UYVY into padded RGB24 rows; false when the frame or the output would not
// fit its buffer.
bool convertToRgb24(const PipelineRoute &route, const uint8_t *raw, uint8_t format, uint8_t *out,
                    FrameSize s, bool bgr)
{
    const size_t srcRow = size_t{s.width} * (format == RGB888 ? 3 : 2);
    const size_t dstRow = rowBytes(s.width, 24);
    // Both sizes are checked before the first write, so false leaves the output as it was and the
    // caller can clear it. A 640 x 480 VUYY frame, at 2 bytes a pixel, needs 1280 x 480 = 614400
    // raw bytes.
    if (!raw || !out || srcRow * s.height > route.rawCapacity ||
        dstRow * s.height > route.outputCapacity)
        return false;
    const ChannelOrder order = bgr ? ChannelOrder::Bgr : ChannelOrder::Rgb;
    if (format == RGB888) {
        // Equal row lengths mean the output has no padding, so one copy does; otherwise the rows
        // are copied singly and the padding bytes stay unwritten.
        if (srcRow == dstRow) {
            std::memcpy(out, raw, srcRow * s.height);
            return true;
        }
        for (uint32_t y = 0; y < s.height; ++y)
            std::memcpy(out + y * dstRow, raw + y * srcRow, srcRow);
        return true;
    }
    for (uint32_t y = 0; y < s.height; ++y) {
        const uint8_t *src = raw + y * srcRow;
        uint8_t *dst = out + y * dstRow;
        if (format == VUYY)
            vuyyToRgb24(src, dst, s.width & ~size_t{1}, bgr);
        else
            UyvyToRgb24(src, dst, static_cast<int32_t>(s.width), 1, order);
    }
    return true;
}

// Calibrations and corrections of the 8-bit mosaic, each under its switches; a table is used
// only when it covers the frame. The collect flags belong to the calibration locks, so the
// calibration steps test them themselves, under the lock.
void rawSide8(PLPipeline *pl, uint8_t *raw, int32_t w, int32_t h, uint8_t phase,
              const WexocamFrameInfoExt *record)
{
    const size_t n = size_t(w) * size_t(h);
    accumulateCalibration(pl, Calibration::Ffc, raw, w, h, phase);
    // The lock is declared in the if, so it stays held through the correction and another holder
    // of FfcLock can't swap the gains while they are in use. The Ffc calibration collects above,
    // before its own gains alter the mosaic.
    if (std::lock_guard<std::mutex> held(pl->FfcLock);
        pl->FfcApply && pl->FfcReady && pl->FfcGains.size() >= n)
        PL_ApplyFfc8(w, h, raw, 8, pl->FfcGains.data(), pl->SimdOn);
    // With DfcFlaggedOnly set, a frame is collected only if its record carries the DFC flag, so a
    // null record leaves the frame out.
    if (!pl->DfcFlaggedOnly || (record && (record->flag & FRAMEINFO_FLAG_DFC)))
        PL_AccumulateCal8(pl, raw, w, h, phase);
    if (std::lock_guard<std::mutex> held(pl->DfcLock);
        pl->DfcApply && pl->DfcReady && pl->DarkFrame.bytes >= n) {
        PL_ApplyDfc8(w, h, raw, pl->DarkFrame.data.get(), pl->SimdOn);
        // Defect correction hangs on the same conditions as the dark frame: without a ready dark
        // frame that covers the image, neither runs.
        PL_CorrectDefects8(w, h, raw, pl);
    }
    accumulateCalibration(pl, Calibration::Fpnc, raw, w, h, phase);
    if (std::lock_guard<std::mutex> held(pl->FpncLock);
        pl->FpncApply && pl->FpncReady && pl->FpncOffsets.size() >= n)
        fpncCorrect8(w, h, raw, pl->FpncOffsets.data());
}

// The 8-bit Bayer pipeline: raw stages on the mosaic in place, demosaic into the output, then
// the colour and finishing stages on the output.
void bayer8(PipelineRoute &route, PLPipeline *pl, uint8_t *raw, const WexocamFrameInfoExt *record,
            uint8_t format, uint8_t *out, const Rect *roi, uint8_t binning, bool still)
{
    const Geometry g = geometryOf(route, roi, binning, pl->BayerPhase);
    const int32_t w = static_cast<int32_t>(g.binned.width);
    const int32_t h = static_cast<int32_t>(g.binned.height);
    const uint8_t stillFlag = still ? 1 : 0;
    const bool bgr = pl->ColorBGR != 0;
    const PLSettings &s = pl->Settings;

    // The callback sees the mosaic before the corrections, and again after them below. FrameFourCC
    // gets the pipeline's own phase with the ROI corner beside it, while the stages use g.phase,
    // which already includes the corner; passing g.phase here would count the corner twice.
    runProcessCallback(pl, 70, stillFlag,
                       FrameFourCC(pl->BayerPhase, format, roi ? roi->left : 0, roi ? roi->top : 0),
                       w, h, raw, format);
    rawSide8(pl, raw, w, h, g.phase, record);
    runProcessCallback(pl, 66, stillFlag, kFourCCYyyy, w, h, raw, format);
    // One description serves both balance steps. It points at raw instead of copying it, so the
    // white-balance step is given pixels that PL_BayerBlack8 may already have changed.
    MeasureFrame mosaic;
    mosaic.kind = MeasureFrame::Kind::Bayer;
    mosaic.pixels = raw;
    mosaic.w = w;
    mosaic.h = h;
    mosaic.stride = static_cast<size_t>(w);
    mosaic.phase = g.phase;
    mosaic.table = pl->ChannelMap;
    mosaic.bgr = bgr;
    blackBalanceStep(pl, "BBInitRaw", roi, binning, mosaic);
    if (!pl->IspMode && (s.BlackOffsets[0] || s.BlackOffsets[1] || s.BlackOffsets[2]))
        PL_BayerBlack8(g.phase, s.BlackOffsets, w, h, raw);
    whiteBalanceStep(pl, "WBInitRaw", roi, binning, mosaic);
    if (libConfig().pipelineWB && !(pl->Model->flag & MODEL_FLAG_ISP) && pl->WbLutActive)
        PL_BayerLut8(g.phase, pl->WbLut8[0], pl->WbLut8[1], pl->WbLut8[2], w, h, raw);
    // The table is indexed by the sample byte, so it must hold 256 entries. It is applied after
    // the balance steps, which therefore get unmapped values.
    if (pl->ModelHookTable8 && (s.LutFlags & 0x04)) {
        const size_t n = size_t(w) * size_t(h);
        for (size_t i = 0; i < n; ++i)
            raw[i] = pl->ModelHookTable8[raw[i]];
    }
    plHistogramBegin(pl);
    PL_Demosaic8(pl, stillFlag, g.phase, pl->ChannelMap, still ? s.StillDemosaic : s.VideoDemosaic,
                 w, h, raw, out);
    // The colour stages, band by band; returns when every band is done.
    PlColourFrame colour;
    colour.roi = roi != nullptr;
    // A binning of 0 is handed on as factor 1.
    colour.binning = binning ? binning : 1;
    colour.channels = pl->OutChannels;
    const bool gray = s.MonochromeEnable != 0;
    plRunColourBands(pl, out, w, h, rowBytes(static_cast<uint32_t>(w), 8u * pl->OutChannels),
                     colour, gray);
    // This call and plHistogramBegin bracket the colour bands; the order relies on
    // plRunColourBands returning only when the bands are done.
    plHistogramPublish(pl, gray);
    (bgr ? PL_HistogramCallbackBgr8 : PL_HistogramCallback8)(pl, out, w, h, pl->OutChannels,
                                                             s.MonochromeEnable);
    PL_Sharpen8(pl, out, w, h);
    if (s.DefectT1 || s.DefectT2)
        PL_DynamicDefect8(out, w, h, pl->OutChannels, s.DefectT1, s.DefectT2);
    if (pl->AuxRectOn)
        PL_DrawAuxRect8(pl, out, w, h, pl->OutChannels, roi, binning);
    PL_PostTransform8(pl, out, nullptr, w, h, s.MonochromeEnable);
}

} // namespace

namespace calvex
{

void vuyyToRgb24(const uint8_t *src, uint8_t *dst, size_t pixels, bool bgr)
{
    const YuvTables &t = yuvTables();
    const size_t r = bgr ? 2 : 0;
    const size_t b = bgr ? 0 : 2;
    auto clamp = [](int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    // Two pixels share one V and one U, so the loop steps by pairs: 4 source bytes become 6 output
    // bytes. An odd last pixel is not converted, so 5 pixels give 4.
    for (size_t p = 0; p + 1 < pixels; p += 2, src += 4, dst += 6) {
        const uint8_t v = src[0];
        const uint8_t u = src[1];
        for (size_t k = 0; k < 2; ++k) {
            const int32_t y = t.y[src[2 + k]];
            uint8_t *px = dst + 3 * k;
            px[r] = clamp(y + t.cr1596[v]);
            px[1] = clamp(y - t.cr813[v] - t.cb391[u]);
            px[b] = clamp(y + t.cb2018[u]);
        }
    }
}

} // namespace calvex

void DoPipeLine(PipelineRoute &route, uint8_t *raw, const WexocamFrameInfoExt *record,
                uint8_t pixelFormat, uint8_t *output, uint8_t *second, const Rect *roi,
                uint8_t binning, bool still)
{
    logFrame("%s: <--", "DoPipeLine");
    const uint64_t startMs = verboseMs();
    ++route.processed;
    PlBase &plb = *route.plb;
    const bool mono = (plb.Model->flag & MODEL_FLAG_MONO) != 0;
    const Geometry g = geometryOf(route, roi, binning, plb.BayerPhase);
    const uint8_t stillFlag = still ? 1 : 0;

    // The drivers read the camera's statistics from behind the pixels of the frame as received
    // (before binning), and only from what the frame's buffer holds.
    const size_t pixels = pixelBytes(pixelFormat, g.size.width, g.size.height);
    const uint8_t *trailer = nullptr;
    size_t trailerBytes = 0;
    // The trailer length is cut to what the buffer still holds behind the pixels: with 307200
    // pixel bytes, a capacity of 308000 and a trailer of 1024, the drivers get 800 bytes. With no
    // room, the pointer stays null and the length 0.
    if (raw && route.trailerBytes != 0 && pixels < route.rawCapacity) {
        trailer = raw + pixels;
        trailerBytes = std::min<size_t>(route.trailerBytes, route.rawCapacity - pixels);
    }
    for (PLPipeline *pl : {plb.Pl8, plb.Pl16}) {
        if (pl) {
            pl->FrameTrailer = trailer;
            pl->FrameTrailerBytes = trailerBytes;
        }
    }

    if (calvexPixelFormatDepth(pixelFormat) > 8) {
        PLPipeline *pl = plb.Pl16;
        if (route.maxBitDepth <= 8)
            clearOutput(route, output, g.binned, "deep frame on an 8-bit model");
        else if (!pl)
            clearOutput(route, output, g.binned, "no 16-bit pipeline");
        else if (mono) {
            // The levels are set before the driver runs, so this frame is processed with its own
            // range. The unbinned g.size is passed because the trailer's place follows the frame
            // as received.
            if (plb.Model->flag & MODEL_FLAG_HWSTATS)
                trailerLevels(route, pl, raw, g.size, 2);
            PL_ProcessMono16(pl, reinterpret_cast<uint16_t *>(raw), output,
                             reinterpret_cast<uint16_t *>(second), roi, binning, stillFlag, record);
        } else {
            BalanceInitRaw(pl, reinterpret_cast<uint16_t *>(raw), output,
                           reinterpret_cast<uint16_t *>(second), roi, binning, stillFlag, record);
        }
    } else if (!plb.Pl8) {
        clearOutput(route, output, g.binned, "no 8-bit pipeline");
    } else if (mono) {
        // mono is tested before the data layout, so a mono model takes this driver even for an RGB
        // or YUV format.
        if (plb.Model->flag & MODEL_FLAG_HWSTATS)
            trailerLevels(route, plb.Pl8, raw, g.size, 1);
        PL_ProcessMono8(plb.Pl8, raw, output, roi, binning, stillFlag, record);
    } else if (pixelFormat == RGB888 || isYuv(pixelFormat)) {
        PLPipeline *pl = plb.Pl8;
        if (pixelFormat == YUV411 || pixelFormat == YUV444)
            clearOutput(route, output, g.binned, "layout not converted");
        else if (!convertToRgb24(route, raw, pixelFormat, output, g.binned, pl->ColorBGR != 0))
            clearOutput(route, output, g.binned, "frame larger than its buffer");
        // Runs in the cleared cases too, on the black image.
        BalanceInitBmp(pl, output, roi, binning, raw, record);
    } else {
        bayer8(route, plb.Pl8, raw, record, pixelFormat, output, roi, binning, still);
    }
    // The trailer points into this frame's raw buffer, so it is withdrawn before returning; left
    // in place, it would refer to whatever the buffer holds next.
    for (PLPipeline *pl : {plb.Pl8, plb.Pl16}) {
        if (pl) {
            pl->FrameTrailer = nullptr;
            pl->FrameTrailerBytes = 0;
        }
    }
    logFrame("%s: -->, %u, tick = %u", "DoPipeLine", route.processed,
             static_cast<uint32_t>(verboseMs() - startMs));
}
