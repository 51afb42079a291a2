// Presets of the processing object: a record made from the current settings, saving and
// updating records in the table, and applying one (or the built-in defaults) to the pipeline
// and the device.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/usb/cam.h"

using calvex::logInfo;

namespace
{

// Byte offset of the PLSettings block inside a PresetRecord. The camera fields that are not
// pipeline settings sit at fixed byte offsets from 297 up and are written after this block is
// copied in, so keep that order.
constexpr size_t kSettingsAt = 128;
// Tested against the 64-bit flag word of the model, as are the kBit constants; the kFeature
// constants belong to the separate 32-bit word returned by features(). The two sets must not be
// mixed.
constexpr uint64_t kBlackLevelFlag = 0x400000;
// Gates of single record fields: bit 38 bandwidth and precise frame rate, 39 heat, 41 level range
// mode, 43 light source. Bit 63 keeps the bandwidth from being sent through its setter.
constexpr uint64_t kBit38 = 1ull << 38;
constexpr uint64_t kBit39 = 1ull << 39;
constexpr uint64_t kBit41 = 1ull << 41;
constexpr uint64_t kBit43 = 1ull << 43;
constexpr uint64_t kBit63 = 1ull << 63;
constexpr uint32_t kFeatureAntiShutter = 0x100;
constexpr uint32_t kFeatureGlobalReset = 0x400;
constexpr uint32_t kFeatureLowPower = 0x1000;
constexpr uint32_t kFeatureReadout = 0x2000;
constexpr uint32_t kFeatureHdr = 0x4000;
constexpr uint32_t kFeatureDefectHw = 0x10000;
constexpr uint32_t kFeatureDenoise = 0x20;
constexpr uint32_t kFeatureCds = 0x100000;
constexpr uint32_t kFeatureTriggerCancel = 0x1000000;
constexpr uint32_t kFeatureBitRange = 0x8000000;

// Little-endian fields of a record.
uint8_t *at(PresetRecord &r, size_t off)
{
    return reinterpret_cast<uint8_t *>(&r) + off;
}
// Assembled byte by byte, so neither the alignment of the offset nor the host's byte order
// matters: bytes 34 12 (hex) read as 0x1234. The caller must keep the offset inside the record, as
// nothing checks it.
uint16_t get16(PresetRecord &r, size_t off)
{
    const uint8_t *p = at(r, off);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t get32(PresetRecord &r, size_t off)
{
    const uint8_t *p = at(r, off);
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put16(PresetRecord &r, size_t off, uint16_t v)
{
    uint8_t *p = at(r, off);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(PresetRecord &r, size_t off, uint32_t v)
{
    uint8_t *p = at(r, off);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The black-level scale of the model's deepest supported format, one factor only.
uint32_t blackFactor(const PlBase &plb)
{
    // Each factor is 2 to the power of (depth - 8), which scales a black level given in 8-bit
    // steps to the sample depth: RAW12 gives 16, so level 2 becomes 32. With none of these formats
    // the level stays in 8-bit steps.
    const uint8_t *s = plb.SupportedFormats;
    if (s[RAW10])
        return 4;
    if (s[RAW11])
        return 8;
    if (s[RAW12] || s[RAW12PACK])
        return 16;
    if (s[RAW14])
        return 64;
    if (s[RAW16])
        return 256;
    return 1;
}

template <class T> T clampTo(T v, T lo, T hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

bool supported(const PlBase &plb, uint8_t f)
{
    // The range test must come first: f can be an arbitrary byte from a stored record and would
    // otherwise index past the table.
    return f < calvex::kPixelFormatCount && plb.SupportedFormats[f];
}

uint8_t fallbackFormat(const PlBase &plb)
{
    // The model's default wins if it is supported, else the lowest-numbered supported format; 0
    // when nothing is supported.
    const uint8_t def = EntryOf(plb.Model)->defPixelFormat;
    if (supported(plb, def))
        return def;
    for (uint8_t f = 0; f < calvex::kPixelFormatCount; ++f) {
        if (plb.SupportedFormats[f])
            return f;
    }
    return 0;
}

// True if the device lists format f as unusable at resolution res. Without a device nothing is
// excluded, so a preset can still be prepared.
bool excluded(PlBase &plb, uint8_t res, uint8_t f)
{
    if (!plb.Device)
        return false;
    calvex::ResPixelFormatList list;
    plb.Device->GetResPixelFormats(res, list);
    // The second bound keeps the scan within 16 entries whatever count the device reports.
    for (uint16_t i = 0; i < list.count && i < 16; ++i) {
        if (list.formats[i] == f)
            return true;
    }
    return false;
}

// Tells PlbApplyPreset whether the pixel format has to be remembered per resolution or once per
// camera. One non-empty list among the first 16 resolutions is enough.
bool anyExclusions(PlBase &plb)
{
    if (!plb.Device)
        return false;
    const uint32_t count = std::min<uint32_t>(plb.Model->preview, 16);
    for (uint32_t r = 0; r < count; ++r) {
        calvex::ResPixelFormatList list;
        plb.Device->GetResPixelFormats(static_cast<uint8_t>(r), list);
        if (list.count > 0)
            return true;
    }
    return false;
}

uint32_t features(PlBase &plb)
{
    // Zero without a device, so each step gated by a feature bit is skipped and boundRecord clears
    // the fields that need one.
    return plb.Device ? plb.Device->InitFeatureFlags() : 0;
}

// The built-in defaults, named "default".
void defaultRecord(PlBase &plb, PLPipeline *pl, PresetRecord &r)
{
    const ModelEntry *e = EntryOf(plb.Model);
    // Fields not assigned below, such as the precise frame rate at 340 and the overclock at 362,
    // rely on this zero.
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.name, sizeof r.name, "%s", "default");
    PLSettings s{};
    PL_DefaultSettings(pl, &s);
    // The same value boundRecord substitutes for a threshold outside 2 to 15.
    s.AeThreshold = 5;
    std::memcpy(at(r, kSettingsAt), &s, sizeof s);
    *at(r, 297) = fallbackFormat(plb);
    *at(r, 298) = 'F';
    *at(r, 312) = e->defSpeed;
    *at(r, 313) = e->defSkip ? 1 : 0;
    *at(r, 314) = s.HZ50;
    *at(r, 315) = static_cast<uint8_t>(e->defFanSpeed);
    *at(r, 316) = e->defTec ? 1 : 0;
    *at(r, 317) = 1;
    // Models without the flag keep 0 here, matching what boundRecord enforces.
    if (plb.Model->flag & kBlackLevelFlag)
        put16(r, 318, static_cast<uint16_t>(e->defBlackLevel * blackFactor(plb)));
    put32(r, 320, static_cast<uint32_t>(e->defTecTarget));
    put32(r, 324, std::min<uint32_t>(plb.ExpoRange[1], 5000000));
    put32(r, 328, plb.ExpoRange[2]);
    put32(r, 332, 350000);
    put32(r, 336, 500);
    *at(r, 344) = 100;
    *at(r, 345) = e->defDenoise;
    *at(r, 346) = static_cast<uint8_t>(e->defHeat);
    put16(r, 348, e->defUsm);
    *at(r, 350) = 2;
    *at(r, 351) = 0;
    *at(r, 353) = static_cast<uint8_t>(e->lightSourceMax / 2);
    *at(r, 354) = e->defHighFullwell;
    put16(r, 356, e->defHdrK);
    put16(r, 358, e->defHdrB);
    put16(r, 360, e->defHdrThreshold);
    *at(r, 363) = e->defLowPower;
    *at(r, 364) = e->defReadoutMode;
    *at(r, 365) = e->defCds;
    *at(r, 366) = e->defTriggerCancelMode;
    put32(r, 368, e->lowPowerTime);
}

// Bounds of every field a record may carry out of range.
void boundRecord(PlBase &plb, PresetRecord &r, PLSettings &s)
{
    const ModelEntry *e = EntryOf(plb.Model);
    const uint64_t flags = plb.Model->flag;
    const uint32_t feat = features(plb);
    s.AutoExposureTarget = clampTo<uint8_t>(s.AutoExposureTarget, 16, 220);
    // Temperature and tint are bounded only when the configuration works in those units; otherwise
    // the stored values pass through unchanged.
    if (plb.Cfg && plb.Cfg->temptint) {
        s.WhiteBalanceTemp = clampTo<uint32_t>(s.WhiteBalanceTemp, 2000, 15000);
        s.WhiteBalanceTint = clampTo<uint32_t>(s.WhiteBalanceTint, 200, 2500);
    }
    s.Gamma = clampTo<int32_t>(s.Gamma, 20, 180);
    if (flags & MODEL_FLAG_MONO)
        s.AwbContinuous = 0;
    s.Hue = clampTo<int32_t>(s.Hue, -180, 180);
    s.Saturation = clampTo<int32_t>(s.Saturation, 0, 255);
    s.Brightness = clampTo<int32_t>(s.Brightness, -255, 255);
    s.Contrast = clampTo<int32_t>(s.Contrast, -255, 255);
    s.HZ50 = std::min<uint8_t>(s.HZ50, 2);
    // A model without a gain range has nothing to trade against exposure time, so its policy is
    // forced to 0. Otherwise an unknown policy becomes 1 instead of the nearest valid one.
    if (e->gainMin < e->gainMax)
        s.AePolicy = s.AePolicy > 3 ? 1 : s.AePolicy;
    else
        s.AePolicy = 0;
    // Out-of-range values are replaced, not clamped: 1 and 16 both become 5, while 2 and 15 stay.
    if (s.AeThreshold < 2 || s.AeThreshold > 15)
        s.AeThreshold = 5;
    if (s.ExpoTimeDamp > 1000)
        s.ExpoTimeDamp = 0;
    if (s.ExpoGainDamp > 1000)
        s.ExpoGainDamp = 0;
    s.DefectT1 = std::min<uint8_t>(s.DefectT1, 100);
    s.DefectT2 = std::min<uint8_t>(s.DefectT2, 100);
    // A bit among 24 to 30 in either value discards both, since one end of the range is of no use
    // alone. Bit 31 is not tested.
    if ((s.PseudoStart | s.PseudoEnd) & 0x7F000000u)
        s.PseudoStart = s.PseudoEnd = 0;
    *at(r, 314) = std::min<uint8_t>(*at(r, 314), 2);

    // The target is signed but stored as raw 32 bits, so it is cast back before clamping; -100 is
    // held as 0xFFFFFF9C and would otherwise compare as a huge positive number.
    put32(r, 320,
          static_cast<uint32_t>(clampTo<int32_t>(static_cast<int32_t>(get32(r, 320)),
                                                 e->tecTargetMin, e->tecTargetMax)));
    // Zero counts as not set; the replacements here and below equal those of the built-in
    // defaults.
    if (get32(r, 332) == 0)
        put32(r, 332, 350000);
    if (get32(r, 336) == 0)
        put32(r, 336, 500);
    uint8_t fan = std::min<uint8_t>(*at(r, 315), static_cast<uint8_t>(plb.Model->maxfanspeed));
    // An enabled cooler must not run with the fan stopped, so fan 0 is raised to the model's
    // maximum.
    if (*at(r, 316) && fan == 0)
        fan = static_cast<uint8_t>(plb.Model->maxfanspeed);
    *at(r, 315) = fan;
    if (flags & kBlackLevelFlag) {
        const uint32_t factor = blackFactor(plb);
        // The limit is 31 in 8-bit steps, scaled like the level itself: with factor 16 it is 496.
        put16(r, 318, static_cast<uint16_t>(std::min<uint32_t>(get16(r, 318), 31 * factor)));
    } else {
        put16(r, 318, 0);
    }
    uint8_t bin = *at(r, 317);
    // Bit 7 is a mode bit that must survive; only the low seven bits are clamped to 1 to 8. So
    // 0x8A becomes 0x88, 0x80 becomes 0x81, and plain 12 becomes 8.
    if (bin & 0x80)
        bin = static_cast<uint8_t>(0x80 | clampTo<uint8_t>(bin & 0x7F, 1, 8));
    else
        bin = clampTo<uint8_t>(bin, 1, 8);
    *at(r, 317) = bin;
    // Anything outside 1 to 100 becomes 100, so a record holding 0 gets full bandwidth and not the
    // minimum.
    if (*at(r, 344) < 1 || *at(r, 344) > 100)
        *at(r, 344) = 100;
    put16(r, 348, std::min<uint16_t>(get16(r, 348), 500));
    *at(r, 350) = clampTo<uint8_t>(*at(r, 350), 1, 10);
    const uint16_t k = get16(r, 356);
    put16(r, 356, clampTo<uint16_t>(k, 1, 25500));
    *at(r, 346) = (flags & kBit39) ? std::min<uint8_t>(*at(r, 346), static_cast<uint8_t>(e->heatMax))
                                   : 0;
    *at(r, 352) = (flags & kBit41) ? std::min<uint8_t>(*at(r, 352), 2) : 0;
    // The time survives only if the device has the feature and the model defines a time of its
    // own.
    if (!((feat & kFeatureLowPower) && e->lowPowerTime))
        put32(r, 368, 0);
    if (!(feat & kFeatureLowPower))
        *at(r, 363) = 0;
    const uint8_t overclockMax = plb.Device ? plb.Device->GetOverClockMax() : 0;
    *at(r, 362) = std::min<uint8_t>(*at(r, 362), overclockMax);
    *at(r, 365) = (feat & kFeatureCds) ? std::min<uint8_t>(*at(r, 365), 100) : 0;
}

} // namespace

// Takes a snapshot of the camera: pipeline settings through PL_GetSettings, the rest from PlBase
// members. The name is left all zero for the caller to fill in, and out is overwritten completely.
void PlbMakePreset(PresetRecord *out, PlBase &plb)
{
    PresetRecord &r = *out;
    // Also pads the name field with zeros, which PlbSavePreset needs for its terminator and its
    // whole-field comparison.
    std::memset(&r, 0, sizeof r);
    const ModelEntry *e = EntryOf(plb.Model);
    const uint64_t flags = plb.Model->flag;
    if (PLPipeline *pl = plb.ActivePipeline()) {
        PLSettings s{};
        PL_GetSettings(pl, &s);
        std::memcpy(at(r, kSettingsAt), &s, sizeof s);
        *at(r, 314) = s.HZ50;
    }
    *at(r, 297) = plb.PixelFormat;
    *at(r, 298) = 'F';
    *at(r, 312) = static_cast<uint8_t>(plb.Speed);
    *at(r, 313) = plb.Skip ? 1 : 0;
    *at(r, 315) = static_cast<uint8_t>(std::min<uint32_t>(plb.Fan, plb.Model->maxfanspeed));
    *at(r, 316) = plb.TEC ? 1 : 0;
    *at(r, 317) = plb.Device ? plb.Device->binning_ : 1;
    if (flags & kBlackLevelFlag)
        put16(r, 318, plb.BlackLevel);
    // The inner max keeps the range ordered: if tecTargetMax is below tecTargetMin, the result is
    // tecTargetMin.
    put32(r, 320,
          static_cast<uint32_t>(clampTo<int32_t>(plb.TECTarget, e->tecTargetMin,
                                                 std::max(e->tecTargetMin, e->tecTargetMax))));
    put32(r, 324, plb.TriggerExposure);
    put32(r, 328, plb.VideoExposure);
    put32(r, 332, plb.AeMaxTime);
    put32(r, 336, plb.AeMaxGain);
    put32(r, 340, plb.PreciseFrameRate);
    *at(r, 344) = plb.Bandwidth;
    *at(r, 345) = plb.Denoise;
    if (flags & kBit39)
        *at(r, 346) = static_cast<uint8_t>(plb.Heat);
    if ((features(plb) & kFeatureGlobalReset) && plb.GlobalResetMode)
        *at(r, 347) = 1;
    put16(r, 348, plb.UsmThreshold);
    *at(r, 350) = plb.UsmRadius;
    *at(r, 351) = static_cast<uint8_t>(plb.UsmStrength);
    if (flags & kBit41)
        *at(r, 352) = static_cast<uint8_t>(plb.LevelRangeMode);
    if (flags & kBit43)
        *at(r, 353) = static_cast<uint8_t>(plb.LightSource);
    *at(r, 354) = plb.HighFullwell;
    put16(r, 356, plb.HdrK);
    put16(r, 358, plb.HdrB);
    put16(r, 360, plb.HdrThreshold);
    *at(r, 362) = plb.Overclock;
    *at(r, 363) = plb.LowPower;
    *at(r, 364) = plb.ReadoutMode;
    *at(r, 365) = plb.CDS;
    *at(r, 366) = plb.TriggerCancelMode;
    *at(r, 367) = plb.BitRange;
    put32(r, 368, static_cast<uint32_t>(plb.LowPowerTime));
}

// Returns 0 on success, -1 without an active pipeline or when storing fails, -2 for a null or
// empty name, -3 for a name already in the table and -4 for one that is too long.
int32_t PlBase::PlbSavePreset(const char *name)
{
    if (!ActivePipeline())
        return -1;
    if (!name || !*name)
        return -2;
    // The length must stay below the field size so that at least one zero byte ends the name.
    if (std::strlen(name) >= sizeof(PresetRecord::name))
        return -4;
    PresetRecord r;
    PlbMakePreset(&r, *this);
    std::memcpy(r.name, name, std::strlen(name));
    for (const PresetRecord &p : Presets) {
        if (std::memcmp(p.name, r.name, sizeof r.name) == 0)
            return -3;
    }
    Presets.push_back(r);
    return PresetStore() ? 0 : -1;
}

int32_t PlBase::PlbUpdatePreset(uint32_t n)
{
    if (n >= Presets.size())
        return -1;
    PresetRecord r;
    PlbMakePreset(&r, *this);
    // An update replaces the contents but keeps the name, so no duplicate check is needed.
    std::memcpy(r.name, Presets[n].name, sizeof r.name);
    Presets[n] = r;
    return PresetStore() ? 0 : -1;
}

// Works in two steps: PlbPreparePreset picks and bounds a record without changing the camera, then
// PlbApplyPreset puts it into effect. A failed preparation therefore leaves everything as it was.
int32_t PlBase::PlbLoadPreset(int32_t n)
{
    PresetLoad load;
    const int32_t hr = PlbPreparePreset(n, load);
    return hr < 0 ? hr : PlbApplyPreset(load);
}

// Index -1 selects the built-in defaults, 0 and up a table entry. The format byte at 297 counts
// only if 298 holds 'F'; otherwise bits 16 to 19 of PLFlags supply it, so 0x30000 means format 3.
int32_t PlBase::PlbPreparePreset(int32_t n, PresetLoad &load)
{
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return -1;
    PresetRecord &r = load.record;
    r = PresetRecord{};
    // The defaults and the bounds read the camera's state; they change nothing.
    if (n == -1)
        defaultRecord(*this, pl, r);
    else if (n >= 0 && static_cast<size_t>(n) < Presets.size())
        r = Presets[static_cast<size_t>(n)];
    // Catches both an index outside the table, which leaves r as just initialised, and an entry
    // without a name.
    if (r.name[0] == 0)
        return -1;
    load.index = n;

    PLSettings &s = load.settings;
    // The settings are bounded in this copy only; the block inside the record keeps its stored
    // values, so later steps must read load.settings.
    std::memcpy(&s, at(r, kSettingsAt), sizeof s);
    boundRecord(*this, r, s);

    // Pixel format: the record's, unless it is unsupported or excluded at the resolution the
    // preset starts at; the fallback is not tested again.
    uint8_t format = *at(r, 298) == 'F' ? *at(r, 297) : static_cast<uint8_t>((s.PLFlags >> 16) & 0x0F);
    // The defaults are judged at the model's default resolution, a stored preset at the current
    // one.
    const uint8_t res = n == -1 ? static_cast<uint8_t>(EntryOf(Model)->defRes) : ResolutionIndex;
    if (!supported(*this, format) || excluded(*this, res, format))
        format = fallbackFormat(*this);
    load.format = format;
    load.binning = Device ? *at(r, 317) : 1;
    load.rotated90 = (s.PLFlags & (calvex::kPlfRotate90 | calvex::kPlfRotate270)) != 0;
    return 0;
}

// Applies the configuration entry and pipeline settings first, then the camera fields one by one.
// Returns -1 only without an active pipeline; otherwise 0, whatever the setters report.
int32_t PlBase::PlbApplyPreset(const PresetLoad &load)
{
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return -1;
    // A local copy, because the field readers take a non-const record and load is const.
    PresetRecord r = load.record;
    PLSettings s = load.settings;
    const int32_t n = load.index;
    const uint8_t format = load.format;
    if (Cfg) {
        // With exclusions each resolution keeps its own key, for example PixelFormat2 for index 2;
        // otherwise one shared key is used, and only if a settings tree exists.
        if (anyExclusions(*this)) {
            char key[32];
            std::snprintf(key, sizeof key, "PixelFormat%u", static_cast<unsigned>(ResolutionIndex));
            Cfg->PutByte(key, format);
        } else if (Cfg->tree) {
            Cfg->PutByte("PixelFormat", format);
        }
    }

    // Must precede PL_SaveSettings, which is to store the new settings and not the previous ones.
    PL_ApplyPreset(pl, &s);
    PL_SaveSettings(pl);

    // Everything else, each setter's failure ignored.
    const uint64_t flags = Model->flag;
    const uint32_t feat = features(*this);
    SetMaxAutoExpoTimeGain(get32(r, 332), static_cast<uint16_t>(get32(r, 336)));
    PlbSaveBlackBalance(s.BlackOffsets, format);
    if ((feat & kFeatureDefectHw) && Device)
        Device->SetDefectHW((s.PLFlags & calvex::kPlfDefect) ? 1 : 0);
    if (Device && Device->GetOverClockMax())
        SetOverclock(*at(r, 362));
    SetHZ(*at(r, 314));
    CallExpoProcBoth();
    SetSpeed(*at(r, 312), false);
    SetBinSkipMode(*at(r, 313));
    PlbSetFan(*at(r, 315));
    PlbSetTec(*at(r, 316));
    SetTECTarget(static_cast<int32_t>(get32(r, 320)));
    SetHeat(*at(r, 346));
    SetLightSource(*at(r, 353));
    if (feat & kFeatureDenoise)
        SetDenoise(std::min<uint8_t>(*at(r, 345), 100));
    SetAePercent(s.AePercent);
    if (feat & kFeatureAntiShutter)
        SetAntiShutter(s.AntiShutterEffect);
    // SetUSM takes strength in the low word, radius in bits 16-23, threshold in the top byte.
    SetUSM(uint32_t{*at(r, 351)} | uint32_t{*at(r, 350)} << 16 |
               uint32_t{static_cast<uint8_t>(get16(r, 348))} << 24,
           false);
    if (feat & kFeatureHdr) {
        PlbSetHdrKb(get16(r, 356), get16(r, 358));
        PlbSetHdrThreshold(std::min<uint16_t>(get16(r, 360), 4094));
    }
    TriggerExposure = get32(r, 324);
    VideoExposure = get32(r, 328);
    PlbSetBlackLevel(get16(r, 318));
    // Two flag bits form one mode number from 0 to 3: kPlfCg1 alone gives 2, both give 3.
    SetCG(static_cast<uint8_t>(((s.PLFlags & calvex::kPlfCg0) ? 1 : 0) +
                               ((s.PLFlags & calvex::kPlfCg1) ? 2 : 0)));
    SetLowNoise((s.PLFlags & calvex::kPlfLowNoise) ? 1 : 0);
    if (feat & kFeatureLowPower) {
        // Assigned before SetLowPower so that the new time is in place when the mode is switched.
        LowPowerTime = static_cast<int32_t>(get32(r, 368));
        SetLowPower(*at(r, 363));
    }
    if (feat & kFeatureReadout)
        SetReadoutMode(*at(r, 364));
    if (feat & kFeatureTriggerCancel)
        SetTriggerCancelMode(*at(r, 366));
    if (feat & kFeatureBitRange)
        SetBitRange(*at(r, 367));
    // Stored only when it changes: a load that keeps the binning runs while the grab thread
    // reads it.
    if (Device && Device->binning_ != load.binning)
        Device->binning_ = load.binning;
    if (flags & kBit38) {
        // Models with bit 63 skip the setter, yet the value is still written to the configuration
        // below.
        if (!(flags & kBit63))
            PlbSetBandwidth(*at(r, 344));
        if (Cfg)
            Cfg->PutInt("Bandwidth", *at(r, 344));
        // The corrected rate goes both to the setter and to the configuration, so the two agree
        // even if the record's value was not acceptable.
        const uint32_t precise = FixPrecise(get32(r, 340));
        SetPrecise(precise);
        if (Cfg)
            Cfg->PutPrecise(precise, ResolutionIndex, format);
    }
    if (flags & kBit41) {
        // SetLevelRangeV2 is given 16-bit arrays, so the four low and four high limits are copied
        // element by element.
        uint16_t low[4], high[4];
        for (int i = 0; i < 4; ++i) {
            low[i] = s.LevelRangeLow[i];
            high[i] = s.LevelRangeHigh[i];
        }
        SetLevelRangeV2(*at(r, 352), nullptr, low, high);
    }
    if (feat & kFeatureGlobalReset)
        SetGlobalReset(*at(r, 347) & 1);
    if (feat & kFeatureCds)
        SetCDS(*at(r, 365));
    logInfo("%s: %d, format = %hhu", "PlbLoadPreset", n, format);
    // Compared first, so a load that keeps the format does not write the member.
    if (PixelFormat != format)
        PixelFormat = format;
    return 0;
}
