/*
 * Corrects and finishes an 8-bit colour frame in place: flat field, dark field, fixed pattern,
 * black and white balance, matrix, tone and sharpening run in that order, each on the output of
 * the one before. A running calibration first adds the frame to its sums and, at its target count,
 * turns them into gains or offsets that the same frame can already use. Sums follow the channel
 * order of the pixels while finished tables are planes in R, G, B order, so code between them must
 * map channels. Calibration data is shared through PLPipeline under one mutex per calibration.
 */
#include "camlib/algo/frame_drivers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "camlib/algo/balance_measure.h"
#include "camlib/algo/byte_tables.h"
#include "camlib/algo/raw_correct.h"
#include "camlib/algo/simd_dispatch.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_finish.h"
#include "camlib/pipeline/pl_histogram.h"
#include "camlib/pipeline/pl_model.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_raw_stages.h"
#include "camlib/pipeline/pl_stage_standins.h"

using namespace calvex;

namespace
{

// The image as the stages see it.
struct Image {
    uint8_t *px = nullptr;
    int32_t w = 0;
    int32_t h = 0;
    size_t stride = 0; // bytes
    uint8_t c = 3;
    // Swapping 0 and 2 is its own inverse, so colour() serves in both directions, from channel to
    // colour and from colour to channel.
    bool bgr = false;
    // Colour (0 R, 1 G, 2 B) of channel k.
    int colour(int k) const { return bgr ? 2 - k : k; }
    uint8_t *pixel(int32_t x, int32_t y) const
    {
        return px + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * c;
    }
    size_t pixels() const { return static_cast<size_t>(w) * static_cast<size_t>(h); }
    // Calls f(pixel, index) for every pixel, by row pointers. The layout is copied into locals
    // first: the byte stores of f could otherwise alias it and force reloads per pixel.
    template <typename F> void forEach(F f) const
    {
        uint8_t *const base = px;
        const int32_t width = w, height = h;
        const size_t rowBytes = stride, step = c;
        for (int32_t y = 0; y < height; ++y) {
            uint8_t *p = base + static_cast<size_t>(y) * rowBytes;
            // The index counts pixels and leaves out the row padding, which is how the sums and
            // planes are laid out: with w = 640 the pixel at x = 2, y = 1 has index 642.
            size_t i = static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int32_t x = 0; x < width; ++x, p += step, ++i)
                f(p, i);
        }
    }
};

// Gives 0 for a size that is not positive. No frame fits planes of 0 entries, so the n <=
// planes.full tests then skip the corrections.
size_t fullPixels(const PLPipeline *pl)
{
    return pl->Width > 0 && pl->Height > 0
               ? static_cast<size_t>(pl->Width) * static_cast<size_t>(pl->Height)
               : 0;
}

// Three planes of the pipeline's full size; a frame uses the first w x h entries of each.
struct Planes {
    size_t full = 0;
    // With full = 1000, pixel 5 of blue (colour 2) is entry 2005. The planes are spaced by the
    // full size even when the frame is smaller.
    size_t at(int colour, size_t pixel) const { return static_cast<size_t>(colour) * full + pixel; }
};

// FFC finish: gains from the sums of the frames, or nothing when a channel total is not
// positive.
void finishFfc(PLPipeline *pl, const Image &im)
{
    const size_t n = im.pixels();
    const std::vector<uint32_t> &sums = pl->FfcSums;
    double total[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            total[k] += sums[3 * i + static_cast<size_t>(k)];
    // A channel without light has no mean to scale to. Returning here leaves FfcReady and any
    // earlier gains as they were, while the caller still ends the collection.
    if (!(total[0] > 0 && total[1] > 0 && total[2] > 0)) {
        logError("%s: channel total not positive, no table", "BalanceInitBmp");
        return;
    }
    const Planes planes{fullPixels(pl)};
    // 4096 is a gain of 1.0 in Q12. The fill happens only when the buffer is too small; otherwise
    // entries past a smaller frame keep their earlier values.
    if (pl->FfcGains.size() < 3 * planes.full)
        pl->FfcGains.assign(3 * planes.full, 4096u);
    // Sums and totals are read by channel k, but the gain goes to the plane of its colour: in a
    // BGR image channel 0 is written to plane 2.
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            pl->FfcGains[planes.at(im.colour(k), i)] = FfcGainQ12(
                8, sums[3 * i + static_cast<size_t>(k)], total[k], static_cast<double>(n));
    pl->FfcReady = 1;
}

// Adds the frame to a calibration's sums and finishes it at its target; then raises the
// calibration's upcall (after every frame it summed). A sum buffer that cannot be had ends
// the calibration without data.
void accumulateRgb(PLPipeline *pl, Calibration which, const Image &im)
{
    // This and the next four selections must pick the same calibration, since each mutex guards
    // the sums, count and results of its own calibration.
    std::mutex &lock = which == Calibration::Ffc   ? pl->FfcLock
                       : which == Calibration::Dfc ? pl->DfcLock
                                                   : pl->FpncLock;
    std::atomic<uint8_t> &collect = which == Calibration::Ffc   ? pl->FfcCollect
                       : which == Calibration::Dfc ? pl->DfcCollect
                                                   : pl->FpncCollect;
    uint8_t &count = which == Calibration::Ffc   ? pl->FfcCount
                     : which == Calibration::Dfc ? pl->DfcCount
                                                 : pl->FpncCount;
    // Count and target are bytes, so a calibration adds up at most 255 frames of samples up to
    // 255. That is 65025 per entry, far below the 32-bit limit.
    const uint8_t target = which == Calibration::Ffc   ? pl->FfcTarget
                           : which == Calibration::Dfc ? pl->DfcTarget
                                                       : pl->FpncTarget;
    std::vector<uint32_t> &sums = which == Calibration::Ffc   ? pl->FfcSums
                                  : which == Calibration::Dfc ? pl->DfcSums
                                                              : pl->FpncSums;
    // Indexed by the numeric value of Calibration, so the order of the names has to match the
    // order of the enumerators.
    static constexpr const char *kStage[3] = {"FfcAccumulate", "DfcAccumulate", "FpncAccumulate"};
    {
        std::lock_guard<std::mutex> guard(lock);
        // Tested with the lock held, so that the test, the summing and the finish form one step
        // for other holders of the lock. This return is also the one path that skips the upcall.
        if (!collect)
            return;
        noteStage(kStage[static_cast<int>(which)]);
        const size_t need = 3 * fullPixels(pl);
        if (sums.size() < need && !allocateCalibrationSums(sums, need)) {
            collect = 0;
            logError("%s: no memory for the calibration sums, calibration ended", "BalanceInitBmp");
        } else {
            // Limits the writes to what the buffer holds, in case the frame has more pixels than
            // the sums have room for.
            const size_t n = std::min(im.pixels(), sums.size() / 3);
            im.forEach([&](const uint8_t *p, size_t i) {
                if (i < n)
                    for (int k = 0; k < 3; ++k)
                        sums[3 * i + static_cast<size_t>(k)] += p[k];
            });
            ++count;
            // A target of 0 finishes on the first frame summed, which fits the calculations below
            // that divide by 1 in that case.
            if (count >= target) {
                const bool bgr = im.bgr;
                if (which == Calibration::Ffc)
                    finishFfc(pl, im);
                else if (which == Calibration::Dfc)
                    (bgr ? DfcCalcBgr : DfcCalcRgb)(pl, im.w, im.h);
                else
                    (bgr ? FpncCalcBgr : FpncCalcRgb)(pl, im.w, im.h);
                // Cleared even when the finish produced no table, so a failed calibration does not
                // go on collecting.
                collect = 0;
            }
        }
    }
    // Called after the guard has gone out of scope: a callback that takes the same std::mutex
    // would otherwise deadlock. It also runs after a failed allocation, so the listener learns
    // that the calibration ended.
    const auto &up = which == Calibration::Ffc   ? pl->Upcalls.FfcChanged
                     : which == Calibration::Dfc ? pl->Upcalls.DfcChanged
                                                 : pl->Upcalls.FpncChanged;
    if (up)
        up();
}

// Replaces the three colour bytes of each pixel by f(value, colour, index). Green is in the middle
// in both orders, so only the outer channels are mapped, once per image instead of per pixel. The
// fourth byte of a four-byte pixel is left alone.
template <typename F> void forChannels(const Image &im, F f)
{
    const int c0 = im.colour(0), c2 = im.colour(2);
    im.forEach([f, c0, c2](uint8_t *p, size_t i) {
        p[0] = f(p[0], c0, i);
        p[1] = f(p[1], 1, i);
        p[2] = f(p[2], c2, i);
    });
}

// Tables by colour (R, G, B) in the image's channel order.
void byColour(algo::ByteTables3 &t, const Image &im, const uint8_t *r, const uint8_t *g,
              const uint8_t *b)
{
    const uint8_t *c[3] = {r, g, b};
    t.then(c[im.colour(0)], c[im.colour(1)], c[im.colour(2)]);
}

void applyTables(const PLPipeline *pl, const PlRows8 &rows, const algo::ByteTables3 &t)
{
    algo::selectByteTableRows(algo::hostCpuFacts(), pl->SimdOn != 0, t.uniform())(
        rows.px, rows.width, rows.rows, rows.stride, rows.channels, t);
}

// Rows first .. first + n - 1 of the image.
PlRows8 strip(const PlRows8 &all, int32_t first, int32_t n)
{
    // Only the description is copied. The strip points into the same pixels, so what a stage
    // writes there changes the image.
    PlRows8 r = all;
    r.px = all.px + static_cast<size_t>(first) * all.stride;
    r.rows = n;
    return r;
}

// The per-pixel stages of steps 11-18 that run over the image in turn: the table steps are
// composed into one table per channel where they follow each other, and the stages run strip
// by strip, each strip through all of them while it is in the cache. Every stage works on
// each pixel alone, so the result equals that of whole-image passes.
struct PixelStages {
    const PLPipeline *pl = nullptr;
    PlRows8 rows;
    // Before the matrix: white-balance and model tables.
    bool inTables = false;
    algo::ByteTables3 in;
    // Borrowed from the pipeline's vignette, like the radius rows, so both must stay alive until
    // the run that includes the first half is done.
    const double *vignetteGains = nullptr; // null: no vignetting
    RadiusRows radius;
    bool bgr = false;
    bool matrix = false;
    bool gray = false;
    // After the matrix: level range and tone curve.
    bool outTables = false;
    algo::ByteTables3 out;

    // first covers the stages up to the matrix, second those after it. Over one frame each half
    // must run exactly once, first before second, because the stages overwrite the pixels and a
    // repeated half would apply its tables twice.
    void run(bool first, bool second) const
    {
        const algo::ByteTableRowsFn inFn =
            inTables
                ? algo::selectByteTableRows(algo::hostCpuFacts(), pl->SimdOn != 0, in.uniform())
                : nullptr;
        const algo::ByteTableRowsFn outFn =
            outTables
                ? algo::selectByteTableRows(algo::hostCpuFacts(), pl->SimdOn != 0, out.uniform())
                : nullptr;
        // About 64 KiB a strip: it stays in the level-2 cache between the stages.
        const int32_t n = static_cast<int32_t>(
            std::max<size_t>(1, (size_t{64} << 10) / std::max<size_t>(1, rows.stride)));
        auto *self = const_cast<PLPipeline *>(pl);
        // A stride of 5760 bytes gives strips of 65536 / 5760 = 11 rows, and the last strip takes
        // what remains. Strides above 64 KiB still give one row, so the loop advances.
        for (int32_t y = 0; y < rows.rows; y += n) {
            const PlRows8 r = strip(rows, y, std::min(n, rows.rows - y));
            if (first) {
                if (inFn)
                    inFn(r.px, r.width, r.rows, r.stride, r.channels, in);
                if (vignetteGains) {
                    // The radius rows start at the top of the image. The copy is moved down to the
                    // first row of this strip, or each strip would get the gains of the topmost
                    // rows.
                    RadiusRows rr = radius;
                    rr.row += static_cast<size_t>(y) * rr.rowStep;
                    (bgr ? PL_VignetteBgr8 : PL_VignetteRgb8)(self, r, rr, vignetteGains);
                }
                if (matrix)
                    (bgr ? PL_ColorMatrixBgr8 : PL_ColorMatrixRgb8)(self, r, gray);
            }
            if (second && outFn)
                outFn(r.px, r.width, r.rows, r.stride, r.channels, out);
        }
    }
};

void balanceInitBmp(PLPipeline *pl, uint8_t *image, const Rect *roi, uint8_t binning,
                    const WexocamFrameInfoExt *record)
{
    const PLSettings &s = pl->Settings;
    const DriverGeometry g = driverGeometry(*pl, roi, binning);
    if (!image || g.w <= 0 || g.h <= 0)
        return;
    Image im;
    im.px = image;
    im.w = g.w;
    im.h = g.h;
    im.c = pl->OutChannels == 4 ? 4 : 3;
    // Rounds a row up to a multiple of four bytes: 5 pixels of 3 bytes are 120 bits, rounded up to
    // 128, so the stride is 16. The failure path of BalanceInitBmp repeats this formula and has to
    // stay in step with it.
    im.stride = ((static_cast<size_t>(im.w) * 8 * im.c + 31) & ~size_t{31}) / 8;
    im.bgr = pl->ColorBGR != 0;
    const size_t n = im.pixels();
    const Planes planes{fullPixels(pl)};
    const bool isp = pl->Model && (pl->Model->flag & MODEL_FLAG_ISP);
    PlRows8 allRows;
    allRows.px = image;
    allRows.width = im.w;
    allRows.rows = im.h;
    allRows.stride = im.stride;
    allRows.channels = im.c;

    // 2-3. Flat field.
    accumulateRgb(pl, Calibration::Ffc, im);
    // The guard lives until the end of the if body, so the gains cannot be rebuilt while they are
    // read. accumulateRgb has released the mutex by now; one thread may not lock a std::mutex
    // twice.
    if (std::lock_guard<std::mutex> held(pl->FfcLock);
        pl->FfcApply && pl->FfcReady && pl->FfcGains.size() >= 3 * planes.full &&
        n <= planes.full) {
        noteStage("FfcApplyRgb");
        const uint32_t *gains = pl->FfcGains.data();
        forChannels(im, [&](uint8_t v, int colour, size_t i) {
            // The product is Q12, and 0xFFFFF is the largest one that still shifts down to 255.
            // With a gain of 6144 (1.5) the value 100 becomes 150, while 200 gives 1228800 and
            // saturates to 255.
            const uint64_t p = uint64_t{v} * gains[planes.at(colour, i)];
            return static_cast<uint8_t>(p > 0xFFFFF ? 255 : p >> 12);
        });
    }
    // 4-5. Dark field.
    if (!pl->DfcFlaggedOnly || (record && (record->flag & FRAMEINFO_FLAG_DFC)))
        accumulateRgb(pl, Calibration::Dfc, im);
    // DfcFlaggedOnly limits which frames are summed, and a missing record counts as unflagged. The
    // subtraction does not look at the flag. The defect correction in this block runs with DfcLock
    // held as well.
    if (std::lock_guard<std::mutex> held(pl->DfcLock);
        pl->DfcApply && pl->DfcReady && pl->DarkFrame.bytes >= 3 * planes.full &&
        n <= planes.full) {
        noteStage("DfcApplyRgb");
        const uint8_t *dark = pl->DarkFrame.data.get();
        forChannels(im, [&](uint8_t v, int colour, size_t i) {
            const uint8_t d = dark[planes.at(colour, i)];
            return static_cast<uint8_t>(v > d ? v - d : 0);
        });
        // The defect list works on packed three-byte pixels.
        if (im.c == 3 && im.stride == 3 * static_cast<size_t>(im.w))
            PL_CorrectDefectsRgb8(im.w, im.h, image, pl);
    }
    // 6-7. Fixed pattern.
    accumulateRgb(pl, Calibration::Fpnc, im);
    if (std::lock_guard<std::mutex> held(pl->FpncLock);
        pl->FpncApply && pl->FpncReady && pl->FpncOffsets.size() >= 3 * planes.full &&
        n <= planes.full) {
        noteStage("FpncApplyRgb");
        const int32_t *off = pl->FpncOffsets.data();
        forChannels(im, [&](uint8_t v, int colour, size_t i) {
            // Offsets are signed deviations from the channel mean, so the result can leave the
            // byte range at either end: 100 with an offset of -3 becomes 103, and 2 with an offset
            // of 5 is held at 0.
            const int32_t d = static_cast<int32_t>(v) - off[planes.at(colour, i)];
            return static_cast<uint8_t>(d < 0 ? 0 : d > 255 ? 255 : d);
        });
    }

    // 8-10. Black and white balance.
    MeasureFrame frame;
    // The frame refers to the image itself and not to a copy, so the white-balance step is handed
    // the pixels as the black subtraction left them.
    frame.kind = MeasureFrame::Kind::Pixels;
    frame.pixels = image;
    frame.w = im.w;
    frame.h = im.h;
    frame.stride = im.stride;
    frame.channels = im.c;
    frame.bgr = im.bgr;
    blackBalanceStep(pl, "BBInitBmp", roi, binning, frame);
    // Read after blackBalanceStep, through a reference to the live settings, so offsets changed by
    // that step take effect on this frame.
    if (!pl->IspMode && (s.BlackOffsets[0] | s.BlackOffsets[1] | s.BlackOffsets[2])) {
        noteStage("BlackRgb");
        const uint8_t k[3] = {static_cast<uint8_t>(s.BlackOffsets[0] & 0xFF),
                              static_cast<uint8_t>(s.BlackOffsets[1] & 0xFF),
                              static_cast<uint8_t>(s.BlackOffsets[2] & 0xFF)};
        uint8_t sub[3][256];
        // Subtraction stops at 0 instead of wrapping: with an offset of 12, the value 10 maps to 0
        // and 20 maps to 8.
        for (int colour = 0; colour < 3; ++colour)
            for (int v = 0; v < 256; ++v)
                sub[colour][v] = static_cast<uint8_t>(v > k[colour] ? v - k[colour] : 0);
        algo::ByteTables3 t;
        t.identity();
        byColour(t, im, sub[0], sub[1], sub[2]);
        // Applied at once and not gathered into the later strips, because the white-balance step
        // below needs the black-corrected image.
        applyTables(pl, allRows, t);
    }
    whiteBalanceStep(pl, "WBInitBmp", roi, binning, frame);
    // 11-18. Tables, vignetting, matrix, histograms, level range and tone curve.
    PixelStages st;
    st.pl = pl;
    st.rows = allRows;
    st.bgr = im.bgr;
    // The composition starts from the identity, so a table step that is switched off leaves the
    // values unchanged. The white-balance table comes first and the model table works on its
    // result.
    st.in.identity();
    if (libConfig().pipelineWB && !isp && pl->WbLutActive) {
        noteStage("WbLutRgb");
        byColour(st.in, im, pl->WbLut8[0], pl->WbLut8[1], pl->WbLut8[2]);
        st.inTables = true;
    }
    if (pl->ModelHookTable8 && (s.LutFlags & 0x04)) {
        noteStage("ModelTable8");
        const uint8_t *t = pl->ModelHookTable8;
        st.in.then(t, t, t);
        st.inTables = true;
    }
    st.gray = s.MonochromeEnable != 0;
    // Has to come before the test of pl->Vignette and the use of its gains, since st keeps a raw
    // pointer to them.
    plAdoptVignette(pl);
    if (!roi && s.VignetEnable && pl->Vignette) {
        // A binning of 0 is treated as 1. When no radius rows are returned the gains pointer stays
        // null, and run() takes that as no vignetting.
        st.radius = plRadiusRows(pl, 0, im.w, im.h, binning ? binning : 1);
        if (st.radius.row) {
            noteStage(im.bgr ? "PL_VignetteBgr8" : "PL_VignetteRgb8");
            st.vignetteGains = pl->Vignette->gains.data();
        }
    }
    noteStage(im.bgr ? "PL_ColorMatrixBgr8" : "PL_ColorMatrixRgb8");
    st.matrix = true;
    plHistogramBegin(pl);
    const bool rawHistogram = pl->RawHistogramCallback.get().first != nullptr;
    // The level range and the tone curve, when nothing has to see the image between the
    // matrix and them, run in the same strips.
    const bool oneRun = !pl->HistoPending && !rawHistogram;
    // With a histogram to serve, the matrix must be finished over the whole image first, and the
    // level and tone tables must wait, as they would change the values counted.
    if (!oneRun)
        st.run(true, false);
    if (pl->HistoPending) {
        // The whole image is the pipeline thread's one band.
        (im.bgr ? PL_CalcHistogramBgr8 : PL_CalcHistogram8)(
            pl, st.gray, image, im.w, im.h, im.stride, im.c, 0, pl->HistoBands[kMaxBandWorkers]);
    }
    plHistogramPublish(pl, st.gray);
    // The callback is handed the image after the matrix but before the level range and the tone
    // curve.
    if (rawHistogram)
        (im.bgr ? PL_HistogramCallbackBgr8 : PL_HistogramCallback8)(pl, image, im.w, im.h, im.c,
                                                                    s.MonochromeEnable);
    const bool hwStats = pl->Model && (pl->Model->flag & MODEL_FLAG_HWSTATS);
    // One range other than 0..255 is enough to switch the level tables on. With all four at their
    // full range the step is left out.
    bool levels = false;
    for (int k = 0; k < 4; ++k)
        levels = levels || s.LevelRangeLow[k] != 0 || s.LevelRangeHigh[k] != 255;
    st.out.identity();
    // The size tests keep the table code from reading past a level table that has not been filled
    // with its 256 entries.
    if (!hwStats && levels && pl->LevelLuts[0].b.size() >= 256 &&
        pl->LevelLuts[1].b.size() >= 256 && pl->LevelLuts[2].b.size() >= 256) {
        const uint8_t *t0 = pl->LevelLuts[0].b.data();
        const uint8_t *t1 = pl->LevelLuts[1].b.data();
        const uint8_t *t2 = pl->LevelLuts[2].b.data();
        // The level tables are by memory order of RGB pixels: BGR pixels take them reversed.
        if (im.bgr) {
            noteStage("PL_ApplyLut3Bgr8");
            st.out.then(t2, t1, t0);
        } else {
            noteStage("PL_ApplyLut3Rgb8");
            st.out.then(t0, t1, t2);
        }
        st.outTables = true;
    }
    if (pl->Model && plTakesCurve(pl->Model) && (!isp || pl->IspLut)) {
        // A null table means no curve is applied. Otherwise the curve is composed after the level
        // range: if the levels map 40 to 50 and the curve maps 50 to 70, the single output table
        // maps 40 to 70.
        if (const void *t = PL_GetLut(pl, 8)) {
            noteStage("PL_ApplyLut8");
            const auto *tone = static_cast<const uint8_t *>(t);
            st.out.then(tone, tone, tone);
            st.outTables = true;
        }
    }
    // Completes the pair of halves: both in one pass when nothing looked at the image in between,
    // otherwise only the second, as the first has already run.
    if (oneRun)
        st.run(true, true);
    else
        st.run(false, true);

    // 19-22. Finishing.
    PL_Sharpen8(pl, image, im.w, im.h);
    // Sharpening and defect removal look at the picture before the auxiliary rectangle is drawn,
    // so its lines are not sharpened or taken for defects.
    PL_DynamicDefect8(image, im.w, im.h, im.c, s.DefectT1, s.DefectT2);
    if (pl->AuxRectOn)
        PL_DrawAuxRect8(pl, image, im.w, im.h, im.c, roi, binning);
    PL_PostTransform8(pl, image, nullptr, im.w, im.h, s.MonochromeEnable);
}

// Colour c of pixel i from a three-sums-per-pixel buffer: sum index by order.
inline size_t sumIndex(size_t pixel, int colour, bool bgr)
{
    // The counterpart of Planes::at for the interleaved sums: red of pixel 4 is entry 12 in RGB
    // order and entry 14 in BGR order.
    return 3 * pixel + static_cast<size_t>(bgr ? 2 - colour : colour);
}

// Turns the sums into one signed offset per pixel and colour: the pixel's mean over the frames
// minus the mean of its whole channel. Subtracting it evens out the pattern and keeps the overall
// level. FpncReady is set only at the end, so an early return leaves the earlier state in force.
// The caller in accumulateRgb holds FpncLock.
void fpncCalc(PLPipeline *pl, int32_t w, int32_t h, bool bgr)
{
    if (w <= 0 || h <= 0)
        return;
    const size_t a = static_cast<size_t>(w) * static_cast<size_t>(h);
    const Planes planes{fullPixels(pl)};
    const std::vector<uint32_t> &sums = pl->FpncSums;
    if (sums.size() < 3 * a || a > planes.full)
        return;
    double total[3] = {0, 0, 0};
    for (size_t i = 0; i < a; ++i)
        for (int colour = 0; colour < 3; ++colour)
            total[colour] += sums[sumIndex(i, colour, bgr)];
    if (!(total[0] > 0 && total[1] > 0 && total[2] > 0))
        return;
    if (pl->FpncOffsets.size() < 3 * planes.full)
        pl->FpncOffsets.assign(3 * planes.full, 0);
    const double nFrames = pl->FpncTarget ? pl->FpncTarget : 1;
    // With 4 frames, a pixel sum of 44 and a channel mean of 10, the offset is 11 - 10 = 1.
    // Truncation goes toward zero, so a difference of -1.4 gives -1.
    for (size_t i = 0; i < a; ++i)
        for (int colour = 0; colour < 3; ++colour)
            pl->FpncOffsets[planes.at(colour, i)] = static_cast<int32_t>(
                std::trunc(sums[sumIndex(i, colour, bgr)] / nFrames -
                           total[colour] / (static_cast<double>(a) * nFrames)));
    pl->FpncReady = 1;
}

// Stores the mean of the summed frames as the dark level of each pixel and colour, rounded down.
// An existing dark frame that is large enough is reused; DfcReady is set once the frame is
// written.
void dfcCalc(PLPipeline *pl, int32_t w, int32_t h, bool bgr)
{
    if (w <= 0 || h <= 0)
        return;
    const size_t a = static_cast<size_t>(w) * static_cast<size_t>(h);
    const Planes planes{fullPixels(pl)};
    const std::vector<uint32_t> &sums = pl->DfcSums;
    if (sums.size() < 3 * a || a > planes.full)
        return;
    const size_t bytes = 3 * planes.full;
    if (!pl->DarkFrame.data || pl->DarkFrame.bytes < bytes) {
        // aligned_alloc wants a size that is a multiple of the alignment, so 3000 bytes become
        // 3072. The bytes field keeps the unrounded need, which is what the apply step compares
        // with.
        const size_t rounded = (bytes + 1023) / 1024 * 1024;
        pl->DarkFrame.data = {static_cast<uint8_t *>(std::aligned_alloc(1024, rounded)), std::free};
        pl->DarkFrame.bytes = pl->DarkFrame.data ? bytes : 0;
        if (!pl->DarkFrame.data) {
            logError("%s: no memory for the dark frame", "DfcCalcRgb");
            return;
        }
        // Entries that a smaller frame does not reach stay 0 in a new buffer, and subtracting 0
        // leaves a pixel unchanged.
        std::memset(pl->DarkFrame.data.get(), 0, bytes);
    }
    const uint32_t nFrames = pl->DfcTarget ? pl->DfcTarget : 1;
    uint8_t *dark = pl->DarkFrame.data.get();
    for (size_t i = 0; i < a; ++i)
        for (int colour = 0; colour < 3; ++colour)
            dark[planes.at(colour, i)] =
                static_cast<uint8_t>(sums[sumIndex(i, colour, bgr)] / nFrames);
    pl->DfcReady = 1;
}

} // namespace

// Guards the driver for its caller: an exception derived from std::exception, such as a failed
// allocation, does not leave this function but turns the image black and logs the frame as
// dropped. A null pipeline is ignored.
void BalanceInitBmp(PLPipeline *pl, uint8_t *image, const Rect *roi, uint8_t binning,
                    const uint8_t *received, const WexocamFrameInfoExt *record)
{
    if (!pl)
        return;
    noteStage("BalanceInitBmp");
    // The camera's sums lie behind the received frame's pixels; the dispatch has located
    // them (FrameTrailer), and without the received frame there are none.
    const uint8_t *trailer = pl->FrameTrailer;
    // Both values are saved before they may be cleared for this call, so that they can be put back
    // at the end.
    const size_t trailerBytes = pl->FrameTrailerBytes;
    if (!received) {
        pl->FrameTrailer = nullptr;
        pl->FrameTrailerBytes = 0;
    }
    try {
        balanceInitBmp(pl, image, roi, binning, record);
    } catch (const std::exception &e) {
        // The geometry is worked out again because the locals of the failed call are gone. The
        // fill covers the row padding too, so no half-processed pixels remain.
        const DriverGeometry g = driverGeometry(*pl, roi, binning);
        const uint8_t c = pl->OutChannels == 4 ? 4 : 3;
        if (image && g.w > 0 && g.h > 0)
            std::memset(
                image, 0,
                static_cast<size_t>(((static_cast<uint64_t>(g.w) * 8 * c + 31) & ~31ull) / 8) *
                    static_cast<size_t>(g.h));
        logDroppedFrame("BalanceInitBmp", e.what());
    }
    // The handler does not rethrow, so this point is reached after a handled failure too and the
    // trailer is not left cleared.
    pl->FrameTrailer = trailer;
    pl->FrameTrailerBytes = trailerBytes;
}

// The flag passed on names the channel order in which the sums were gathered. The wrong variant
// would swap the red and blue planes.
void FpncCalcRgb(PLPipeline *pl, int32_t w, int32_t h)
{
    fpncCalc(pl, w, h, false);
}
void FpncCalcBgr(PLPipeline *pl, int32_t w, int32_t h)
{
    fpncCalc(pl, w, h, true);
}
void DfcCalcRgb(PLPipeline *pl, int32_t w, int32_t h)
{
    dfcCalc(pl, w, h, false);
}
void DfcCalcBgr(PLPipeline *pl, int32_t w, int32_t h)
{
    dfcCalc(pl, w, h, true);
}
