/*
 * Works in place on a finished frame: sharpening blurs a copy and combines copy and blur back into
 * the pixels, and the post transform runs its steps one after another on the same buffer. The
 * pipeline owns the state they share: scratch blocks that grow and are kept between frames, the
 * prepared Gaussian filter and the colour tables. A table builder has to run before the post
 * transform, which looks at PseudoActive to see whether there is a palette to apply. The 8-bit and
 * 16-bit entry points lead into the same templates, where the sample type selects the kernels.
 */
#include "camlib/pipeline/pl_finish.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "camlib/algo/dyn_defect.h"
#include "camlib/algo/orientation.h"
#include "camlib/algo/pseudo_color.h"
#include "camlib/algo/sharpen.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_stage_standins.h"

using namespace calvex;
using calvex::algo::strideBmp;
using calvex::algo::strideRaw16;

namespace
{

// Makes `s` hold at least `bytes` (1024-byte aligned); the old block goes when a larger one
// replaces it. Null when the allocation fails (the old block stays).
uint8_t *ensureScratch(PLPipeline *pl, PlScratch &s, size_t bytes)
{
    // A block that is already large enough is handed back with its old contents, so callers must
    // fill it before reading.
    if (s.data && s.bytes >= bytes)
        return s.data.get();
    // std::aligned_alloc wants a size that is a multiple of the alignment: 1025 bytes become 2048,
    // and 0 bytes still become 1024.
    const size_t rounded = std::max<size_t>((bytes + 1023) / 1024 * 1024, 1024);
    void *p = pl->FinishAlloc ? pl->FinishAlloc(rounded) : std::aligned_alloc(1024, rounded);
    if (!p)
        return nullptr;
    // Every block is released with std::free, including one that came from FinishAlloc, so that
    // hook has to return memory std::free accepts. A larger block starts with undefined contents;
    // nothing is copied over from the old one.
    s.data = {static_cast<uint8_t *>(p), std::free};
    s.bytes = bytes;
    return s.data.get();
}

void dropScratch(PlScratch &s)
{
    s.data.reset();
    s.bytes = 0;
}

// The model's largest frame, or 0 x 0 without a model.
void largestFrame(const PLPipeline *pl, int32_t &w, int32_t &h)
{
    // Zero is a neutral answer here: callers take the maximum of this size and the current frame,
    // so without a model the frame alone decides.
    w = h = 0;
    if (const ModelEntry *e = pl->Model ? EntryOf(pl->Model) : nullptr) {
        w = static_cast<int32_t>(e->maxWidth);
        h = static_cast<int32_t>(e->maxHeight);
    }
}

template <typename T> size_t sharpenStride(int32_t w, int32_t c)
{
    return sizeof(T) == 1 ? algo::sharpenStride8(w, c) : algo::sharpenStride16(w, c);
}

// Prepares (or drops) the filter of the replicated-border path when the radius, the frame
// size or the channel count changed. 4-channel frames also need two 3-channel frames.
template <typename T> void prepareFilter(PLPipeline *pl, int32_t r, int32_t w, int32_t h, int32_t c)
{
    // The stored radius, width, height and channel count are the key of the prepared filter; while
    // they match, the call costs only this comparison.
    PlSharpenState &st = pl->Sharpen;
    if (st.radius == r && st.width == w && st.height == h && st.channels == c)
        return;
    ipp::ownGaussFree(st.spec);
    st.spec = nullptr;
    // The key is stored before the outcome is known. A failed preparation is therefore not tried
    // again on every frame, only after one of these values changes.
    st.radius = r, st.width = w, st.height = h, st.channels = c;
    // The kernel width is odd so that it has a centre sample: radius 2 gives 5.
    const int32_t k = 2 * r + 1;
    // The filter is made for one or three channels only. A four-channel frame uses the
    // three-channel filter and goes through the two extra frames reserved below.
    st.spec = st.prepare(w, h, k, algo::gaussSigma(k), c == 1 ? 1 : 3, sizeof(T));
    bool ok = st.spec != nullptr;
    if (ok && c == 4) {
        const size_t three = sharpenStride<T>(w, 3) * size_t(h) * sizeof(T);
        ok = ensureScratch(pl, st.three[0], three) && ensureScratch(pl, st.three[1], three);
    }
    if (!ok) {
        // The own passes blur from now on, until the size or radius changes again.
        logError("%s: Gaussian filter not prepared, own blur", "PL_Sharpen");
        // Filter and extra frames are given up together, so a filter that exists for four channels
        // implies that both frames exist. sharpen relies on this when it tests only the filter.
        ipp::ownGaussFree(st.spec);
        st.spec = nullptr;
        dropScratch(st.three[0]);
        dropScratch(st.three[1]);
    }
}

template <typename T> void sharpen(PLPipeline *pl, T *px, int32_t w, int32_t h)
{
    // Percent becomes a factor in 1/128 steps: strength 100 gives 128 and strength 50 gives 64.
    // Zero or a negative strength ends the call before any buffer is touched.
    const int32_t a = pl->SharpenStrength * 128 / 100;
    if (a <= 0 || !px || w <= 0 || h <= 0)
        return;
    const int32_t c = std::max<int32_t>(pl->OutChannels, 1);
    const bool one = c == 1;
    // A radius of zero or less selects 2, which is a kernel of 5.
    const int32_t r = pl->SharpenRadius > 0 ? pl->SharpenRadius : 2;
    const size_t frame = sharpenStride<T>(w, c) * size_t(h) * sizeof(T);
    int32_t maxW, maxH;
    largestFrame(pl, maxW, maxH);
    // Buffers are sized for the model's largest frame at once, so changing to a larger ROI or
    // resolution later does not allocate again. A frame beyond that size still gets what it needs.
    const size_t bytes = std::max(frame, sharpenStride<T>(maxW, c) * size_t(maxH) * sizeof(T));
    PlSharpenState &st = pl->Sharpen;
    T *src = reinterpret_cast<T *>(ensureScratch(pl, st.source, bytes));
    T *blur = reinterpret_cast<T *>(ensureScratch(pl, st.blur, bytes));
    // Pixels have not been changed yet, so a failed allocation leaves the frame unsharpened but
    // intact.
    if (!src || !blur) {
        logError("%s: no buffers, %zu bytes", "PL_Sharpen", bytes);
        return;
    }
    if (pl->IppOn)
        prepareFilter<T>(pl, r, w, h, c);
    // The result is written over px, while each output pixel needs the unsharpened value and its
    // blur. The copy keeps the original readable during the combine.
    std::memcpy(src, px, frame);
    // Both conditions are needed: the filter can be left from a time when IppOn was set, and with
    // IppOn set the preparation may have failed.
    if (pl->IppOn && st.spec) {
        // These two pointers can be null unless the frame has four channels, in which case
        // prepareFilter made sure of both.
        T *s1 = reinterpret_cast<T *>(st.three[0].data.get());
        T *s2 = reinterpret_cast<T *>(st.three[1].data.get());
        if constexpr (sizeof(T) == 1)
            GaussBmp(src, blur, nullptr, st.spec, s1, s2, c, w, h);
        else
            GaussRaw16(src, blur, nullptr, st.spec, s1, s2, c, w, h);
    } else {
        // The intermediate frame is requested only on this path, so a pipeline that stays with the
        // prepared filter never allocates it.
        T *tmp = reinterpret_cast<T *>(ensureScratch(pl, st.temp, bytes));
        if (!tmp) {
            logError("%s: no buffers, %zu bytes", "PL_Sharpen", bytes);
            return;
        }
        const int32_t k = 2 * r + 1;
        if constexpr (sizeof(T) == 1) {
            if (one)
                SharpenPass8B(src, blur, tmp, c, w, h, k);
            else
                SharpenPass8A(src, blur, tmp, c, w, h, k);
        } else {
            if (one)
                SharpenPass16B(src, blur, tmp, c, w, h, k);
            else
                SharpenPass16A(src, blur, tmp, c, w, h, k);
        }
    }
    const int32_t t = pl->SharpenThreshold;
    if constexpr (sizeof(T) == 1) {
        // When the SIMD version returns false, the scalar combine does the frame from the same
        // copy and blur.
        if (pl->SimdOn && SharpenSimd8(src, blur, px, w, h, c, a, t))
            return;
        algo::sharpenCombine8(src, blur, px, w, h, c, !one, a, t);
    } else {
        // The depth limits the combined result through the mask below: 12 bits give 0xFFFF >> 4,
        // which is 4095. Clamping to 8..16 keeps the shift count between 0 and 8.
        const int32_t bits = std::clamp<int32_t>(pl->BitDepth, 8, 16);
        if (pl->SimdOn && SharpenSimd16(src, blur, px, w, h, c, bits, a, t))
            return;
        algo::sharpenCombine16(src, blur, px, w, h, c, !one, a, t, int32_t(0xFFFFu >> (16 - bits)));
    }
}

// The quarter-turn scratch for a w x h frame of `needed` bytes: the first one is sized for the
// largest of the model's largest frame and this one in either orientation; a frame needing
// more (a still larger than the largest video frame) replaces it. Null (logged once) when it
// cannot be had.
uint8_t *rotateScratch(PLPipeline *pl, int32_t w, int32_t h, int32_t ch, size_t needed)
{
    PlScratch &s = pl->RotateScratch;
    // Only the bytes of this frame are compared, so a block sized earlier for the larger maximum
    // is reused without computing that maximum again.
    if (s.data && s.bytes >= needed)
        return s.data.get();
    int32_t maxW, maxH;
    largestFrame(pl, maxW, maxH);
    const size_t bytes = std::max(needed, pl->Wide ? AllocScratchRaw(maxW, maxH, w, h, ch)
                                                   : AllocScratchBmp(maxW, maxH, w, h, ch));
    if (uint8_t *p = ensureScratch(pl, s, bytes))
        return p;
    // The flag is set on the first failure and not cleared here, which keeps a lasting shortage
    // from writing a log line for every frame. The allocation itself is still tried each time.
    if (!pl->RotateScratchFailed) {
        pl->RotateScratchFailed = 1;
        logError("%s: no rotation buffer of %zu bytes, frame left unrotated", "PL_PostTransform",
                 bytes);
    }
    return nullptr;
}

template <typename T>
void pseudo(PLPipeline *pl, T *buf, int32_t w, int32_t h, int32_t ch, bool gray)
{
    const bool bgr = pl->ColorBGR != 0;
    const double *lr = pl->LumaTables[0].data();
    const double *lg = pl->LumaTables[1].data();
    const double *lb = pl->LumaTables[2].data();
    if constexpr (sizeof(T) == 1) {
        const uint8_t *r = pl->PseudoTables8[0], *g = pl->PseudoTables8[1],
                      *b = pl->PseudoTables8[2];
        // Grey pixels index the colour tables directly. Colour pixels also need the luma tables,
        // and stay unchanged when these are absent.
        if (gray)
            (bgr ? PseudoColorBmpBgr : PseudoColorBmp)(w, h, buf, ch, r, g, b);
        else if (lr && lg && lb)
            (bgr ? PseudoColorRgb8Bgr : PseudoColorRgb8)(w, h, buf, ch, r, g, b, lr, lg, lb);
    } else {
        // The builder for 8-bit pipelines does not fill these tables, so their size is checked
        // before they are indexed. The three are resized together, so the first one stands for
        // all.
        if (pl->PseudoTables16[0].size() < 65536)
            return;
        const uint16_t *r = pl->PseudoTables16[0].data(), *g = pl->PseudoTables16[1].data(),
                       *b = pl->PseudoTables16[2].data();
        if (gray) {
            (bgr ? PseudoColorMono16Bgr : PseudoColorMono16)(w, h, buf, ch, r, g, b);
        } else if (pl->LumaTables[0].size() >= 65536) {
            // The highest index that the depth allows: 4095 for 12 bits, 65535 for 16.
            const uint32_t maxIndex = 0xFFFFu >> (16 - std::clamp<int32_t>(pl->BitDepth, 8, 16));
            (bgr ? PseudoColorRgb16Bgr : PseudoColorRgb16)(w, h, buf, ch, r, g, b, lr, lg, lb,
                                                           maxIndex);
        }
    }
}

// Mirror, pseudo colour, negative, rotation, on one buffer of `ch` samples per pixel.
template <typename T> void transform(PLPipeline *pl, T *buf, int32_t w, int32_t h, bool gray)
{
    if (!buf || w <= 0 || h <= 0)
        return;
    const int32_t ch = std::max<int32_t>(pl->OutChannels, 1);
    const PLSettings &s = pl->Settings;
    // Only the low two bits count; when both are clear the mirror is skipped.
    const uint8_t mirror = s.MirrorDirection & 3;
    if (mirror) {
        if constexpr (sizeof(T) == 1)
            MirrorBmp(mirror, w, h, buf, ch, pl->IppOn != 0);
        else
            MirrorRaw16(mirror, w, h, buf, ch, pl->IppOn != 0);
    }
    // A palette colour needs three channels to be stored in. The step comes before the negative,
    // so the negative inverts the palette colours and not the samples used to look them up.
    if (pl->PseudoActive && ch >= 3)
        pseudo(pl, buf, w, h, ch, gray);
    if (s.PLFlags & kPlfNegative) {
        if constexpr (sizeof(T) == 1)
            NegativeBmp(buf, w, h, ch, pl->SimdOn != 0);
        else
            Negative16(buf, w, h, ch, pl->BitDepth, pl->SimdOn != 0);
    }
    // Rotation has to be last: a quarter turn swaps width and height, and the steps above work
    // with the unswapped w and h.
    const int32_t angle = GetRotateAngleRaw(pl);
    if (angle == 180) {
        if constexpr (sizeof(T) == 1)
            Rotate180Bmp(buf, w, h, ch);
        else
            Rotate180Raw16(buf, w, h, ch);
    } else if (angle == 90 || angle == 270) {
        // The scratch is measured in bytes. strideBmp already counts bytes, while strideRaw16
        // counts samples and has to be multiplied by the sample size.
        const size_t stride =
            sizeof(T) == 1 ? strideBmp(w, ch) : strideRaw16(w, ch) * sizeof(uint16_t);
        T *scratch = reinterpret_cast<T *>(rotateScratch(pl, w, h, ch, stride * size_t(h)));
        if (!scratch)
            return;
        if constexpr (sizeof(T) == 1)
            (angle == 90 ? Rotate90Bmp : Rotate270Bmp)(buf, scratch, w, h, ch);
        else
            (angle == 90 ? Rotate90Raw16 : Rotate270Raw16)(buf, scratch, w, h, ch);
    }
}

int32_t rotateAngle(const PLPipeline *pl)
{
    if (!pl)
        return 0;
    // The tests run in order and the first flag found wins: with the 90 and 180 flags both set the
    // answer is 90, the angles are not added.
    const uint32_t f = pl->Settings.PLFlags;
    if (f & kPlfRotate90)
        return 90;
    if (f & kPlfRotate180)
        return 180;
    if (f & kPlfRotate270)
        return 270;
    return 0;
}

// The 8-bit tables (N = 256, scale 255) of the settings; false when no palette applies.
bool build8(PLPipeline *pl)
{
    const PLSettings &s = pl->Settings;
    // The ramp functions write 16-bit entries for both depths, so the 8-bit tables are built here
    // first and narrowed at the end.
    uint16_t t[3][256];
    bool ok = false;
    if (s.PseudoEnable == -1) {
        // A custom ramp counts only when bit 31 is set in both end colours; otherwise no palette
        // applies.
        if (!(s.PseudoStart & 0x80000000u) || !(s.PseudoEnd & 0x80000000u))
            return false;
        double a[3], b[3];
        for (int c = 0; c < 3; ++c) {
            // Bytes 0 to 2 become fractions of 255. For 0x80FF8000 the three values are 0.0, about
            // 0.502 and 1.0; the top byte takes no part.
            a[c] = ((s.PseudoStart >> (8 * c)) & 0xFF) / 255.0;
            b[c] = ((s.PseudoEnd >> (8 * c)) & 0xFF) / 255.0;
        }
        ok = algo::pseudoHslRamp(t[0], t[1], t[2], 256, a, b);
    } else if (const algo::PseudoPalette *p = algo::pseudoPalette(s.PseudoEnable)) {
        ok = algo::pseudoRamp(t[0], t[1], t[2], 256, p->red, p->green, p->blue, p->n, 255.0f);
    }
    if (!ok)
        return false;
    // Limiting to 255 before the cast prevents wrapping, since 256 would otherwise turn into 0.
    // The pipeline's tables are written only after the ramp succeeded, so a failure leaves the old
    // ones in place.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            pl->PseudoTables8[c][i] = static_cast<uint8_t>(std::min<uint16_t>(t[c][i], 255));
    return true;
}

// The 16-bit tables with N = 2^depth entries; the tables keep 65536 entries for every depth.
bool build16(PLPipeline *pl)
{
    const PLSettings &s = pl->Settings;
    // At 12 bits the ramp covers 4096 entries and its top value is 4095. The full 65536 entries
    // are still allocated so that every 16-bit sample is a valid index.
    const int32_t entries = 1 << std::clamp<int32_t>(pl->BitDepth, 8, 16);
    try {
        for (auto &t : pl->PseudoTables16)
            t.resize(65536);
    } catch (const std::bad_alloc &) {
        return false;
    }
    uint16_t *r = pl->PseudoTables16[0].data(), *g = pl->PseudoTables16[1].data(),
             *b = pl->PseudoTables16[2].data();
    // Bit 31 of the end colours is not tested here; BuildPseudoColorTables calls build8 first, and
    // that has already turned down a ramp without it.
    if (s.PseudoEnable == -1) {
        double a[3], e[3];
        for (int c = 0; c < 3; ++c) {
            a[c] = ((s.PseudoStart >> (8 * c)) & 0xFF) / 255.0;
            e[c] = ((s.PseudoEnd >> (8 * c)) & 0xFF) / 255.0;
        }
        return algo::pseudoHslRamp(r, g, b, entries, a, e);
    }
    const algo::PseudoPalette *p = algo::pseudoPalette(s.PseudoEnable);
    return p &&
           algo::pseudoRamp(r, g, b, entries, p->red, p->green, p->blue, p->n, float(entries - 1));
}

} // namespace

void PL_Sharpen16(PLPipeline *pl, uint16_t *pixels, int32_t w, int32_t h)
{
    calvex::noteStage("PL_Sharpen16");
    sharpen(pl, pixels, w, h);
}

void PL_Sharpen8(PLPipeline *pl, uint8_t *pixels, int32_t w, int32_t h)
{
    calvex::noteStage("PL_Sharpen8");
    sharpen(pl, pixels, w, h);
}

void PL_DynamicDefect8(uint8_t *pixels, int32_t w, int32_t h, uint8_t bytesPerPixel, uint16_t t1,
                       uint16_t t2)
{
    calvex::noteStage("PL_DynamicDefect8");
    // Two zero thresholds switch the stage off, and a frame of fewer than three rows is left
    // alone.
    if (!pixels || (t1 == 0 && t2 == 0) || h < 3)
        return;
    // The thresholds are limited before they are narrowed: 300 becomes 255, where a plain cast
    // would make it 44.
    DynDefectBmp(pixels, w, h, bytesPerPixel, static_cast<uint8_t>(std::min<uint16_t>(t1, 255)),
                 static_cast<uint8_t>(std::min<uint16_t>(t2, 255)));
}

void PL_PostTransform16(PLPipeline *pl, void *output, uint16_t *second, int32_t w, int32_t h,
                        uint8_t gray)
{
    calvex::noteStage("PL_PostTransform16");
    const uint32_t mode = pl->OutFormat;
    // The format decides how the untyped output pointer is read, and so which sample type, stride
    // and tables apply to it.
    if (mode == 1 || mode == 4 || mode == 5) {
        transform(pl, static_cast<uint16_t *>(output), w, h, gray != 0);
        return;
    }
    transform(pl, static_cast<uint8_t *>(output), w, h, gray != 0);
    // The companion gets the same steps as a separate pass, so both buffers end up with the same
    // orientation.
    if (second)
        transform(pl, second, w, h, gray != 0);
}

void PL_PostTransform8(PLPipeline *pl, uint8_t *pixels, uint8_t *, int32_t w, int32_t h,
                       uint8_t gray)
{
    calvex::noteStage("PL_PostTransform8");
    transform(pl, pixels, w, h, gray != 0);
}

void BuildPseudoColorTables(PLPipeline *pl)
{
    if (pl->OutChannels < 2) {
        pl->PseudoActive = 0;
        return;
    }
    // build16 runs only after build8 succeeded, and both must succeed. If the second fails,
    // PseudoActive is 0 and the 8-bit tables already written are not used.
    pl->PseudoActive = build8(pl) && build16(pl) ? 1 : 0;
}

void BuildPseudoColorTablesBmp(PLPipeline *pl)
{
    if (pl->OutChannels < 2) {
        pl->PseudoActive = 0;
        return;
    }
    pl->PseudoActive = build8(pl) ? 1 : 0;
}

int32_t GetRotateAngleRaw(const PLPipeline *pl)
{
    return rotateAngle(pl);
}

int32_t GetRotateAngleBmp(const PLPipeline *pl)
{
    return rotateAngle(pl);
}

bool PlbIsRotated90(const PlBase *plb)
{
    const PLPipeline *pl = plb ? plb->ActivePipeline() : nullptr;
    if (!pl)
        return false;
    const int32_t angle = pl->Wide ? GetRotateAngleRaw(pl) : GetRotateAngleBmp(pl);
    return angle == 90 || angle == 270;
}
