// PlBase: the stored device parameters outside the exposure path. Each setter checks the
// feature and the range, stores the value (it survives stop and start; the start sends it
// again) and sends it while the device is ready, or, for cooling and lighting, while the
// device is open.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/clock.h"
#include "camlib/core/sys_env.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_model.h"

using namespace calvex;

namespace
{

constexpr uint64_t kBit56 = 1ull << 56; // conversion gain has a third value
constexpr uint64_t kBit63 = 1ull << 63; // bandwidth not adjustable
// These bits are tested against the device's InitFeatureFlags, not against the model's flag word,
// so the two sets must not be mixed.
constexpr uint32_t kFeatureLowPower = 0x1000;
constexpr uint32_t kFeatureReadout = 0x2000;
constexpr uint32_t kFeatureTriggerCancel = 0x1000000;
constexpr uint32_t kFeatureSharpen = 0x08;

bool tecModel(const WexocamModelV2 *m)
{
    return (m->flag & (MODEL_FLAG_TEC | MODEL_FLAG_TEC_ONOFF)) != 0;
}

// The TracerPid line of the process status: non-zero while a debugger is attached.
bool processTraced()
{
    // If the status file cannot be opened, the process counts as not traced.
    FILE *f = currentSysEnv().openFile("/proc/self/status", "r");
    if (!f)
        return false;
    char line[256];
    long pid = 0;
    while (std::fgets(line, sizeof(line), f)) {
        // The 10 is the length of the label; strtol then skips the white space before the number.
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            pid = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return pid != 0;
}

// Days from 1 January 1970 in the Gregorian calendar, negative before it. Years are counted from
// March so that the leap day comes last, and grouped into 400-year eras of 146097 days. For
// 1970-01-01 the year becomes 1969, era 4, with 135080 days into the era; 584388 + 135080 - 719468
// = 0.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) // m 1..12
{
    y -= m <= 2;
    // Integer division truncates towards zero, so negative years are shifted by 399 first to get
    // the floor.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // March becomes month 0 and February month 11. The 153/5 factor reproduces the 31, 30, 31, 30,
    // 31 run of month lengths from March on.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

// Nanoseconds since 1970. Bytes 0 to 5 hold decimal digits of year, month and day, bytes 6 to 8
// the hour, minute and second as whole numbers, and the rest three little-endian 16-bit counts of
// milliseconds, microseconds and nanoseconds. The digits 2 4 0 3 1 5 mean 15 March 2024.
uint64_t UtcFromPackedTime(const uint8_t p[15])
{
    int64_t year = 2000 + 10 * p[0] + p[1];
    int64_t month = 10 * p[2] + p[3] - 1; // 0-based, normalised into the year
    // A month outside 1 to 12 carries into the year. Month 0 becomes -1 here and yields December
    // of the year before; month 13 becomes 12 and yields January of the next.
    year += month >= 0 ? month / 12 : -((11 - month) / 12);
    month = ((month % 12) + 12) % 12;
    const int64_t day = 10 * p[4] + p[5];
    auto u16 = [p](int i) { return static_cast<uint64_t>(p[i] | (p[i + 1] << 8)); };
    const int64_t seconds =
        daysFromCivil(year, month + 1, day) * 86400 + p[6] * 3600 + p[7] * 60 + p[8];
    return static_cast<uint64_t>(seconds) * 1000000000ull + u16(9) * 1000000ull + u16(11) * 1000ull +
           u16(13);
}

// --- Frame rate and bandwidth ---------------------------------------------------------------

uint32_t PlBase::PlbGetPreciseMin()
{
    // A device minimum of 0 is raised to 1, so the lower bound used for clamping is a usable rate.
    const uint32_t m = Device->GetMinFrameRate();
    return m ? m : 1;
}

int32_t PlBase::PlbGetPreciseRange(uint32_t *minimum, uint32_t *maximum)
{
    const uint32_t a = Device->GetMaxFrameRate();
    const uint32_t m = PlbGetPreciseMin();
    if (minimum)
        *minimum = m;
    // The maximum is kept above the minimum even if the device reports equal or reversed limits: a
    // minimum of 10 and a maximum of 10 come out as 10 and 11.
    if (maximum)
        *maximum = a > m ? a : m + 1;
    return S_OK;
}

int32_t PlBase::SetPrecise(uint32_t value)
{
    logInfo("%s: %u", "SetPrecise", value);
    // Zero leaves the stored rate and the device as they are, yet counts as success. In
    // FixPrecise, by contrast, zero asks for a default.
    if (value == 0)
        return S_OK;
    uint32_t m = 0, maximum = 0;
    PlbGetPreciseRange(&m, &maximum);
    logInfo("%s: %u, min = %u, max = %u", "SetPrecise", value, m, maximum);
    // std::clamp is undefined when its upper bound is below the lower one, hence the inner max.
    PreciseFrameRate = std::clamp(value, m, std::max(m, maximum));
    // On these models the rate itself goes to the device, and the exposure times are not sent
    // again.
    if (Model->flag & (MODEL_FLAGS_GIGE | kBit63)) {
        Device->SetFrameRate(PreciseFrameRate);
        return S_OK;
    }
    // The longest exposure depends on the frame timing: send the time again, and the times the
    // sequencer keeps. The option layer stores device index i at entry i - 1, so entry k goes
    // back out as index k + 1.
    CallExpoProcTime();
    for (size_t k = 1; k < SequencerExpoTimes.size(); ++k)
        Device->bSetSequencerExpotime(static_cast<uint32_t>(k + 1), SequencerExpoTimes[k]);
    return S_OK;
}

// Works out the rate that a request would give without storing or sending it.
uint32_t PlBase::FixPrecise(uint32_t value)
{
    uint32_t m = 0, maximum = 0;
    PlbGetPreciseRange(&m, &maximum);
    logInfo("%s: %u, min = %u, max = %u", "FixPrecise", value, m, maximum);
    if (maximum == 0)
        return 0;
    // Zero stands for nine tenths of the maximum: 300 gives 270. The product is formed in 64 bits
    // so that a large maximum cannot overflow.
    if (value == 0)
        value = static_cast<uint32_t>(uint64_t{maximum} * 9 / 10);
    value = std::clamp(value, m, std::max(m, maximum));
    logInfo("%s: %u", "FixPrecise", value);
    return value;
}

int32_t PlBase::PlbSetBandwidth(uint8_t percent)
{
    logInfo("%s: %u, precise = %s", "PlbSetBandwidth", percent, "true");
    // Out-of-range values are pulled in rather than refused, so 0 becomes 1. The stored value is
    // what goes to the device.
    Bandwidth = std::clamp<uint8_t>(percent, 1, 100);
    return Device->EnablePreciseFrameRate(Bandwidth, 1);
}

// --- Sensor modes --------------------------------------------------------------------------

int32_t PlBase::SetBinSkipMode(int32_t mode)
{
    logInfo("%s: %d", "SetBinSkipMode", mode);
    if (!(Model->flag & MODEL_FLAG_BINSKIP))
        return E_NOTIMPL;
    // Only zero against non-zero is compared, so going from one non-zero mode to another counts as
    // no change and returns S_FALSE.
    if ((mode == 0) == (Skip == 0))
        return S_FALSE;
    Skip = static_cast<uint32_t>(mode);
    // The device call carries no mode, so Skip is stored before it. At resolution index 0 nothing
    // is sent, but the mode is kept.
    if (ResolutionIndex != 0 && DeviceReady)
        Device->SetBinSkip();
    return S_OK;
}

int32_t PlBase::SetCG(uint8_t value)
{
    if (!(Model->flag & MODEL_FLAG_CG))
        return E_NOTIMPL;
    if (PLPipeline *pl = ActivePipeline()) {
        logInfo("%s: %hhu", "PL_SetCG", value);
        uint32_t &f = pl->Settings.PLFlags;
        // The two low bits of the value become two separate flags, which PlbGetCG puts together
        // again: 2 sets kPlfCg1, clears kPlfCg0 and reads back as 2. Both are cleared first so
        // that the old gain leaves nothing behind.
        f = (f & ~(kPlfCg0 | kPlfCg1)) | ((value & 1) ? kPlfCg0 : 0) | ((value & 2) ? kPlfCg1 : 0);
    }
    return PlbCG(value);
}

uint8_t PlBase::PlbGetCG()
{
    const PLPipeline *pl = ActivePipeline();
    // Before a pipeline exists there are no flags to read, so the model's default is reported.
    if (!pl)
        return EntryOf(Model)->defCg;
    if (!(Model->flag & MODEL_FLAG_CG))
        return 0;
    const uint32_t f = pl->Settings.PLFlags;
    return static_cast<uint8_t>(((f & kPlfCg1) ? 2 : 0) + ((f & kPlfCg0) ? 1 : 0));
}

int32_t PlBase::PlbCG(uint8_t mode)
{
    logInfo("%s: %hhu", "PlbCG", mode);
    if (!(Model->flag & MODEL_FLAG_CG))
        return E_NOTIMPL;
    // S_FALSE here and in the other setters means that the request was not sent because the device
    // was not ready; it is not an error code.
    if (!DeviceReady)
        return S_FALSE;
    return Device->SetConversionGain(mode);
}

int32_t PlBase::SetAntiShutter(uint8_t value)
{
    logInfo("%s: %hhu", "SetAntiShutter", value);
    if (value <= 1) {
        // Only 0 and 1 are kept in the pipeline's settings, and only while there is a pipeline.
        if (PLPipeline *pl = ActivePipeline())
            pl->Settings.AntiShutterEffect = value;
    }
    return PlbSetAntiShutter(value);
}

int32_t PlBase::PlbSetAntiShutter(uint8_t on)
{
    logInfo("%s: %hhu", "PlbSetAntiShutter", on);
    if (!DeviceReady)
        return S_FALSE;
    return Device->SetAntiShutter(on);
}

int32_t PlBase::SetLowNoise(int32_t value)
{
    if (!(Model->flag & MODEL_FLAG_LOWNOISE))
        return E_NOTIMPL;
    if (PLPipeline *pl = ActivePipeline()) {
        logInfo("%s: %d", "PL_SetLowNoise", value);
        uint32_t &f = pl->Settings.PLFlags;
        // The flag is updated before the device call below, which passes no value of its own.
        f = value ? (f | kPlfLowNoise) : (f & ~kPlfLowNoise);
    }
    if (!DeviceReady)
        return S_FALSE;
    return Device->SetLowNoise();
}

uint8_t PlBase::PlbGetLowNoise() const
{
    const PLPipeline *pl = ActivePipeline();
    if (!pl)
        return EntryOf(Model)->defLowNoise;
    return (pl->Settings.PLFlags & kPlfLowNoise) ? 1 : 0;
}

int32_t PlBase::SetLowPower(uint8_t value)
{
    logInfo("%s: %d", "SetLowPower", value);
    if (!(Device->InitFeatureFlags() & kFeatureLowPower))
        return E_NOTIMPL;
    LowPower = value;
    // Models with a non-zero lowPowerTime do not get the value from this setter even when the
    // device is ready. LowPower is stored either way.
    if (!DeviceReady || EntryOf(Model)->lowPowerTime != 0)
        return S_FALSE;
    return Device->SetLowPower(value);
}

int32_t PlBase::SetReadoutMode(uint8_t value)
{
    logInfo("%s: %hhu", "SetReadoutMode", value);
    if (!(Device->InitFeatureFlags() & kFeatureReadout))
        return E_NOTIMPL;
    // Stored before the readiness test, so a mode chosen while the device is stopped is not lost.
    ReadoutMode = value;
    if (!DeviceReady)
        return S_FALSE;
    return Device->SetReadoutMode(value);
}

int32_t PlBase::SetTriggerCancelMode(uint8_t value)
{
    logInfo("%s: %hhu", "SetTriggerCancelMode", value);
    if (!(Device->InitFeatureFlags() & kFeatureTriggerCancel))
        return E_NOTIMPL;
    TriggerCancelMode = value;
    if (!DeviceReady)
        return S_FALSE;
    return Device->SetTriggerCancelMode(value);
}

int32_t PlBase::PlbSetBlackLevel(uint16_t level)
{
    const uint64_t f = Model->flag;
    if (!(f & MODEL_FLAG_BLACKLEVEL))
        return E_NOTIMPL;
    // Each limit is 31 scaled to the depth: 31 << 2 = 124 for 10 bits, 31 << 4 = 496 for 12 and 31
    // << 8 = 7936 for 16. A model may carry several depth flags, so the deepest is tested first.
    uint16_t maximum = 31;
    if (f & MODEL_FLAG_RAW16)
        maximum = 7936;
    else if (f & MODEL_FLAG_RAW14)
        maximum = 1984;
    else if (f & (MODEL_FLAG_RAW12 | MODEL_FLAG_GMCY12 | MODEL_FLAG_RAW12PACK))
        maximum = 496;
    else if (f & MODEL_FLAG_RAW11)
        maximum = 248;
    else if (f & MODEL_FLAG_RAW10)
        maximum = 124;
    if (level > maximum)
        return E_INVALIDARG;
    BlackLevel = level;
    // Levels are given on the scale of the sensor's full depth. With an 8-bit format on a 12-bit
    // sensor, a level of 160 is sent as 160 >> 4 = 10, while BlackLevel keeps 160 for a later
    // change of format.
    const uint8_t depth = EntryOf(Model)->maxBitDepth;
    uint16_t sent = level;
    if (depth > 8 && calvexPixelFormatDepth(PixelFormat) <= 8)
        sent = static_cast<uint16_t>(level >> (depth - 8));
    if (!DeviceReady)
        return S_FALSE;
    return Device->SetBlackLevel(sent);
}

// --- Cooling and lighting -------------------------------------------------------------------

int32_t PlBase::SetTECTarget(int32_t target)
{
    if (!tecModel(Model))
        return E_NOTIMPL;
    const ModelEntry *e = EntryOf(Model);
    // The limits come from the model's entry and both ends are allowed. A refused target leaves
    // the stored one untouched.
    if (target < e->tecTargetMin || target > e->tecTargetMax) {
        logError("%s: target = %d, out of range [%hd, %hd]", "SetTECTarget", target,
                 static_cast<short>(e->tecTargetMin), static_cast<short>(e->tecTargetMax));
        return E_INVALIDARG;
    }
    TECTarget = target;
    if (!Device->IsOpen())
        return S_FALSE;
    return Device->SetTecTarget(target);
}

int32_t PlBase::PlbSetFan(uint16_t speed)
{
    if (!(Model->flag & MODEL_FLAG_FAN))
        return E_NOTIMPL;
    if (speed > Model->maxfanspeed)
        return E_INVALIDARG;
    Fan = speed;
    // Stopping the fan also stops the cooling, and does so before the fan command goes out. The
    // nested call passes 0, so it does not come back here to start the fan.
    if (speed == 0 && tecModel(Model))
        PlbSetTec(0);
    if (!Device->IsOpen())
        return S_FALSE;
    return Device->SetFanSpeed(speed);
}

int32_t PlBase::PlbSetTec(uint32_t on)
{
    if (!tecModel(Model))
        return E_NOTIMPL;
    // Cooling without air flow would overheat the hot side: the fan starts first.
    if (on && Fan == 0 && (Model->flag & MODEL_FLAG_FAN))
        PlbSetFan(static_cast<uint16_t>(Model->maxfanspeed));
    // Taken only after the fan call above, because PlbSetFan can itself reach PlbSetTec and the
    // guard is not recursive: holding it earlier could leave the thread waiting for itself.
    TecBusyGuard guard(*this);
    TEC = on;
    if (!Device->IsOpen())
        return S_FALSE;
    return Device->SetTecEnable(static_cast<int32_t>(on));
}

// Serialises the cooling commands: a second caller sleeps in steps of 10 ms until the flag is
// free. The acquire pairs with the release in the destructor, so the next holder sees the TEC
// value written before. SleepClock, when set, replaces the system clock for the waits.
PlBase::TecBusyGuard::TecBusyGuard(PlBase &pl) : pl_(pl)
{
    Clock &clock = pl.SleepClock ? *pl.SleepClock : systemClock();
    while (pl_.TecBusy.test_and_set(std::memory_order_acquire))
        clock.SleepMs(10);
}

// Runs on each way out of PlbSetTec, including the early return for a closed device.
PlBase::TecBusyGuard::~TecBusyGuard()
{
    pl_.TecBusy.clear(std::memory_order_release);
}

int32_t PlBase::SetHeat(uint16_t level)
{
    if (!(Model->flag & MODEL_FLAG_HEAT))
        return E_NOTIMPL;
    // The model's entry sets the limit. The level is checked before it is stored, so a later send
    // cannot pick up a refused value.
    const uint16_t maximum = EntryOf(Model)->heatMax;
    if (level > maximum) {
        logError("%s: val = %hd, max = %hu", "SetHeat", static_cast<short>(level), maximum);
        return E_INVALIDARG;
    }
    Heat = level;
    if (!Device->IsOpen())
        return S_FALSE;
    return Device->SetHeat(level);
}

int32_t PlBase::SetLightSource(uint16_t level)
{
    if (!(Model->flag & MODEL_FLAG_LIGHTSOURCE))
        return E_NOTIMPL;
    const uint16_t maximum = EntryOf(Model)->lightSourceMax;
    if (level > maximum) {
        logError("%s: val = %hu, max = %hu", "SetLightSource", level, maximum);
        return E_INVALIDARG;
    }
    LightSource = level;
    // A closed device still leaves the level stored, and S_FALSE tells the caller that it was not
    // sent.
    if (!Device->IsOpen())
        return S_FALSE;
    return Device->SetLightSource(level);
}

// --- Correction states ---------------------------------------------------------------------

int32_t PlBase::setCorrection(CorrectionKind kind, int32_t value)
{
    // The numeric value of kind picks the row here and the slot in CorrectionRequest, so the rows
    // have to stay in the order of CorrectionKind.
    static const char *const kTags[3][2] = {{"SetFfcStatus", "PL_SetFfcStatus"},
                                            {"SetDfcStatus", "PL_SetDfcStatus"},
                                            {"SetFpncStatus", "PL_SetFpncStatus"}};
    const int k = static_cast<int>(kind);
    logInfo("%s: %d", kTags[k][0], value);
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    logInfo("%s: 0x%08x", kTags[k][1], static_cast<uint32_t>(value));
    // References into the pipeline, so that one body serves all three corrections and the
    // assignments below reach the real fields.
    struct Parts {
        std::mutex &lock;
        uint8_t &apply, &ready, &target, &count;
    };
    Parts c = kind == CorrectionKind::Ffc
                  ? Parts{pl->FfcLock, pl->FfcApply, pl->FfcReady, pl->FfcTarget, pl->FfcCount}
              : kind == CorrectionKind::Dfc
                  ? Parts{pl->DfcLock, pl->DfcApply, pl->DfcReady, pl->DfcTarget, pl->DfcCount}
                  : Parts{pl->FpncLock, pl->FpncApply, pl->FpncReady, pl->FpncTarget,
                          pl->FpncCount};
    const uint32_t v = static_cast<uint32_t>(value);
    bool discarded = false;
    {
        // The same mutex that the accumulation of calibration frames holds, so target, count and
        // ready cannot change in the middle of a step.
        std::lock_guard<std::mutex> lock(c.lock);
        if (value == -1) {
            if (!c.ready)
                return S_FALSE;
            // Discarding also switches the correction off, since its data no longer counts as
            // ready. The count restarts at 0 and the target falls back to a single frame.
            c.apply = c.ready = 0;
            c.count = 0;
            c.target = 1;
            discarded = true;
        } else if (value == 1) {
            // A correction can be switched on only once its calibration has produced data;
            // switching it off needs no such check.
            if (!c.ready)
                return E_UNEXPECTED;
            c.apply = 1;
        } else if (value == 0) {
            c.apply = 0;
        } else if ((v & 0xFF000000u) == 0xFF000000u && (v & 0xFFFFFFu) >= 1 &&
                   (v & 0xFFFFFFu) <= 255) {
            // A top byte of 0xFF with 1 to 255 below it sets the number of frames to average:
            // 0xFF00000A, which is -16777206 as a signed value, asks for 10. The value -1 has the
            // same top byte but was handled above, and 0xFF000000 is refused.
            CorrectionRequest[k] = v;
            c.target = static_cast<uint8_t>(v & 0xFF);
        } else {
            return E_INVALIDARG;
        }
    }
    // The discard upcall runs outside the lock: the camera object reads the state again.
    if (discarded) {
        if (kind == CorrectionKind::Ffc)
            FfcChanged();
        else if (kind == CorrectionKind::Dfc)
            DfcChanged();
        else
            FpncChanged();
    }
    return S_OK;
}

int32_t PlBase::SetFfcStatus(int32_t value)
{
    return setCorrection(CorrectionKind::Ffc, value);
}
int32_t PlBase::SetDfcStatus(int32_t value)
{
    return setCorrection(CorrectionKind::Dfc, value);
}
int32_t PlBase::SetFpncStatus(int32_t value)
{
    return setCorrection(CorrectionKind::Fpnc, value);
}

// --- Queries and network helpers ------------------------------------------------------------

bool PlBase::PlbIsWideFormat() const
{
    // Both conditions are needed: a deep sensor set to an 8-bit format does not deliver wide
    // samples.
    return EntryOf(Model)->maxBitDepth >= 9 && calvexPixelFormatDepth(PixelFormat) > 8;
}

bool PlBase::PlbIsRotated90() const
{
    const PLPipeline *pl = ActivePipeline();
    // A quarter turn either way swaps width and height. Without a pipeline no rotation is in
    // force.
    return pl && (pl->Settings.PLFlags & (kPlfRotate90 | kPlfRotate270)) != 0;
}

uint8_t PlBase::PlbSupportsHdr() const
{
    // Relies on the HDR formats having consecutive numbers from HDR8HL to HDR14HL; one placed
    // outside that run would be missed.
    for (uint8_t f = HDR8HL; f <= HDR14HL; ++f) {
        if (SupportedFormats[f])
            return 1;
    }
    return 0;
}

int32_t PlBase::PlbSetGigeTimeout(uint32_t mode)
{
    HeartbeatMode = mode;
    // The request is stored as given, but the device gets a translated value: 1 sends "0", 2 sends
    // "1", and 0 decides by whether a debugger is attached. Any other number goes out unchanged.
    uint32_t value = mode;
    if (mode == 1)
        value = 0;
    else if (mode == 2)
        value = 1;
    else if (mode == 0)
        value = processTraced() ? 1 : 0; // a debugger stops the process: keep the camera
    char text[16];
    // 16 bytes hold the longest 32-bit number, 10 digits, and its terminator. The length passed on
    // does not count the terminator.
    const int n = std::snprintf(text, sizeof(text), "%u", value);
    return Device->WriteProp("heartbeattimeout", text, static_cast<uint32_t>(n));
}

// --- Sensor options with their settings keys ------------------------------------------------

namespace
{

int32_t storeU8(CamCfg *cfg, const char *key, uint8_t value)
{
    // Without a loaded settings tree the value is simply not written, and the result is still
    // S_OK, so a missing configuration does not stop the setter.
    if (cfg && cfg->tree)
        cfg->PutByte(key, value);
    return S_OK;
}

} // namespace

int32_t PlBase::SetCDS(uint8_t value)
{
    logInfo("%s: %hhu", "SetCDS", value);
    CDS = value;
    storeU8(Cfg, "CDS", value);
    // The member and the settings key are written first, so the choice is kept even when the
    // device is closed and S_FALSE is returned.
    return Device->IsOpen() ? Device->SetCDS(value) : S_FALSE;
}

int32_t PlBase::SetBitRange(uint8_t value)
{
    logInfo("%s: %hhu", "SetBitRange", value);
    BitRange = value;
    storeU8(Cfg, "BitRange", value);
    return Device->IsOpen() ? Device->SetBitRange(value) : S_FALSE;
}

int32_t PlBase::SetOverclock(uint8_t value)
{
    logInfo("%s: %hhu", "SetOverclock", value);
    Overclock = value;
    storeU8(Cfg, "Overclock", value);
    return Device->IsOpen() ? Device->SetOverClock(value) : S_FALSE;
}

int32_t PlBase::SetGlobalReset(uint8_t mode)
{
    logInfo("%s: %d", "SetGlobalReset", mode);
    // Unlike the setters above, an unchanged mode ends here and is neither written nor sent again.
    if (mode == GlobalResetMode) {
        logInfo("%s: sfalse, %u", "SetGlobalReset", mode);
        return S_FALSE;
    }
    GlobalResetMode = mode;
    CfgPutInt(Cfg, "GlobalResetMode", mode);
    return Device->IsOpen() ? Device->SetGlobalReset(mode) : S_FALSE;
}

int32_t PlBase::SetDenoise(uint8_t level)
{
    logInfo("%s: %hhu", "SetDenoise", level);
    if (level == Denoise)
        return S_FALSE;
    Denoise = level;
    storeU8(Cfg, "Denoise", level);
    // The result is that of the device step, so it can differ from S_OK although the level has
    // been stored.
    return PlbSetDenoise(level);
}

int32_t PlBase::SetBandwidthLoose(uint32_t percent)
{
    logInfo("%s: %u", "SetBandwidthLoose", percent);
    if (percent == Bandwidth) {
        logInfo("%s: sfalse, %u", "SetBandwidthLoose", percent);
        return S_FALSE;
    }
    // Cut to 100 before the conversion to 8 bits, which would turn 300 into 44.
    const int32_t hr = PlbSetBandwidth(static_cast<uint8_t>(std::min<uint32_t>(percent, 100)));
    if (hr < 0)
        return hr;
    // Writes the member rather than the argument, so the key holds the clamped value. A device
    // error returned above leaves the key as it was.
    storeU8(Cfg, "Bandwidth", Bandwidth);
    return hr;
}

int32_t PlBase::SetUSM(uint32_t packed, bool force)
{
    // The low 16 bits are the strength, the next 8 the radius and the top 8 the threshold:
    // 0x05030064 means strength 100, radius 3, threshold 5.
    const uint16_t strength = static_cast<uint16_t>(packed & 0xFFFF);
    uint8_t radius = static_cast<uint8_t>((packed >> 16) & 0xFF);
    const uint8_t threshold = static_cast<uint8_t>(packed >> 24);
    if (strength > 500)
        return E_INVALIDARG;
    // Radius 0 stands for the default of 2 and is replaced before the comparison with the stored
    // values, so 0 and 2 count as the same setting.
    if (radius == 0)
        radius = 2;
    if (radius > 10)
        return E_INVALIDARG;
    logInfo("%s: strength = %d, radius = %d, threshold = %d", "SetUSM", strength, radius,
            threshold);
    // force skips this shortcut, so that unchanged values can be applied again.
    if (!force && strength == UsmStrength && radius == UsmRadius && threshold == UsmThreshold) {
        logInfo("%s: sfalse", "SetUSM");
        return S_FALSE;
    }
    UsmStrength = strength;
    UsmRadius = radius;
    UsmThreshold = threshold;
    if (Cfg && Cfg->tree) {
        Cfg->PutU16("UsmStrength", strength);
        Cfg->PutByte("UsmRadius", radius);
        Cfg->PutByte("UsmThreshold", threshold);
    }
    // A camera without its own sharpening leaves the work to the pipeline, the 8-bit one if it
    // exists. By then the values are stored, so E_UNEXPECTED means only that no pipeline could
    // take them.
    if (!(Device->InitFeatureFlags() & kFeatureSharpen)) {
        PLPipeline *pl = Pl8 ? Pl8 : Pl16;
        if (!pl)
            return E_UNEXPECTED;
        return PL_SetUSM(pl, packed);
    }
    if (!Device->IsOpen())
        return S_FALSE;
    // The device takes the strength alone; radius and threshold remain in the members and
    // settings.
    return Device->SetSharpen(strength);
}
