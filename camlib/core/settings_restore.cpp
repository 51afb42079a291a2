/*
 * Carries a camera's settings between its CamCfg store and the fields of PlBase.
 * RestoreDeviceSettings reads the resolution index first, then the plain keys, then the pixel
 * format, and last the values stored per format, because later keys are built from the earlier
 * results. RestoreRoi and RestoreIo read further keys but pass what they find to callbacks, and
 * RestoreIo also to the CIo object. FlushCfg goes the other way, writing fields back under the
 * same key names and mostly behind the same model flags, so a key or condition changed on one side
 * has to be changed on the other.
 */
#include "camlib/core/settings_restore.h"

#include <algorithm>
#include <cstdio>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cam.h"
#include "camlib/usb/cio.h"
#include "camlib/usb/io_ctrl_type.h"

namespace calvex
{

namespace
{

// Gates the precise frame rate on both restore and flush, and Bandwidth as well while kBit63 is
// clear.
constexpr uint64_t kBit38 = 1ull << 38;
constexpr uint64_t kBit63 = 1ull << 63;
// Tested for a nonzero result, so either trigger flag is enough.
constexpr uint64_t kDeviceTrigger = MODEL_FLAG_TRIGGER_SOFTWARE | MODEL_FLAG_TRIGGER_EXTERNAL;

// These bits belong to the word from Cam::InitFeatureFlags, not to model->flag, which is a
// separate 64-bit set; the two must not be mixed in a test.
constexpr uint32_t kFeatureDenoise = 0x20;
constexpr uint32_t kFeatureGlobalReset = 0x400;
constexpr uint32_t kFeatureLowPower = 0x1000;
constexpr uint32_t kFeatureHdr = 0x4000;
constexpr uint32_t kFeatureCds = 0x100000;
constexpr uint32_t kFeatureBitRange = 0x8000000;

// A CamCfg can exist without a tree. The restore functions need the tree, while most of FlushCfg
// runs with the object alone.
bool hasTree(const CamCfg *cfg)
{
    return cfg && cfg->tree;
}

// Present values clamped into [minimum, maximum]; absent or unreadable ones keep current.
template <typename T>
void readClamped(const CamCfg *cfg, const char *key, T &target, T minimum, T maximum)
{
    // std::clamp requires minimum <= maximum, so a model limit passed as maximum must not be below
    // the minimum. With limits 0 and 100, a stored 150 gives 100.
    if (const auto v = CfgRead<T>(cfg, key))
        target = std::clamp(*v, minimum, maximum);
}

// Caps the preview count at 16 for the format scan and the PreviewSize limit: a model with 20
// sizes accepts indexes 0 to 15.
uint32_t resolutionCount(const WexocamModelV2 *model)
{
    return std::min<uint32_t>(model->preview, 16);
}

// The scan stops after 16 entries whatever count says.
bool listHas(const ResPixelFormatList &list, uint8_t format)
{
    for (uint16_t i = 0; i < list.count && i < 16; ++i) {
        if (list.formats[i] == format)
            return true;
    }
    return false;
}

// Called only when the configuration has a tree. It assigns fields directly instead of going
// through setters, so the ranges have to be enforced here; a key whose flag or feature is missing
// is not read and its field keeps its value.
void restoreKeys(PlBase &pl)
{
    const WexocamModelV2 *model = pl.Model;
    const ModelEntry *e = EntryOf(model);
    const uint64_t flags = model->flag;
    CamCfg *cfg = pl.Cfg;
    Cam &cam = *pl.Device;
    const uint32_t features = cam.InitFeatureFlags();

    // Only the upper end is limited: with maxspeed 3, a stored 9 becomes 3 and a stored 0 stays 0.
    if (const auto speed = CfgRead<uint16_t>(cfg, "FrameRate"))
        pl.Speed = static_cast<uint16_t>(std::min<uint32_t>(*speed, model->maxspeed));
    if (flags & MODEL_FLAG_BINSKIP)
        pl.Skip =
            static_cast<uint32_t>(CfgGetIntB(cfg, "Skip", static_cast<int32_t>(pl.Skip), 0, 1));
    {
        // Unlike the other keys, a missing value does not keep the current one but resets binning
        // to 1, as do 0 and 9 to 127. Values 1 to 8 are kept, and 128 to 255 all become 0x81, so a
        // stored 131 ends as 129.
        const auto bin = CfgRead<int32_t>(cfg, "Binning");
        uint8_t value = 1;
        if (bin && *bin >= 1 && *bin <= 8)
            value = static_cast<uint8_t>(*bin);
        else if (bin && *bin >= 128 && *bin <= 255)
            value = 0x81;
        cam.binning_ = value;
    }
    // The limit is capped before the cast to 16 bits; a maxfanspeed of 0x10000 would otherwise
    // wrap to 0 and force the fan off.
    if (flags & MODEL_FLAG_FAN)
        readClamped<uint16_t>(
            cfg, "Fan", pl.Fan, 0,
            static_cast<uint16_t>(std::min<uint32_t>(model->maxfanspeed, 0xFFFF)));
    if (flags & MODEL_FLAG_TEC_ONOFF) {
        pl.TEC = static_cast<uint32_t>(CfgGetIntB(cfg, "TEC", static_cast<int32_t>(pl.TEC), 0, 1));
        pl.TECTarget = CfgGetIntB(cfg, "TECTarget", pl.TECTarget, e->tecTargetMin, e->tecTargetMax);
    }
    if (flags & MODEL_FLAG_HEAT)
        readClamped<uint16_t>(cfg, "Heat", pl.Heat, 0, e->heatMax);
    if (flags & MODEL_FLAG_LIGHTSOURCE)
        readClamped<uint16_t>(cfg, "LightSource", pl.LightSource, 0, e->lightSourceMax);
    if (flags & MODEL_FLAG_BLACKLEVEL)
        readClamped<uint16_t>(cfg, "BlackLevel", pl.BlackLevel, 0, BlackLevelMaximum(flags));
    if (flags & MODEL_FLAG_HIGH_FULLWELL)
        readClamped<uint8_t>(cfg, "HighFullwell", pl.HighFullwell, 0, 1);
    if (features & kFeatureLowPower) {
        readClamped<uint8_t>(cfg, "LowPower", pl.LowPower, 0, 1);
        // Read without a range check, and only for models whose entry has a low-power time;
        // FlushCfg uses the same condition.
        if (e->lowPowerTime) {
            if (const auto t = CfgRead<uint32_t>(cfg, "LowPowerTime"))
                pl.LowPowerTime = static_cast<int32_t>(*t);
        }
    }
    if (features & kFeatureDenoise)
        readClamped<uint8_t>(cfg, "Denoise", pl.Denoise, 0, 100);
    if (const auto v = CfgRead<uint16_t>(cfg, "UsmStrength"))
        pl.UsmStrength = std::min<uint16_t>(*v, 500);
    // A stored 0 is raised to 1. The threshold below needs no clamp, as its whole byte range is
    // accepted.
    if (const auto v = CfgRead<uint8_t>(cfg, "UsmRadius"))
        pl.UsmRadius = std::clamp<uint8_t>(*v, 1, 10);
    if (const auto v = CfgRead<uint8_t>(cfg, "UsmThreshold"))
        pl.UsmThreshold = *v;
    if (features & kFeatureHdr) {
        readClamped<uint16_t>(cfg, "HdrK", pl.HdrK, 1, 25500);
        readClamped<uint16_t>(cfg, "HdrB", pl.HdrB, 0, 65535);
        readClamped<uint16_t>(cfg, "HdrThreshold", pl.HdrThreshold, 0, 4094);
    }
    if (features & kFeatureGlobalReset) {
        if (const auto v = CfgRead<int32_t>(cfg, "GlobalResetMode"))
            pl.GlobalResetMode = *v != 0 ? 1 : 0;
    }
    // Only the low byte of the maximum counts, and when it is 0 the key is skipped and Overclock
    // keeps its value.
    if (const uint8_t most = static_cast<uint8_t>(cam.GetOverClockMax() & 0xFF))
        readClamped<uint8_t>(cfg, "Overclock", pl.Overclock, 0, most);
    if (features & kFeatureBitRange)
        readClamped<uint8_t>(cfg, "BitRange", pl.BitRange, 0, 16);
    if (features & kFeatureCds)
        readClamped<uint8_t>(cfg, "CDS", pl.CDS, 0, 100);
}

// Also runs without a configuration; f is then the current format, and the checks below leave it
// as it is.
void restorePixelFormat(PlBase &pl)
{
    if (pl.FormatCount <= 1)
        return;
    Cam &cam = *pl.Device;
    bool perResolution = false;
    // One resolution with a format list of its own is enough to switch the camera to
    // per-resolution keys, so the loop ends at the first one found.
    for (uint32_t r = 0; r < resolutionCount(pl.Model) && !perResolution; ++r) {
        ResPixelFormatList list;
        cam.GetResPixelFormats(static_cast<uint8_t>(r), list);
        perResolution = list.count > 0;
    }
    if (perResolution) {
        char key[32];
        // Resolution index 2 reads "PixelFormat2", which is why the index must be restored before
        // this.
        std::snprintf(key, sizeof(key), "PixelFormat%u", static_cast<unsigned>(pl.ResolutionIndex));
        const uint8_t f = pl.Cfg ? pl.Cfg->GetByte(key, pl.PixelFormat, 0, 18) : pl.PixelFormat;
        ResPixelFormatList current;
        cam.GetResPixelFormats(pl.ResolutionIndex, current);
        // An empty list for the current resolution sets no limit of its own, so SupportedFormats
        // alone decides. A refused format leaves pl.PixelFormat unchanged.
        if (pl.SupportedFormats[f] && (current.count == 0 || listHas(current, f)))
            pl.PixelFormat = f;
    } else {
        const uint8_t f =
            pl.Cfg ? pl.Cfg->GetByte("PixelFormat", pl.PixelFormat, 0, 18) : pl.PixelFormat;
        if (pl.SupportedFormats[f])
            pl.PixelFormat = f;
    }
}

} // namespace

// The maximum is 31 at 8 bits and doubles with each further bit: 31 * 4 = 124 for 10 bits, 31 * 16
// = 496 for 12, 31 * 256 = 7936 for 16. The deepest format is tested first, so a model with both
// RAW12 and RAW16 gets 7936.
uint16_t BlackLevelMaximum(uint64_t flags)
{
    if (flags & MODEL_FLAG_RAW16)
        return 7936;
    if (flags & MODEL_FLAG_RAW14)
        return 1984;
    if (flags & (MODEL_FLAG_RAW12 | MODEL_FLAG_GMCY12 | MODEL_FLAG_RAW12PACK))
        return 496;
    if (flags & MODEL_FLAG_RAW11)
        return 248;
    if (flags & MODEL_FLAG_RAW10)
        return 124;
    return 31;
}

void RestoreDeviceSettings(PlBase &pl, uint32_t &stillIndex)
{
    const WexocamModelV2 *model = pl.Model;
    const uint64_t flags = model->flag;
    CamCfg *cfg = pl.Cfg;
    const bool tree = hasTree(cfg);

    // The count test also keeps still - 1 from wrapping around when the model has no still sizes.
    if (tree && model->still > 1)
        readClamped<uint32_t>(cfg, "StillSize", stillIndex, 0, model->still - 1);
    if (tree && model->preview > 1)
        readClamped<uint8_t>(cfg, "PreviewSize", pl.ResolutionIndex, 0,
                             static_cast<uint8_t>(resolutionCount(model) - 1));
    logInfo("%s: %hhu", "First", pl.ResolutionIndex);

    if (!pl.Is7415())
        pl.PlbInitDefect();

    if (tree) {
        if (flags & kDeviceTrigger) {
            pl.SyncModeExpoTime(0, &pl.VideoExposure);
            pl.SyncModeExpoTime(1, &pl.TriggerExposure);
        }
        restoreKeys(pl);
    }
    // Outside the tree test on purpose of order: it needs the final ResolutionIndex, and the keys
    // read below need the format it settles on.
    restorePixelFormat(pl);
    pl.PlbNew(nullptr);

    if (tree) {
        if (flags & kBit38) {
            char key[32];
            // The key joins format and resolution: format 2 at resolution 1 reads "Precise21".
            std::snprintf(key, sizeof(key), "Precise%hhu%u", pl.PixelFormat,
                          static_cast<unsigned>(pl.ResolutionIndex));
            if (const auto v = CfgRead<uint32_t>(cfg, key))
                pl.PreciseFrameRate = *v;
            if (!(flags & kBit63))
                readClamped<uint8_t>(cfg, "Bandwidth", pl.Bandwidth, 1, 100);
        }
        // Black balance is loaded by pixel format, so this has to follow restorePixelFormat.
        uint16_t black[3] = {};
        pl.PlbLoadBlackBalance(black, pl.PixelFormat);
        pl.PL_SetBlackBalance(black);
    }
}

void RestoreRoi(const PlBase &pl, const PutRoiFn &putRoi)
{
    const CamCfg *cfg = pl.Cfg;
    if (!hasTree(cfg) || cfg->god)
        return;
    const unsigned r = pl.ResolutionIndex;
    char key[32];
    std::snprintf(key, sizeof(key), "roi%u", r);
    // The key must hold its own resolution index: at index 2, "roi2" has to be 2. A missing key
    // reads as -1, which matches no index, so no region is applied.
    if (CfgRead<int32_t>(cfg, key).value_or(-1) != static_cast<int32_t>(r))
        return;
    int32_t v[4];
    const char *const names[4] = {"xOffset%u", "yOffset%u", "xWidth%u", "yHeight%u"};
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof(key), names[i], r);
        // A missing number counts as 0, while a negative one drops the whole region; putRoi is
        // called with all four values or not at all.
        v[i] = CfgRead<int32_t>(cfg, key).value_or(0);
        if (v[i] < 0)
            return;
    }
    putRoi(static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]), static_cast<uint32_t>(v[2]),
           static_cast<uint32_t>(v[3]));
}

void RestoreIo(const PlBase &pl, CIo *io, const IoControlFn &ioControl)
{
    const CamCfg *cfg = pl.Cfg;
    const uint32_t lines = pl.Model->ioctrol;
    if (!hasTree(cfg) || lines == 0 || !io)
        return;
    const auto source = CfgRead<uint8_t>(cfg, "Io0x14");
    // A missing source and any value above 5 both end as 5.
    io->IoCtrlType14(source ? std::min<uint8_t>(*source, 5) : 5);

    char key[32];
    for (uint32_t line = 0; line < lines; ++line) {
        for (const IoEntry &entry : kIoTable) {
            if (!entry.restored || (line != 0 && IsLineFreeIoCtrlType(entry.type)))
                continue;
            std::snprintf(key, sizeof(key), "Io%ux%u", line, entry.type);
            const auto stored = CfgRead<uint32_t>(cfg, key);
            int32_t value = entry.minimum;
            // Missing values and those below the minimum send the minimum, larger ones are cut to
            // the maximum: with limits 1 and 10, a stored 0 gives 1 and 50 gives 10.
            if (stored && *stored >= static_cast<uint32_t>(entry.minimum))
                value = static_cast<int32_t>(
                    std::min<uint32_t>(*stored, static_cast<uint32_t>(entry.maximum)));
            // A failure ends the entries of this line only; the outer loop goes on with the next
            // line.
            if (ioControl(line, entry.type, value) < 0)
                break;
        }
    }
}

void FlushCfg(PlBase &pl, uint32_t stillIndex)
{
    const WexocamModelV2 *model = pl.Model;
    const uint64_t flags = model->flag;
    CamCfg *cfg = pl.Cfg;
    if (hasTree(cfg) && model->preview > 1) {
        CfgPutUint(cfg, "PreviewSize", pl.ResolutionIndex);
        if (model->still > 1)
            CfgPutUint(cfg, "StillSize", stillIndex);
    }
    logInfo("%s", "FlushCfg");
    // Without a configuration object the pipeline settings and black balance below are not saved
    // either.
    if (!cfg)
        return;
    // A binning of 0x81 is stored as 129, which restoreKeys maps back to 0x81.
    cfg->PutInt("Binning", pl.Device->binning_);
    if (flags & MODEL_FLAG_BINSKIP)
        cfg->PutInt("Skip", static_cast<int32_t>(pl.Skip));
    cfg->PutU16("FrameRate", pl.Speed);
    if (flags & kBit38) {
        cfg->PutPrecise(pl.PreciseFrameRate, pl.ResolutionIndex, pl.PixelFormat);
        if (!(flags & kBit63))
            cfg->PutByte("Bandwidth", pl.Bandwidth);
    }
    if (flags & MODEL_FLAG_FAN)
        cfg->PutU16("Fan", pl.Fan);
    if (flags & MODEL_FLAG_TEC_ONOFF) {
        cfg->PutInt("TEC", static_cast<int32_t>(pl.TEC));
        cfg->PutInt("TECTarget", pl.TECTarget);
    }
    if (flags & MODEL_FLAG_HEAT)
        cfg->PutU16("Heat", pl.Heat);
    if (flags & MODEL_FLAG_LIGHTSOURCE)
        cfg->PutU16("LightSource", pl.LightSource);
    if (flags & MODEL_FLAG_BLACKLEVEL)
        cfg->PutU16("BlackLevel", pl.BlackLevel);
    if (flags & MODEL_FLAG_HIGH_FULLWELL)
        cfg->PutByte("HighFullwell", pl.HighFullwell);
    if (pl.Device->InitFeatureFlags() & kFeatureLowPower) {
        cfg->PutByte("LowPower", pl.LowPower);
        if (EntryOf(model)->lowPowerTime)
            CfgPutUint(cfg, "LowPowerTime", static_cast<uint32_t>(pl.LowPowerTime));
    }
    // Having no active pipeline skips just this save; the black balance is still flushed, under
    // the current pixel format as it was loaded.
    if (PLPipeline *p = pl.ActivePipeline())
        PL_SaveSettings(p);
    pl.PlbFlushBlackBalance(pl.PixelFormat);
}

} // namespace calvex
