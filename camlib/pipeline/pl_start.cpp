// PlBase: the two pipeline steps of every streaming start. Step 1 makes the pipeline match
// the resolution and format the sensor starts with; step 2 starts the band workers and sends
// every stored device parameter to the freshly started device again.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_model.h"

using namespace calvex;

namespace
{

constexpr uint64_t kBit38 = 1ull << 38; // bandwidth-controlled model
// In step 2 a model with this bit gets no PlbSetBandwidth call, while its precise frame rate is
// still sent.
constexpr uint64_t kBit63 = 1ull << 63;
constexpr uint64_t kDeviceTrigger = MODEL_FLAG_TRIGGER_SOFTWARE | MODEL_FLAG_TRIGGER_EXTERNAL;

constexpr uint32_t kFeatureIspLut = 1u << 2;
constexpr uint32_t kFeatureDenoise = 0x20;
// Works the other way round from its neighbours: step 2 calls SetHwPercent only while this bit is
// clear.
constexpr uint32_t kFeatureHwPercent = 0x80;
constexpr uint32_t kFeatureAntiShutter = 0x100;
constexpr uint32_t kFeatureGlobalReset = 0x400;
constexpr uint32_t kFeatureReadoutMode = 0x2000;
constexpr uint32_t kFeatureHdr = 0x4000;
constexpr uint32_t kFeatureDefectHw = 0x10000;

constexpr uint32_t kVideoTimeLimitUs = 5000000;

void resolutionSize(const WexocamModelV2 *model, uint32_t index, int32_t &w, int32_t &h)
{
    uint32_t w32 = 0, h32 = 0;
    streamResolution(model, index, w32, h32);
    w = static_cast<int32_t>(w32);
    h = static_cast<int32_t>(h32);
}

// Limits of the level range packed a byte per channel (R, G, B, luma from the lowest byte).
void unpackLevels(uint32_t word, uint16_t out[4])
{
    // Example: 0x40302010 gives out = {0x10, 0x20, 0x30, 0x40}.
    for (int c = 0; c < 4; ++c)
        out[c] = static_cast<uint16_t>((word >> (8 * c)) & 0xFF);
}

} // namespace

void PL_SetExpoTime(PLPipeline *pl, uint32_t timeUs)
{
    if (!pl)
        return;
    logInfo("%s: %u", "PL_SetExpoTime", timeUs);
    // std::clamp needs its lower bound not above its upper one. The inner max keeps that true when
    // ExpoTimeMax lies below ExpoTimeMin, and the result is then ExpoTimeMin.
    const uint32_t t =
        std::clamp(timeUs, pl->ExpoTimeMin, std::max(pl->ExpoTimeMin, pl->ExpoTimeMax));
    // The setting, the auto exposure's own time and its counters change under one lock, so another
    // holder of ExpoLock never meets the new time with the old frame count.
    std::lock_guard<std::mutex> lock(pl->ExpoLock);
    pl->Settings.ExposureTime = t;
    pl->AeExpoTime = t;
    pl->aeFrameCounter = 0;
    pl->aeStatus = 0;
}

// Fetches the stored time of a mode (0 is video, anything else trigger). False means there is no
// usable value and *timeUs is untouched. With Cfg->god set the result is always true, and a
// missing entry leaves the caller's value standing, so the caller must fill *timeUs beforehand.
bool PlBase::SyncModeExpoTime(uint32_t mode, uint32_t *timeUs)
{
    const char *key = mode == 0 ? "VideoModeTime" : "TriggerModeTime";
    const auto stored = CfgRead<uint32_t>(Cfg, key);
    const uint32_t minimum = ExpoRange[0];
    const uint32_t maximum = ExpoRange[1];
    // Without the god setting an out-of-range time is refused, not clamped.
    if (!(Cfg && Cfg->god)) {
        if (!stored || *stored < minimum || *stored > maximum)
            return false;
        *timeUs = *stored;
        return true;
    }
    if (!stored)
        return true;
    // Only video mode has the extra five-second cap. With a range of 100 to 15000000, a stored
    // 8000000 becomes 5000000 in video mode but stays 8000000 in trigger mode, and a stored 50
    // becomes 100 in both.
    const uint32_t limit = mode == 0 ? std::min(maximum, kVideoTimeLimitUs) : maximum;
    *timeUs = *stored < minimum ? minimum : std::min(*stored, limit);
    return true;
}

// The order matters: the exposure range must be in place before SyncModeExpoTime reads it, and
// PlbInit runs before the active pipeline is fetched. The result is S_OK except on models with
// hardware defect correction, where SetDefectHW decides.
int32_t PlBase::InitPipeLineStep1(uint8_t r)
{
    int32_t w = 0, h = 0;
    resolutionSize(Model, r, w, h);
    logInfo("%s: res = %hhu, %d x %d, bin = %hhux%hhu", "InitPipeLineStep1", r, w, h,
            Device->hwBinX_, Device->hwBinY_);
    ResolutionIndex = r;
    DeviceReady = 1;

    const ModelEntry *e = EntryOf(Model);
    // The list is indexed by resolution. A model without one keeps the range already in ExpoRange.
    if (e->expoRangeList) {
        const WexocamExpoRange &range = e->expoRangeList[r];
        ExpoRange[0] = range.minimum, ExpoRange[1] = range.maximum;
        ExpoRange[2] = range.defaultValue;
    }

    const uint64_t flags = Model->flag;
    // Only a rate of 0 is looked up, so one that is already set wins over the configuration. The
    // key joins pixel format and resolution index: format 1 at resolution 2 reads "Precise12". A
    // missing entry leaves 0.
    if ((flags & kBit38) && Cfg && Cfg->tree && PreciseFrameRate == 0) {
        char key[32];
        std::snprintf(key, sizeof(key), "Precise%hhu%u", PixelFormat, static_cast<unsigned>(r));
        PreciseFrameRate = CfgRead<uint32_t>(Cfg, key).value_or(0);
    }

    PlbInit(PixelFormat, false);

    // Applies the stored video time when the device is not in a trigger mode. t starts as the
    // default exposure because SyncModeExpoTime leaves it alone when nothing is stored.
    if (Cfg && Cfg->god && (flags & kDeviceTrigger) && Device->triggerMode_ == 0) {
        uint32_t t = ExpoRange[2];
        if (SyncModeExpoTime(0, &t))
            PL_SetExpoTime(ActivePipeline(), t);
    }
    if (flags & MODEL_FLAG_ISP)
        EnableIsp();

    const uint32_t features = Device->InitFeatureFlags();
    PLPipeline *pl = ActivePipeline();
    if ((features & kFeatureAntiShutter) && pl)
        PlbSetAntiShutter(pl->Settings.AntiShutterEffect);
    // The camera's defect correction follows the pipeline's defect flag; without a pipeline it is
    // switched off.
    if (features & kFeatureDefectHw)
        return Device->SetDefectHW((pl && (pl->Settings.PLFlags & kPlfDefect)) ? 1 : 0);
    return S_OK;
}

// Sends the stored values in a fixed order: link speed and frame rate first, then the pipeline
// start with auto exposure, the camera ISP, the exposure callbacks, and last the remaining device
// settings and configured limits.
int32_t PlBase::InitPipeLineStep2()
{
    logInfo("%s", "InitPipeLineStep2");
    const uint64_t flags = Model->flag;
    const ModelEntry *e = EntryOf(Model);
    const uint32_t features = Device->InitFeatureFlags();
    const bool isp = (flags & MODEL_FLAG_ISP) != 0;
    if (isp)
        IspUpcallsOn = 1;

    if (features & kFeatureReadoutMode)
        Device->SetReadoutMode(ReadoutMode);

    if (flags & kBit38) {
        // An explicit bandwidth goes with the stored frame rate, passed through FixPrecise.
        // Otherwise the bandwidth is derived from the speed level and the highest rate is used.
        if (BandwidthExplicit) {
            if (!(flags & kBit63))
                PlbSetBandwidth(Bandwidth);
            SetPrecise(FixPrecise(PreciseFrameRate));
        } else {
            // Speed level as a percentage: level 1 with maxspeed 3 gives 2 * 100 / 4 = 50, and the
            // top level gives 100. Adding 1 keeps level 0 above zero here (25) and the divisor
            // nonzero.
            if (!(flags & kBit63))
                PlbSetBandwidth(static_cast<uint8_t>((Speed + 1u) * 100u / (Model->maxspeed + 1u)));
            uint32_t minimum = 0, maximum = 0;
            // Asked after the bandwidth has been set; only the upper end is used.
            PlbGetPreciseRange(&minimum, &maximum);
            SetPrecise(maximum);
        }
    }
    if (flags & MODEL_FLAGS_GIGE)
        Device->SetSpeedInternal(Speed);

    if ((features & kFeatureDenoise) && Denoise)
        PlbSetDenoise(Denoise);

    // Same layout that PL_SetUSM unpacks: strength 100, radius 2 and threshold 5 make 0x05020064.
    SetUSM(static_cast<uint32_t>(UsmStrength) | (static_cast<uint32_t>(UsmRadius) << 16) |
               (static_cast<uint32_t>(UsmThreshold & 0xFF) << 24),
           true);

    if (PLPipeline *pl = ActivePipeline()) {
        PL_Start(pl);
        SetAutoExpoEnable(pl->Settings.AutoExposureEnable);
        const uint8_t percent = pl->Settings.AePercent;
        logInfo("%s: %hhu", "PlbSetHwPercent", percent);
        if (percent <= 100 && !(features & kFeatureHwPercent) && DeviceReady)
            Device->SetHwPercent(percent);
    }

    if (TestPattern)
        Device->SetTestPattern(static_cast<int32_t>(TestPattern));
    if (features & kFeatureHdr) {
        Device->SetHdrKb(HdrK, HdrB);
        Device->SetHdrThreshold(HdrThreshold);
    }
    if (features & kFeatureGlobalReset)
        Device->SetGlobalReset(GlobalResetMode);

    if (isp && IspUpcallsOn) {
        const bool ispOn = UseCameraIsp(Cfg);
        const int32_t unity[3] = {256, 256, 256};
        const uint16_t zero[3] = {0, 0, 0};
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // With the camera ISP off, white balance, black balance and matrix are all set to neutral
        // values, where 256 stands for a gain of 1. With it on, only the stages whose library
        // switch is off are neutralised.
        if (!ispOn) {
            Device->IspSetWB(unity);
            Device->IspSetBB(zero);
            Device->IspSetMatrix(identity);
        } else {
            if (!libConfig().ispWB)
                Device->IspSetWB(unity);
            if (!libConfig().ispMatrix)
                Device->IspSetMatrix(identity);
        }
        // A straight-line gamma maps each level to itself: a depth of 12 gives 4096 entries, 0 to
        // 4095.
        if (!(features & kFeatureIspLut) && (!ispOn || !libConfig().ispGamma)) {
            const uint8_t depth = e->maxBitDepth;
            std::vector<uint16_t> curve(size_t{1} << depth);
            for (size_t i = 0; i < curve.size(); ++i)
                curve[i] = static_cast<uint16_t>(i);
            Device->IspSetGamma(curve.data(), depth);
        }
        // Comes after the neutral values so that the user's matrix, tone table and white balance
        // are what the camera receives last.
        if (PLPipeline *pl = ActivePipeline()) {
            SetIspMatrix(pl->UserMatrix);
            if (pl->Wide) {
                PL_UpdateLut16(pl);
                PL_UpdateWbTables16(pl);
            } else {
                PL_UpdateLut8(pl);
                PL_UpdateWbTables8(pl);
            }
        }
    }

    CallExpoProcBoth();
    if (Is7415())
        PlbInitDefect();

    PlbSetBlackLevel(BlackLevel);
    SetTECTarget(TECTarget);
    PlbSetFan(Fan);
    PlbSetTec(TEC);
    SetHeat(Heat);
    SetLightSource(LightSource);
    PlbCG(PlbGetCG());
    PlbApplyIspRects();

    int32_t hr = S_OK;
    if (flags & MODEL_FLAG_HWSTATS) {
        int32_t mode = CfgRead<int32_t>(Cfg, "LevelRange").value_or(0);
        // Only 2 and -2 are accepted as modes; any other stored number becomes 0.
        if (mode != 2 && mode != -2)
            mode = 0;
        uint16_t low[4], high[4];
        unpackLevels(CfgRead<uint32_t>(Cfg, "LevelRangeLow").value_or(0), low);
        unpackLevels(CfgRead<uint32_t>(Cfg, "LevelRangeHigh").value_or(0xFFFFFFFFu), high);
        // Missing entries unpack to 0 and 255 in every channel, which is the full range, so
        // nothing is sent for them.
        const bool allDefault = std::all_of(low, low + 4, [](uint16_t v) { return v == 0; }) &&
                                std::all_of(high, high + 4, [](uint16_t v) { return v == 255; });
        if (!allDefault) {
            logInfo("%s: levelrange = %hu, low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, "
                    "%hu)",
                    "InitPipeLineStep2", static_cast<uint16_t>(mode), low[0], low[1], low[2],
                    low[3], high[0], high[1], high[2], high[3]);
            hr = SetLevelRangeV2(mode, nullptr, low, high);
        }
    }

    if (Cfg && Cfg->tree) {
        uint32_t maxTime = AeMaxTime;
        // A stored limit outside 10000 to 5000000 is ignored, not clamped, and AeMaxTime is used.
        // The gain below follows the same rule with 100 to 5000, and only on models that have a
        // gain range.
        if (const auto t = CfgRead<uint32_t>(Cfg, "AeMaxTime"); t && *t >= 10000 && *t <= 5000000)
            maxTime = *t;
        uint16_t maxGain = AeMaxGain;
        if (plHasGainRange(Model)) {
            if (const auto g = CfgRead<uint16_t>(Cfg, "AeMaxGain"); g && *g >= 100 && *g <= 5000)
                maxGain = *g;
        }
        hr = SetMaxAutoExpoTimeGain(maxTime, maxGain);
    }
    return hr;
}

