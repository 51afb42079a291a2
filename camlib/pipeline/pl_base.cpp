/*
 * Holds a camera's settings, filled at construction from the model entry, and passes later changes
 * on to the device or to the image pipeline. Pipeline setters ask ActivePipeline() on each call
 * and do nothing or return an error when there is none. Where a change affects derived tables,
 * they rebuild the 8-bit or the 16-bit set according to Wide, so the new value and its tables stay
 * in step. Some values live twice, once here and once in the pipeline, and must be updated in both
 * places.
 */
#include "camlib/pipeline/pl_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_matrix.h"
#include "camlib/pipeline/pl_model.h"

using namespace calvex;

namespace
{

constexpr uint64_t kBit38 = 1ull << 38; // bandwidth-controlled model
constexpr uint64_t kBit63 = 1ull << 63;
// The two times are in microseconds: 0.35 s as the default bound for auto exposure and 5 s as the
// highest one a caller may set.
constexpr uint32_t kAeMaxTimeDefault = 350000;
constexpr uint32_t kAeMaxTimeLimit = 5000000;
constexpr uint16_t kAeMaxGainDefault = 500;

struct FormatFlag {
    uint64_t flag;
    uint8_t format;
};

// Model flag -> pixel format it offers.
constexpr FormatFlag kFormatFlags[] = {
    {MODEL_FLAG_RAW8, RAW8},     {MODEL_FLAG_RAW10, RAW10},         {MODEL_FLAG_RAW11, RAW11},
    {MODEL_FLAG_RAW12, RAW12},   {MODEL_FLAG_RAW12PACK, RAW12PACK}, {MODEL_FLAG_RAW14, RAW14},
    {MODEL_FLAG_RAW16, RAW16},   {MODEL_FLAG_YUV411, YUV411},       {MODEL_FLAG_VUYY, VUYY},
    {MODEL_FLAG_YUV444, YUV444}, {MODEL_FLAG_RGB888, RGB888},       {MODEL_FLAG_GMCY8, GMCY8},
    {MODEL_FLAG_GMCY12, GMCY12}, {MODEL_FLAG_UYVY, UYVY},
};

// Black level is kept in units of the deepest supported format.
uint32_t blackLevelFactor(uint64_t flags)
{
    uint32_t factor = (flags & MODEL_FLAG_RAW10) ? 4 : 1;
    if (flags & MODEL_FLAG_RAW11)
        factor *= 8;
    else if (flags & (MODEL_FLAG_RAW12 | MODEL_FLAG_RAW12PACK))
        factor *= 16;
    else if (flags & MODEL_FLAG_RAW14)
        factor *= 64;
    else if (flags & MODEL_FLAG_RAW16)
        factor *= 256;
    return factor;
}

} // namespace

PlBase::PlBase(const WexocamModelV2 *model, CamCfg *cfg) : Preset(cfg), Model(model)
{
    const ModelEntry *e = EntryOf(model);
    const uint64_t flags = model->flag;

    BandwidthExplicit = (flags & kBit38) ? 1 : 0;
    HighFullwell = e->defHighFullwell;
    LowPower = e->defLowPower;
    ReadoutMode = e->defReadoutMode;
    TriggerCancelMode = e->defTriggerCancelMode;
    for (int c = 0; c < 3; ++c)
        InitWbGain[c] = static_cast<int32_t>(e->wbGain[c]);
    BayerPhase = e->bayer;
    ResolutionIndex = static_cast<uint8_t>(e->defRes);
    Fan = e->defFanSpeed;
    Speed = e->defSpeed;
    Denoise = e->defDenoise;
    CDS = e->defCds;
    RealTime = libConfig().realTime;
    UsmThreshold = e->defUsm;
    // Models without the matching flag get 0 whatever their entry says, so later readers need not
    // test the flag again.
    TEC = (flags & MODEL_FLAG_TEC_ONOFF) ? e->defTec : 0;
    Skip = (flags & MODEL_FLAG_BINSKIP) ? e->defSkip : 0;
    TECTarget = e->defTecTarget;
    TecVoltageMax = e->defTecVoltage;
    Heat = e->defHeat;
    LightSource = static_cast<uint16_t>(e->lightSourceMax / 2);
    HdrDefaults[0] = HdrK = e->defHdrK;
    HdrDefaults[1] = HdrB = e->defHdrB;
    HdrDefaults[2] = HdrThreshold = e->defHdrThreshold;
    LowPowerTime = static_cast<int32_t>(e->lowPowerTime);
    logInfo("%s", "PlBase");

    // PlbApplyColorMatrix uses this copy only if its first element is above kMatrixEpsilon.
    if (libConfig().thisMatrix)
        std::memcpy(ColorMatrix, e->colorMatrix, sizeof(ColorMatrix));

    if (flags & MODEL_FLAG_BLACKLEVEL)
        BlackLevel = static_cast<uint16_t>(e->defBlackLevel * blackLevelFactor(flags));

    AeMaxGain = std::min(kAeMaxGainDefault, e->gainMax);
    AeMinGain = std::min<uint16_t>(100, e->gainMin);

    initFormats();

    // A model with a range list has one exposure range per resolution, so ResolutionIndex must
    // already hold the default resolution here.
    if (e->expoRangeList) {
        const WexocamExpoRange &r = e->expoRangeList[ResolutionIndex];
        ExpoRange[0] = r.minimum, ExpoRange[1] = r.maximum, ExpoRange[2] = r.defaultValue;
    } else {
        ExpoRange[0] = e->expoMin, ExpoRange[1] = e->expoMax, ExpoRange[2] = e->expoDef;
    }
    // The defaults are cut to what the model can do: with a longest exposure of 200000, both
    // AeMaxTime and TriggerExposure become 200000; with 10000000 they become 350000 and 5000000.
    AeMaxTime = std::min(kAeMaxTimeDefault, ExpoRange[1]);
    AeMinTime = ExpoRange[0];
    TriggerExposure = std::min(ExpoRange[1], kAeMaxTimeLimit);
    VideoExposure = ExpoRange[2];

    DefectClear();
}

// Marks each format whose flag the model carries, then picks the starting one. FormatCount is only
// incremented, never reset, so a second call would count the formats twice.
void PlBase::initFormats()
{
    const uint64_t flags = Model->flag;
    for (const FormatFlag &f : kFormatFlags) {
        if (flags & f.flag) {
            SupportedFormats[f.format] = 1;
            ++FormatCount;
        }
    }
    const uint8_t def = EntryOf(Model)->defPixelFormat;
    // The range test comes first because the entry's default is used as an index; a default that
    // is out of range or unsupported falls through to the search below.
    if (def < kPixelFormatCount && SupportedFormats[def]) {
        PixelFormat = def;
        return;
    }
    // The fallback is the lowest-numbered supported format, or 0 when the model offers none.
    PixelFormat = 0;
    for (uint8_t f = 0; f < kPixelFormatCount; ++f) {
        if (SupportedFormats[f]) {
            PixelFormat = f;
            return;
        }
    }
}

PlBase::~PlBase()
{
    // The camera class closed the device before; nothing here talks to it.
    logInfo("%s", "~PlBase");
    PL_Delete(Pl8);
    Pl8 = nullptr;
    PL_Delete(Pl16);
    Pl16 = nullptr;
    DefectClear();
}

// Returns S_FALSE for an unchanged speed unless forced. Otherwise the value is stored first, so it
// is kept even while the device is not ready, and then goes out either as a bandwidth share or as
// a speed step.
int32_t PlBase::SetSpeed(uint16_t speed, bool force)
{
    logInfo("%s: %hu, bForce = %d", "SetSpeed", speed, force ? 1 : 0);
    if (!force && speed == Speed) {
        logInfo("%s: sfalse", "SetSpeed");
        return S_FALSE;
    }
    Speed = speed;
    const uint64_t flags = Model->flag;
    if (flags & kBit38) {
        if (!(flags & kBit63)) {
            // Speed steps count from 0, so adding one to both sides gives the lowest step a share
            // above zero and the top step exactly 100: with maxspeed 3, speeds 0 to 3 give 25, 50,
            // 75 and 100.
            const uint32_t percent = (speed + 1u) * 100u / (Model->maxspeed + 1u);
            const int32_t hr = SetBandwidthLoose(percent);
            if (hr < 0)
                return hr;
        }
        // A failed range query is not an error for the caller: the precise value is left as it was
        // and the exposure is still sent.
        uint32_t minimum = 0, maximum = 0;
        if (PlbGetPreciseRange(&minimum, &maximum) >= 0)
            SetPrecise(maximum);
    } else if (DeviceReady) {
        logInfo("%s: SetSpeedInternal, %hu", "SetSpeed", speed);
        const int32_t hr = Device->SetSpeedInternal(speed);
        if (hr < 0)
            return hr;
    }
    // The line timing changed, so the exposure time is sent again.
    return CallExpoProcTime();
}

// E_UNEXPECTED in openResult_ means that no open has been settled yet. The first call opens the
// camera and stores the result; later calls return that result and leave their callbacks unused.
// Only if the open itself yields E_UNEXPECTED does the next call try again.
int32_t PlBase::OpenUSB(FrontBufferGetFn getFront, FrontBufferPutFn handBack)
{
    if (Device->openResult_ == E_UNEXPECTED) {
        const int32_t hr = Device->OpenCam(std::move(getFront), std::move(handBack));
        Device->openResult_ = hr;
        // A heartbeat failure is returned to this caller but not stored, so openResult_ still
        // tells whether the camera is open.
        if (hr >= 0 && (Model->flag & MODEL_FLAGS_GIGE))
            return PlbSetGigeTimeout(HeartbeatMode);
    }
    return Device->openResult_;
}

int32_t PlBase::ReadFrame(FrontBuffer *, uint32_t, uint32_t, std::atomic<uint8_t> *)
{
    return -1;
}
int32_t PlBase::EnableIsp()
{
    return S_OK;
}
bool PlBase::Is7415()
{
    return false;
}
int32_t PlBase::SetHZ(uint32_t)
{
    return S_OK;
}
void PlBase::PutExtraData(const void *, uint32_t) {}
void PlBase::ZeroInfo(void *record)
{
    // Clears 28 bytes, three 64-bit fields and one 32-bit field, without any tail padding; the
    // record must be at least that long.
    std::memset(record, 0, 3 * sizeof(uint64_t) + sizeof(uint32_t));
}

// The array size in the parameter is not enforced by the language: the caller must supply room for
// the whole of EepromSerial.
int32_t PlBase::GetEepromSn(char sn[32])
{
    if (!SerialPresent)
        return E_NOTIMPL;
    std::memcpy(sn, EepromSerial, sizeof(EepromSerial));
    return S_OK;
}

// The pointer leads into this object, so it must not be used after the object is gone.
const char *PlBase::EepromSn()
{
    return SerialPresent ? EepromSerial : nullptr;
}

// Returns 1 for the built-in curve, 2 for the computed one and 0 for none; if both flags are set,
// the built-in curve wins.
uint32_t PlBase::PlbGetCurveMode() const
{
    const PLPipeline *pl = ActivePipeline();
    if (!pl || !plTakesCurve(Model))
        return 0;
    if (pl->Settings.PLFlags & kPlfBuiltinCurve)
        return 1;
    if (pl->Settings.PLFlags & kPlfComputedCurve)
        return 2;
    return 0;
}

// The flags are kept only in the active pipeline, so without one the call fails and nothing is
// remembered. Monochrome models skip the white-balance tables.
int32_t PlBase::PlbSetLutFlags(uint8_t flags)
{
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    pl->Settings.LutFlags = flags;
    const bool colour = !plIsMono(Model);
    if (pl->Wide) {
        PL_UpdateLut16(pl);
        if (colour)
            PL_UpdateWbTables16(pl);
    } else {
        PL_UpdateLut8(pl);
        if (colour)
            PL_UpdateWbTables8(pl);
    }
    return S_OK;
}

uint8_t PlBase::PlbGetLutFlags() const
{
    const PLPipeline *pl = ActivePipeline();
    return pl ? pl->Settings.LutFlags : 0;
}

// A cooler that cannot be switched reports 1, since TEC holds a state only for models with the
// on/off flag.
uint32_t PlBase::PlbGetTec() const
{
    if (!(Model->flag & MODEL_FLAG_TEC))
        return 0;
    if (Model->flag & MODEL_FLAG_TEC_ONOFF)
        return TEC;
    return 1;
}

int32_t PlBase::PlbGetBlackLevel(uint32_t *out) const
{
    if (!(Model->flag & MODEL_FLAG_BLACKLEVEL))
        return E_NOTIMPL;
    if (!out)
        return E_POINTER;
    const uint8_t maxDepth = EntryOf(Model)->maxBitDepth;
    uint32_t level = BlackLevel;
    // The stored level refers to the deepest format, so 8-bit output needs it scaled down: with a
    // depth of 12, a level of 160 reads as 10. Formats deeper than 8 bits get the stored value
    // unchanged.
    if (maxDepth > 8 && calvexPixelFormatDepth(PixelFormat) <= 8)
        level >>= (maxDepth - 8);
    *out = level;
    return S_OK;
}

int32_t PlBase::PlbGetDemosaic(uint32_t which, uint8_t *out) const
{
    const PLPipeline *pl = ActivePipeline();
    if (!pl || !out)
        return E_UNEXPECTED;
    const PLSettings &s = pl->Settings;
    switch (which) {
    // Selector 0 asks for one answer for both video and still, which exists only while the two
    // agree; 1 and 2 ask for each alone.
    case 0:
        if (s.VideoDemosaic != s.StillDemosaic)
            return E_INVALIDARG;
        *out = s.VideoDemosaic;
        return S_OK;
    case 1:
        *out = s.VideoDemosaic;
        return S_OK;
    case 2:
        *out = s.StillDemosaic;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

// Rebuilds the tables even when UseInitGains is off, because 256 then replaces each gain and
// earlier gains would otherwise stay in the tables.
void PlBase::PlbApplyInitWbGain()
{
    PLPipeline *pl = ActivePipeline();
    if (!pl || InitWbGain[0] <= 0)
        return;
    // The initial gains are those the data already carry: they multiply the user's white
    // balance (WbGain) when the tables are built and never replace it.
    for (int c = 0; c < 3; ++c)
        pl->InitWbGain[c] = UseInitGains ? InitWbGain[c] : 256;
    if (pl->Wide)
        PL_UpdateWbTables16(pl);
    else
        PL_UpdateWbTables8(pl);
}

void PlBase::PlbApplyColorMatrix()
{
    PLPipeline *pl = ActivePipeline();
    // Written as a negated comparison so that a NaN is turned away too, along with zero and
    // negative values; the pipeline then keeps its present matrix.
    if (!pl || !(ColorMatrix[0] > kMatrixEpsilon))
        return;
    if (UseColorMatrix) {
        std::memcpy(pl->UserMatrix, ColorMatrix, sizeof(ColorMatrix));
        NormalizeMatrixRows(pl->UserMatrix);
    } else {
        std::memcpy(pl->UserMatrix, kIdentityMatrix, sizeof(kIdentityMatrix));
    }
    // Tested on the final matrix, so one that ends up as identity after normalizing counts as
    // inactive.
    pl->MatrixActive = MatrixDiffersFromIdentity(pl->UserMatrix) ? 1 : 0;
    if (pl->Wide)
        PL_BuildHsMatrix16(pl);
    else
        PL_BuildHsMatrix8(pl);
}

// Angles other than 90, 180 and 270 select no rotation, so 0 is the way to switch it off. S_FALSE
// tells the caller that nothing changed.
int32_t PlBase::PL_SetRotate(int32_t degrees)
{
    logInfo("%s: %d", "PL_SetRotate", degrees);
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    uint32_t bits = 0;
    if (degrees == 90)
        bits = kPlfRotate90;
    else if (degrees == 180)
        bits = kPlfRotate180;
    else if (degrees == 270)
        bits = kPlfRotate270;
    uint32_t &flags = pl->Settings.PLFlags;
    if ((flags & kPlfRotateMask) == bits)
        return S_FALSE;
    // The old rotation bits are cleared first, otherwise going from 90 to 180 would leave both
    // set; the other flags in the word are kept.
    flags = (flags & ~kPlfRotateMask) | bits;
    return S_OK;
}

int32_t PlBase::PlbSetDenoise(uint8_t level)
{
    logInfo("%s: %hhu", "PlbSetDenoise", level);
    if (!DeviceReady)
        return S_FALSE;
    return Device->SetDenoise(level);
}

// Works in two steps: the request is checked against this object's minimums and stored here and in
// the configuration, then fitted to the active pipeline's own range. Without a pipeline it returns
// E_UNEXPECTED, yet the new limits have already been stored.
int32_t PlBase::SetMaxAutoExpoTimeGain(uint32_t timeUs, uint16_t gain)
{
    static const char *const kTag = "SetMaxAutoExpoTimeGain";
    logInfo("%s: %u, %hu", kTag, timeUs, gain);
    // Zero asks for the default; it is replaced before the checks, so the default must pass the
    // minimum as well.
    if (timeUs == 0)
        timeUs = kAeMaxTimeDefault;
    if (timeUs > kAeMaxTimeLimit)
        return E_INVALIDARG;
    const ModelEntry *e = EntryOf(Model);
    const bool gainRange = plHasGainRange(Model);
    if (gainRange) {
        if (gain == 0)
            gain = kAeMaxGainDefault;
        if (gain > 5000)
            return E_INVALIDARG;
        if (timeUs < AeMinTime || gain < AeMinGain) {
            logInfo("%s: min = %u, %hu, set = %u, %hu", kTag, AeMinTime, AeMinGain, timeUs, gain);
            return E_INVALIDARG;
        }
    } else if (timeUs < AeMinTime) {
        logInfo("%s: min = %u, set = %u", kTag, AeMinTime, timeUs);
        return E_INVALIDARG;
    }

    AeMaxTime = timeUs;
    CfgPutUint(Cfg, "AeMaxTime", timeUs);
    if (gainRange) {
        AeMaxGain = gain;
        if (Cfg)
            Cfg->PutU16("AeMaxGain", gain);
    }

    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    uint32_t maxTime = 0;
    uint16_t maxGain = 0;
    {
        // Auto exposure reads its bounds under this lock on the grab thread.
        std::lock_guard<std::mutex> lock(pl->ExpoLock);
        // A time above the pipeline's range is cut to its maximum, so 350000 with a maximum of
        // 200000 becomes 200000; one below the minimum leaves the old bound in place. The gain
        // follows the same pattern.
        const uint32_t t = std::min(timeUs, pl->ExpoTimeMax);
        if (t >= pl->ExpoTimeMin)
            pl->aeMaxTime = t;
        if (gain != 0) {
            const uint16_t g = std::min(gain, e->gainMax);
            if (g >= e->gainMin)
                pl->aeMaxGain = g;
        }
        // Copied while the lock is held so that the log line below can be written after its
        // release.
        maxTime = pl->aeMaxTime;
        maxGain = pl->aeMaxGain;
    }
    logInfo("%s: %u, %hu", "PL_SetMaxAutoExpoTimeGain", maxTime, maxGain);
    return S_OK;
}

void PlBase::PlbSetHistogramCallback()
{
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return;
    // The pipeline thread takes and clears the request at each frame start.
    std::lock_guard<std::mutex> lock(pl->HistoLock);
    // Both fields change under one lock, so the pipeline thread cannot pair a new callback with
    // old flags.
    pl->HistogramCallback = HistogramCallback;
    pl->HistogramFlags = HistogramFlags;
}

int32_t PlBase::PL_SetBlackBalance(const uint16_t offsets[3])
{
    if (!offsets)
        return E_POINTER;
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    logInfo("%s: %d, %d, %d", "PL_SetBlackBalance", offsets[0], offsets[1], offsets[2]);
    // The length comes from the destination, so BlackOffsets must stay no larger than the three
    // values the caller passes.
    std::memcpy(pl->Settings.BlackOffsets, offsets, sizeof(pl->Settings.BlackOffsets));
    return S_OK;
}

void PlBase::SetTempTintCallback(PlTempTintFn fn, void *ctx)
{
    // Function and context are handed over in one call, so they are replaced as a pair; the two
    // setters below do the same.
    tempTintHook_.set(fn, ctx);
}

void PlBase::SetWbGainCallback(PlWbGainFn fn, void *ctx)
{
    wbGainHook_.set(fn, ctx);
}

void PlBase::SetBlackCallback(PlBlackFn fn, void *ctx)
{
    blackHook_.set(fn, ctx);
}


