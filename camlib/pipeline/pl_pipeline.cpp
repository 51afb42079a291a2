/*
 * Creates and destroys a camera's processing pipeline and moves settings into and out of it.
 * PL_New copies the configuration, fills in defaults, sizes the tables and applies the preset or
 * stored settings last, as later steps read what earlier ones wrote. Rectangles exist twice:
 * relative in the settings, in ten-millionths of the frame, and in pixels for the stages. White
 * balance is temperature and tint or three gains, as plTempTint decides. Settings and the AE
 * rectangle are shared with auto exposure under ExpoLock, which PL_ApplyPreset takes inside
 * FrameLock.
 */
#include "camlib/pipeline/pl_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camlib/algo/temp_tint.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_matrix.h"
#include "camlib/pipeline/pl_model.h"

namespace calvex
{

// Allocates a scratch buffer on first use, so memory for the sizes noted in PL_New is spent only
// when a stage asks for it. The pipeline owns the buffer. Returns null when no size was set or the
// allocation failed; a failed one is tried again on the next call.
uint8_t *plScratch(PLPipeline &pl, int which)
{
    PlScratch &s = pl.IppScratch[which];
    if (!s.data && s.bytes != 0) {
        // aligned_alloc wants a multiple of the alignment, so 1500 bytes become 2048.
        const size_t rounded = (s.bytes + 1023) / 1024 * 1024;
        s.data = {static_cast<uint8_t *>(std::aligned_alloc(1024, rounded)), std::free};
    }
    return s.data.get();
}

// The values 1 and -1 force the answer. Any other value means the camera's ISP is used unless the
// configuration asks for raw frames; without a configuration the answer is then true.
bool UseCameraIsp(const CamCfg *cfg)
{
    const int32_t isp = cfg ? cfg->ispEnable : libConfig().ispEnable;
    if (isp == 1)
        return true;
    if (isp == -1)
        return false;
    return !(cfg && cfg->raw);
}

PlRect ScaleRect(const PlRect &rel, int32_t w, int32_t h)
{
    auto scale = [](int32_t v, int32_t size) -> int32_t {
        // Adding half the divisor rounds to the nearest pixel: 2500000 on a width of 1920 gives
        // 480. A negative product wraps to a huge unsigned number, is caught by the test below and
        // becomes 0.
        const uint64_t scaled =
            static_cast<uint64_t>(static_cast<int64_t>(v) * size + 5000000) / 10000000u;
        int64_t px = scaled > 0xFFFFFFFFu ? 0 : static_cast<int64_t>(scaled);
        // The full scale of 10000000 would land one past the last pixel, so 1920 becomes 1919. For
        // a size of 0 this gives -1, which the final max lifts to 0.
        if (px >= size)
            px = size - 1;
        return static_cast<int32_t>(std::max<int64_t>(px, 0));
    };
    PlRect px{scale(rel.left, w), scale(rel.top, h), scale(rel.right, w), scale(rel.bottom, h)};
    // Edges given in the wrong order are exchanged, so the result has left <= right and top <=
    // bottom.
    if (px.right < px.left)
        std::swap(px.left, px.right);
    if (px.bottom < px.top)
        std::swap(px.top, px.bottom);
    return px;
}

} // namespace calvex

using namespace calvex;

namespace
{

constexpr PlRect kCentreRect{kRelCentreLow, kRelCentreLow, kRelCentreHigh, kRelCentreHigh};

// Gives the lookup tables their size and neutral or zero start values. Must run before settings
// are applied, since the builders called from there rewrite the tables in place. Needs pl.Wide to
// be set.
void buildTables(PLPipeline &pl)
{
    const uint32_t levels = plLevels(pl);
    // The weights sum to 1, so a grey pixel keeps its level as luma.
    static constexpr double kLuma[3] = {0.299, 0.587, 0.114};
    for (int c = 0; c < 3; ++c) {
        pl.ChannelTables[c].resize(levels);
        pl.LumaTables[c].resize(levels);
        for (uint32_t i = 0; i < levels; ++i) {
            pl.ChannelTables[c][i] = static_cast<uint16_t>(i);
            pl.LumaTables[c][i] = i * kLuma[c];
        }
    }
    // Stretches video-range luma and truncates toward zero: 16 gives 0, 235 gives 254 and 0 gives
    // -18, so readers must expect values outside 0 to 255.
    for (int j = 0; j < 256; ++j)
        pl.VideoLuma[j] = static_cast<int32_t>((j - 16) * 1.164);
    // White-balance tables start as the identity.
    for (int c = 0; c < 3; ++c) {
        if (pl.Wide) {
            pl.WbLut16[c].resize(levels);
            for (uint32_t i = 0; i < levels; ++i)
                pl.WbLut16[c][i] = static_cast<uint16_t>(i);
        }
        // The 8-bit tables are filled for 16-bit pipelines too.
        for (int j = 0; j < 256; ++j)
            pl.WbLut8[c][j] = static_cast<uint8_t>(j);
    }
    // The colour tables get their size once; their builders only rewrite them in place.
    for (PlLut &t : pl.LevelLuts)
        t.init(pl.Wide);
    pl.ToneLut.init(pl.Wide);
    pl.GrayLevelLut.init(pl.Wide);
    pl.CurveLut.b.assign(256, 0);
    if (pl.Wide)
        pl.CurveLut.w.assign(65536, 0);
    for (std::vector<int32_t> &t : pl.MatrixTables)
        t.assign(levels, 0);
}

// The pixel-rectangle setter shared by construction and the settings rebuild.
void scaleRects(PLPipeline &pl, bool colour)
{
    const PlRect ae = relRect(pl.Settings, PlRectKind::Ae);
    const PlRect awb = relRect(pl.Settings, PlRectKind::Awb);
    const PlRect abb = relRect(pl.Settings, PlRectKind::Abb);
    // Worked out in a local first, so ExpoLock is held only for the copy at the end.
    PlRect aePx;
    if (pl.Wide) {
        ScaleRectRaw(&aePx, &ae, &pl);
        if (colour)
            ScaleRectRaw(&pl.AwbRectPx, &awb, &pl);
        ScaleRectRaw(&pl.AbbRectPx, &abb, &pl);
    } else {
        ScaleRectBmp(&aePx, &ae, &pl);
        if (colour)
            ScaleRectBmp(&pl.AwbRectPx, &awb, &pl);
        ScaleRectBmp(&pl.AbbRectPx, &abb, &pl);
    }
    // Auto exposure copies it under this lock on the grab thread.
    std::lock_guard<std::mutex> lock(pl.ExpoLock);
    pl.AeRectPx = aePx;
}

// Steps of the settings rebuild that both variants share.
void applySettingsCommon(PLPipeline *pl, bool gainsFromSettings)
{
    // A monochrome camera has no white balance, so only its AE and ABB rectangles are refreshed.
    const bool colour = !plIsMono(pl->Model);
    scaleRects(*pl, colour);
    if (!colour)
        return;
    // In this mode the gains follow from temperature and tint alone, and gainsFromSettings has no
    // effect.
    if (plTempTint(pl->Cfg)) {
        TempTintToGain(static_cast<int32_t>(pl->Settings.WhiteBalanceTemp),
                       static_cast<int32_t>(pl->Settings.WhiteBalanceTint), pl->WbGain);
        return;
    }
    if (gainsFromSettings) {
        // Two gains share one 32-bit field: 128 | (128 << 16) is 8388736 and unpacks to 128 and
        // 128. The third has the tint field to itself.
        pl->WbGain[0] = static_cast<int32_t>(pl->Settings.WhiteBalanceTemp & 0xFFFF);
        pl->WbGain[1] = static_cast<int32_t>(pl->Settings.WhiteBalanceTemp >> 16);
        pl->WbGain[2] = static_cast<int32_t>(pl->Settings.WhiteBalanceTint);
    }
    // Runs even when the gains were not taken from the settings, so the tables built next get
    // values from 1 to 255.
    for (int32_t &g : pl->WbGain)
        g = std::clamp(g, 1, 255);
}

} // namespace

void ScaleRectRaw(PlRect *out, const PlRect *in, const PLPipeline *pl)
{
    *out = ScaleRect(*in, pl->Width, pl->Height);
}

void ScaleRectBmp(PlRect *out, const PlRect *in, const PLPipeline *pl)
{
    *out = ScaleRect(*in, pl->Width, pl->Height);
}

// Returns a pipeline the caller owns and hands back through PL_Delete. The upcalls are moved out
// of config, so config cannot serve for a second pipeline unchanged. With settings null the stored
// ones are loaded. config.model must not be null.
PLPipeline *PL_New(PLConfigTV7 &config, bool wide, const PLSettings *settings)
{
    auto *pl = new PLPipeline;
    pl->Upcalls = std::move(config.upcalls);
    pl->Wide = wide;

    const uint32_t flags = privateFlags();
    pl->IppOn = (flags & PRIVFLAG_IPP) ? 1 : 0;
    pl->SimdOn = (flags & PRIVFLAG_SIMD) ? 1 : 0;

    pl->Model = config.model;
    pl->Cfg = config.cfg;
    pl->PixelFormat = config.pixelFormat;
    if (config.supportedFormats)
        std::memcpy(pl->SupportedFormats, config.supportedFormats, kPixelFormatCount);
    pl->BayerPhase = config.bayerPhase;
    pl->ModelFlag40 = config.modelFlag40;
    pl->IspMode = config.ispFeatures[0];
    pl->IspLut = config.ispFeatures[1];
    pl->IspCurve = config.ispFeatures[2];
    pl->DeviceFeature7 = config.deviceFeatures[0];
    pl->AntiShutter = config.deviceFeatures[1];
    pl->DfcFlaggedOnly = config.deviceFeatures[2];
    pl->OutFormat = config.rgbMode;
    pl->OutChannels = plOutChannels(config.rgbMode);
    pl->BandWorkersAllowed = config.bandWorkersAllowed;
    pl->UpsideDown = config.upsideDown;
    pl->Width = config.width;
    pl->Height = config.height;
    pl->ResolutionIndex = config.resolutionIndex;
    PL_SetByteOrder(pl, config.colorBGR != 0);
    pl->BitDepth = wide ? static_cast<uint8_t>(calvexPixelFormatDepth(config.pixelFormat)) : 8;

    const ModelEntry *entry = EntryOf(config.model);
    // The range is optional and holds minimum, maximum and default. It must be in place before
    // PL_DefaultSettings, which takes the default exposure time from it.
    if (config.expoRange) {
        pl->ExpoTimeMin = config.expoRange[0];
        pl->ExpoTimeMax = config.expoRange[1];
        pl->ExpoTimeDefault = config.expoRange[2];
    }
    pl->aeMinTime = pl->ExpoTimeMin;
    pl->aeMaxTime = pl->ExpoTimeMax;
    pl->AeExpoTime = pl->ExpoTimeDefault;
    pl->AeExpoGain = entry->gainDef;

    std::memcpy(pl->UserMatrix, config.matrix, sizeof(pl->UserMatrix));
    // Deviations up to 2^-23 do not switch the matrix on.
    pl->MatrixActive = MatrixDiffersFromIdentity(pl->UserMatrix) ? 1 : 0;
    pl->AeRectPx = pl->AwbRectPx = pl->AbbRectPx = ScaleRect(kCentreRect, pl->Width, pl->Height);
    std::memcpy(pl->InitWbGain, config.initWbGain, sizeof(pl->InitWbGain));
    if (wide)
        pl->ModelHookTable16 = config.modelTable16;
    else
        pl->ModelHookTable8 = config.modelTable8;

    // Reads Model, Cfg, AntiShutter and ExpoTimeDefault from the pipeline, so it has to come after
    // those assignments.
    PL_DefaultSettings(pl, &pl->Settings);
    pl->Settings.LutFlags = 255;

    buildTables(*pl);

    const bool mono = plIsMono(config.model);
    if (wide) {
        const uint32_t mode = pl->OutFormat;
        // In these modes the output itself is 16 bits wide and can serve as the work frame. Mode 4
        // counts only for monochrome cameras; a colour camera gets a buffer there.
        const bool rgbOut = mode == 1 || mode == 5 || (mode == 4 && mono);
        if (!rgbOut && pl->Width > 0 && pl->Height > 0) {
            // The same rounding to an even sample count as the stride in processMono, so a full
            // frame passes its size check.
            const size_t row = (static_cast<size_t>(pl->Width) * pl->OutChannels + 1) & ~size_t{1};
            pl->WorkBufferSamples = row * static_cast<size_t>(pl->Height);
            pl->WorkBuffer.reset(new (std::nothrow) uint16_t[pl->WorkBufferSamples]);
            // A failed allocation is not fatal: with a size of 0, processMono falls back to the
            // caller's output buffer.
            if (!pl->WorkBuffer)
                pl->WorkBufferSamples = 0;
        }
    }

    if (pl->IppOn && !mono) {
        // The demosaic and filter primitives work on the largest frame with a 4-pixel border.
        const size_t maxW = entry->maxWidth;
        const size_t maxH = entry->maxHeight;
        const size_t px = wide ? 8 : 4;
        const size_t line = wide ? 256 : 128;
        // Only the sizes are noted here; plScratch allocates. The border may lie along either
        // dimension, so the larger need wins: for 1000 x 800 at 4 bytes, 804 rows of 1000 pixels
        // (3216000) beat 800 rows of 1004 (3212800).
        pl->IppScratch[0].bytes = std::max(maxH * px * (maxW + 4), (maxH + 4) * maxW * px);
        pl->IppScratch[1].bytes = (std::max(maxW, maxH) + 32) * line;
    }

    const bool isp = (config.model->flag & MODEL_FLAG_ISP) != 0;
    if (plTakesCurve(config.model) && (!isp || pl->IspLut)) {
        if (wide)
            PL_UpdateCurve16(pl);
        else
            PL_UpdateCurve8(pl);
    }

    // Comes last, because applying settings rebuilds the tables that buildTables has sized.
    if (settings)
        PL_ApplyPreset(pl, settings);
    else
        PL_LoadSettings(pl);
    return pl;
}

// Accepts null, which is logged and otherwise ignored.
void PL_Delete(PLPipeline *pl)
{
    logInfo("%s", "PL_Delete");
    if (!pl)
        return;
    // The pipeline is stopped while its data still exists; the defect data and the object go
    // afterwards.
    PL_Stop(pl);
    PL_DefectClear(pl);
    delete pl;
}

// Builds the record from the model entry, the configuration and the exposure range, without
// reading pl->Settings. Fields not assigned here are zero.
void PL_DefaultSettings(PLPipeline *pl, PLSettings *out)
{
    const ModelEntry *entry = EntryOf(pl->Model);
    const uint64_t flags = pl->Model->flag;
    PLSettings s{};
    s.AutoExposureTarget = 120;
    s.ExposureAGain = entry->gainDef;
    s.AutoExposureEnable = pl->Cfg ? pl->Cfg->ae : 1;
    s.ExposureTime = pl->ExpoTimeDefault;
    s.Saturation = 128;
    s.Gamma = 100;
    s.MonochromeEnable = (flags & MODEL_FLAG_MONO) ? 1 : 0;
    s.AntiShutterEffect = pl->AntiShutter ? entry->defAntiShutter : 0;
    if (plTempTint(pl->Cfg)) {
        s.WhiteBalanceTemp = 6503;
        s.WhiteBalanceTint = 1000;
    } else {
        s.WhiteBalanceTemp = 128u | (128u << 16);
        s.WhiteBalanceTint = 128;
    }
    // Together with the zeroed low limits this is the neutral range 0 to 255, for which the level
    // stage of processMono is skipped.
    std::memset(s.LevelRangeHigh, 255, sizeof(s.LevelRangeHigh));
    setRelRect(s, PlRectKind::Ae, kCentreRect);
    setRelRect(s, PlRectKind::Awb, kCentreRect);
    setRelRect(s, PlRectKind::Abb, kCentreRect);
    s.VignetMidPoint = 0.125;
    s.HZ50 = 2;
    s.PLFlags = kPlfDefect | kPlfComputedCurve;
    if (flags & MODEL_FLAG_CG) {
        if (entry->defCg & 1)
            s.PLFlags |= kPlfCg0;
        if (entry->defCg & 2)
            s.PLFlags |= kPlfCg1;
    }
    if ((flags & MODEL_FLAG_LOWNOISE) && entry->defLowNoise)
        s.PLFlags |= kPlfLowNoise;
    s.AePolicy = plHasGainRange(pl->Model) ? 1 : 0;
    s.AeThreshold = 5;
    *out = s;
}

// Returns the settings with the rectangles, and in gain mode the white balance, taken from the
// values now in use. Rectangles are converted back from pixels, so they can differ slightly from
// what was set.
int32_t PL_GetSettings(PLPipeline *pl, PLSettings *out)
{
    if (!out)
        return E_POINTER;
    {
        // Auto exposure writes the exposure time and gain in it on the grab thread.
        std::lock_guard<std::mutex> lock(pl->ExpoLock);
        *out = pl->Settings;
    }
    auto toRel = pl->Wide ? PL_RectToRelative16 : PL_RectToRelative8;
    setRelRect(*out, PlRectKind::Ae, toRel(pl, pl->AeRectPx));
    setRelRect(*out, PlRectKind::Awb, toRel(pl, pl->AwbRectPx));
    setRelRect(*out, PlRectKind::Abb, toRel(pl, pl->AbbRectPx));
    if (!plTempTint(pl->Cfg)) {
        // The mask keeps the first gain out of the upper half, which belongs to the second;
        // applySettingsCommon unpacks the same layout.
        out->WhiteBalanceTemp = (static_cast<uint32_t>(pl->WbGain[0]) & 0xFFFF) |
                                (static_cast<uint32_t>(pl->WbGain[1]) << 16);
        out->WhiteBalanceTint = static_cast<uint32_t>(pl->WbGain[2]);
    }
    return S_OK;
}

// Limits a copy of the preset, so the caller's record stays as it was, then swaps it in and
// rebuilds the derived state. Values out of range are clamped rather than refused; only a null
// pointer fails.
int32_t PL_ApplyPreset(PLPipeline *pl, const PLSettings *in)
{
    if (!in)
        return E_POINTER;
    PLSettings s = *in;
    const bool tempTint = plTempTint(pl->Cfg);
    // Colour adjustments mean nothing on a monochrome camera, so whatever the preset holds is
    // replaced by fixed values.
    if (plIsMono(pl->Model)) {
        s.Hue = 0;
        s.Saturation = 128;
        s.Brightness = 0;
        s.MonochromeEnable = 1;
        s.WhiteBalanceTemp = 6503;
        s.WhiteBalanceTint = 1000;
    } else {
        s.Hue = std::clamp(s.Hue, -180, 180);
        s.Saturation = std::clamp(s.Saturation, 0, 255);
        s.Brightness = std::clamp(s.Brightness, -255, 255);
        // Only temperature and tint are limited here. Packed gains would be damaged by such a
        // clamp and are limited after unpacking, in applySettingsCommon.
        if (tempTint) {
            s.WhiteBalanceTemp = std::clamp<uint32_t>(s.WhiteBalanceTemp, 2000, 15000);
            s.WhiteBalanceTint = std::clamp<uint32_t>(s.WhiteBalanceTint, 200, 2500);
        }
    }
    // An empty or reversed ABB rectangle, as in a zeroed record, puts all three rectangles back to
    // the centre.
    if (s.ABBRectLeft >= s.ABBRectRight || s.ABBRectTop >= s.ABBRectBottom) {
        setRelRect(s, PlRectKind::Ae, kCentreRect);
        setRelRect(s, PlRectKind::Awb, kCentreRect);
        setRelRect(s, PlRectKind::Abb, kCentreRect);
    }
    s.AutoExposureTarget = std::clamp<uint8_t>(s.AutoExposureTarget, 16, 220);
    s.Contrast = std::clamp(s.Contrast, -255, 255);
    s.Gamma = std::clamp(s.Gamma, 20, 180);
    s.VignetAmount = std::clamp(s.VignetAmount, -100.0, 100.0);
    s.VignetMidPoint = std::clamp(s.VignetMidPoint, 0.0, 0.25);
    // Between two frames: frames may be flowing while a preset is loaded.
    std::lock_guard<std::recursive_mutex> frame(pl->FrameLock);
    {
        // Auto exposure measures without the frame lock: what it measures by (the settings
        // and the AE rectangle) changes here in one piece, and the serial tells a measurement
        // under way that its step would mix two presets.
        std::lock_guard<std::mutex> lock(pl->ExpoLock);
        pl->Settings = s;
        pl->AeRectPx = ScaleRect(relRect(s, PlRectKind::Ae), pl->Width, pl->Height);
        ++pl->aeSettingsSerial;
        pl->aeFrameCounter = 0;
        pl->aeStatus = 0;
        pl->AeExpoTime = s.ExposureTime;
        pl->AeExpoGain = s.ExposureAGain;
    }
    // Runs after ExpoLock is released, because scaleRects takes that non-recursive mutex itself
    // and would deadlock. FrameLock is still held, so the tables change between two frames.
    if (pl->Wide)
        PL_ApplySettings16(pl, true);
    else
        PL_ApplySettings8(pl, true);
    return S_OK;
}

// With gainsFromSettings false in gain mode, the current gains stay and are only clamped. The
// tables are rebuilt after the gains, never before.
void PL_ApplySettings16(PLPipeline *pl, bool gainsFromSettings)
{
    applySettingsCommon(pl, gainsFromSettings);
    plApplyTables(pl);
}

void PL_ApplySettings8(PLPipeline *pl, bool gainsFromSettings)
{
    applySettingsCommon(pl, gainsFromSettings);
    plApplyTables(pl);
}

PLPipeline::~PLPipeline()
{
    // Takes a vignette that was handed over but not yet adopted and frees it; deleting null is
    // harmless.
    delete VignettePending.exchange(nullptr);
}
