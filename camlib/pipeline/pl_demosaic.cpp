/*
 * Turns one raw frame of 16-bit or 8-bit samples into interleaved output pixels, either by Bayer
 * interpolation or, for monochrome, by repeating the sample. Both paths run the processing
 * callback first, then let a demosaic callback take over the whole job, and only then check their
 * arguments and do the work here. The colour path is one template over a struct of static kernels
 * per sample width, so both widths share the same mode selection. Where the IPP primitives are
 * switched on, they are tried first; one that lacks its scratch buffer or returns an error makes
 * the mode fall back to the library's own kernel on the same output.
 */
#include "camlib/pipeline/pl_demosaic.h"

#include <cstddef>

#include "camlib/algo/demosaic_ahd.h"
#include "camlib/algo/demosaic_bilinear.h"
#include "camlib/algo/demosaic_dir.h"
#include "camlib/algo/demosaic_layout.h"
#include "camlib/algo/demosaic_vng.h"
#include "camlib/algo/own_ipp.h"
#include "camlib/api/calvexcam.h"
#include "camlib/pipeline/demosaic_border.h"
#include "camlib/pipeline/pl_bands.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_stage_standins.h"

using namespace calvex;

namespace
{

// Grid codes of the primitives by Bayer phase: bilinear and AHD, VNG; RGB, BGR order.
constexpr int kGridBilinear[2][4] = {{3, 1, 0, 2}, {2, 0, 1, 3}};
// Indexed by BGR flag, then by phase. The rows are those of kGridBilinear swapped, so the two
// tables are not interchangeable: phase 1 in RGB order is code 1 for bilinear and AHD but 0 for
// VNG.
constexpr int kGridVng[2][4] = {{2, 0, 1, 3}, {3, 1, 0, 2}};

// The unnamed pointer only selects the overload by sample type. A BitDepth outside 8 to 16 counts
// as 16: 12 stays 12, 0 becomes 16.
uint8_t bitsOf(const PLPipeline *pl, const uint16_t *)
{
    return pl->BitDepth >= 8 && pl->BitDepth <= 16 ? pl->BitDepth : 16;
}
// 8-bit samples have one possible depth, so the pipeline's BitDepth is ignored here.
uint8_t bitsOf(const PLPipeline *, const uint8_t *)
{
    return 8;
}

// The own kernels of one sample width, by order.
struct Own16 {
    using T = uint16_t;
    static void bilinear(bool bgr, uint8_t p, const uint8_t *t, int32_t w, int32_t h, const T *in,
                         T *out, uint8_t bits, uint8_t c, uint8_t ro)
    {
        if (bgr)
            DemosaicBilinear16(p, t, w, h, in, out, bits, c, ro);
        else
            DemosaicBilinearRgb16(p, t, w, h, in, out, bits, c, ro);
    }
    static void border(uint8_t p, const uint8_t *t, const T *in, T *out, int32_t w, int32_t h,
                       uint8_t bits, uint8_t c, uint8_t ro)
    {
        DemosaicBorder16(p, t, in, out, w, h, bits, c, ro);
    }
    // Handles rows y0 up to but not including y1, so that bands of one frame can run separately;
    // border() has to cover the frame's edges.
    static void bilinearRows(bool bgr, uint8_t p, int32_t w, int32_t h, const T *in, T *out,
                             uint8_t c, uint8_t ro, int32_t y0, int32_t y1)
    {
        DemosaicBilinearRows16(bgr, p, w, h, in, out, c, ro, y0, y1);
    }
    static void vng(bool bgr, uint8_t p, const uint8_t *t, int32_t w, int32_t h, const T *in,
                    T *out, uint8_t bits, uint8_t c, uint8_t ro)
    {
        if (bgr)
            DemosaicVngBgr16(p, t, w, h, in, out, bits, c, ro);
        else
            DemosaicVngRgb16(p, t, w, h, in, out, bits, c, ro);
    }
    static void dir(bool bgr, uint8_t p, const uint8_t *t, int32_t w, int32_t h, const T *in,
                    T *out, uint8_t bits, uint8_t c, uint8_t ro)
    {
        if (bgr)
            Demosaic2Bgr16(p, t, w, h, in, out, bits, c, ro);
        else
            Demosaic2Rgb16(p, t, w, h, in, out, bits, c, ro);
    }
    static void ahd(PLPipeline *pl, bool bgr, uint8_t p, const uint8_t *t, int32_t w, int32_t h,
                    const T *in, T *out, uint8_t c, uint8_t ro)
    {
        if (bgr)
            DemosaicAhdBgr16(pl, p, t, w, h, in, out, c, ro);
        else
            DemosaicAhdRgb16(pl, p, t, w, h, in, out, c, ro);
    }
    // The unused pipeline argument gives this the same signature as ippAhd, so primitive3 can take
    // either one as its operation.
    static int ippBilinear(const T *s, int ss, int w, int h, T *d, int ds, int g, PLPipeline *)
    {
        return ipp::demosaicBilinear16(s, ss, w, h, d, ds, g);
    }
    static int ippAhd(const T *s, int ss, int w, int h, T *d, int ds, int g, PLPipeline *pl)
    {
        return ipp::demosaicAhd16(s, ss, w, h, d, ds, g, pl);
    }
    static int ippVng(const T *s, int ss, int w, int h, T *d, int ds, int g)
    {
        static constexpr float kOne[4] = {1, 1, 1, 1};
        return ipp::demosaicVng16(s, ss, w, h, d, ds, g, kOne);
    }
    static void copy3to4(const T *s, int ss, T *d, int ds, int w, int h)
    {
        ipp::copy3to4_16(s, ss, d, ds, w, h);
    }
    static void copy4to3(const T *s, int ss, T *d, int ds, int w, int h)
    {
        ipp::copy4to3_16(s, ss, d, ds, w, h);
    }
    // The primitives are not told the bit depth, so demosaic() calls this after the VNG and AHD
    // ones to hold results to `bits`. The bilinear one goes without, as an average cannot exceed
    // its largest input sample.
    static void clip(T *out, uint8_t bits, int32_t w, int32_t h, uint8_t c)
    {
        ClipBits16(out, bits, w, h, c);
    }
};

// Must offer the same member names and signatures as Own16, because demosaic() and the primitive
// helpers are instantiated with either.
struct Own8 {
    using T = uint8_t;
    static void bilinear(bool bgr, uint8_t p, const uint8_t *t, int32_t w, int32_t h, const T *in,
                         T *out, uint8_t bits, uint8_t c, uint8_t ro)
    {
        if (bgr)
            DemosaicBilinear8(p, t, w, h, in, out, bits, c, ro);
        else
            DemosaicBilinearRgb8(p, t, w, h, in, out, bits, c, ro);
    }
    static void border(uint8_t p, const uint8_t *t, const T *in, T *out, int32_t w, int32_t h,
                       uint8_t bits, uint8_t c, uint8_t ro)
    {
        DemosaicBorder8(p, t, in, out, w, h, bits, c, ro);
    }
    static void bilinearRows(bool bgr, uint8_t p, int32_t w, int32_t h, const T *in, T *out,
                             uint8_t c, uint8_t ro, int32_t y0, int32_t y1)
    {
        DemosaicBilinearRows8(bgr, p, w, h, in, out, c, ro, y0, y1);
    }
    static void vng(bool bgr, uint8_t p, const uint8_t *t, int32_t w, int32_t h, const T *in,
                    T *out, uint8_t bits, uint8_t c, uint8_t ro)
    {
        if (bgr)
            DemosaicVngBgr8(p, t, w, h, in, out, bits, c, ro);
        else
            DemosaicVngRgb8(p, t, w, h, in, out, bits, c, ro);
    }
    static void dir(bool bgr, uint8_t p, const uint8_t *t, int32_t w, int32_t h, const T *in,
                    T *out, uint8_t bits, uint8_t c, uint8_t ro)
    {
        if (bgr)
            Demosaic2Bgr8(p, t, w, h, in, out, bits, c, ro);
        else
            Demosaic2Rgb8(p, t, w, h, in, out, bits, c, ro);
    }
    static void ahd(PLPipeline *pl, bool bgr, uint8_t p, const uint8_t *t, int32_t w, int32_t h,
                    const T *in, T *out, uint8_t c, uint8_t ro)
    {
        if (bgr)
            DemosaicAhdBgr8(pl, p, t, w, h, in, out, c, ro);
        else
            DemosaicAhdRgb8(pl, p, t, w, h, in, out, c, ro);
    }
    static int ippBilinear(const T *s, int ss, int w, int h, T *d, int ds, int g, PLPipeline *)
    {
        return ipp::demosaicBilinear8(s, ss, w, h, d, ds, g);
    }
    static int ippAhd(const T *s, int ss, int w, int h, T *d, int ds, int g, PLPipeline *pl)
    {
        return ipp::demosaicAhd8(s, ss, w, h, d, ds, g, pl);
    }
    static int ippVng(const T *s, int ss, int w, int h, T *d, int ds, int g)
    {
        static constexpr float kOne[4] = {1, 1, 1, 1};
        return ipp::demosaicVng8(s, ss, w, h, d, ds, g, kOne);
    }
    static void copy3to4(const T *s, int ss, T *d, int ds, int w, int h)
    {
        ipp::copy3to4_8(s, ss, d, ds, w, h);
    }
    static void copy4to3(const T *s, int ss, T *d, int ds, int w, int h)
    {
        ipp::copy4to3_8(s, ss, d, ds, w, h);
    }
    // Empty because a uint8_t cannot exceed the 8-bit range; it exists so the shared template
    // needs no case for the width.
    static void clip(T *, uint8_t, int32_t, int32_t, uint8_t) {}
};

// A frame of `c` channels in a scratch buffer, or null when the buffer is missing or small.
template <typename T> T *scratchFor(PLPipeline *pl, int which, int32_t w, int32_t h, uint8_t c)
{
    // The stride is in samples and includes row padding, hence the factor sizeof(T). With w = 5, c
    // = 3 and 16-bit samples, 15 is rounded up to 16 samples, or 32 bytes a row. The null pointer
    // only conveys the sample type.
    const size_t bytes =
        demosaicStride(static_cast<const T *>(nullptr), w, c) * static_cast<size_t>(h) * sizeof(T);
    // Nothing is allocated here; a null result makes the primitive report failure, and the caller
    // uses its own kernel instead.
    if (pl->IppScratch[which].bytes < bytes)
        return nullptr;
    return reinterpret_cast<T *>(plScratch(*pl, which));
}

// Runs a three-channel primitive (bilinear, AHD) into `out`; through the first scratch
// buffer and the 3-to-4 copy for four-channel output. False when it did not run.
template <typename K, typename Op>
bool primitive3(PLPipeline *pl, Op op, int grid, int32_t w, int32_t h, const typename K::T *in,
                typename K::T *out, uint8_t c, uint8_t rowOrder)
{
    using T = typename K::T;
    // Input rows are packed without padding, unlike output rows, so the source step is just the
    // width in bytes.
    const int srcStep = w * static_cast<int>(sizeof(T));
    const int step3 =
        static_cast<int>(demosaicStride(static_cast<const T *>(nullptr), w, 3) * sizeof(T));
    T *target = out;
    if (c == 4) {
        target = scratchFor<T>(pl, 0, w, h, 3);
        if (!target)
            return false;
    }
    // Bottom-up output: the last row with a negative step.
    const size_t rowElems = static_cast<size_t>(step3) / sizeof(T);
    // Steps are in bytes but pointers advance in samples, hence rowElems. With 16 samples a row
    // and h = 4, bottom-up output starts at sample 48 and goes on to 32, 16 and 0, which puts
    // input row 0 in output row 3. This needs h of at least 1.
    T *first = rowOrder ? target : target + rowElems * static_cast<size_t>(h - 1);
    // Any nonzero status counts as failure. The output may then hold partial data, which the
    // caller's fallback kernel writes over.
    if (op(in, srcStep, w, h, first, rowOrder ? step3 : -step3, grid, pl) != 0)
        return false;
    if (c == 4) {
        const int step4 =
            static_cast<int>(demosaicStride(static_cast<const T *>(nullptr), w, 4) * sizeof(T));
        // Starts from `target`, not `first`, with both steps positive: the scratch rows are
        // already in output order, and flipping here would undo it.
        K::copy3to4(target, step3, out, step4, w, h);
    }
    return true;
}

// The VNG primitive writes four channels: straight into a four-channel output, else through
// the first scratch buffer and the 4-to-3 copy.
template <typename K>
bool primitiveVng(PLPipeline *pl, int grid, int32_t w, int32_t h, const typename K::T *in,
                  typename K::T *out, uint8_t c, uint8_t rowOrder)
{
    using T = typename K::T;
    const int srcStep = w * static_cast<int>(sizeof(T));
    const int step4 =
        static_cast<int>(demosaicStride(static_cast<const T *>(nullptr), w, 4) * sizeof(T));
    T *target = out;
    // The reverse of primitive3: here three-channel output needs the detour, and the scratch
    // buffer must hold the larger four-channel frame.
    if (c == 3) {
        target = scratchFor<T>(pl, 0, w, h, 4);
        if (!target)
            return false;
    }
    const size_t rowElems = static_cast<size_t>(step4) / sizeof(T);
    T *first = rowOrder ? target : target + rowElems * static_cast<size_t>(h - 1);
    if (K::ippVng(in, srcStep, w, h, first, rowOrder ? step4 : -step4, grid) != 0)
        return false;
    if (c == 3) {
        const int step3 =
            static_cast<int>(demosaicStride(static_cast<const T *>(nullptr), w, 3) * sizeof(T));
        K::copy4to3(target, step4, out, step3, w, h);
    }
    return true;
}

// Runs the callbacks, then picks the kernel by mode. `still` only reaches the processing callback,
// and `table` only the own kernels that take it, not the primitives or the band rows.
template <typename K>
void demosaic(PLPipeline *pl, uint8_t still, uint8_t phase, const uint8_t *table, uint8_t mode,
              int32_t w, int32_t h, const typename K::T *in, typename K::T *out)
{
    using T = typename K::T;
    // The callback gets a writable pointer to the raw samples, so whatever it changes is what gets
    // demosaiced below. The buffer behind `in` must therefore really be writable.
    runProcessCallback(pl, 68, still, kFourCCYyyy, w, h, const_cast<T *>(in), pl->PixelFormat);
    const uint8_t bits = bitsOf(pl, in);
    // The replacement is told phase, size and bit depth, but not the channel count, colour order
    // or row order. It runs ahead of the argument check, so it receives pointers and sizes as they
    // came in.
    if (const auto [fn, ctx] = pl->DemosaicCallback.get(); fn) {
        noteStage("DemosaicCallback");
        reinterpret_cast<CalvexcamDemosaicCallback>(fn)(demosaicFourCC(phase), w, h, in, out, bits,
                                                        ctx);
        return;
    }
    // The code below relies on positive sizes: h - 1 is converted to size_t when finding the last
    // row, and a negative value would become a huge offset.
    if (!in || !out || w <= 0 || h <= 0)
        return;
    noteStage(sizeof(T) == 2 ? "PL_Demosaic16" : "PL_Demosaic8");
    const bool bgr = pl->ColorBGR != 0;
    // Anything but 4 means 3 here, including 1, which only the monochrome path supports.
    const uint8_t c = pl->OutChannels == 4 ? 4 : 3;
    const uint8_t ro = pl->UpsideDown ? 1 : 0;
    // Keeps the index within the four-entry grid tables; a phase of 5 acts as 1.
    const uint8_t p = phase & 3;
    const bool ipp = pl->IppOn != 0;
    switch (mode) {
    case 1:
        // The && order matters: the primitive runs only with IPP on, and when it returns false
        // control drops to the own kernel below, which takes the bit depth itself and needs no
        // clip.
        if (ipp && primitiveVng<K>(pl, kGridVng[bgr][p], w, h, in, out, c, ro)) {
            K::clip(out, bits, w, h, c);
            return;
        }
        K::vng(bgr, p, table, w, h, in, out, bits, c, ro);
        return;
    case 2:
        K::dir(bgr, p, table, w, h, in, out, bits, c, ro);
        return;
    case 3:
        // The primitive's work area is the second scratch buffer.
        if (ipp && plScratch(*pl, 1) &&
            primitive3<K>(pl, K::ippAhd, kGridBilinear[bgr][p], w, h, in, out, c, ro)) {
            K::clip(out, bits, w, h, c);
            return;
        }
        K::ahd(pl, bgr, p, table, w, h, in, out, c, ro);
        return;
    case 4:
        // With IPP off or the primitive failing, mode 4 leaves the switch and ends in the same
        // bilinear code as an unknown mode.
        if (ipp && primitive3<K>(pl, K::ippBilinear, kGridBilinear[bgr][p], w, h, in, out, c, ro))
            return;
        break;
    default:
        break;
    }
    // The border routine here, the interior rows over the band workers.
    K::border(p, table, in, out, w, h, bits, c, ro);
    // A band with first = 270 and rows = 270 covers rows 270 to 539. The lambda captures locals by
    // reference, so plOverBands must not return until its bands are done.
    plOverBands(pl, static_cast<uint32_t>(h), [&](uint32_t first, uint32_t rows) {
        K::bilinearRows(bgr, p, w, h, in, out, c, ro, static_cast<int32_t>(first),
                        static_cast<int32_t>(first + rows));
    });
}

// Copies sample values unscaled, so 12-bit data stays in the low 12 bits of a 16-bit output. The
// bit depth is only needed for the demosaic callback.
template <typename T>
void demosaicMono(PLPipeline *pl, uint8_t still, int32_t w, int32_t h, const T *in, T *out)
{
    runProcessCallback(pl, 68, still, kFourCCYyyy, w, h, const_cast<T *>(in), pl->PixelFormat);
    const uint8_t bits = bitsOf(pl, in);
    if (const auto [fn, ctx] = pl->DemosaicCallback.get(); fn) {
        noteStage("DemosaicCallback");
        reinterpret_cast<CalvexcamDemosaicCallback>(fn)(kFourCCYyyy, w, h, in, out, bits, ctx);
        return;
    }
    if (!in || !out || w <= 0 || h <= 0)
        return;
    noteStage(sizeof(T) == 2 ? "PL_DemosaicMono16" : "PL_DemosaicMono8");
    // Unlike the colour path, this keeps a single channel; values other than 1 and 4 become 3.
    const uint8_t c = pl->OutChannels == 4 ? 4 : pl->OutChannels == 1 ? 1 : 3;
    const size_t stride = demosaicStride(static_cast<const T *>(nullptr), w, c);
    const uint8_t ro = pl->UpsideDown ? 1 : 0;
    for (int32_t y = 0; y < h; ++y) {
        // Widening before the multiplication avoids 32-bit overflow: 50000 rows of 50000 samples
        // already exceed an int32_t.
        const T *s = in + static_cast<size_t>(y) * static_cast<size_t>(w);
        // Without UpsideDown, input row 0 of a 480-row frame goes to output row 479. The loops
        // below write w * c samples and leave any row padding untouched.
        T *d = demosaicRow(out, stride, h, y, ro);
        if (c == 1) {
            for (int32_t x = 0; x < w; ++x)
                d[x] = s[x];
        } else if (c == 3) {
            for (int32_t x = 0; x < w; ++x, d += 3)
                d[0] = d[1] = d[2] = s[x];
        } else {
            for (int32_t x = 0; x < w; ++x, d += 4) {
                d[0] = d[1] = d[2] = s[x];
                d[3] = 0;
            }
        }
    }
}

} // namespace

namespace calvex
{

// The mask makes any phase valid, with 4 wrapping to 0. The first character goes in the lowest
// byte, so "RGGB" gives 0x42474752.
uint32_t demosaicFourCC(uint8_t phase)
{
    // The fifth character is the string terminator and is not packed.
    static constexpr char kNames[4][5] = {"GBRG", "RGGB", "BGGR", "GRBG"};
    const char *n = kNames[phase & 3];
    // Four characters in memory order.
    return static_cast<uint32_t>(static_cast<uint8_t>(n[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(n[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(n[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(n[3])) << 24;
}

// Does nothing when no callback is set. The callback runs synchronously on the calling thread and
// may alter the samples in place before the next step reads them.
void runProcessCallback(PLPipeline *pl, uint32_t code, uint8_t still, uint32_t fourCC, int32_t w,
                        int32_t h, void *samples, uint8_t pixelFormat)
{
    const auto [fn, ctx] = pl->ProcessCallback.get();
    if (!fn)
        return;
    static constexpr const char *kNames[3] = {"ProcessCallback70", "ProcessCallback66",
                                              "ProcessCallback68"};
    // Only the noted name is reduced to three cases: a code other than 70 or 66 is noted as 68,
    // while the callback still gets the code itself.
    noteStage(code == 70 ? kNames[0] : code == 66 ? kNames[1] : kNames[2]);
    reinterpret_cast<CalvexcamProcessCallback>(fn)(code, still, fourCC, w, h, samples, pixelFormat,
                                                   ctx);
}

} // namespace calvex

// `in` holds w * h packed samples; `out` must have room for h padded rows of the pipeline's
// channel count.
void PL_Demosaic16(PLPipeline *pl, uint8_t still, uint8_t phase, const uint8_t *channelMap,
                   uint8_t mode, int32_t w, int32_t h, const uint16_t *in, uint16_t *out)
{
    demosaic<Own16>(pl, still, phase, channelMap, mode, w, h, in, out);
}

void PL_Demosaic8(PLPipeline *pl, uint8_t still, uint8_t phase, const uint8_t *channelMap,
                  uint8_t mode, int32_t w, int32_t h, const uint8_t *in, uint8_t *out)
{
    demosaic<Own8>(pl, still, phase, channelMap, mode, w, h, in, out);
}

// The sample type is deduced from the pointers, so this and the 8-bit entry share one template
// without a kernel struct.
void PL_DemosaicMono16(PLPipeline *pl, uint8_t still, int32_t w, int32_t h, const uint16_t *in,
                       uint16_t *out)
{
    demosaicMono(pl, still, w, h, in, out);
}

void PL_DemosaicMono8(PLPipeline *pl, uint8_t still, int32_t w, int32_t h, const uint8_t *in,
                      uint8_t *out)
{
    demosaicMono(pl, still, w, h, in, out);
}
