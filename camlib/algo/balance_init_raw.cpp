/*
 * Turns one 16-bit Bayer frame into a finished colour image in the caller's 8-bit or 16-bit
 * buffer. The outer entry point guards the inner one, which corrects the mosaic in place, measures
 * black and white balance on it, demosaics into a 16-bit work buffer and runs the colour and
 * finishing stages there. The pipeline object carries the settings, calibration tables and
 * callbacks between stages, so the stage order matters: each stage sees what the earlier ones left
 * behind. The small helpers give frame geometry, buffer sizes and rate-limited logging.
 */
#include "camlib/algo/frame_drivers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>

#include "camlib/algo/balance_measure.h"
#include "camlib/algo/demosaic_bilinear.h"
#include "camlib/algo/dyn_defect.h"
#include "camlib/algo/raw_correct.h"
#include "camlib/algo/raw_prep.h"
#include "camlib/core/clock.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_bands.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_demosaic.h"
#include "camlib/pipeline/pl_finish.h"
#include "camlib/pipeline/pl_histogram.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_raw_stages.h"
#include "camlib/pipeline/pl_stage_standins.h"

namespace calvex
{

// An ROI that starts on an odd column or row begins on a different colour of the mosaic, so the
// phase is shifted by its offset. An inverted ROI gives size 0, which the caller treats as no
// frame.
DriverGeometry driverGeometry(const PLPipeline &pl, const Rect *roi, uint8_t binning)
{
    DriverGeometry g;
    g.fullW = pl.Width;
    g.fullH = pl.Height;
    g.phase = pl.BayerPhase & 3;
    if (roi) {
        g.fullW = std::max(0, roi->right - roi->left);
        g.fullH = std::max(0, roi->bottom - roi->top);
        g.phase = BayerShiftForOffset(g.phase, roi->left, roi->top);
    }
    g.w = g.fullW;
    g.h = g.fullH;
    // Binned sizes are cut to even numbers so that whole 2x2 Bayer cells remain: 1000x700 with
    // binning 3 gives 333x233, then 332x232. Without binning, odd sizes pass through unchanged.
    if (binning >= 2) {
        g.w /= binning;
        g.h /= binning;
        g.w -= g.w & 1;
        g.h -= g.h & 1;
    }
    return g;
}

size_t pixelBytes(uint8_t format, uint32_t w, uint32_t h)
{
    // Widening before the multiplication keeps the product from wrapping at 32 bits where size_t
    // is 64 bits wide.
    const size_t n = size_t{w} * h;
    switch (format) {
    case RGB888:
    case YUV444:
        return 3 * n;
    // Twelve bits per pixel on average: 640x480 needs 460800 bytes.
    case YUV411:
        return n * 3 / 2;
    case VUYY:
    case UYVY:
        return 2 * n;
    default:
        return n * (calvexPixelFormatDepth(format) > 8 ? 2 : 1);
    }
}

void logDroppedFrame(const char *tag, const char *why)
{
    // One timestamp serves all callers and tags, so a drop logged under one tag silences the
    // others for the next second.
    static std::atomic<uint64_t> last{0};
    const uint64_t now = logClock().monotonicMs() + 1000; // the first drop is always logged
    uint64_t seen = last.load();
    // When several threads drop frames together, the exchange lets the one that replaces the
    // timestamp first write the line; a thread whose exchange fails stays silent.
    if (now - seen >= 1000 && last.compare_exchange_strong(seen, now))
        logError("%s: frame dropped, %s", tag, why);
}

} // namespace calvex

using namespace calvex;

namespace
{

void balanceInitRaw(PLPipeline *pl, uint16_t *raw, uint8_t *out8, uint16_t *out16, const Rect *roi,
                    uint8_t binning, uint8_t still, const WexocamFrameInfoExt *record)
{
    PLSettings &s = pl->Settings;
    // 1. Set-up.
    plHistogramBegin(pl);
    const DriverGeometry g = driverGeometry(*pl, roi, binning);
    const int32_t w = g.w, h = g.h;
    if (!raw || w <= 0 || h <= 0)
        return;
    const uint8_t c = pl->OutChannels == 4 ? 4 : 3;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Samples per row of the 16-bit frame, rounded up to even so that each row fills a multiple of
    // 4 bytes: 5 pixels of 3 channels are 15 samples, stored as 16.
    const size_t stride = (static_cast<size_t>(w) * c + 1) & ~size_t{1};
    // The caller's 16-bit buffer is preferred because the result then needs no copy; the
    // pipeline's own buffer serves only if it holds all the padded rows.
    uint16_t *work = out16;
    if (!work && pl->WorkBuffer && pl->WorkBufferSamples >= stride * static_cast<size_t>(h))
        work = pl->WorkBuffer.get();
    if (!work)
        work = reinterpret_cast<uint16_t *>(out8);
    if (!work)
        return;
    const bool bgr = pl->ColorBGR != 0;
    const bool isp = pl->Model && (pl->Model->flag & MODEL_FLAG_ISP);
    const uint8_t bits = pl->BitDepth;

    // 2-9. Raw side.
    runProcessCallback(pl, 70, still, kFourCCYyyy, w, h, raw, pl->PixelFormat);
    // Calibration frames are gathered before this correction is applied, so the gains being
    // learned are not measured on data they have already changed. The dark-frame and FPNC steps
    // below keep the same order.
    accumulateCalibration(pl, Calibration::Ffc, raw, w, h, g.phase);
    // The lock lives until the end of the if statement, covering both the checks and the use of
    // the table. A table with fewer entries than the processed frame has pixels is skipped.
    if (std::lock_guard<std::mutex> held(pl->FfcLock);
        pl->FfcApply && pl->FfcReady && pl->FfcGains.size() >= n) {
        noteStage("PL_ApplyFfc16");
        PL_ApplyFfc16(w, h, raw, bits, pl->FfcGains.data(), pl->SimdOn);
    }
    // With DfcFlaggedOnly set, only frames whose record carries the DFC flag are accumulated, and
    // a missing record counts as unflagged.
    if (!pl->DfcFlaggedOnly || (record && (record->flag & FRAMEINFO_FLAG_DFC)))
        PL_AccumulateCal16(pl, raw, w, h, g.phase);
    // DarkFrame counts bytes, hence two per pixel. Defect correction runs in this branch too,
    // under the same lock.
    if (std::lock_guard<std::mutex> held(pl->DfcLock);
        pl->DfcApply && pl->DfcReady && pl->DarkFrame.bytes >= 2 * n) {
        noteStage("PL_ApplyDfc16");
        PL_ApplyDfc16(w, h, raw, reinterpret_cast<const uint16_t *>(pl->DarkFrame.data.get()),
                      pl->SimdOn);
        PL_CorrectDefects16(w, h, raw, pl);
    }
    accumulateCalibration(pl, Calibration::Fpnc, raw, w, h, g.phase);
    if (std::lock_guard<std::mutex> held(pl->FpncLock);
        pl->FpncApply && pl->FpncReady && pl->FpncOffsets.size() >= n) {
        noteStage("SubtractDarkFrame16");
        SubtractDarkFrame16(w, h, raw, pl->FpncOffsets.data(), bits);
    }
    runProcessCallback(pl, 66, still, kFourCCYyyy, w, h, raw, pl->PixelFormat);

    // 10-14. Balance and tables on the mosaic.
    MeasureFrame mosaic;
    mosaic.kind = MeasureFrame::Kind::Bayer;
    mosaic.pixels = raw;
    mosaic.wide = true;
    mosaic.w = w;
    mosaic.h = h;
    // The mosaic has no row padding, so its stride is the plain width, unlike that of the work
    // buffer.
    mosaic.stride = static_cast<size_t>(w);
    mosaic.phase = g.phase;
    mosaic.table = pl->ChannelMap;
    mosaic.bgr = bgr;
    blackBalanceStep(pl, "BBInitRaw", roi, binning, mosaic);
    // Offsets are read after the black balance step, so a change it makes already applies to this
    // frame. They are applied before white balance so that its software sums are counted on
    // corrected samples.
    if (!pl->IspMode && (s.BlackOffsets[0] | s.BlackOffsets[1] | s.BlackOffsets[2])) {
        noteStage("PL_BayerBlack16");
        PL_BayerBlack16(g.phase, s.BlackOffsets, w, h, raw);
    }
    whiteBalanceStep(pl, "WBInitRaw", roi, binning, mosaic);
    // Each table needs 65536 entries because any 16-bit sample may be used as an index.
    if (libConfig().pipelineWB && !isp && pl->WbLutActive && pl->WbLut16[0].size() >= 65536 &&
        pl->WbLut16[1].size() >= 65536 && pl->WbLut16[2].size() >= 65536) {
        noteStage("PL_BayerLut16");
        const uint16_t *t0 = pl->WbLut16[0].data(), *t1 = pl->WbLut16[1].data(),
                       *t2 = pl->WbLut16[2].data();
        plOverBands(pl, static_cast<uint32_t>(h), [&](uint32_t first, uint32_t rows) {
            // A band that starts on an odd row begins with the other row of the Bayer cell, so
            // each band derives its own phase from its first row.
            PL_BayerLut16(BayerShiftForOffset(g.phase, 0, static_cast<int32_t>(first)), t0, t1, t2,
                          w, static_cast<int32_t>(rows),
                          raw + static_cast<size_t>(first) * static_cast<size_t>(w));
        });
    }
    if (pl->ModelHookTable16 && (s.LutFlags & 0x04)) {
        noteStage("ModelTable16");
        const uint16_t *t = pl->ModelHookTable16;
        // Bands cover separate row ranges, so the in-place lookups do not touch each other's
        // samples.
        plOverBands(pl, static_cast<uint32_t>(h), [&](uint32_t first, uint32_t rows) {
            const size_t end = (size_t{first} + rows) * static_cast<size_t>(w);
            for (size_t i = size_t{first} * static_cast<size_t>(w); i < end; ++i)
                raw[i] = t[raw[i]];
        });
    }

    // 15. Demosaic.
    PL_Demosaic16(pl, still, g.phase, pl->ChannelMap, still ? s.StillDemosaic : s.VideoDemosaic, w,
                  h, raw, work);

    // 16. Colour stages, band by band.
    noteStage("ColourBands");
    PlColourFrame colour;
    colour.roi = roi != nullptr;
    colour.binning = binning ? binning : 1;
    colour.channels = c;
    const bool gray = s.MonochromeEnable != 0;
    plRunColourBands(pl, work, w, h, stride, colour, gray);

    // 17-23. Histograms and finishing.
    plHistogramPublish(pl, gray);
    if (pl->RawHistogramCallback.get().first)
        (bgr ? PL_HistogramCallbackBgr16 : PL_HistogramCallback16)(pl, work, w, h, c,
                                                                   s.MonochromeEnable);
    PL_Sharpen16(pl, work, w, h);
    // Either threshold alone switches the filter on. The variant follows the pixel layout, 48 or
    // 64 bits per pixel.
    if (s.DefectT1 || s.DefectT2) {
        if (c == 4) {
            noteStage("DynDefectRgb64");
            DynDefectRgb64(work, w, h, s.DefectT1, s.DefectT2);
        } else {
            noteStage("DynDefectRgb48");
            DynDefectRgb48(work, w, h, s.DefectT1, s.DefectT2);
        }
    }
    if (pl->AuxRectOn)
        PL_DrawAuxRect16(pl, work, w, h, c, roi, binning);
    if (pl->OutFormat != 1 && pl->OutFormat != 5 && out8) {
        noteStage("Raw16To8");
        // Rows of the 8-bit image are padded to 4 bytes: 5 pixels of 3 channels are 120 bits,
        // rounded up to 128, giving 16 bytes.
        const size_t stride8 =
            static_cast<size_t>(((static_cast<uint64_t>(w) * 8 * c + 31) & ~31ull) / 8);
        plOverBands(pl, static_cast<uint32_t>(h), [&](uint32_t first, uint32_t rows) {
            Raw16To8(work + size_t{first} * stride, out8 + size_t{first} * stride8,
                     static_cast<uint32_t>(w), rows, c, bits, pl->SimdOn);
        });
    }
    // The post transform takes the 16-bit frame as its output in the 16-bit output modes, else
    // the 8-bit frame with the 16-bit companion when the caller asked for one.
    const uint32_t mode = pl->OutFormat;
    if (mode == 1 || mode == 4 || mode == 5)
        PL_PostTransform16(pl, work, nullptr, w, h, s.MonochromeEnable);
    else
        PL_PostTransform16(pl, out8, out16, w, h, s.MonochromeEnable);
}

} // namespace

void BalanceInitRaw(PLPipeline *pl, uint16_t *raw, uint8_t *out8, uint16_t *out16, const Rect *roi,
                    uint8_t binning, uint8_t still, const WexocamFrameInfoExt *record)
{
    if (!pl)
        return;
    noteStage("BalanceInitRaw");
    // Locking a mutex and allocating memory can both throw; catching here keeps such an exception
    // from reaching the caller.
    try {
        balanceInitRaw(pl, raw, out8, out16, roi, binning, still, record);
    } catch (const std::exception &e) {
        // A lock that fails, or memory that cannot be had: this frame is lost, the stream goes
        // on. The output shows black rather than a half-processed image.
        const DriverGeometry g = driverGeometry(*pl, roi, binning);
        const uint8_t c = pl->OutChannels == 4 ? 4 : 3;
        // The row size repeats the 4-byte padding used by the 8-bit conversion, so the clear
        // covers exactly the rows that conversion would write.
        if (out8 && g.w > 0 && g.h > 0)
            std::memset(
                out8, 0,
                static_cast<size_t>(((static_cast<uint64_t>(g.w) * 8 * c + 31) & ~31ull) / 8) *
                    static_cast<size_t>(g.h));
        logDroppedFrame("BalanceInitRaw", e.what());
    }
}
