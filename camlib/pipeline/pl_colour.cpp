/*
 * Applies the colour steps to interleaved pixels in place: vignetting, matrix with tone, histogram
 * counting, level range and tone curve, in that order. plRunColourBands describes the frame as a
 * job, and PL_RunBands has plColourStage process it band by band, in 8-bit or 16-bit samples. The
 * build functions turn settings into tables beforehand, so they must run before the pixels that
 * depend on them. Bands read these tables in common but count histograms separately. New
 * vignetting tables are built aside and handed over through an atomic pointer, so that a running
 * frame keeps the old set.
 */
#include "camlib/pipeline/pl_colour.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "camlib/algo/colour_matrix_simd.h"
#include "camlib/algo/pipeline_support.h"
#include "camlib/algo/simd_dispatch.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_bands.h"
#include "camlib/pipeline/pl_histogram.h"
#include "camlib/pipeline/pl_model.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_stage_standins.h"

using namespace calvex;

namespace
{

template <typename T> T *rowOf(const PlRows<T> &r, int32_t y)
{
    // The stride counts samples, not bytes. Multiplying in size_t keeps the offset from
    // overflowing 32 bits on large frames.
    return r.px + static_cast<size_t>(y) * r.stride;
}

template <typename T> int32_t clampTrunc(double v, int32_t max)
{
    if (v > max)
        return max;
    if (v < 0)
        return 0;
    return static_cast<int32_t>(v);
}

// Limits a result to 0..max and truncates it toward zero.
inline int32_t limitTrunc(double v, double max)
{
    // The limits are applied before the conversion, because converting a double outside the
    // integer's range is undefined. With a maximum of 255, -0.4 gives 0, 254.9 gives 254 and 300
    // gives 255.
    return static_cast<int32_t>(std::min(std::max(v, 0.0), max));
}

// Channel indices of R and B in memory.
struct Order {
    // Green sits at index 1 in both orders, so it needs no field.
    int r;
    int b;
};
constexpr Order kRgb{0, 2};
constexpr Order kBgr{2, 0};

// Vignetting of n <= kVigBatch pixels: the gains are gathered first so that the arithmetic
// runs over plain arrays, which the compiler turns into vector code.
constexpr int kVigBatch = 8;

// Scales the brightness of a pixel by its gain and adds the resulting difference to the three
// channels alike, which changes brightness while largely keeping the colour differences. A grey
// pixel of 100 with gain 2 has yy = 237.26; subtracting about 118.63 and adding 100 gives 218.62,
// stored as 218.
template <typename T>
__attribute__((always_inline)) inline void vignetteBatch(T *p, size_t ch, const double *k, int n,
                                                         double dmax, int ir, int ib)
{
    double r[kVigBatch], g[kVigBatch], b[kVigBatch];
    for (int i = 0; i < n; ++i) {
        r[i] = p[i * ch + ir];
        g[i] = p[i * ch + 1];
        b[i] = p[i * ch + ib];
    }
    int32_t outR[kVigBatch], outG[kVigBatch], outB[kVigBatch];
    for (int i = 0; i < kVigBatch; ++i) {
        const double yy =
            k[i] * (0.29901792 * r[i] + 0.58697404 * g[i] + 0.11399476 * b[i] + 18.6304);
        const double r2 = r[i] + yy - (0.29904 * r[i] + 0.58701 * g[i] + 0.11395 * b[i] + 18.634);
        const double g2 = g[i] + yy - (0.299 * r[i] + 0.58696 * g[i] + 0.11403 * b[i] + 18.639);
        const double b2 = b[i] + yy - (0.29895 * r[i] + 0.58701 * g[i] + 0.11405 * b[i] + 18.635);
        outR[i] = limitTrunc(r2, dmax);
        outG[i] = limitTrunc(g2, dmax);
        outB[i] = limitTrunc(b2, dmax);
    }
    // Just the n real pixels are stored, so a short last batch does not write past the end of the
    // row.
    for (int i = 0; i < n; ++i) {
        p[i * ch + ir] = static_cast<T>(outR[i]);
        p[i * ch + 1] = static_cast<T>(outG[i]);
        p[i * ch + ib] = static_cast<T>(outB[i]);
    }
}

// Looks up the gain of a pixel by its distance from the image centre, which the radius rows hold
// as an index into gains. The gains must therefore reach up to the largest radius in the map.
template <typename T>
__attribute__((always_inline)) inline void vignetteRows(const PlRows<T> &rows, const RadiusRows &rr,
                                                        const double *gains, double dmax, Order o)
{
    const int32_t w = rows.width;
    const size_t ch = rows.channels;
    const uint32_t step = rr.step;
    for (int32_t y = 0; y < rows.rows; ++y) {
        T *p = rowOf(rows, y);
        const int32_t *radius = rr.row + static_cast<size_t>(y) * rr.rowStep;
        for (int32_t x = 0; x < w; x += kVigBatch) {
            // A row of 20 pixels is done as batches of 8, 8 and 4.
            const int n = std::min<int32_t>(kVigBatch, w - x);
            double k[kVigBatch] = {};
            // The radius map has full resolution, so a binned frame skips through it: with a step
            // of 2, pixel 3 uses entry 6 of its row.
            for (int i = 0; i < n; ++i)
                k[i] = gains[radius[static_cast<size_t>(x + i) * step]];
            vignetteBatch(p + static_cast<size_t>(x) * ch, ch, k, n, dmax, o.r, o.b);
        }
    }
}

// The same arithmetic (no fused operations), compiled for 256-bit vectors.
__attribute__((target("avx2"))) void vignetteRowsAvx2(const PlRows16 &rows, const RadiusRows &rr,
                                                      const double *gains, double dmax, Order o)
{
    // The template body is compiled for AVX2 because it is inlined into this function.
    // vignetteRows and vignetteBatch must stay always_inline for that; a separate copy would be
    // built for the baseline processor.
    vignetteRows(rows, rr, gains, dmax, o);
}
__attribute__((target("avx2"))) void vignetteRowsAvx2(const PlRows8 &rows, const RadiusRows &rr,
                                                      const double *gains, double dmax, Order o)
{
    vignetteRows(rows, rr, gains, dmax, o);
}

template <typename T>
void vignette(const PLPipeline *pl, const PlRows<T> &rows, const RadiusRows &rr,
              const double *gains, int32_t max, Order o)
{
    // Missing tables mean no correction: the pixels stay as they are.
    if (!rr.row || !gains)
        return;
    // Decided at run time, since AVX2 instructions fault on a processor without them. SimdOn lets
    // the pipeline refuse the vector version.
    const bool avx2 =
        algo::widestSimdPath(algo::hostCpuFacts(), pl->SimdOn != 0) == algo::SimdPath::Avx2;
    if (avx2)
        vignetteRowsAvx2(rows, rr, gains, max, o);
    else
        vignetteRows(rows, rr, gains, max, o);
}

int32_t sampleMax(const PLPipeline *pl)
{
    // A 12-bit pipeline gives 0xFFFF >> 4 = 4095. BitDepth must lie in 1..16 for a wide pipeline.
    return pl->Wide ? static_cast<int32_t>(0xFFFFu >> (16 - pl->BitDepth)) : 255;
}

// Picks the half of a table that matches the sample type. The half must have been filled for this
// pipeline's width; nothing here checks that.
template <typename T> const T *lutOf(const PlLut &t);
template <> const uint16_t *lutOf<uint16_t>(const PlLut &t)
{
    return t.w.data();
}
template <> const uint8_t *lutOf<uint8_t>(const PlLut &t)
{
    return t.b.data();
}

// Samples index the table without a range check, so it must cover the largest value present: 256
// entries for 8 bits, 4096 for 12-bit samples.
template <typename T> void applyLut(const T *lut, const PlRows<T> &rows)
{
    const int32_t w = rows.width;
    const size_t ch = rows.channels;
    for (int32_t y = 0; y < rows.rows; ++y) {
        T *p = rowOf(rows, y);
        if (ch == 3) {
            // Packed samples: one run of 3 w look-ups, four loaded before any is stored.
            const size_t n = static_cast<size_t>(w) * 3;
            size_t i = 0;
            for (; i + 4 <= n; i += 4) {
                const T a = lut[p[i]], b = lut[p[i + 1]], c = lut[p[i + 2]], d = lut[p[i + 3]];
                p[i] = a;
                p[i + 1] = b;
                p[i + 2] = c;
                p[i + 3] = d;
            }
            // Takes the samples left over from the groups of four: 5 pixels are 15 samples, 12
            // done above and 3 here.
            for (; i < n; ++i)
                p[i] = lut[p[i]];
            continue;
        }
        // With four channels, the last sample of a pixel is stepped over unchanged.
        for (int32_t x = 0; x < w; ++x, p += ch) {
            const T a = lut[p[0]], b = lut[p[1]], c = lut[p[2]];
            p[0] = a;
            p[1] = b;
            p[2] = c;
        }
    }
}

// The tables follow the position in memory, not the colour, so callers with BGR pixels pass them
// in reverse.
template <typename T> void applyLut3(const T *t0, const T *t1, const T *t2, const PlRows<T> &rows)
{
    const int32_t w = rows.width;
    const size_t ch = rows.channels;
    for (int32_t y = 0; y < rows.rows; ++y) {
        T *p = rowOf(rows, y);
        for (int32_t x = 0; x < w; ++x, p += ch) {
            const T a = t0[p[0]], b = t1[p[1]], c = t2[p[2]];
            p[0] = a;
            p[1] = b;
            p[2] = c;
        }
    }
}

// Reads just the first sample and writes three, so it expects pixels whose channels were already
// made equal by the matrix step.
template <typename T> void applyLutGray(const T *lut, const PlRows<T> &rows)
{
    for (int32_t y = 0; y < rows.rows; ++y) {
        T *p = rowOf(rows, y);
        for (int32_t x = 0; x < rows.width; ++x, p += rows.channels)
            p[0] = p[1] = p[2] = lut[p[0]];
    }
}

// Single-channel rows need their own loop, because applyLutGray writes three samples per pixel and
// would overwrite the two neighbours.
template <typename T> void applyLutMono(const T *lut, const PlRows<T> &rows)
{
    if (rows.channels != 1) {
        applyLutGray(lut, rows);
        return;
    }
    for (int32_t y = 0; y < rows.rows; ++y) {
        T *p = rowOf(rows, y);
        for (int32_t x = 0; x < rows.width; ++x)
            p[x] = lut[p[x]];
    }
}

template <typename T>
using MatrixRowFn =
    int32_t (*)(T *, int32_t, int, int, int, const int32_t *, int32_t, const int32_t *);

// The vector body for the matrix step, or null: it needs AVX2, the library's vector switch
// (flag 0x4000), and product tables that hold the pipeline's Q14 matrix up to max (the body
// multiplies instead of looking up, so both must agree).
template <typename T> MatrixRowFn<T> matrixRowKernel(const PLPipeline *pl, int32_t max)
{
    if (!(privateFlags() & PRIVFLAG_SIMD) || !algo::hostCpuFacts().avx2)
        return nullptr;
    for (int k = 0; k < 9; ++k) {
        const std::vector<int32_t> &t = pl->MatrixTables[k];
        const uint32_t q = static_cast<uint32_t>(pl->MatrixQ14[k]);
        // The size test comes first, as it guards the read of t[max]. Entry 1 must equal the
        // coefficient and the last entry its product with max, wrapped to 32 bits as in
        // buildHsMatrix. A stale or differently built table thus falls back to the look-up loop.
        if (t.size() <= static_cast<size_t>(max) || t[1] != static_cast<int32_t>(q) ||
            t[max] != static_cast<int32_t>(q * static_cast<uint32_t>(max)))
            return nullptr;
    }
    if constexpr (sizeof(T) == 2)
        return algo::simd::matrixRow16Avx2;
    else
        return algo::simd::matrixRow8Avx2;
}

// The matrix step of the colour stage: nine product-table look-ups per pixel, the sums
// limited to 0..max, then through the tone table when `Tone`. The vector body `fast`, when
// given, does each row's start.
template <typename T, bool Tone>
void matrixRows(const PlRows<T> &rows, const int32_t *const t[9], const T *tone, int32_t max,
                Order o, MatrixRowFn<T> fast, const int32_t *q14)
{
    const int32_t *const t0 = t[0], *const t1 = t[1], *const t2 = t[2];
    const int32_t *const t3 = t[3], *const t4 = t[4], *const t5 = t[5];
    const int32_t *const t6 = t[6], *const t7 = t[7], *const t8 = t[8];
    const int32_t w = rows.width;
    const size_t ch = rows.channels;
    const int ir = o.r, ib = o.b;
    // Turns a Q14 sum back into a sample. A sum of 1638400 gives 100, a negative one gives 0, and
    // the cap at max also keeps the following tone look-up inside its table.
    auto value = [max](uint32_t wrapped) -> int32_t {
        const int32_t sum = static_cast<int32_t>(wrapped);
        const int32_t v = sum >> 14;
        return sum < 0 ? 0 : (v > max ? max : v);
    };
    // The vector body reads the tone table widened to 32 bits.
    std::vector<int32_t> tone32;
    // Built once per call and used for the rows that follow. It copies max + 1 entries, so the
    // tone table must have at least that many.
    if (fast && Tone)
        tone32.assign(tone, tone + max + 1);
    for (int32_t y = 0; y < rows.rows; ++y) {
        T *p = rowOf(rows, y);
        // The vector body returns how many pixels it finished; the scalar loop goes on from there,
        // or from 0 when there is no vector body.
        int32_t x = fast ? fast(p, w, static_cast<int>(ch), ir, ib, q14, max,
                                Tone ? tone32.data() : nullptr)
                         : 0;
        p += static_cast<size_t>(x) * ch;
        for (; x < w; ++x, p += ch) {
            // The three inputs are read before a result is stored, because the outputs replace
            // them in place and the later sums still need the originals.
            const T in0 = p[ir], in1 = p[1], in2 = p[ib];
            // Wrapping 32-bit sums, as the tables hold 32-bit products.
            const int32_t vr =
                value(static_cast<uint32_t>(t0[in0]) + static_cast<uint32_t>(t1[in1]) +
                      static_cast<uint32_t>(t2[in2]));
            const int32_t vg =
                value(static_cast<uint32_t>(t3[in0]) + static_cast<uint32_t>(t4[in1]) +
                      static_cast<uint32_t>(t5[in2]));
            const int32_t vb =
                value(static_cast<uint32_t>(t6[in0]) + static_cast<uint32_t>(t7[in1]) +
                      static_cast<uint32_t>(t8[in2]));
            if constexpr (Tone) {
                const T a = tone[vr], b = tone[vg], c = tone[vb];
                p[ir] = a;
                p[1] = b;
                p[ib] = c;
            } else {
                p[ir] = static_cast<T>(vr);
                p[1] = static_cast<T>(vg);
                p[ib] = static_cast<T>(vb);
            }
        }
    }
}

// Chooses the cheapest path that gives the result for the current settings. Switching off
// pipelineMatrix skips the grey conversion and the tone table too, not just the matrix.
template <typename T> void colorMatrix(PLPipeline *pl, const PlRows<T> &rows, bool gray, Order o)
{
    if (!libConfig().pipelineMatrix)
        return;
    const PLSettings &s = pl->Settings;
    const int32_t max = sampleMax(pl);
    const T *tone = lutOf<T>(pl->ToneLut);
    const double *lr = pl->LumaTables[0].data();
    const double *lg = pl->LumaTables[1].data();
    const double *lb = pl->LumaTables[2].data();
    // Weights are already multiplied into the three tables, so brightness is two additions,
    // truncated to an integer. Callers limit it to max before using it as an index.
    auto luma = [&](const T *p) {
        return static_cast<int32_t>(lr[p[o.r]] + lg[p[1]] + lb[p[o.b]]);
    };
    const int32_t width = rows.width;
    const size_t ch = rows.channels;
    auto forEach = [&rows, width, ch](auto fn) {
        for (int32_t y = 0; y < rows.rows; ++y) {
            T *p = rowOf(rows, y);
            for (int32_t x = 0; x < width; ++x, p += ch)
                fn(p);
        }
    };
    const bool isp = pl->Model && (pl->Model->flag & MODEL_FLAG_ISP);
    // For an ISP model the matrix was sent to the camera by buildHsMatrix, so applying it here
    // would do it twice. What remains is the grey conversion and, with IspLut, the tone table.
    if (isp) {
        if (pl->IspLut && gray)
            forEach([&](T *p) { p[0] = p[1] = p[2] = tone[std::min(luma(p), max)]; });
        else if (pl->IspLut)
            applyLut(tone, rows);
        else if (gray)
            forEach([&](T *p) { p[0] = p[1] = p[2] = static_cast<T>(std::min(luma(p), max)); });
        return;
    }
    if (gray) {
        if (s.Hue != 0 || s.Saturation != 128) {
            // For three equal samples the first matrix row acts through the sum of its
            // coefficients. In buildHsMatrix the hue and saturation terms of that row cancel, so
            // the sum is 1 apart from rounding.
            const double h0 = pl->HsMatrix[0] + pl->HsMatrix[1] + pl->HsMatrix[2];
            forEach([&](T *p) {
                const double v = luma(p) * h0;
                p[0] = p[1] = p[2] = tone[clampTrunc<T>(v, max)];
            });
        } else {
            forEach([&](T *p) { p[0] = p[1] = p[2] = tone[std::min(luma(p), max)]; });
        }
        return;
    }
    // At neutral settings the tone look-up is left out altogether instead of running the pixels
    // through it.
    const bool toneOn = s.Brightness != 0 || s.Gamma != 100 || s.Contrast != 0;
    const bool matrixOn = pl->MatrixActive || s.Saturation != 128 || s.Hue != 0;
    if (matrixOn) {
        const int32_t *t[9];
        for (int i = 0; i < 9; ++i)
            t[i] = pl->MatrixTables[i].data();
        const MatrixRowFn<T> fast = matrixRowKernel<T>(pl, max);
        // Tone is a template argument so that the pixel loop does not have to test it.
        if (toneOn)
            matrixRows<T, true>(rows, t, tone, max, o, fast, pl->MatrixQ14);
        else
            matrixRows<T, false>(rows, t, tone, max, o, fast, pl->MatrixQ14);
    } else if (toneOn) {
        applyLut(tone, rows);
    }
}

// Takes one band through the steps in a fixed order. The histograms therefore show the picture
// after matrix and tone, but before level range and tone curve. Vignetting is left out for a
// region of interest, for which plColourStage supplies no radius rows.
template <typename T>
void colourBand(PLPipeline *pl, const PlRows<T> &rows, bool gray, bool roi, const RadiusRows &rr,
                uint32_t band)
{
    const bool bgr = pl->ColorBGR != 0;
    const int32_t max = sampleMax(pl);
    const PLSettings &s = pl->Settings;
    // 1. Vignetting.
    if (!roi && __atomic_load_n(&pl->Settings.VignetEnable, __ATOMIC_RELAXED) && pl->Vignette)
        vignette(pl, rows, rr, pl->Vignette->gains.data(), max, bgr ? kBgr : kRgb);
    // 2. Colour matrix, hue/saturation, grey output and tone.
    colorMatrix(pl, rows, gray, bgr ? kBgr : kRgb);
    // 3. Histograms of the band, into the band's own counts.
    if (pl->HistoPending) {
        // Separate counts per band let bands run in parallel without locking the counters. The
        // index is capped so that a high band number stays inside HistoBands.
        uint32_t(*counts)[256] = pl->HistoBands[std::min(band, kMaxBandWorkers)];
        const auto ch = static_cast<int32_t>(rows.channels);
        if constexpr (sizeof(T) == 2) {
            (bgr ? PL_CalcHistogramBgr16 : PL_CalcHistogram16)(
                pl, gray, rows.px, rows.width, rows.rows, rows.stride, ch, 0, counts);
        } else {
            (bgr ? PL_CalcHistogramBgr8 : PL_CalcHistogram8)(pl, gray, rows.px, rows.width,
                                                             rows.rows, rows.stride, ch, 0, counts);
        }
    }
    // 4. Level range.
    const bool hwStats = pl->Model && (pl->Model->flag & MODEL_FLAG_HWSTATS);
    // On a model with hardware statistics the level range is not applied here.
    if (!hwStats) {
        if (gray) {
            // Entry 3 holds the grey range. The neutral range 0..255 is skipped, as it would map
            // samples to themselves.
            if (s.LevelRangeLow[3] != 0 || s.LevelRangeHigh[3] != 255)
                applyLutGray(lutOf<T>(pl->GrayLevelLut), rows);
        } else {
            bool any = false;
            for (int k = 0; k < 4; ++k)
                any = any || s.LevelRangeLow[k] != 0 || s.LevelRangeHigh[k] != 255;
            if (any) {
                const T *t0 = lutOf<T>(pl->LevelLuts[0]);
                const T *t1 = lutOf<T>(pl->LevelLuts[1]);
                const T *t2 = lutOf<T>(pl->LevelLuts[2]);
                if (bgr)
                    applyLut3(t2, t1, t0, rows);
                else
                    applyLut3(t0, t1, t2, rows);
            }
        }
    }
    // 5. Tone curve.
    const bool isp = pl->Model && (pl->Model->flag & MODEL_FLAG_ISP);
    // An ISP model gets the curve here just when IspLut is set, the same condition that governs
    // its tone table in colorMatrix.
    if (pl->Model && plTakesCurve(pl->Model) && (!isp || pl->IspLut)) {
        // A wide pipeline asks by its true depth, so 12-bit data gets a table indexed by 12-bit
        // samples and not the 16-bit one.
        const uint32_t bits = sizeof(T) == 2 ? pl->BitDepth : 8;
        if (const void *lut = PL_GetLut(pl, bits))
            applyLut(static_cast<const T *>(lut), rows);
    }
}

// Combines hue, saturation and the user matrix into one Q14 matrix, then expands it into nine
// product tables for matrixRows. Must run again after a change to one of these settings, since the
// pixel loop looks at the tables.
template <typename T> void buildHsMatrix(PLPipeline *pl)
{
    const PLSettings &s = pl->Settings;
    // Saturation 128 gives d = 1. With hue 0 the first row becomes 0.299 + 0.701 = 1, 0.587 -
    // 0.587 = 0 and 0.114 - 0.114 = 0, so the matrix is the identity. Saturation 0 leaves the
    // brightness weights in the three rows, which yields grey.
    const double d = s.Saturation / 128.0;
    const double a = s.Hue * 3.141592653589793 / 180.0;
    const double c = std::cos(a);
    const double sn = std::sin(a);
    const double h[9] = {
        0.299 + 0.701 * d * c + 0.16774 * d * sn,  0.587 - 0.587 * d * c + 0.329309 * d * sn,
        0.114 - 0.114 * d * c - 0.497049 * d * sn, 0.299 - 0.299 * d * c - 0.328113 * d * sn,
        0.587 + 0.413 * d * c + 0.035467 * d * sn, 0.114 - 0.114 * d * c + 0.292646 * d * sn,
        0.299 - 0.299 * d * c + 1.249547 * d * sn, 0.587 - 0.587 * d * c - 1.046339 * d * sn,
        0.114 + 0.886 * d * c - 0.203207 * d * sn,
    };
    std::copy(h, h + 9, pl->HsMatrix);
    const double *cm = pl->UserMatrix;
    const uint32_t levels = plLevels(*pl);
    const uint32_t max = static_cast<uint32_t>(sampleMax(pl));
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            // Row times column with the hue and saturation matrix on the left, so the user matrix
            // acts on the pixel first.
            const double m = h[3 * r] * cm[k] + h[3 * r + 1] * cm[3 + k] + h[3 * r + 2] * cm[6 + k];
            // Q14 means a factor of 16384: a coefficient of 1.5 is held as 24576.
            const double q = m * 16384;
            // Far outside any sane matrix; kept representable rather than undefined.
            const int32_t q14 = static_cast<int32_t>(std::clamp(q, -2147483647.0, 2147483647.0));
            pl->MatrixQ14[3 * r + k] = q14;
            std::vector<int32_t> &t = pl->MatrixTables[3 * r + k];
            if (t.size() != levels)
                t.assign(levels, 0); // sized once with the pipeline; never shrinks
            // With the coefficient 24576, entry 100 holds 2457600, which matrixRows shifts right
            // by 14 to 150. Computing in 64 bits and then cutting to 32 makes an overflow wrap in
            // a defined way.
            for (uint32_t j = 0; j <= max && j < levels; ++j)
                t[j] = static_cast<int32_t>(
                    static_cast<uint32_t>(static_cast<int64_t>(j) * q14)); // 32-bit product
        }
    }
    // The matrix is converted back from Q14, so the camera receives the coefficients with the same
    // truncation as the tables.
    if (pl->Model && (pl->Model->flag & MODEL_FLAG_ISP) && pl->Upcalls.SetIspMatrix) {
        double m[9];
        MatrixQ14ToDouble(m, pl->MatrixQ14);
        pl->Upcalls.SetIspMatrix(m);
    }
}

void buildLevelTables8(PLPipeline *pl, bool bgr)
{
    const PLSettings &s = pl->Settings;
    auto fill = [](uint8_t *t, uint8_t lo, uint8_t hi) {
        const int32_t span = static_cast<int32_t>(hi) - lo;
        for (int32_t j = 0; j < 256; ++j) {
            // An empty or reversed range would divide by zero or flip the picture, so the table
            // maps values to themselves instead.
            if (span <= 0) {
                t[j] = static_cast<uint8_t>(j);
                continue;
            }
            // Stretches lo..hi to 0..255. With 20..220, an input of 70 gives 50 * 255 / 200 =
            // 63.75, stored as 63; inputs up to 20 give 0 and those from 220 on give 255.
            const double v = std::max(0, j - lo) * 255.0 / span;
            t[j] = static_cast<uint8_t>(v > 255 ? 255 : static_cast<int32_t>(v));
        }
    };
    fill(pl->GrayLevelLut.b.data(), s.LevelRangeLow[3], s.LevelRangeHigh[3]);
    for (int t = 0; t < 3; ++t) {
        const int k = bgr ? 2 - t : t;
        fill(pl->LevelLuts[t].b.data(), s.LevelRangeLow[k], s.LevelRangeHigh[k]);
    }
}

// Fills the distance map and the gain per distance. The caller provides w * h map entries and
// plVignetteEntries(w, h) gains; both are written without further checks.
void buildVignette(PLPipeline *pl, int32_t w, int32_t h, int32_t *radiusMap, double *gains)
{
    if (!radiusMap || !gains || w <= 0 || h <= 0)
        return;
    const double hw = w / 2.0;
    const double hh = h / 2.0;
    const int32_t n = static_cast<int32_t>(std::sqrt(hh * hh + hw * hw) + 0.5);
    const int64_t cx = w / 2;
    const int64_t cy = h / 2;
    for (int32_t y = 0; y < h; ++y) {
        int32_t *row = radiusMap + static_cast<size_t>(y) * w;
        // The squares are taken in 64 bits, since they could overflow 32 bits on a large frame.
        const int64_t dy = cy - y;
        for (int32_t x = 0; x < w; ++x) {
            const int64_t dx = cx - x;
            row[x] = static_cast<int32_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        }
    }
    const double amount = pl->Settings.VignetAmount;
    const double mid = pl->Settings.VignetMidPoint;
    // One entry past n: a corner pixel's radius is n when the half diagonal rounds up.
    for (int32_t i = 0; i <= n; ++i) {
        // Stays 0 up to the midpoint and then rises linearly to 1 - mid at the corner. With n =
        // 1000 and a midpoint of 0.5, radius 500 gives 0 and radius 1000 gives 0.5.
        const double t = n > 0 ? std::max(0.0, i - mid * n) / n : 0.0;
        const double cs = std::cos(amount * t);
        const double c = cs * cs * cs * cs;
        // A positive amount brightens the edge by dividing by the fourth power of the cosine, a
        // negative one darkens it by multiplying. For amount 1 and t = 0.5, c is about 0.593 and
        // the gain about 1.69.
        gains[i] = amount >= 0 ? 1 / c : c;
    }
}

} // namespace

namespace calvex
{

// Must use the same rounding as n in buildVignette, which writes entries 0 to n. For 1920 x 1080
// the half diagonal is 1101.45, so n is 1101 and 1102 entries are needed.
size_t plVignetteEntries(int32_t w, int32_t h)
{
    const double hw = w / 2.0;
    const double hh = h / 2.0;
    return static_cast<size_t>(std::sqrt(hh * hh + hw * hw) + 0.5) + 1;
}

void plColourBand16(PLPipeline *pl, const PlRows16 &rows, bool gray, bool roi,
                    const RadiusRows &radius, uint32_t band)
{
    colourBand(pl, rows, gray, roi, radius, band);
}

void plColourBand8(PLPipeline *pl, const PlRows8 &rows, bool gray, bool roi,
                   const RadiusRows &radius, uint32_t band)
{
    colourBand(pl, rows, gray, roi, radius, band);
}

// Locates the part of the radius map that belongs to a band. An empty result makes vignette leave
// the band alone, which is how missing tables or a mismatched size are handled.
RadiusRows plRadiusRows(const PLPipeline *pl, int32_t firstRow, int32_t width, int32_t rows,
                        uint32_t binning)
{
    RadiusRows rr;
    const VignetteTables *v = pl->Vignette.get();
    const uint32_t f = binning ? binning : 1;
    if (!v || v->radiusMap.empty() || width <= 0 || rows <= 0)
        return rr;
    // Checks the farthest map position the band will read. For a map 1000 wide and binning 2, a
    // width of 500 ends at 998 and fits, while 501 would reach 1000 and is refused.
    const int64_t lastX = static_cast<int64_t>(width - 1) * f;
    const int64_t lastY = static_cast<int64_t>(firstRow + rows - 1) * f;
    if (lastX >= v->width || lastY >= v->height)
        return rr;
    rr.row = v->radiusMap.data() + static_cast<size_t>(firstRow) * f * v->width;
    // Binning skips whole map rows as well as columns, so the row step grows by the same factor.
    rr.rowStep = static_cast<size_t>(v->width) * f;
    rr.step = f;
    return rr;
}

void plColourStage(PLPipeline *pl, const PlBand &band, void *ctx)
{
    // The context must be a PlColourFrame, as plRunColourBands sets it up.
    const PlColourFrame &f = *static_cast<const PlColourFrame *>(ctx);
    const int32_t w = static_cast<int32_t>(band.width);
    const int32_t rows = static_cast<int32_t>(band.rows);
    const RadiusRows rr =
        f.roi ? RadiusRows{}
              : plRadiusRows(pl, static_cast<int32_t>(band.firstRow), w, rows, f.binning);
    if (pl->Wide) {
        // Bands give their row distance in bytes, while the row types count samples, hence the
        // division by 2.
        PlRows16 r{reinterpret_cast<uint16_t *>(band.start), w, rows, band.rowStride / 2,
                   f.channels};
        plColourBand16(pl, r, band.monochrome != 0, f.roi, rr, band.index);
    } else {
        PlRows8 r{band.start, w, rows, band.rowStride, f.channels};
        plColourBand8(pl, r, band.monochrome != 0, f.roi, rr, band.index);
    }
}

void plRunColourBands(PLPipeline *pl, void *pixels, int32_t width, int32_t height, size_t stride,
                      const PlColourFrame &frame, bool gray)
{
    // The stages read three samples per pixel.
    if (!pixels || frame.channels < 3)
        return;
    PlBandFrame job;
    job.data = static_cast<uint8_t *>(pixels);
    job.height = static_cast<uint32_t>(std::max(0, height));
    // The caller's stride is in samples and becomes bytes for the band job; plColourStage turns it
    // back.
    job.rowStride = pl->Wide ? stride * 2 : stride;
    job.frameWidth = static_cast<uint32_t>(std::max(0, width));
    job.monochrome = gray ? 1 : 0;
    job.stages = plColourStage;
    // The frame is passed by address, so it must stay alive until the bands are done. Dropping
    // const just satisfies the pointer type, as plColourStage reads it as const.
    job.ctx = const_cast<PlColourFrame *>(&frame);
    PL_RunBands(pl, job);
}

// Builds a complete new set of vignetting tables for the current frame size and settings, away
// from the set in use, so bands that are running do not see half-filled tables.
void plPostVignette(PLPipeline *pl)
{
    auto fresh = std::make_unique<VignetteTables>();
    const int32_t w = std::max(0, pl->Width);
    const int32_t h = std::max(0, pl->Height);
    fresh->width = w;
    fresh->height = h;
    fresh->radiusMap.assign(static_cast<size_t>(w) * h, 0);
    fresh->gains.assign(plVignetteEntries(w, h), 1.0);
    if (pl->Wide)
        PL_BuildVignette16(pl, w, h, fresh->radiusMap.data(), fresh->gains.data());
    else
        PL_BuildVignette8(pl, w, h, fresh->radiusMap.data(), fresh->gains.data());
    // The exchange hands ownership to VignettePending. A set that was posted earlier but not yet
    // adopted comes back and is deleted, so the newest one wins.
    delete pl->VignettePending.exchange(fresh.release(), std::memory_order_acq_rel);
    // When not streaming, the set is taken over at once; otherwise it waits for the next
    // plAdoptVignette call.
    if (!pl->Streaming.load(std::memory_order_acquire))
        plAdoptVignette(pl);
}

// Frees the previous tables, so it must not run while bands are still reading radius rows or
// gains. With nothing pending the current tables stay.
void plAdoptVignette(PLPipeline *pl)
{
    if (VignetteTables *p = pl->VignettePending.exchange(nullptr, std::memory_order_acq_rel))
        pl->Vignette.reset(p);
}

} // namespace calvex

// The exported variants fix the channel order; the wide ones take the maximum from the bit depth,
// the 8-bit ones use 255.
void PL_VignetteRgb16(PLPipeline *pl, const PlRows16 &rows, const RadiusRows &r,
                      const double *gains)
{
    vignette(pl, rows, r, gains, sampleMax(pl), kRgb);
}
void PL_VignetteBgr16(PLPipeline *pl, const PlRows16 &rows, const RadiusRows &r,
                      const double *gains)
{
    vignette(pl, rows, r, gains, sampleMax(pl), kBgr);
}
void PL_VignetteRgb8(PLPipeline *pl, const PlRows8 &rows, const RadiusRows &r, const double *gains)
{
    vignette(pl, rows, r, gains, 255, kRgb);
}
void PL_VignetteBgr8(PLPipeline *pl, const PlRows8 &rows, const RadiusRows &r, const double *gains)
{
    vignette(pl, rows, r, gains, 255, kBgr);
}

void PL_ColorMatrixRgb16(PLPipeline *pl, const PlRows16 &rows, bool gray)
{
    colorMatrix(pl, rows, gray, kRgb);
}
void PL_ColorMatrixBgr16(PLPipeline *pl, const PlRows16 &rows, bool gray)
{
    colorMatrix(pl, rows, gray, kBgr);
}
void PL_ColorMatrixRgb8(PLPipeline *pl, const PlRows8 &rows, bool gray)
{
    colorMatrix(pl, rows, gray, kRgb);
}
void PL_ColorMatrixBgr8(PLPipeline *pl, const PlRows8 &rows, bool gray)
{
    colorMatrix(pl, rows, gray, kBgr);
}

// Selects the tone curve in order of precedence: the user's, then the built-in one, then the
// computed one. Null means that no curve applies, and colourBand then skips the step.
const void *PL_GetLut(const PLPipeline *pl, uint32_t bits)
{
    const uint32_t flags = pl->Settings.PLFlags;
    if (bits == 8) {
        if (pl->UserCurve8)
            return pl->UserCurve8;
        if (flags & kPlfBuiltinCurve)
            return builtinToneCurve8();
        if ((flags & kPlfComputedCurve) && !pl->CurveLut.b.empty())
            return pl->CurveLut.b.data();
        return nullptr;
    }
    if (bits == 16) {
        if (pl->UserCurve16)
            return pl->UserCurve16;
        if (flags & kPlfBuiltinCurve)
            return builtinToneCurve16();
        if ((flags & kPlfComputedCurve) && !pl->CurveLut.w.empty())
            return pl->CurveLut.w.data();
        return nullptr;
    }
    // For depths other than 8 and 16 the curve comes from CurveLut.w even if a user or built-in
    // curve is selected, so that table must have been prepared for the pipeline's depth.
    if ((pl->UserCurve16 || (flags & (kPlfBuiltinCurve | kPlfComputedCurve))) &&
        !pl->CurveLut.w.empty())
        return pl->CurveLut.w.data();
    return nullptr;
}

void PL_ApplyLut16(const uint16_t *lut, const PlRows16 &rows)
{
    applyLut(lut, rows);
}
void PL_ApplyLut3Rgb16(const uint16_t *t0, const uint16_t *t1, const uint16_t *t2,
                       const PlRows16 &rows)
{
    applyLut3(t0, t1, t2, rows);
}
void PL_ApplyLut3Bgr16(const uint16_t *t0, const uint16_t *t1, const uint16_t *t2,
                       const PlRows16 &rows)
{
    // The first and last tables change places, because position 0 in memory holds blue.
    applyLut3(t2, t1, t0, rows);
}
void PL_ApplyLutGray16(const uint16_t *lut, const PlRows16 &rows)
{
    applyLutGray(lut, rows);
}
void PL_ApplyLutMono16(const uint16_t *lut, const PlRows16 &rows)
{
    applyLutMono(lut, rows);
}
void PL_ApplyLut8(const uint8_t *lut, const PlRows8 &rows)
{
    applyLut(lut, rows);
}
void PL_ApplyLut3Rgb8(const uint8_t *t0, const uint8_t *t1, const uint8_t *t2, const PlRows8 &rows)
{
    applyLut3(t0, t1, t2, rows);
}
void PL_ApplyLut3Bgr8(const uint8_t *t0, const uint8_t *t1, const uint8_t *t2, const PlRows8 &rows)
{
    applyLut3(t2, t1, t0, rows);
}
void PL_ApplyLutMono8(const uint8_t *lut, const PlRows8 &rows)
{
    applyLutMono(lut, rows);
}

// Both variants run the same code; the table size and maximum come from the pipeline's own width
// and depth.
void PL_BuildHsMatrix16(PLPipeline *pl)
{
    buildHsMatrix<uint16_t>(pl);
}
void PL_BuildHsMatrix8(PLPipeline *pl)
{
    buildHsMatrix<uint8_t>(pl);
}
void PL_BuildLevelTables8(PLPipeline *pl)
{
    buildLevelTables8(pl, false);
}
void PL_BuildLevelTables8Bgr(PLPipeline *pl)
{
    buildLevelTables8(pl, true);
}
void PL_BuildVignette16(PLPipeline *pl, int32_t w, int32_t h, int32_t *radiusMap, double *gains)
{
    buildVignette(pl, w, h, radiusMap, gains);
}
void PL_BuildVignette8(PLPipeline *pl, int32_t w, int32_t h, int32_t *radiusMap, double *gains)
{
    buildVignette(pl, w, h, radiusMap, gains);
}

void PL_SetVignetEnable(PLPipeline *pl, bool on)
{
    // The tables are posted before the flag is set, so enabling does not precede their creation.
    // Switching off clears just the flag and keeps the tables. colourBand also tests for the
    // tables, so a set flag without adopted tables does nothing.
    if (on)
        plPostVignette(pl);
    __atomic_store_n(&pl->Settings.VignetEnable, on ? 1 : 0, __ATOMIC_RELEASE);
}
