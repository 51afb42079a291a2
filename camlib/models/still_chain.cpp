// The processing chain of one still: the stages of the video road in their order, run on the
// calling thread over a frame of the still's own size. A still has no calibration (flat
// field, dark field, fixed pattern), no black- or white-balance measurement, no histogram, no
// metering rectangle and no level range from the frame trailer.

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "camlib/algo/demosaic_layout.h"
#include "camlib/algo/dyn_defect.h"
#include "camlib/algo/frame_drivers.h"
#include "camlib/algo/raw_correct.h"
#include "camlib/algo/raw_prep.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/frame_info.h"
#include "camlib/core/frame_prep.h"
#include "camlib/core/lib_config.h"
#include "camlib/models/model_entry.h"
#include "camlib/models/still_pipeline.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_demosaic.h"
#include "camlib/pipeline/pl_finish.h"
#include "camlib/pipeline/pl_model.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_raw_stages.h"
#include "camlib/pipeline/pl_stage_standins.h"

using namespace calvex;

namespace
{

constexpr uint8_t kStill = 1;

template <typename T> struct Ops;

template <> struct Ops<uint16_t> {
    using Rows = PlRows16;
    static constexpr const char *kBayerBlack = "PL_BayerBlack16";
    static constexpr const char *kBlack = "SubtractBlack16";
    static constexpr const char *kBayerLut = "PL_BayerLut16";
    static constexpr const char *kHook = "ModelTable16";
    static constexpr const char *kDynDefect = "DynDefect16";
    static constexpr const char *kBuildVignette = "PL_BuildVignette16";
    static constexpr const char *kVignette[2] = {"PL_VignetteRgb16", "PL_VignetteBgr16"};
    static constexpr const char *kMatrix[2] = {"PL_ColorMatrixRgb16", "PL_ColorMatrixBgr16"};
    static constexpr const char *kToneMono = "PL_ApplyLutMono16";
    static constexpr const char *kGrayLevel = "PL_ApplyLutGray16";
    static constexpr const char *kLevel[2] = {"PL_ApplyLut3Rgb16", "PL_ApplyLut3Bgr16"};
    static constexpr const char *kCurve = "PL_ApplyLut16";

    static PLPipeline *pipeline(PlBase &plb) { return plb.Pl16; }
    static void bayerBlack(uint8_t p, const uint16_t o[3], int32_t w, int32_t h, uint16_t *s)
    {
        PL_BayerBlack16(p, o, w, h, s);
    }
    static void black(int32_t w, int32_t h, uint16_t *s, uint16_t k)
    {
        SubtractBlack16(w, h, s, k);
    }
    static bool bayerLut(PLPipeline *pl, uint8_t p, int32_t w, int32_t h, uint16_t *s)
    {
        for (const std::vector<uint16_t> &t : pl->WbLut16)
            if (t.size() < 65536)
                return false;
        noteStage(kBayerLut);
        PL_BayerLut16(p, pl->WbLut16[0].data(), pl->WbLut16[1].data(), pl->WbLut16[2].data(), w, h,
                      s);
        return true;
    }
    static const uint16_t *hook(const PLPipeline *pl) { return pl->ModelHookTable16; }
    static void dynDefect(uint16_t *s, int32_t w, int32_t h, uint8_t t1, uint8_t t2)
    {
        DynDefect16(s, w, h, t1, t2);
    }
    static void demosaic(PLPipeline *pl, uint8_t phase, int32_t w, int32_t h, const uint16_t *in,
                         uint16_t *out)
    {
        PL_Demosaic16(pl, kStill, phase, pl->ChannelMap, pl->Settings.StillDemosaic, w, h, in, out);
    }
    static void demosaicMono(PLPipeline *pl, int32_t w, int32_t h, const uint16_t *in,
                             uint16_t *out)
    {
        PL_DemosaicMono16(pl, kStill, w, h, in, out);
    }
    static void buildVignette(PLPipeline *pl, int32_t w, int32_t h, int32_t *map, double *gains)
    {
        PL_BuildVignette16(pl, w, h, map, gains);
    }
    static void vignette(PLPipeline *pl, bool bgr, const Rows &r, const RadiusRows &rr,
                         const double *g)
    {
        (bgr ? PL_VignetteBgr16 : PL_VignetteRgb16)(pl, r, rr, g);
    }
    static void matrix(PLPipeline *pl, bool bgr, const Rows &r, bool gray)
    {
        (bgr ? PL_ColorMatrixBgr16 : PL_ColorMatrixRgb16)(pl, r, gray);
    }
    static const uint16_t *table(const PlLut &t)
    {
        return t.w.size() >= 65536 ? t.w.data() : nullptr;
    }
    static void lutMono(const uint16_t *t, const Rows &r) { PL_ApplyLutMono16(t, r); }
    // Three channels get channel 0's value; a one-channel frame maps its only channel.
    static void lutGray(const uint16_t *t, const Rows &r)
    {
        (r.channels >= 3 ? PL_ApplyLutGray16 : PL_ApplyLutMono16)(t, r);
    }
    static void lut3(bool bgr, const uint16_t *t0, const uint16_t *t1, const uint16_t *t2,
                     const Rows &r)
    {
        (bgr ? PL_ApplyLut3Bgr16 : PL_ApplyLut3Rgb16)(t0, t1, t2, r);
    }
    static void lut(const uint16_t *t, const Rows &r)
    {
        (r.channels >= 3 ? PL_ApplyLut16 : PL_ApplyLutMono16)(t, r);
    }
    static void sharpen(PLPipeline *pl, uint16_t *px, int32_t w, int32_t h)
    {
        PL_Sharpen16(pl, px, w, h);
    }
};

template <> struct Ops<uint8_t> {
    using Rows = PlRows8;
    static constexpr const char *kBayerBlack = "PL_BayerBlack8";
    static constexpr const char *kBlack = "SubtractBlack8";
    static constexpr const char *kBayerLut = "PL_BayerLut8";
    static constexpr const char *kHook = "ModelTable8";
    static constexpr const char *kDynDefect = "DynDefect8";
    static constexpr const char *kBuildVignette = "PL_BuildVignette8";
    static constexpr const char *kVignette[2] = {"PL_VignetteRgb8", "PL_VignetteBgr8"};
    static constexpr const char *kMatrix[2] = {"PL_ColorMatrixRgb8", "PL_ColorMatrixBgr8"};
    static constexpr const char *kToneMono = "PL_ApplyLutMono8";
    static constexpr const char *kGrayLevel = "PL_ApplyLutGray8";
    static constexpr const char *kLevel[2] = {"PL_ApplyLut3Rgb8", "PL_ApplyLut3Bgr8"};
    static constexpr const char *kCurve = "PL_ApplyLut8";

    static PLPipeline *pipeline(PlBase &plb) { return plb.Pl8; }
    static void bayerBlack(uint8_t p, const uint16_t o[3], int32_t w, int32_t h, uint8_t *s)
    {
        PL_BayerBlack8(p, o, w, h, s);
    }
    static void black(int32_t w, int32_t h, uint8_t *s, uint16_t k)
    {
        SubtractBlack8(w, h, s, static_cast<uint8_t>(k > 255 ? 255 : k));
    }
    static bool bayerLut(PLPipeline *pl, uint8_t p, int32_t w, int32_t h, uint8_t *s)
    {
        noteStage(kBayerLut);
        PL_BayerLut8(p, pl->WbLut8[0], pl->WbLut8[1], pl->WbLut8[2], w, h, s);
        return true;
    }
    static const uint8_t *hook(const PLPipeline *pl) { return pl->ModelHookTable8; }
    static void dynDefect(uint8_t *s, int32_t w, int32_t h, uint8_t t1, uint8_t t2)
    {
        DynDefect8(s, w, h, t1, t2);
    }
    static void demosaic(PLPipeline *pl, uint8_t phase, int32_t w, int32_t h, const uint8_t *in,
                         uint8_t *out)
    {
        PL_Demosaic8(pl, kStill, phase, pl->ChannelMap, pl->Settings.StillDemosaic, w, h, in, out);
    }
    static void demosaicMono(PLPipeline *pl, int32_t w, int32_t h, const uint8_t *in, uint8_t *out)
    {
        PL_DemosaicMono8(pl, kStill, w, h, in, out);
    }
    static void buildVignette(PLPipeline *pl, int32_t w, int32_t h, int32_t *map, double *gains)
    {
        PL_BuildVignette8(pl, w, h, map, gains);
    }
    static void vignette(PLPipeline *pl, bool bgr, const Rows &r, const RadiusRows &rr,
                         const double *g)
    {
        (bgr ? PL_VignetteBgr8 : PL_VignetteRgb8)(pl, r, rr, g);
    }
    static void matrix(PLPipeline *pl, bool bgr, const Rows &r, bool gray)
    {
        (bgr ? PL_ColorMatrixBgr8 : PL_ColorMatrixRgb8)(pl, r, gray);
    }
    static const uint8_t *table(const PlLut &t) { return t.b.size() >= 256 ? t.b.data() : nullptr; }
    static void lutMono(const uint8_t *t, const Rows &r) { PL_ApplyLutMono8(t, r); }
    // The 8-bit form writes the table value of channel 0 to channels 0, 1 and 2, as the
    // monochrome form does for more than one channel.
    static void lutGray(const uint8_t *t, const Rows &r) { PL_ApplyLutMono8(t, r); }
    static void lut3(bool bgr, const uint8_t *t0, const uint8_t *t1, const uint8_t *t2,
                     const Rows &r)
    {
        (bgr ? PL_ApplyLut3Bgr8 : PL_ApplyLut3Rgb8)(t0, t1, t2, r);
    }
    static void lut(const uint8_t *t, const Rows &r)
    {
        (r.channels >= 3 ? PL_ApplyLut8 : PL_ApplyLutMono8)(t, r);
    }
    static void sharpen(PLPipeline *pl, uint8_t *px, int32_t w, int32_t h)
    {
        PL_Sharpen8(pl, px, w, h);
    }
};

// Samples per pixel of the output: colour frames 3 or 4; monochrome frames also 1.
uint8_t channelsOf(const PLPipeline *pl, bool mono)
{
    if (pl->OutChannels == 4)
        return 4;
    return mono && pl->OutChannels == 1 ? 1 : 3;
}

// Row stride of the output layout in samples (the demosaic's).
template <typename T> size_t strideOf(int32_t w, uint8_t c)
{
    return demosaicStride(static_cast<const T *>(nullptr), w, c);
}

bool sixteenBitOutput(uint32_t outFormat)
{
    return outFormat == 1 || outFormat == 4 || outFormat == 5;
}

// Steps 2-12 on `raw` (w x h samples) into `out` (the output layout of T).
template <typename T>
void stages(PLPipeline *pl, uint8_t format, T *raw, T *out, int32_t w, int32_t h, uint8_t c,
            bool mono, bool gray)
{
    using O = Ops<T>;
    const PLSettings &s = pl->Settings;
    const uint64_t flags = pl->Model ? pl->Model->flag : 0;
    const bool isp = (flags & MODEL_FLAG_ISP) != 0;
    const bool bgr = pl->ColorBGR != 0;
    const uint8_t phase = pl->BayerPhase & 3;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);

    // 2. The caller's process callback sees the raw frame first.
    const uint32_t fourCC = mono || sizeof(T) == 2 ? kFourCCYyyy : FrameFourCC(phase, format, 0, 0);
    runProcessCallback(pl, 70, kStill, fourCC, w, h, raw, format);

    // 3. Black level: per Bayer site on colour frames; a monochrome frame has one level, as
    // on its video road (per-site offsets would print a Bayer pattern into a grey image).
    if (!pl->IspMode && (s.BlackOffsets[0] | s.BlackOffsets[1] | s.BlackOffsets[2])) {
        if (!mono) {
            noteStage(O::kBayerBlack);
            O::bayerBlack(phase, s.BlackOffsets, w, h, raw);
        } else if (s.BlackOffsets[0] != 0) {
            noteStage(O::kBlack);
            O::black(w, h, raw, s.BlackOffsets[0]);
        }
    }
    // 4. White-balance tables per Bayer site (colour mosaics only).
    if (!mono && libConfig().pipelineWB && !isp && pl->WbLutActive)
        O::bayerLut(pl, phase, w, h, raw);
    // 5. The model's own sample table.
    if (const T *t = O::hook(pl); t && (s.LutFlags & 0x04)) {
        noteStage(O::kHook);
        for (size_t i = 0; i < n; ++i)
            raw[i] = t[raw[i]];
    }
    // 6. Dynamic defects and the output pixels.
    if (mono) {
        if (s.DefectT1 || s.DefectT2) {
            noteStage(O::kDynDefect);
            O::dynDefect(raw, w, h, s.DefectT1, s.DefectT2);
        }
        O::demosaicMono(pl, w, h, raw, out);
    } else {
        O::demosaic(pl, phase, w, h, raw, out);
    }

    typename O::Rows rows;
    rows.px = out;
    rows.width = w;
    rows.rows = h;
    rows.stride = strideOf<T>(w, c);
    rows.channels = c;
    // 7. Vignetting over the still's own size (the video's tables are for the video size).
    if (__atomic_load_n(&s.VignetEnable, __ATOMIC_RELAXED) && c >= 3) {
        std::vector<int32_t> radius(n);
        std::vector<double> gains(plVignetteEntries(w, h), 1.0);
        noteStage(O::kBuildVignette);
        O::buildVignette(pl, w, h, radius.data(), gains.data());
        RadiusRows rr;
        rr.row = radius.data();
        rr.rowStep = static_cast<size_t>(w);
        rr.step = 1;
        noteStage(O::kVignette[bgr]);
        O::vignette(pl, bgr, rows, rr, gains.data());
    }
    // 8. Colour matrix with hue, saturation and tone; a monochrome frame takes the tone table.
    if (!mono) {
        noteStage(O::kMatrix[bgr]);
        O::matrix(pl, bgr, rows, gray);
    } else if (s.Brightness != 0 || s.Contrast != 0 || s.Gamma != 100) {
        if (const T *t = O::table(pl->ToneLut)) {
            noteStage(O::kToneMono);
            O::lutMono(t, rows);
        }
    }
    // 9. Level range, unless the camera applies its own.
    if (!(flags & MODEL_FLAG_HWSTATS)) {
        if (gray) {
            const T *t = O::table(pl->GrayLevelLut);
            if (t && (s.LevelRangeLow[3] != 0 || s.LevelRangeHigh[3] != 255)) {
                noteStage(O::kGrayLevel);
                O::lutGray(t, rows);
            }
        } else {
            bool any = false;
            for (int k = 0; k < 4; ++k)
                any = any || s.LevelRangeLow[k] != 0 || s.LevelRangeHigh[k] != 255;
            const T *t0 = O::table(pl->LevelLuts[0]);
            const T *t1 = O::table(pl->LevelLuts[1]);
            const T *t2 = O::table(pl->LevelLuts[2]);
            if (any && t0 && t1 && t2) {
                noteStage(O::kLevel[bgr]);
                O::lut3(bgr, t0, t1, t2, rows);
            }
        }
    }
    // 10. Tone curve.
    if (pl->Model && plTakesCurve(pl->Model) && (!isp || pl->IspLut)) {
        const uint32_t bits = sizeof(T) == 2 ? pl->BitDepth : 8;
        if (const void *t = PL_GetLut(pl, bits)) {
            noteStage(O::kCurve);
            O::lut(static_cast<const T *>(t), rows);
        }
    }
    // 11. Sharpening.
    O::sharpen(pl, out, w, h);
    // 12. Dynamic defects of the colour output.
    if (!mono && (s.DefectT1 || s.DefectT2)) {
        if constexpr (sizeof(T) == 2) {
            if (c == 4) {
                noteStage("DynDefectRgb64");
                DynDefectRgb64(out, w, h, s.DefectT1, s.DefectT2);
            } else {
                noteStage("DynDefectRgb48");
                DynDefectRgb48(out, w, h, s.DefectT1, s.DefectT2);
            }
        } else {
            PL_DynamicDefect8(out, w, h, c, s.DefectT1, s.DefectT2);
        }
    }
}

void chain16(PLPipeline *pl, uint8_t format, uint16_t *raw, uint8_t *rgb, uint8_t bits, int32_t w,
             int32_t h, bool mono)
{
    const uint8_t c = channelsOf(pl, mono);
    const bool gray = mono || pl->Settings.MonochromeEnable != 0;
    const bool wideOut = sixteenBitOutput(pl->OutFormat);
    // 1. The 16-bit stages write into rgb when it takes 16-bit pixels, else into a temporary
    // image that is narrowed into rgb at the end.
    const bool direct = bits == 48 || bits == 64 || wideOut;
    std::unique_ptr<uint16_t[]> temp;
    uint16_t *out = reinterpret_cast<uint16_t *>(rgb);
    if (!direct) {
        temp.reset(new (std::nothrow) uint16_t[strideOf<uint16_t>(w, c) * static_cast<size_t>(h)]);
        if (!temp) {
            logDroppedFrame("StillPipeline", "no memory for the 16-bit image");
            return;
        }
        out = temp.get();
    }
    stages(pl, format, raw, out, w, h, c, mono, gray);
    // 13. Narrowed into the output.
    if (temp) {
        noteStage("Raw16To8");
        Raw16To8(temp.get(), rgb, static_cast<uint32_t>(w), static_cast<uint32_t>(h), c,
                 pl->BitDepth, pl->SimdOn);
    }
    // 14. Mirror, pseudo colour, negative and rotation: the post transform takes 16-bit
    // pixels as its output only in the 16-bit output formats; a 16-bit still of an 8-bit
    // output format goes in as the 16-bit companion.
    if (wideOut)
        PL_PostTransform16(pl, rgb, nullptr, w, h, gray ? 1 : 0);
    else if (direct)
        PL_PostTransform16(pl, nullptr, out, w, h, gray ? 1 : 0);
    else
        PL_PostTransform16(pl, rgb, nullptr, w, h, gray ? 1 : 0);
}

void chain8(PLPipeline *pl, uint8_t format, uint8_t *raw, uint8_t *rgb, int32_t w, int32_t h,
            bool mono)
{
    const uint8_t c = channelsOf(pl, mono);
    const bool gray = mono || pl->Settings.MonochromeEnable != 0;
    stages(pl, format, raw, rgb, w, h, c, mono, gray);
    PL_PostTransform8(pl, rgb, nullptr, w, h, gray ? 1 : 0);
}

} // namespace

void StillProcess(PlBase &plb, uint8_t pixelFormat, void *samples, uint8_t *rgb, uint8_t bits,
                  int32_t w, int32_t h)
{
    if (!samples || !rgb || w <= 0 || h <= 0)
        return;
    const bool deep = calvexPixelFormatDepth(pixelFormat) > 8;
    PLPipeline *pl = deep ? Ops<uint16_t>::pipeline(plb) : Ops<uint8_t>::pipeline(plb);
    if (!pl)
        return;
    const bool mono = (plb.Model->flag & MODEL_FLAG_MONO) != 0;
    noteStage("StillProcess");
    try {
        if (deep)
            chain16(pl, pixelFormat, static_cast<uint16_t *>(samples), rgb, bits, w, h, mono);
        else
            chain8(pl, pixelFormat, static_cast<uint8_t *>(samples), rgb, w, h, mono);
    } catch (const std::exception &e) {
        // A stage that cannot get its memory: the still shows black rather than half a frame,
        // and the stream goes on.
        const uint32_t outBits = bits == 48 || bits == 64 ? bits : outputFormatBits(pl->OutFormat);
        std::memset(rgb, 0,
                    size_t{rowBytes(static_cast<uint32_t>(w), outBits)} * static_cast<size_t>(h));
        logDroppedFrame("StillPipeline", e.what());
    }
}
