// The per-frame pipelines of monochrome cameras.

#include <cstring>
#include <exception>
#include <mutex>

#include "camlib/algo/balance_measure.h"
#include "camlib/algo/dyn_defect.h"
#include "camlib/algo/frame_drivers.h"
#include "camlib/algo/raw_correct.h"
#include "camlib/algo/raw_prep.h"
#include "camlib/api/calvexcam.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_demosaic.h"
#include "camlib/pipeline/pl_finish.h"
#include "camlib/pipeline/pl_histogram.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_raw_stages.h"
#include "camlib/pipeline/pl_stage_standins.h"

using namespace calvex;

namespace
{

// Trailer positions behind the samples of a monochrome frame.
constexpr size_t kMonoIspSum = 24;
// Byte offsets into the trailer: the counts fill bytes 64 to 2111 (64 + 256 * 8), so the flag byte
// lies behind them.
constexpr size_t kCameraHistogram = 64; // 256 little-endian 64-bit counts
constexpr size_t kCameraHistogramFlag = 2128;

// The one-shot black balance of a monochrome frame: the rectangle's mean into all three
// offsets; AbbDone in every case.
template <typename T>
void blackBalanceMono(PLPipeline *pl, const T *raw, int32_t w, int32_t h, const Rect *roi,
                      uint8_t binning)
{
    if (!pl->BbInitPending)
        return;
    // Cleared before measuring, so a measurement that fails is not repeated on the next frame.
    pl->BbInitPending = 0;
    noteStage("BBInitMono");
    MeasureFrame f;
    f.kind = MeasureFrame::Kind::Mono;
    f.pixels = raw;
    f.wide = sizeof(T) == 2;
    f.w = w;
    f.h = h;
    // The stride is the plain width in samples for both sample types, as the raw rows follow each
    // other without padding.
    f.stride = static_cast<size_t>(w);
    MeasureSpec spec;
    spec.tag = "BBInitMono";
    spec.roi = roi;
    spec.binning = binning;
    spec.isp = pl->IspMode != 0;
    spec.trailerOffset = kMonoIspSum;
    ChannelStats st;
    // A failed or empty measurement leaves the previous offsets in place; the count test also
    // guards the division below.
    if (measureRect(*pl, pl->AbbRectPx, spec, f, &st) && st.count[0] != 0) {
        double mean = st.sum[0] / st.count[0];
        mean = mean < 0 ? 0 : mean > 65535 ? 65535 : mean;
        // The cast drops the fraction, so a mean of 64.9 gives 64; the clamp before it keeps the
        // value within 16 bits.
        const uint16_t m = static_cast<uint16_t>(mean);
        for (uint16_t &o : pl->Settings.BlackOffsets)
            o = m;
        // With the camera's ISP on, the offsets go to the camera, and processMono then leaves out
        // its own subtraction, so black is not taken off twice.
        if (pl->IspMode && pl->Upcalls.SetIspBB)
            pl->Upcalls.SetIspBB(pl->Settings.BlackOffsets);
    }
    if (pl->Upcalls.AbbDone)
        pl->Upcalls.AbbDone(pl->Settings.BlackOffsets);
}

// The camera's histogram, when this frame carries one and may use it.
bool cameraHistogram(const PLPipeline *pl, uint8_t binning, uint64_t counts[256])
{
    if (binning > 1 || !pl->Model || !(pl->Model->flag & MODEL_FLAG_HWSTATS))
        return false;
    // The trailer must reach past the flag byte, so at least 2129 bytes are needed before it may
    // be read.
    if (!pl->FrameTrailer || pl->FrameTrailerBytes <= kCameraHistogramFlag)
        return false;
    if (!(pl->FrameTrailer[kCameraHistogramFlag] & 1u))
        return false;
    // A failed read leaves counts partly filled; processMono uses the array only when this returns
    // true.
    for (size_t k = 0; k < 256; ++k) {
        int64_t v = 0;
        if (!trailerI64(*pl, kCameraHistogram + 8 * k, &v))
            return false;
        counts[k] = static_cast<uint64_t>(v);
    }
    return true;
}

// Publishes the camera's counts as all four float histograms and hands them to the histogram
// callback; the frame's own counting is then not needed.
void publishCameraHistogram(PLPipeline *pl, const uint64_t counts[256])
{
    pl->HistoPending = 0;
    CalvexcamHistogramCallback fn;
    void *ctx;
    {
        // HistoLock covers the filling of the arrays and is released before the callback runs: the
        // mutex is not recursive, so a callback that ends up in CalcLevelRangeAuto would otherwise
        // deadlock.
        std::lock_guard<std::mutex> lock(pl->HistoLock);
        InitFloatLut4(counts, pl->HistoFloat[0], pl->HistoFloat[1], pl->HistoFloat[2],
                      pl->HistoFloat[3]);
        const auto cb = pl->HistogramCallback.get();
        fn = reinterpret_cast<CalvexcamHistogramCallback>(cb.first);
        ctx = cb.second;
    }
    noteStage("HistogramCallbackCamera");
    // The callback reads the published arrays; they change only on this thread.
    if (fn)
        fn(pl->HistoFloat[0], pl->HistoFloat[1], pl->HistoFloat[2], pl->HistoFloat[3], ctx);
}

// Maps the stages of processMono to the routines for its sample type, so that the order of the
// stages is written once for both depths. The primary template has no body, so a sample type
// without a specialisation does not compile.
template <typename T> struct MonoOps;
template <> struct MonoOps<uint16_t> {
    static void ffc(PLPipeline *pl, int32_t w, int32_t h, uint16_t *raw)
    {
        PL_ApplyFfc16(w, h, raw, pl->BitDepth, pl->FfcGains.data(), pl->SimdOn);
    }
    static void dfc(PLPipeline *pl, int32_t w, int32_t h, uint16_t *raw)
    {
        // DarkFrame stores bytes; they are read here as 16-bit samples, which is why processMono
        // checks its size against n * sizeof(T).
        PL_ApplyDfc16(w, h, raw, reinterpret_cast<const uint16_t *>(pl->DarkFrame.data.get()),
                      pl->SimdOn);
        // Comes second, so the defect correction works on samples from which the dark frame has
        // been taken.
        PL_CorrectDefects16(w, h, raw, pl);
    }
    static void fpnc(PLPipeline *pl, int32_t w, int32_t h, uint16_t *raw)
    {
        SubtractDarkFrame16(w, h, raw, pl->FpncOffsets.data(), pl->BitDepth);
    }
    static void dark(PLPipeline *pl, uint16_t *raw, int32_t w, int32_t h)
    {
        PL_AccumulateCal16(pl, raw, w, h, 4);
    }
    static void black(int32_t w, int32_t h, uint16_t *raw, uint16_t b)
    {
        SubtractBlack16(w, h, raw, b);
    }
    static const uint16_t *hook(const PLPipeline *pl) { return pl->ModelHookTable16; }
    static void dynDefect(uint16_t *raw, int32_t w, int32_t h, uint8_t t1, uint8_t t2)
    {
        DynDefect16(raw, w, h, t1, t2);
    }
    static const uint16_t *tone(const PLPipeline *pl)
    {
        // A table with 65536 entries has one for any 16-bit sample, so the lookup needs no range
        // check. A shorter table yields null, and processMono skips the stage.
        return pl->ToneLut.w.size() >= 65536 ? pl->ToneLut.w.data() : nullptr;
    }
    static void applyTone(const uint16_t *t, const PlRows16 &rows) { PL_ApplyLutMono16(t, rows); }
};
template <> struct MonoOps<uint8_t> {
    static void ffc(PLPipeline *pl, int32_t w, int32_t h, uint8_t *raw)
    {
        PL_ApplyFfc8(w, h, raw, 8, pl->FfcGains.data(), pl->SimdOn);
    }
    static void dfc(PLPipeline *pl, int32_t w, int32_t h, uint8_t *raw)
    {
        PL_ApplyDfc8(w, h, raw, pl->DarkFrame.data.get(), pl->SimdOn);
        PL_CorrectDefects8(w, h, raw, pl);
    }
    static void fpnc(PLPipeline *pl, int32_t w, int32_t h, uint8_t *raw)
    {
        fpncCorrect8(w, h, raw, pl->FpncOffsets.data());
    }
    static void dark(PLPipeline *pl, uint8_t *raw, int32_t w, int32_t h)
    {
        PL_AccumulateCal8(pl, raw, w, h, 4);
    }
    static void black(int32_t w, int32_t h, uint8_t *raw, uint16_t b)
    {
        // The offset is limited before the cast: 300 would otherwise wrap to 44 instead of
        // becoming 255.
        SubtractBlack8(w, h, raw, static_cast<uint8_t>(b > 255 ? 255 : b));
    }
    static const uint8_t *hook(const PLPipeline *pl) { return pl->ModelHookTable8; }
    static void dynDefect(uint8_t *raw, int32_t w, int32_t h, uint8_t t1, uint8_t t2)
    {
        DynDefect8(raw, w, h, t1, t2);
    }
    static const uint8_t *tone(const PLPipeline *pl)
    {
        return pl->ToneLut.b.size() >= 256 ? pl->ToneLut.b.data() : nullptr;
    }
    static void applyTone(const uint8_t *t, const PlRows8 &rows) { PL_ApplyLutMono8(t, rows); }
};

// Runs one frame through the stages in a fixed order: corrections on the raw samples, expansion
// into the work buffer with c interleaved channels, then tone, histogram, level range, sharpening
// and output. The raw frame is changed in place, so a stage sees what the stages before it left.
// The caller keeps ownership of the buffers; roi, record and out16 may be null.
template <typename T>
void processMono(PLPipeline *pl, T *raw, uint8_t *out, uint16_t *out16, const Rect *roi,
                 uint8_t binning, uint8_t still, const WexocamFrameInfoExt *record)
{
    constexpr bool wide = sizeof(T) == 2;
    using Ops = MonoOps<T>;
    const PLSettings &s = pl->Settings;
    const DriverGeometry g = driverGeometry(*pl, roi, binning);
    const int32_t w = g.w, h = g.h;
    if (!raw || w <= 0 || h <= 0)
        return;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // A channel count other than 4 or 1 is treated as 3.
    const uint8_t c = pl->OutChannels == 4 ? 4 : pl->OutChannels == 1 ? 1 : 3;
    const bool isp = pl->Model && (pl->Model->flag & MODEL_FLAG_ISP);
    const bool hwStats = pl->Model && (pl->Model->flag & MODEL_FLAG_HWSTATS);

    // Raw side.
    runProcessCallback(pl, 70, still, kFourCCYyyy, w, h, raw, pl->PixelFormat);
    accumulateCalibration(pl, Calibration::Ffc, raw, w, h, 4);
    // The lock is declared in the if statement and so stays held until the correction is done; the
    // gains cannot be exchanged halfway through a frame by code that takes FfcLock. Gains for
    // fewer pixels than the frame has are not applied, as they would be read past their end.
    if (std::lock_guard<std::mutex> held(pl->FfcLock);
        pl->FfcApply && pl->FfcReady && pl->FfcGains.size() >= n) {
        noteStage("ApplyFfc");
        Ops::ffc(pl, w, h, raw);
    }
    // Accumulates before the dark correction below, so the calibration sees uncorrected samples.
    // With DfcFlaggedOnly set, only frames whose record carries the DFC flag count, and a frame
    // without a record is left out.
    if (!pl->DfcFlaggedOnly || (record && (record->flag & FRAMEINFO_FLAG_DFC)))
        Ops::dark(pl, raw, w, h);
    // The dark frame's size is in bytes: a 16-bit frame of 1000 pixels needs 2000 of them.
    if (std::lock_guard<std::mutex> held(pl->DfcLock);
        pl->DfcApply && pl->DfcReady && pl->DarkFrame.bytes >= n * sizeof(T)) {
        noteStage("ApplyDfc");
        Ops::dfc(pl, w, h, raw);
    }
    accumulateCalibration(pl, Calibration::Fpnc, raw, w, h, 4);
    if (std::lock_guard<std::mutex> held(pl->FpncLock);
        pl->FpncApply && pl->FpncReady && pl->FpncOffsets.size() >= n) {
        noteStage("ApplyFpnc");
        Ops::fpnc(pl, w, h, raw);
    }
    runProcessCallback(pl, 66, still, kFourCCYyyy, w, h, raw, pl->PixelFormat);

    // Work buffer.
    const size_t stride = wide ? (static_cast<size_t>(w) * c + 1) & ~size_t{1}
                               : ((static_cast<size_t>(w) * 8 * c + 31) & ~size_t{31}) / 8;
    // The stride above counts samples of type T. For w = 5 and c = 3 it is 16 at both depths: 15
    // rounded up to an even number at 16 bits, and 120 bits rounded up to 128 at 8 bits.
    T *work = nullptr;
    if constexpr (wide) {
        // The 16-bit frame goes to the caller's out16 if there is one, else to the pipeline's own
        // buffer if that is large enough, else into out itself. PL_New creates no buffer for the
        // 16-bit output modes, so there out is the normal target when out16 is null.
        work = out16;
        if (!work && pl->WorkBuffer && pl->WorkBufferSamples >= stride * static_cast<size_t>(h))
            work = pl->WorkBuffer.get();
        if (!work)
            work = reinterpret_cast<uint16_t *>(out);
    } else {
        work = out;
    }
    // Without a target the frame ends here, but the raw stages above have run, so calibrations
    // still advance.
    if (!work)
        return;

    // Measured before the subtraction below, so the mean is that of the unsubtracted samples and
    // the new offset already applies to this frame.
    blackBalanceMono(pl, raw, w, h, roi, binning);
    // The first offset is enough, since blackBalanceMono writes the same mean into all three.
    if (!pl->IspMode && s.BlackOffsets[0] != 0) {
        noteStage("SubtractBlack");
        Ops::black(w, h, raw, s.BlackOffsets[0]);
    }
    if (const T *t = Ops::hook(pl); t && (s.LutFlags & 0x04)) {
        noteStage("ModelTable");
        // The sample itself is the index, so the table must cover the full range of T.
        for (size_t i = 0; i < n; ++i)
            raw[i] = t[raw[i]];
    }
    // One threshold other than zero is enough to run the stage.
    if (s.DefectT1 || s.DefectT2) {
        noteStage("DynDefect");
        Ops::dynDefect(raw, w, h, s.DefectT1, s.DefectT2);
    }
    if constexpr (wide)
        PL_DemosaicMono16(pl, still, w, h, raw, work);
    else
        PL_DemosaicMono8(pl, still, w, h, raw, work);

    // Describes the interleaved work frame for the stages that follow. Rows may end in padding, so
    // they must be stepped by stride and not by width times channels.
    PlRows<T> rows;
    rows.px = work;
    rows.width = w;
    rows.rows = h;
    rows.stride = stride;
    rows.channels = c;
    plAdoptVignette(pl);
    // Applied to whole frames with at least three channels only, as the routines take BGR pixels.
    // A binning of 0 counts as 1.
    if (!roi && s.VignetEnable && pl->Vignette && c >= 3) {
        const RadiusRows rr = plRadiusRows(pl, 0, w, h, binning ? binning : 1);
        if (rr.row) {
            noteStage("Vignette");
            if constexpr (wide)
                PL_VignetteBgr16(pl, rows, rr, pl->Vignette->gains.data());
            else
                PL_VignetteBgr8(pl, rows, rr, pl->Vignette->gains.data());
        }
    }
    // With these three values neutral the tone table would change nothing, so the pass over the
    // frame is saved. On ISP models the table is used only when IspLut is set.
    const bool toneNeutral = s.Contrast == 0 && s.Gamma == 100 && s.Brightness == 0;
    if ((!isp || pl->IspLut) && !toneNeutral) {
        if (const T *t = Ops::tone(pl)) {
            noteStage("ToneMono");
            Ops::applyTone(t, rows);
        }
    }
    // Counted after the tone curve but before the level range. CalcLevelRangeAuto derives its
    // limits from these histograms, so limits applied in software do not feed back into the next
    // calculation.
    plHistogramBegin(pl);
    if (pl->HistoPending) {
        uint64_t counts[256];
        if (cameraHistogram(pl, binning, counts)) {
            publishCameraHistogram(pl, counts);
        } else {
            // The whole frame is the pipeline thread's one band.
            if constexpr (wide)
                PL_CalcHistogramBgr16(pl, 1, work, w, h, stride, c, 0,
                                      pl->HistoBands[kMaxBandWorkers]);
            else
                PL_CalcHistogramBgr8(pl, 1, work, w, h, stride, c, 0,
                                     pl->HistoBands[kMaxBandWorkers]);
        }
    }
    plHistogramPublish(pl, true);
    if (pl->RawHistogramCallback.get().first) {
        if constexpr (wide)
            PL_HistogramCallbackBgr16(pl, work, w, h, c, 1);
        else
            PL_HistogramCallbackBgr8(pl, work, w, h, c, 1);
    }
    // The fourth pair of limits drives this stage; 0 and 255 are neutral and skip it.
    if (!hwStats && (s.LevelRangeLow[3] != 0 || s.LevelRangeHigh[3] != 255)) {
        noteStage("GrayLevelRange");
        if constexpr (wide) {
            if (pl->GrayLevelLut.w.size() >= 65536)
                PL_ApplyLutGray16(pl->GrayLevelLut.w.data(), rows);
        } else if (pl->GrayLevelLut.b.size() >= 256) {
            // Channel 0 through the luma level table, into channels 0, 1 and 2.
            const uint8_t *t = pl->GrayLevelLut.b.data();
            for (int32_t y = 0; y < h; ++y) {
                uint8_t *p = work + static_cast<size_t>(y) * stride;
                for (int32_t x = 0; x < w; ++x, p += c) {
                    // The value is looked up before the loop writes, because p[0] is both the
                    // source and the first target. With four channels the last one is kept; with
                    // one channel only p[0] is written.
                    const uint8_t v = t[p[0]];
                    for (int k = 0; k < (c < 3 ? c : 3); ++k)
                        p[k] = v;
                }
            }
        }
    }
    if constexpr (wide) {
        PL_Sharpen16(pl, work, w, h);
        if (pl->AuxRectOn)
            PL_DrawAuxRect16(pl, work, w, h, c, roi, binning);
        // Formats 1, 4 and 5 deliver 16-bit samples and need no 8-bit copy. The others get one
        // made from the sharpened frame, so later steps must treat both buffers alike, as the
        // transform below does.
        if (pl->OutFormat != 1 && pl->OutFormat != 4 && pl->OutFormat != 5 && out) {
            noteStage("Raw16To8");
            Raw16To8(work, out, static_cast<uint32_t>(w), static_cast<uint32_t>(h), c, pl->BitDepth,
                     pl->SimdOn);
        }
        // The 16-bit output modes transform the 16-bit frame alone.
        if (pl->OutFormat == 1 || pl->OutFormat == 4 || pl->OutFormat == 5)
            PL_PostTransform16(pl, work, nullptr, w, h, 1);
        else
            PL_PostTransform16(pl, out, out16, w, h, 1);
    } else {
        // Here work is out, so sharpening and the transform act directly on the caller's buffer.
        PL_Sharpen8(pl, work, w, h);
        if (pl->AuxRectOn)
            PL_DrawAuxRect8(pl, work, w, h, c, roi, binning);
        PL_PostTransform8(pl, out, nullptr, w, h, 1);
    }
}

// Keeps a std::exception from a stage away from the calling thread: the frame is dropped and
// logged, and the next call starts afresh. Locks taken in processMono are released as the stack
// unwinds.
template <typename T>
void guarded(const char *tag, PLPipeline *pl, T *raw, uint8_t *out, uint16_t *out16,
             const Rect *roi, uint8_t binning, uint8_t still, const WexocamFrameInfoExt *record)
{
    if (!pl)
        return;
    noteStage(tag);
    try {
        processMono(pl, raw, out, out16, roi, binning, still, record);
    } catch (const std::exception &e) {
        // The geometry is worked out again because the locals of processMono are gone. The size
        // cleared follows the 8-bit row rule: 641 pixels with one channel take 644 bytes a row.
        const DriverGeometry g = driverGeometry(*pl, roi, binning);
        const uint8_t c = pl->OutChannels == 4 ? 4 : pl->OutChannels == 1 ? 1 : 3;
        if (out && g.w > 0 && g.h > 0)
            std::memset(
                out, 0,
                static_cast<size_t>(((static_cast<uint64_t>(g.w) * 8 * c + 31) & ~31ull) / 8) *
                    static_cast<size_t>(g.h));
        logDroppedFrame(tag, e.what());
    }
}

} // namespace

// out16 may be null; the frame is then built in the pipeline's buffer or in out.
void PL_ProcessMono16(PLPipeline *pl, uint16_t *raw, uint8_t *out, uint16_t *out16, const Rect *roi,
                      uint8_t binning, uint8_t still, const WexocamFrameInfoExt *record)
{
    guarded("PL_ProcessMono16", pl, raw, out, out16, roi, binning, still, record);
}

// Has no 16-bit target, so a null out ends the frame after the raw stages.
void PL_ProcessMono8(PLPipeline *pl, uint8_t *raw, uint8_t *out, const Rect *roi, uint8_t binning,
                     uint8_t still, const WexocamFrameInfoExt *record)
{
    guarded("PL_ProcessMono8", pl, raw, out, nullptr, roi, binning, still, record);
}
