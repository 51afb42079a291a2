// Moving the image-processing settings between the per-camera settings tree and a pipeline.
//
// Every key is a decimal text at the root of the tree. A missing, unreadable or out-of-type
// value counts as absent; present values are limited to the range of their row. Without a
// tree every read gives its default and every write does nothing.

#include <algorithm>
#include <cstdio>
#include <optional>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_model.h"
#include "camlib/pipeline/pl_pipeline.h"

using namespace calvex;

namespace
{

// Returns an empty optional when there is no configuration or no tree, so a caller can tell an
// absent key from a stored 0 and either supply a default or leave the current setting alone.
template <typename T> std::optional<T> opt(const PLPipeline *pl, const char *key)
{
    if (!pl->Cfg || !pl->Cfg->tree)
        return std::nullopt;
    return CfgRead<T>(pl->Cfg, key);
}

// Clamped reads; the default (unclamped) without a configuration.
uint32_t getU32(const CamCfg *cfg, const char *key, uint32_t def, uint32_t lo, uint32_t hi)
{
    return cfg ? cfg->GetUint(key, def, lo, hi) : def;
}
uint16_t getU16(const CamCfg *cfg, const char *key, uint16_t def, uint16_t lo, uint16_t hi)
{
    return cfg ? CfgGetInt(cfg, key, def, lo, hi) : def;
}
int32_t getI32(const CamCfg *cfg, const char *key, int32_t def, int32_t lo, int32_t hi)
{
    return cfg ? CfgGetIntB(cfg, key, def, lo, hi) : def;
}

// "ExposureTime<res>" on models with a per-resolution exposure table, else "ExposureTime".
void exposureKey(const PLPipeline *pl, char (&key)[32])
{
    // Resolution index 2 gives "ExposureTime2", so each resolution keeps its own exposure. Loading
    // and saving both build the key here and must agree on it. The longest result, 12 letters plus
    // an 11-character number and the terminator, fits in 32 bytes.
    if (EntryOf(pl->Model)->expoRangeList)
        std::snprintf(key, sizeof(key), "ExposureTime%d",
                      static_cast<int32_t>(pl->ResolutionIndex));
    else
        std::snprintf(key, sizeof(key), "ExposureTime");
}

int32_t relCoordinate(const PLPipeline *pl, const char *key, int32_t def)
{
    const auto v = opt<int32_t>(pl, key);
    // Only a stored value is limited: 12000000 becomes 10000000 and -5 becomes 0. The default is
    // returned as given.
    return v ? std::clamp(*v, 0, kRelUnit) : def;
}

uint32_t pseudoColour(const PLPipeline *pl, const char *key)
{
    // A colour is 0xRRGGBB; anything in bits 24..30 marks a damaged value.
    const uint32_t v = opt<uint32_t>(pl, key).value_or(0);
    return (v & 0x7F000000u) ? 0 : v;
}

// Ties a rectangle kind to its four keys. The names must stay in the order left, top, right,
// bottom, because loading and saving match them to the PlRect members by index.
struct RectKeys {
    PlRectKind kind;
    const char *names[4];
};

constexpr RectKeys kRectKeys[3] = {
    {PlRectKind::Ae, {"AERectLeft", "AERectTop", "AERectRight", "AERectBottom"}},
    {PlRectKind::Awb, {"AWBRectLeft", "AWBRectTop", "AWBRectRight", "AWBRectBottom"}},
    {PlRectKind::Abb, {"ABBRectLeft", "ABBRectTop", "ABBRectRight", "ABBRectBottom"}},
};

// Sets or clears the given bit and leaves the other flags as they were.
void setFlag(uint32_t &flags, uint32_t bit, bool on)
{
    flags = on ? (flags | bit) : (flags & ~bit);
}

} // namespace

// Fills pl->Settings from the tree and then applies the block to the pipeline. Absent keys fall
// into two groups: most get a fixed or model default, while a few, such as AeThreshold, HZ50 and
// Negative, keep the value already in the block. The exposure limits, pixel format, bit depth and
// resolution index are read from the pipeline, so they must be set before this call.
void PL_LoadSettings(PLPipeline *pl)
{
    PLSettings &s = pl->Settings;
    const CamCfg *cfg = pl->Cfg;
    const WexocamModelV2 *model = pl->Model;
    const ModelEntry *e = EntryOf(model);
    const bool colour = !plIsMono(model);
    const bool gainRange = plHasGainRange(model);

    if (colour) {
        const uint8_t video = opt<uint8_t>(pl, "VideoDemosaic").value_or(0);
        // An unknown method falls back to 0 instead of being clamped: 7 becomes 0, not 4.
        s.VideoDemosaic = video > 4 ? 0 : video;
        const uint8_t still = opt<uint8_t>(pl, "StillDemosaic").value_or(0);
        s.StillDemosaic = still > 4 ? 0 : still;
    }
    // A stored value wins, and zero or a negative number means off. Without one the
    // configuration's own ae field decides, and without a configuration auto exposure is on.
    if (const auto ae = opt<int32_t>(pl, "AutoExposureEnable"))
        s.AutoExposureEnable = *ae > 0 ? 1 : 0;
    else
        s.AutoExposureEnable = cfg ? cfg->ae : 1;
    const auto target = opt<uint8_t>(pl, "AutoExposureTarget");
    s.AutoExposureTarget = target ? std::clamp<uint8_t>(*target, 16, 220) : 120;
    const uint32_t percent = opt<uint32_t>(pl, "AePercent").value_or(0);
    // 100 and above become 0, so 99 is the largest value kept. The test is made on 32 bits before
    // narrowing; otherwise 256 + 50 would pass as 50.
    s.AePercent = percent >= 100 ? 0 : static_cast<uint8_t>(percent);
    if (pl->AntiShutter)
        s.AntiShutterEffect =
            static_cast<uint8_t>(getU32(cfg, "AntiShutterEffect", e->defAntiShutter, 0, 1));

    char key[32];
    exposureKey(pl, key);
    // The time goes both into the settings and into the pipeline's AeExpoTime, so the two start
    // out equal. The gain below is handled the same way.
    const uint32_t time = getU32(cfg, key, pl->ExpoTimeDefault, pl->ExpoTimeMin, pl->ExpoTimeMax);
    s.ExposureTime = time;
    pl->AeExpoTime = time;
    if (gainRange) {
        const uint16_t gain = getU16(cfg, "ExposureAGain", e->gainDef, e->gainMin, e->gainMax);
        s.ExposureAGain = gain;
        pl->AeExpoGain = gain;
    }

    if (!colour) {
        // Black balance is stored per pixel format, since its range follows the bit depth: format
        // 3 reads "BBG3", and a bit depth of 12 limits the value to 4095.
        std::snprintf(key, sizeof(key), "BBG%u", static_cast<unsigned>(pl->PixelFormat));
        const uint16_t limit = static_cast<uint16_t>((1u << pl->BitDepth) - 1);
        const uint16_t black = getU16(cfg, key, 0, 0, limit);
        // A monochrome model has one black level, which is copied to all three channels. The
        // colour settings below get fixed values and are not read from the tree; PL_SaveSettings
        // skips their keys for such models too.
        s.BlackOffsets[0] = s.BlackOffsets[1] = s.BlackOffsets[2] = black;
        s.WhiteBalanceTemp = 6503;
        s.WhiteBalanceTint = 1000;
        s.Hue = 0;
        s.Saturation = 128;
        s.Brightness = 0;
        s.MonochromeEnable = 1;
        s.AwbContinuous = 0;
    } else {
        if (plTempTint(cfg)) {
            s.WhiteBalanceTemp = getU32(cfg, "WhiteBalanceTemp", 6503, 2000, 15000);
            s.WhiteBalanceTint = getU32(cfg, "WhiteBalanceTint", 1000, 200, 2500);
        } else {
            // The tree holds gains as -127..127 around 0, the pipeline as 1..255 around 128: a
            // stored -28 becomes 100. PL_SaveSettings subtracts the same 128.
            pl->WbGain[0] = getI32(cfg, "WBGainR", 0, -127, 127) + 128;
            pl->WbGain[1] = getI32(cfg, "WBGainG", 0, -127, 127) + 128;
            pl->WbGain[2] = getI32(cfg, "WBGainB", 0, -127, 127) + 128;
        }
        s.Hue = std::clamp(opt<int32_t>(pl, "Hue").value_or(0), -180, 180);
        s.Saturation = std::clamp(opt<int32_t>(pl, "Saturation").value_or(128), 0, 255);
        s.Brightness = std::clamp(opt<int32_t>(pl, "Brightness").value_or(0), -255, 255);
        s.MonochromeEnable = opt<int32_t>(pl, "MonochromeEnable").value_or(0) > 0 ? 1 : 0;
        s.AwbContinuous = opt<int32_t>(pl, "AwbContinuous").value_or(0);
    }
    s.Contrast = std::clamp(opt<int32_t>(pl, "Contrast").value_or(0), -255, 255);
    s.Gamma = std::clamp(opt<int32_t>(pl, "Gamma").value_or(100), 20, 180);
    // The limit is applied to the 32-bit value before the cast, so 256 becomes 3 and does not wrap
    // to 0.
    s.MirrorDirection = static_cast<uint8_t>(
        std::min<uint32_t>(opt<uint32_t>(pl, "MirrorDirection").value_or(0), 3));
    // The current policy serves as the default, so an absent key leaves the policy in place.
    if (gainRange && cfg)
        s.AePolicy = cfg->GetByte("AePolicy", static_cast<uint8_t>(s.AePolicy), 0, 3);
    if (const auto v = opt<uint8_t>(pl, "AeThreshold"))
        s.AeThreshold = std::clamp<uint8_t>(*v, 2, 15);
    if (const auto v = opt<uint16_t>(pl, "ExpoTimeDamp"))
        s.ExpoTimeDamp = std::min<uint16_t>(*v, 1000);
    if (const auto v = opt<uint16_t>(pl, "ExpoGainDamp"))
        s.ExpoGainDamp = std::min<uint16_t>(*v, 1000);
    for (const RectKeys &rk : kRectKeys) {
        // Without stored values the rectangle runs from 0.4 to 0.6 of the frame on both axes, the
        // middle fifth of its width and height.
        const PlRect r{relCoordinate(pl, rk.names[0], kRelCentreLow),
                       relCoordinate(pl, rk.names[1], kRelCentreLow),
                       relCoordinate(pl, rk.names[2], kRelCentreHigh),
                       relCoordinate(pl, rk.names[3], kRelCentreHigh)};
        setRelRect(s, rk.kind, r);
    }
    if (const auto v = opt<uint8_t>(pl, "HZ50"))
        s.HZ50 = std::min<uint8_t>(*v, 2);
    if (const auto v = opt<uint32_t>(pl, "Negative"))
        setFlag(s.PLFlags, kPlfNegative, *v != 0);
    if (model->flag & MODEL_FLAG_LOWNOISE) {
        const auto v = opt<uint32_t>(pl, "LowNoise");
        // Unlike Negative above, an absent key here resets the flag to the model's default.
        setFlag(s.PLFlags, kPlfLowNoise, v ? *v != 0 : e->defLowNoise != 0);
    }
    if (model->flag & (MODEL_FLAG_CG | MODEL_FLAG_CGHDR)) {
        const bool three = (model->flag & MODEL_FLAG_CGHDR) || (model->flag & (1ull << 56));
        // The two flags hold the number in binary: 1 sets kPlfCg0 alone and 2 sets kPlfCg1 alone.
        // The upper limit of 2 or 1 keeps both from being set together by a stored value.
        const uint32_t cg = getU32(cfg, "CG", e->defCg, 0, three ? 2 : 1);
        setFlag(s.PLFlags, kPlfCg0, (cg & 1) != 0);
        setFlag(s.PLFlags, kPlfCg1, (cg & 2) != 0);
    }
    // The old rotation is cleared first, so at most one rotation bit is set afterwards. An absent
    // key or another angle, such as 45, means no rotation.
    s.PLFlags &= ~kPlfRotateMask;
    if (const auto v = opt<uint32_t>(pl, "Rotate")) {
        if (*v == 90)
            s.PLFlags |= kPlfRotate90;
        else if (*v == 180)
            s.PLFlags |= kPlfRotate180;
        else if (*v == 270)
            s.PLFlags |= kPlfRotate270;
    }
    // Absent and too large values both select 2, the computed curve; only a stored 0 turns both
    // curves off. The two bits are cleared before one is set because they are alternatives.
    const uint32_t tone = std::min<uint32_t>(opt<uint32_t>(pl, "ToneMapping").value_or(2), 2);
    s.PLFlags &= ~(kPlfBuiltinCurve | kPlfComputedCurve);
    if (tone == 1)
        s.PLFlags |= kPlfBuiltinCurve;
    else if (tone == 2)
        s.PLFlags |= kPlfComputedCurve;
    // A stored 150 becomes 100, while 300 does not fit the byte type, counts as absent and gives
    // 0.
    s.DefectT1 = std::min<uint8_t>(opt<uint8_t>(pl, "DefectT1").value_or(0), 100);
    s.DefectT2 = std::min<uint8_t>(opt<uint8_t>(pl, "DefectT2").value_or(0), 100);
    s.PseudoStart = pseudoColour(pl, "PseudoStart");
    s.PseudoEnd = pseudoColour(pl, "PseudoEnd");
    auto pseudo = opt<int32_t>(pl, "PseudoEnable");
    // A number outside 16 bits counts as absent, so 40000 gives 0, whereas 300 is in range and is
    // limited to 26 below.
    if (pseudo && (*pseudo < INT16_MIN || *pseudo > INT16_MAX))
        pseudo.reset(); // stored as a 16-bit value
    const int32_t enable = pseudo.value_or(0);
    // All negative values collapse to -1, which leaves -1..26 and fits the int8_t field.
    s.PseudoEnable = static_cast<int8_t>(enable < 0 ? -1 : std::min(enable, 26));

    // Applying comes last because it needs the complete block; Wide picks the routine.
    if (pl->Wide)
        PL_ApplySettings16(pl, false);
    else
        PL_ApplySettings8(pl, false);
}

PlRect PL_RectToRelative16(const PLPipeline *pl, const PlRect &px)
{
    auto rel = [](int32_t v, int32_t s) -> int32_t {
        if (v < 0 || s <= 0)
            return 0;
        // Adding half the divisor rounds to nearest: pixel 960 of a width of 1920 gives 5000000.
        // The product needs 64 bits, as 960 * 10000000 is already beyond 32. Negative positions
        // and an empty frame give 0 above, which also avoids dividing by zero.
        const uint64_t r = (static_cast<uint64_t>(v) * 10000000u + static_cast<uint64_t>(s) / 2) /
                           static_cast<uint64_t>(s);
        return r > 0xFFFFFFFFu ? 0 : static_cast<int32_t>(r);
    };
    return {rel(px.left, pl->Width), rel(px.top, pl->Height), rel(px.right, pl->Width),
            rel(px.bottom, pl->Height)};
}

PlRect PL_RectToRelative8(const PLPipeline *pl, const PlRect &px)
{
    // The conversion does not depend on the sample width; this twin gives PL_SaveSettings a
    // matching pair to choose from.
    return PL_RectToRelative16(pl, px);
}

// Writes the settings under the keys PL_LoadSettings reads, with the same conditions for colour,
// gain range and temperature/tint mode. It also changes pl->Settings, whose relative rectangles
// are refreshed on the way.
void PL_SaveSettings(PLPipeline *pl)
{
    CamCfg *cfg = pl->Cfg;
    if (!cfg || !cfg->tree)
        return;
    PLSettings &s = pl->Settings;
    const WexocamModelV2 *model = pl->Model;
    const bool colour = !plIsMono(model);
    const bool gainRange = plHasGainRange(model);

    if (colour) {
        cfg->PutByte("VideoDemosaic", s.VideoDemosaic);
        cfg->PutByte("StillDemosaic", s.StillDemosaic);
    }
    cfg->PutByte("AutoExposureTarget", s.AutoExposureTarget);
    CfgPutInt(cfg, "AutoExposureEnable", s.AutoExposureEnable);
    cfg->PutByte("AePercent", s.AePercent);
    if (pl->AntiShutter)
        cfg->PutByte("AntiShutterEffect", s.AntiShutterEffect);
    char key[32];
    exposureKey(pl, key);
    CfgPutUint(cfg, key, s.ExposureTime);
    if (gainRange)
        cfg->PutU16("ExposureAGain", s.ExposureAGain);
    if (colour) {
        if (plTempTint(cfg)) {
            CfgPutInt(cfg, "WhiteBalanceTemp", static_cast<int32_t>(s.WhiteBalanceTemp));
            CfgPutInt(cfg, "WhiteBalanceTint", static_cast<int32_t>(s.WhiteBalanceTint));
        } else {
            CfgPutInt(cfg, "WBGainR", pl->WbGain[0] - 128);
            CfgPutInt(cfg, "WBGainG", pl->WbGain[1] - 128);
            CfgPutInt(cfg, "WBGainB", pl->WbGain[2] - 128);
        }
        CfgPutInt(cfg, "Hue", s.Hue);
        CfgPutInt(cfg, "Saturation", s.Saturation);
        CfgPutInt(cfg, "Brightness", s.Brightness);
        cfg->PutByte("MonochromeEnable", s.MonochromeEnable);
        CfgPutInt(cfg, "AwbContinuous", s.AwbContinuous);
    }
    CfgPutInt(cfg, "Contrast", s.Contrast);
    CfgPutInt(cfg, "Gamma", s.Gamma);
    CfgPutUint(cfg, "MirrorDirection", s.MirrorDirection);
    if (gainRange)
        cfg->PutByte("AePolicy", static_cast<uint8_t>(s.AePolicy));
    CfgPutInt(cfg, "AeThreshold", static_cast<int32_t>(s.AeThreshold));
    cfg->PutU16("ExpoTimeDamp", s.ExpoTimeDamp);
    cfg->PutU16("ExpoGainDamp", s.ExpoGainDamp);

    // The pixel rectangles held by the pipeline are the source here. They are converted into the
    // settings block first, and the loop below then stores the block's values, so block and tree
    // agree.
    auto toRel = pl->Wide ? PL_RectToRelative16 : PL_RectToRelative8;
    setRelRect(s, PlRectKind::Ae, toRel(pl, pl->AeRectPx));
    setRelRect(s, PlRectKind::Awb, toRel(pl, pl->AwbRectPx));
    setRelRect(s, PlRectKind::Abb, toRel(pl, pl->AbbRectPx));
    for (const RectKeys &rk : kRectKeys) {
        const PlRect r = relRect(s, rk.kind);
        CfgPutInt(cfg, rk.names[0], r.left);
        CfgPutInt(cfg, rk.names[1], r.top);
        CfgPutInt(cfg, rk.names[2], r.right);
        CfgPutInt(cfg, rk.names[3], r.bottom);
    }

    CfgPutUint(cfg, "HZ50", s.HZ50);
    CfgPutInt(cfg, "Negative", (s.PLFlags & kPlfNegative) ? 1 : 0);
    if (model->flag & MODEL_FLAG_LOWNOISE)
        CfgPutInt(cfg, "LowNoise", (s.PLFlags & kPlfLowNoise) ? 1 : 0);
    uint32_t rotate = 0;
    // Angles are tested in rising order, so the smallest would win if several bits were set; with
    // none set, 0 is stored.
    if (s.PLFlags & kPlfRotate90)
        rotate = 90;
    else if (s.PLFlags & kPlfRotate180)
        rotate = 180;
    else if (s.PLFlags & kPlfRotate270)
        rotate = 270;
    CfgPutUint(cfg, "Rotate", rotate);
    // The inverse of the load: no curve bit is stored as an explicit 0, because an absent key
    // would be read back as 2.
    uint32_t tone = 0;
    if (s.PLFlags & kPlfBuiltinCurve)
        tone = 1;
    else if (s.PLFlags & kPlfComputedCurve)
        tone = 2;
    CfgPutUint(cfg, "ToneMapping", tone);
    if (model->flag & MODEL_FLAG_CG)
        cfg->PutByte("CG", static_cast<uint8_t>(((s.PLFlags & kPlfCg0) ? 1 : 0) +
                                                ((s.PLFlags & kPlfCg1) ? 2 : 0)));
    cfg->PutByte("DefectT1", s.DefectT1);
    cfg->PutByte("DefectT2", s.DefectT2);
    CfgPutUint(cfg, "PseudoStart", s.PseudoStart);
    CfgPutUint(cfg, "PseudoEnd", s.PseudoEnd);
    CfgPutInt(cfg, "PseudoEnable", s.PseudoEnable);
}
