// The option table and its dispatch. Rows with longer rules (bit depth, pixel format, trigger,
// binning, rotation, curve, precise frame rate, HDR, lens state, sequencer, hardware events,
// motors, thread priority) live in options_rules.cpp.

#include "camlib/core/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/first_open.h"
#include "camlib/core/settings_restore.h"
#include "camlib/core/stream_engine.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/accessory_interfaces.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_finish.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/qarvo_auto_focus.h"

namespace calvex
{
namespace
{

constexpr const char *kTag = "putOption";
constexpr uint64_t kBit(unsigned n)
{
    return uint64_t{1} << n;
}
constexpr uint64_t kAccessoryFlags =
    MODEL_FLAG_FILTERWHEEL | MODEL_FLAG_AUTOFOCUSER | MODEL_FLAG_AUXDEVICE;
constexpr uint64_t kNetFlags = kBit(45) | kBit(46) | kBit(47) | kBit(48);

uint64_t flags(const BaseImpl &c)
{
    return c.model->flag;
}
bool has(const BaseImpl &c, uint64_t bits)
{
    return (flags(c) & bits) != 0;
}
const ModelEntry &entry(const BaseImpl &c)
{
    return *EntryOf(c.model);
}
bool colour(const BaseImpl &c)
{
    return !has(c, MODEL_FLAG_MONO);
}
bool feature(BaseImpl &c, uint32_t bit)
{
    return (opt::features(c) & bit) != 0;
}
PLPipeline *pipe(const BaseImpl &c)
{
    return c.pl ? c.pl->ActivePipeline() : nullptr;
}
StreamEngine *engine(BaseImpl &c)
{
    return (c.cam && c.pl) ? &c.stream() : nullptr;
}
int32_t boolOf(int32_t v)
{
    return v != 0 ? 1 : 0;
}
bool hasGainRange(const BaseImpl &c)
{
    return entry(c).gainMin < entry(c).gainMax;
}
// OpenCamera, then the device's open result when it is a failure.
HRESULT openDevice(BaseImpl &c)
{
    OpenCamera(c);
    return c.cam->openResult_ < 0 ? c.cam->openResult_ : S_OK;
}

// A row's "not started" pattern.
#define NOT_STARTED(c)                                                                             \
    do {                                                                                           \
        if (opt::isStarted(c))                                                                     \
            return E_UNEXPECTED;                                                                   \
    } while (0)
#define NEED_PIPE(c, p)                                                                            \
    PLPipeline *p = pipe(c);                                                                       \
    if (!p)                                                                                        \
    return E_UNEXPECTED

using PutFn = HRESULT (*)(BaseImpl &, uint32_t, int32_t);
using GetFn = HRESULT (*)(BaseImpl &, uint32_t, int32_t *);
using GateFn = bool (*)(BaseImpl &);

// A stored byte of the engine: bool, same, not started.
template <uint8_t StreamEngine::*Field> HRESULT putEngineBool(BaseImpl &c, int32_t v)
{
    StreamEngine *e = engine(c);
    if (!e)
        return E_UNEXPECTED;
    const uint8_t b = static_cast<uint8_t>(boolOf(v));
    if (e->*Field == b)
        return S_FALSE;
    NOT_STARTED(c);
    e->*Field = b;
    return S_OK;
}

// Deque lengths 2..1024, same, not started.
template <uint32_t StreamEngine::*Field> HRESULT putDeque(BaseImpl &c, int32_t v)
{
    logInfo("%s: deque = %d", kTag, v);
    if (v < 2 || v > 1024)
        return E_INVALIDARG;
    StreamEngine *e = engine(c);
    if (!e)
        return E_UNEXPECTED;
    if (e->*Field == static_cast<uint32_t>(v))
        return S_FALSE;
    NOT_STARTED(c);
    e->*Field = static_cast<uint32_t>(v);
    return S_OK;
}
template <uint32_t StreamEngine::*Field> HRESULT getDeque(BaseImpl &c, uint32_t, int32_t *out)
{
    StreamEngine *e = engine(c);
    if (!e)
        return E_UNEXPECTED;
    *out = static_cast<int32_t>(e->*Field);
    return S_OK;
}

// Stored-then-sent device delays (78, 79, 82, 83): stored only after the device took them.
template <int32_t (Cam::*Send)(uint32_t), uint32_t Cam::*Field>
HRESULT putDelay(BaseImpl &c, uint32_t, int32_t v)
{
    logInfo("%s: delay = %d", kTag, v);
    if (!feature(c, 0x200))
        return E_NOTIMPL;
    const HRESULT hr = (c.cam->*Send)(static_cast<uint32_t>(v));
    if (hr >= 0)
        c.cam->*Field = static_cast<uint32_t>(v);
    return hr;
}
template <uint32_t Cam::*Field> HRESULT getDelay(BaseImpl &c, uint32_t, int32_t *out)
{
    *out = static_cast<int32_t>(c.cam->*Field);
    return S_OK;
}

// The calibration status word of one correction kind, read under its lock.
HRESULT correctionStatus(BaseImpl &c, int kind, int32_t *out)
{
    NEED_PIPE(c, p);
    std::mutex &lock = kind == 0 ? p->FfcLock : kind == 1 ? p->DfcLock : p->FpncLock;
    std::lock_guard<std::mutex> guard(lock);
    const uint8_t ready = kind == 0 ? p->FfcReady : kind == 1 ? p->DfcReady : p->FpncReady;
    const uint8_t apply = kind == 0 ? p->FfcApply : kind == 1 ? p->DfcApply : p->FpncApply;
    const uint8_t collect = kind == 0 ? p->FfcCollect : kind == 1 ? p->DfcCollect : p->FpncCollect;
    const uint8_t count = kind == 0 ? p->FfcCount : kind == 1 ? p->DfcCount : p->FpncCount;
    const uint8_t target = kind == 0 ? p->FfcTarget : kind == 1 ? p->DfcTarget : p->FpncTarget;
    uint32_t word = ready ? (apply ? 1u : 2u) : 0u;
    if (collect)
        word |= (uint32_t{count} << 8) | (uint32_t{target} << 16);
    *out = static_cast<int32_t>(word);
    return S_OK;
}

// Transport property options (net): a decimal text through the named properties.
HRESULT putProp(BaseImpl &c, const char *key, int32_t v, int32_t lo, int32_t hi)
{
    logInfo("%s: %s = %d", kTag, key, v);
    if (!has(c, kNetFlags))
        return E_NOTIMPL;
    if (v < lo || v > hi)
        return E_INVALIDARG;
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", v);
    return c.cam->WriteProp(key, text, static_cast<uint32_t>(n));
}
HRESULT getProp(BaseImpl &c, const char *key, int32_t *out)
{
    char text[32] = {};
    const HRESULT hr = c.cam->ReadProp(key, text, sizeof text - 1);
    if (hr < 0)
        return hr;
    *out = static_cast<int32_t>(std::strtol(text, nullptr, 0));
    return S_OK;
}

// Pseudo-colour rows: rebuild the tables of the pipeline kind.
void rebuildPseudo(PLPipeline *p)
{
    if (p->Wide)
        BuildPseudoColorTables(p);
    else
        BuildPseudoColorTablesBmp(p);
}
HRESULT putPseudoEnd(BaseImpl &c, bool start, int32_t v)
{
    logInfo("%s: 0x%08x", start ? "SetPseudoStart" : "SetPseudoEnd", static_cast<unsigned>(v));
    if (static_cast<uint32_t>(v) & 0xFF000000u)
        return E_INVALIDARG;
    NEED_PIPE(c, p);
    if (p->OutChannels == 1)
        return E_NOTIMPL;
    uint32_t &field = start ? p->Settings.PseudoStart : p->Settings.PseudoEnd;
    const uint32_t word = static_cast<uint32_t>(v) | 0x80000000u;
    if (field == word)
        return S_FALSE;
    field = word;
    rebuildPseudo(p);
    return S_OK;
}
HRESULT getPseudoEnd(BaseImpl &c, bool start, int32_t *out)
{
    NEED_PIPE(c, p);
    const uint32_t word = start ? p->Settings.PseudoStart : p->Settings.PseudoEnd;
    if (!(word & 0x80000000u))
        return E_NOTIMPL;
    *out = static_cast<int32_t>(word & 0xFFFFFFu);
    return S_OK;
}

// AE damping rows (96, 97).
HRESULT putDamp(BaseImpl &c, bool time, int32_t v)
{
    if (v < 0 || v > 1000)
        return E_INVALIDARG;
    NEED_PIPE(c, p);
    logInfo("%s: %hhu", time ? "SetExpoTimeDamp" : "SetExpoGainDamp", static_cast<uint8_t>(v));
    logInfo("%s: %hhu", time ? "PL_SetExpoTimeDamp" : "PL_SetExpoGainDamp",
            static_cast<uint8_t>(v));
    uint16_t &field = time ? p->Settings.ExpoTimeDamp : p->Settings.ExpoGainDamp;
    if (field == v)
        return S_FALSE;
    field = static_cast<uint16_t>(v);
    return S_OK;
}

// Demosaic rows: which 0 both, 1 video, 2 still.
HRESULT putDemosaic(BaseImpl &c, int which, int32_t v)
{
    logInfo("%s: demosaic = %d", kTag, v);
    if (!colour(c))
        return E_NOTIMPL;
    const uint8_t a = static_cast<uint8_t>(v & 0xFF);
    if (a > 4)
        return E_INVALIDARG;
    NEED_PIPE(c, p);
    PLSettings &s = p->Settings;
    const bool videoSame = s.VideoDemosaic == a;
    const bool stillSame = s.StillDemosaic == a;
    if ((which == 0 && videoSame && stillSame) || (which == 1 && videoSame) ||
        (which == 2 && stillSame))
        return S_FALSE;
    if (which != 2)
        s.VideoDemosaic = a;
    if (which != 1)
        s.StillDemosaic = a;
    return S_OK;
}
HRESULT getDemosaic(BaseImpl &c, uint32_t which, int32_t *out)
{
    NEED_PIPE(c, p);
    const PLSettings &s = p->Settings;
    if (which == 0 && c.model->still > 0) {
        if (s.VideoDemosaic != s.StillDemosaic)
            return E_INVALIDARG;
    }
    *out = which == 2 ? s.StillDemosaic : s.VideoDemosaic;
    return S_OK;
}

// The reading of a device getter with an out parameter of another width.
template <typename T, int32_t (Cam::*Get)(T *)>
HRESULT getDevice(BaseImpl &c, uint32_t, int32_t *out)
{
    T value{};
    const HRESULT hr = (c.cam->*Get)(&value);
    if (hr < 0)
        return hr;
    *out = static_cast<int32_t>(value);
    return S_OK;
}

bool gateFan(BaseImpl &c)
{
    return has(c, MODEL_FLAG_FAN);
}
bool gateTec(BaseImpl &c)
{
    return has(c, MODEL_FLAG_TEC_ONOFF);
}
bool gateColour(BaseImpl &c)
{
    return colour(c);
}
bool gateCurve(BaseImpl &c)
{
    return entry(c).curve != 0;
}
bool gateBlackLevel(BaseImpl &c)
{
    return has(c, MODEL_FLAG_BLACKLEVEL);
}
bool gateCg(BaseImpl &c)
{
    return has(c, MODEL_FLAG_CG);
}
bool gateFocusMotor(BaseImpl &c)
{
    return has(c, MODEL_FLAG_FOCUSMOTOR);
}
bool gateAf(BaseImpl &c)
{
    return has(c, MODEL_FLAG_LENS_AF) && c.af;
}
bool gatePrecise(BaseImpl &c)
{
    return has(c, MODEL_FLAG_PRECISE_FRAMERATE);
}
bool gateBandwidth(BaseImpl &c)
{
    return has(c, MODEL_FLAG_PRECISE_FRAMERATE) && !has(c, kBit(63));
}
template <uint32_t Bit> bool gateFeature(BaseImpl &c)
{
    return feature(c, Bit);
}
bool gateHeat(BaseImpl &c)
{
    return has(c, MODEL_FLAG_HEAT);
}
bool gateLowNoise(BaseImpl &c)
{
    return has(c, MODEL_FLAG_LOWNOISE);
}
bool gateTree(BaseImpl &c)
{
    return c.cfg && c.cfg->tree;
}
bool gateLight(BaseImpl &c)
{
    return has(c, MODEL_FLAG_LIGHTSOURCE);
}
bool gateHeartbeat(BaseImpl &c)
{
    return has(c, MODEL_FLAG_EVENT_HARDWARE);
}
bool gateHighFullwell(BaseImpl &c)
{
    return has(c, MODEL_FLAG_HIGH_FULLWELL);
}
bool gateNet(BaseImpl &c)
{
    return has(c, kNetFlags);
}
bool gateOverclock(BaseImpl &c)
{
    return c.cam->GetOverClockMax() != 0;
}
bool gateIsp(BaseImpl &c)
{
    return has(c, MODEL_FLAG_ISP);
}
bool gateLowPowerTime(BaseImpl &c)
{
    return entry(c).lowPowerTime != 0;
}
bool gateZeroOffset(BaseImpl &c)
{
    return entry(c).zeroOffset != 0 || feature(c, 0x400000);
}
bool gateGainRange(BaseImpl &c)
{
    return hasGainRange(c);
}

HRESULT notImpl(BaseImpl &, uint32_t, int32_t *)
{
    return E_NOTIMPL;
}

#define PUT [](BaseImpl & c, uint32_t idx, int32_t v) -> HRESULT
#define GET [](BaseImpl & c, uint32_t idx, int32_t * out) -> HRESULT
#define UNUSED_ARGS (void)c, (void)idx, (void)v
#define UNUSED_OUT (void)c, (void)idx, (void)out

const OptionRow kRows[] = {
    {OPT_NOFRAME_TIMEOUT, "OPT_NOFRAME_TIMEOUT", OptPut::Handler, PUT{(void)idx;
logInfo("%s: noframe timeout = %d", kTag, v);
if (v < 0 || (v > 1 && v < 500))
    return E_INVALIDARG;
StreamEngine *e = engine(c);
if (!e)
    return E_UNEXPECTED;
if (e->noFrameTimeout == static_cast<uint32_t>(v))
    return S_FALSE;
e->noFrameTimeout = static_cast<uint32_t>(v);
return S_OK;
} // namespace
, nullptr, GET
{
    (void)idx;
    StreamEngine *e = engine(c);
    if (!e)
        return E_UNEXPECTED;
    *out = static_cast<int32_t>(e->noFrameTimeout);
    return S_OK;
}
} // namespace calvex
, {OPT_THREAD_PRIORITY, "OPT_THREAD_PRIORITY", OptPut::Handler, opt::putThreadPriority, nullptr,
   GET{(void)idx;
*out = static_cast<int32_t>(c.threadPriority);
return S_OK;
}
}
, {OPT_RAW, "OPT_RAW", OptPut::Handler, PUT{(void)idx;
logInfo("%s: raw = %d", kTag, v);
if (!c.cfg)
    return E_UNEXPECTED;
const uint8_t b = static_cast<uint8_t>(boolOf(v));
if (c.cfg->raw == b)
    return S_FALSE;
if (opt::isStarted(c)) {
    logError("%s: raw, failed by started", kTag);
    return E_UNEXPECTED;
}
c.cfg->raw = b;
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    *out = c.cfg ? c.cfg->raw : 0;
    return S_OK;
}
}
, {OPT_HISTOGRAM, "OPT_HISTOGRAM", OptPut::Handler, PUT{(void)idx;
logInfo("%s: histogram = %d", kTag, v);
c.histogramOption = static_cast<uint8_t>(boolOf(v));
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    *out = c.histogramOption;
    return S_OK;
}
}
, {OPT_BITDEPTH, "OPT_BITDEPTH", OptPut::Handler, opt::putBitDepth, nullptr, GET{(void)idx;
*out = calvexPixelFormatDepth(c.pl->PixelFormat) > 8 ? 1 : 0;
return S_OK;
}
}
, {OPT_FAN, "OPT_FAN", OptPut::Handler, PUT{(void)idx;
logInfo("%s: fan = %d", kTag, v);
return c.put_Fan(v & 0xFFFF);
}
, gateFan, GET
{
    (void)idx;
    *out = (c.pl->Model->flag & MODEL_FLAG_FAN) ? c.pl->Fan : 0;
    return S_OK;
}
}
, {OPT_TEC, "OPT_TEC", OptPut::Handler, PUT{(void)idx;
logInfo("%s: tec = %d", kTag, v);
return c.put_TEC(boolOf(v));
}
, gateTec, GET
{
    (void)idx;
    *out = c.pl->PlbGetTec() ? 1 : 0;
    return S_OK;
}
}
, {OPT_LINEAR, "OPT_LINEAR", OptPut::Handler, PUT{(void)idx;
logInfo("%s: linear = %d", kTag, v);
uint8_t lut = c.pl->PlbGetLutFlags();
lut = v ? (lut | 0x4) : (lut & ~0x4);
return c.pl->PlbSetLutFlags(lut);
}
, nullptr, GET
{
    (void)idx;
    *out = (c.pl->PlbGetLutFlags() & 0x4) ? 1 : 0;
    return S_OK;
}
}
, {OPT_CURVE, "OPT_CURVE", OptPut::Handler, opt::putCurve, gateCurve, GET{(void)idx;
*out = static_cast<int32_t>(c.pl->PlbGetCurveMode());
return S_OK;
}
}
, {OPT_TRIGGER, "OPT_TRIGGER", OptPut::Handler, opt::putTrigger, nullptr, GET{(void)idx;
const uint8_t mode = c.cam->triggerMode_;
*out = (mode == 2 && c.cam->triggerMix_) ? 3 : mode;
return S_OK;
}
}
, {OPT_RGB, "OPT_RGB", OptPut::Handler, PUT{(void)idx;
logInfo("%s: rgb = %d", kTag, v);
if (v < 0 || v > 5)
    return E_INVALIDARG;
if (entry(c).maxBitDepth <= 8 && (v == 1 || v == 4 || v == 5))
    return E_NOTIMPL;
if (colour(c) && (v == 3 || v == 4))
    return E_NOTIMPL;
if (c.pl->RgbMode == static_cast<uint32_t>(v))
    return S_FALSE;
NOT_STARTED(c);
c.pl->RgbMode = static_cast<uint32_t>(v);
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    *out = static_cast<int32_t>(c.pl->RgbMode);
    return S_OK;
}
}
, {OPT_COLORMATRIX, "OPT_COLORMATRIX", OptPut::Handler, PUT{(void)idx;
logInfo("%s: colormatrix = %d", kTag, v);
if (!colour(c))
    return E_NOTIMPL;
const uint8_t b = static_cast<uint8_t>(boolOf(v));
if (c.pl->UseColorMatrix == b)
    return S_FALSE;
c.pl->UseColorMatrix = b;
c.pl->PlbApplyColorMatrix();
return S_OK;
}
, gateColour, GET
{
    (void)idx;
    *out = c.pl->UseColorMatrix;
    return S_OK;
}
}
, {OPT_WBGAIN, "OPT_WBGAIN", OptPut::Handler, PUT{(void)idx;
logInfo("%s: wbgain = %d", kTag, v);
if (!colour(c))
    return E_NOTIMPL;
const uint8_t b = static_cast<uint8_t>(boolOf(v));
if (c.pl->UseInitGains == b)
    return S_FALSE;
c.pl->UseInitGains = b;
c.pl->PlbApplyInitWbGain();
return S_OK;
}
, gateColour, GET
{
    (void)idx;
    *out = c.pl->UseInitGains;
    return S_OK;
}
}
, {OPT_TECTARGET, "OPT_TECTARGET", OptPut::Handler, PUT{(void)idx;
logInfo("%s: tec target = %d", kTag, v);
return c.put_TECTarget(v);
}
, gateTec, GET
{
    (void)idx;
    int target = 0;
    const HRESULT hr = c.get_TECTarget(&target);
    if (hr >= 0)
        *out = target;
    return hr;
}
}
, {OPT_AUTOEXP_POLICY, "OPT_AUTOEXP_POLICY", OptPut::Handler, PUT{(void)idx;
logInfo("%s: ae policy = %d", kTag, v);
if (!hasGainRange(c))
    return v == 0 ? S_FALSE : E_INVALIDARG;
if (v < 0 || v > 3)
    return E_INVALIDARG;
NEED_PIPE(c, p);
if (p->Settings.AePolicy == static_cast<uint32_t>(v))
    return S_FALSE;
logInfo("%s: %hhd", "SetAePolicy", static_cast<int8_t>(v));
logInfo("%s: %hhu", "PL_SetAePolicy", static_cast<uint8_t>(v));
p->Settings.AePolicy = static_cast<uint32_t>(v);
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    NEED_PIPE(c, p);
    *out = static_cast<int32_t>(p->Settings.AePolicy);
    return S_OK;
}
}
, {OPT_FRAMERATE, "OPT_FRAMERATE", OptPut::Handler, PUT{(void)idx;
logInfo("%s: framerate = %d", kTag, v);
if (v < 0 || v > 63)
    return E_INVALIDARG;
StreamEngine *e = engine(c);
if (!e)
    return E_UNEXPECTED;
e->rate.setLimit(static_cast<uint32_t>(v));
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    StreamEngine *e = engine(c);
    if (!e)
        return E_UNEXPECTED;
    *out = static_cast<int32_t>(e->rate.limit());
    return S_OK;
}
}
, {OPT_DEMOSAIC, "OPT_DEMOSAIC", OptPut::Handler, PUT{(void)idx;
return putDemosaic(c, 0, v);
}
, gateColour, GET
{
    (void)idx;
    return getDemosaic(c, 0, out);
}
}
, {OPT_DEMOSAIC_VIDEO, "OPT_DEMOSAIC_VIDEO", OptPut::Handler, PUT{(void)idx;
return putDemosaic(c, 1, v);
}
, gateColour, GET
{
    (void)idx;
    return getDemosaic(c, 1, out);
}
}
, {OPT_DEMOSAIC_STILL, "OPT_DEMOSAIC_STILL", OptPut::Handler, PUT{(void)idx;
return putDemosaic(c, 2, v);
}
, gateColour, GET
{
    (void)idx;
    return getDemosaic(c, 2, out);
}
}
, {OPT_BLACKLEVEL, "OPT_BLACKLEVEL", OptPut::Handler, PUT{(void)idx;
logInfo("%s: blacklevel = %d", kTag, v);
uint32_t current = 0;
if (c.pl->PlbGetBlackLevel(&current) >= 0 && current == static_cast<uint32_t>(v))
    return S_FALSE;
if (!(c.pl->Model->flag & MODEL_FLAG_BLACKLEVEL))
    return E_NOTIMPL;
const uint8_t maxDepth = entry(c).maxBitDepth;
uint32_t level = static_cast<uint32_t>(v);
if (maxDepth > 8 && calvexPixelFormatDepth(c.pl->PixelFormat) <= 8)
    level <<= (maxDepth - 8);
return c.pl->PlbSetBlackLevel(static_cast<uint16_t>(level));
}
, gateBlackLevel, GET
{
    (void)idx;
    uint32_t level = 0;
    const HRESULT hr = c.pl->PlbGetBlackLevel(&level);
    if (hr >= 0)
        *out = static_cast<int32_t>(level);
    return hr;
}
}
, {OPT_MULTITHREAD, "OPT_MULTITHREAD", OptPut::Handler, PUT{(void)idx;
logInfo("%s: multithread = %d", kTag, v);
const uint8_t b = static_cast<uint8_t>(boolOf(v));
if (c.pl->BandWorkersAllowed == b)
    return S_FALSE;
NOT_STARTED(c);
c.pl->BandWorkersAllowed = b;
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    *out = c.pl->BandWorkersAllowed;
    return S_OK;
}
}
, {OPT_BINNING, "OPT_BINNING", OptPut::Handler, opt::putBinning, nullptr, GET{(void)idx;
*out = c.cam->binning_;
return S_OK;
}
}
, {OPT_ROTATE, "OPT_ROTATE", OptPut::Handler, opt::putRotate, nullptr, GET{(void)idx;
NEED_PIPE(c, p);
const uint32_t bits = p->Settings.PLFlags & kPlfRotateMask;
*out = bits == kPlfRotate90 ? 90 : bits == kPlfRotate180 ? 180 : bits == kPlfRotate270 ? 270 : 0;
return S_OK;
}
}
, {OPT_CG, "OPT_CG", OptPut::Handler, PUT{(void)idx;
logInfo("%s: cg = %d", kTag, v);
if (!has(c, MODEL_FLAG_CG))
    return E_NOTIMPL;
const int32_t top = has(c, MODEL_FLAG_CGHDR | MODEL_FLAG_BREMTO) ? 2 : 1;
if (v < 0 || v > top)
    return E_INVALIDARG;
if (c.pl->PlbGetCG() == v)
    return S_FALSE;
return c.pl->SetCG(static_cast<uint8_t>(v));
}
, gateCg, GET
{
    (void)idx;
    *out = c.pl->PlbGetCG();
    return S_OK;
}
}
, {OPT_PIXEL_FORMAT, "OPT_PIXEL_FORMAT", OptPut::Handler, opt::putPixelFormat, nullptr,
   GET{(void)idx;
*out = c.pl->PixelFormat;
return S_OK;
}
}
, {OPT_FFC, "OPT_FFC", OptPut::Handler, PUT{(void)idx;
return c.pl->SetFfcStatus(v);
}
, nullptr, GET
{
    (void)idx;
    return correctionStatus(c, 0, out);
}
}
, {OPT_DDR_DEPTH, "OPT_DDR_DEPTH", OptPut::Handler, PUT{(void)idx;
logInfo("%s: ddr depth = %d", kTag, v);
if (!has(c, MODEL_FLAG_CCD_INTERLACED | kBit(3) | MODEL_FLAG_MONO))
    return E_NOTIMPL;
if (v < -1 || v > 1)
    return E_INVALIDARG;
if (static_cast<int32_t>(c.pl->DdrDepth) == v)
    return S_FALSE;
c.pl->DdrDepth = static_cast<uint32_t>(v);
if (StreamEngine *e = engine(c))
    e->ddrDepth = static_cast<uint8_t>(v);
if (!opt::isStarted(c))
    return S_FALSE;
return c.SetDdrRealtime();
}
, nullptr, GET
{
    (void)idx;
    *out = static_cast<int32_t>(c.pl->DdrDepth);
    return S_OK;
}
}
, {OPT_DFC, "OPT_DFC", OptPut::Handler, PUT{(void)idx;
return c.pl->SetDfcStatus(v);
}
, nullptr, GET
{
    (void)idx;
    return correctionStatus(c, 1, out);
}
}
, {OPT_SHARPENING, "OPT_SHARPENING", OptPut::Handler, PUT{(void)idx;
logInfo("%s: sharpening = 0x%08x", kTag, static_cast<unsigned>(v));
const uint32_t u = static_cast<uint32_t>(v);
const uint32_t strength = u & 0xFFFF;
const uint32_t radius = (u >> 16) & 0xFF;
if (strength > 500 || radius > 10)
    return E_INVALIDARG;
return c.pl->SetUSM(u, false);
}
, nullptr, GET
{
    (void)idx;
    *out = static_cast<int32_t>((uint32_t{c.pl->UsmThreshold} << 24) |
                                (uint32_t{c.pl->UsmRadius} << 16) | c.pl->UsmStrength);
    return S_OK;
}
}
, {OPT_FACTORY, "OPT_FACTORY", OptPut::Handler, PUT{(void)idx;
logInfo("%s: factory = %d", kTag, v);
if (v != 0)
    return E_INVALIDARG;
const HRESULT hr = c.CheckWrongThread();
if (hr < 0)
    return hr;
return c.LoadPreset(static_cast<unsigned>(-1));
}
, nullptr, nullptr
}
, {OPT_TEC_VOLTAGE, "OPT_TEC_VOLTAGE", OptPut::ReadOnly, nullptr, gateTec, GET{(void)idx;
if (c.failed)
    return E_UNEXPECTED;
const HRESULT open = openDevice(c);
if (open < 0)
    return open;
const int32_t volts = c.cam->GetTecVoltage();
if (volts == E_NOTIMPL)
    return E_NOTIMPL;
if (volts == -1)
    return E_FAIL;
*out = volts;
return S_OK;
}
}
, {OPT_TEC_VOLTAGE_MAX, "OPT_TEC_VOLTAGE_MAX", OptPut::Handler, PUT{(void)idx;
logInfo("%s: tec voltage max = %d", kTag, v);
if (!has(c, MODEL_FLAG_TEC_ONOFF))
    return E_NOTIMPL;
if (c.pl->TecVoltageMax == v)
    return S_FALSE;
const uint32_t range = entry(c).tecVoltageRange;
if (v < static_cast<int32_t>(range & 0xFFFF) || v > static_cast<int32_t>(range >> 16))
    return E_INVALIDARG;
logInfo("%s: %u", "bSetTecVoltageMax", static_cast<unsigned>(v));
const HRESULT hr = c.cam->bSetTecVoltageMax(static_cast<uint32_t>(v));
if (hr >= 0)
    c.pl->TecVoltageMax = static_cast<uint16_t>(v);
return hr;
}
, gateTec, GET
{
    (void)idx;
    *out = c.pl->TecVoltageMax;
    return S_OK;
}
}
, {OPT_DEVICE_RESET, "OPT_DEVICE_RESET", OptPut::Handler, PUT{UNUSED_ARGS;
logInfo("%s: device reset", kTag);
const HRESULT open = openDevice(c);
if (open < 0)
    return open;
return c.cam->ResetDevice();
}
, nullptr, nullptr
}
, {OPT_UPSIDE_DOWN, "OPT_UPSIDE_DOWN", OptPut::Handler, PUT{(void)idx;
logInfo("%s: upsidedown = %d", kTag, v);
const uint8_t b = static_cast<uint8_t>(boolOf(v));
if (c.pl->UpsideDown == b)
    return S_FALSE;
NOT_STARTED(c);
c.pl->UpsideDown = b;
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    *out = c.pl->UpsideDown;
    return S_OK;
}
}
, {OPT_FOCUSPOS, "OPT_FOCUSPOS", OptPut::Handler, PUT{(void)idx;
logInfo("%s: focus pos = %d", kTag, v);
if (!has(c, MODEL_FLAG_FOCUSMOTOR))
    return E_NOTIMPL;
return c.cam->SetFocusPos(static_cast<uint16_t>(v));
}
, gateFocusMotor, getDevice<uint16_t, &Cam::GetFocusPos>
}
,
    // \todo The lens controller's mode and state accessors come with the lens controller;
    // until then a camera with one answers E_NOTIMPL after the gates.
    {OPT_AFMODE, "OPT_AFMODE", OptPut::Handler, PUT{(void)idx;
logInfo("%s: af mode = %d", kTag, v);
if (!gateAf(c))
    return E_NOTIMPL;
if (v < 0 || v > 4)
    return E_INVALIDARG;
return E_NOTIMPL;
}
, gateAf, notImpl
}
, {OPT_AFSTATUS, "OPT_AFSTATUS", OptPut::ReadOnly, nullptr, gateAf, notImpl},
    {OPT_TESTPATTERN, "OPT_TESTPATTERN", OptPut::Handler, PUT{(void)idx;
logInfo("%s: %d", "SetTestPattern", v);
if (c.pl->TestPattern == static_cast<uint32_t>(v))
    return S_FALSE;
c.pl->TestPattern = static_cast<uint32_t>(v);
if (!c.pl->DeviceReady)
    return S_FALSE;
return c.cam->SetTestPattern(v);
}
, nullptr, GET
{
    (void)idx;
    *out = static_cast<int32_t>(c.pl->TestPattern);
    return S_OK;
}
}
, {OPT_AUTOEXP_THRESHOLD, "OPT_AUTOEXP_THRESHOLD", OptPut::Handler, PUT{(void)idx;
if (v < 2 || v > 15)
    return E_INVALIDARG;
NEED_PIPE(c, p);
logInfo("%s: %d", "SetAeThreshold", v);
logInfo("%s: %d", "PL_SetAeThreshold", v);
if (p->Settings.AeThreshold == static_cast<uint32_t>(v))
    return S_FALSE;
p->Settings.AeThreshold = static_cast<uint32_t>(v);
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    NEED_PIPE(c, p);
    *out = static_cast<int32_t>(p->Settings.AeThreshold);
    return S_OK;
}
}
, {OPT_BYTEORDER, "OPT_BYTEORDER", OptPut::Handler, opt::putByteOrder, nullptr, GET{(void)idx;
*out = c.pl->BgrOrder;
return S_OK;
}
}
, {OPT_NOPACKET_TIMEOUT, "OPT_NOPACKET_TIMEOUT", OptPut::Handler, PUT{(void)idx;
logInfo("%s: nopacket timeout = %d", kTag, v);
if (v < 500)
    return E_INVALIDARG;
if (c.cam->noPacketTimeoutMs_ == static_cast<uint32_t>(v))
    return S_FALSE;
c.cam->noPacketTimeoutMs_ = static_cast<uint32_t>(v);
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    *out = static_cast<int32_t>(c.cam->noPacketTimeoutMs_);
    return S_OK;
}
}
, {OPT_MAX_PRECISE_FRAMERATE, "OPT_MAX_PRECISE_FRAMERATE", OptPut::ReadOnly, nullptr, gatePrecise,
   GET{(void)idx;
NOT_STARTED(c);
uint32_t lo = 0, hi = 0;
c.pl->PlbGetPreciseRange(&lo, &hi);
*out = static_cast<int32_t>(hi);
return S_OK;
}
}
, {OPT_PRECISE_FRAMERATE, "OPT_PRECISE_FRAMERATE", OptPut::Handler, opt::putPreciseFrameRate,
   gatePrecise, GET{(void)idx;
*out = static_cast<int32_t>(c.pl->PreciseFrameRate);
return S_OK;
}
}
, {OPT_BANDWIDTH, "OPT_BANDWIDTH", OptPut::Handler, PUT{(void)idx;
logInfo("%s: bandwidth = %d", kTag, v);
if (!gateBandwidth(c))
    return E_NOTIMPL;
if (v < 1 || v > 100)
    return E_INVALIDARG;
if (c.pl->Bandwidth == v)
    return S_FALSE;
c.pl->BandwidthExplicit = 1;
return c.pl->SetBandwidthLoose(static_cast<uint32_t>(v));
}
, gateBandwidth, GET
{
    (void)idx;
    *out = c.pl->Bandwidth;
    return S_OK;
}
}
, {OPT_RELOAD, "OPT_RELOAD", OptPut::Handler, PUT{UNUSED_ARGS;
logInfo("%s: reload", kTag);
if (!feature(c, 0x1))
    return E_NOTIMPL;
if (c.cam->triggerMode_ == 0)
    return E_UNEXPECTED;
return c.cam->Reload();
}
, gateFeature<0x1>, [](BaseImpl &, uint32_t, int32_t *) -> HRESULT { return S_OK; }
}
, {OPT_CALLBACK_THREAD, "OPT_CALLBACK_THREAD", OptPut::Handler, PUT{(void)idx;
logInfo("%s: callback thread = %d", kTag, v);
return putEngineBool<&StreamEngine::callbackThreadOption>(c, v);
}
, nullptr, GET
{
    (void)idx;
    StreamEngine *e = engine(c);
    if (!e)
        return E_UNEXPECTED;
    *out = e->callbackThreadOption;
    return S_OK;
}
}
, {OPT_FRONTEND_DEQUE_LENGTH, "OPT_FRONTEND_DEQUE_LENGTH", OptPut::Handler, PUT{(void)idx;
return putDeque<&StreamEngine::frontEnd>(c, v);
}
, nullptr, getDeque<&StreamEngine::frontEnd>
}
, {OPT_MIN_PRECISE_FRAMERATE, "OPT_MIN_PRECISE_FRAMERATE", OptPut::ReadOnly, nullptr, gatePrecise,
   GET{(void)idx;
NOT_STARTED(c);
*out = static_cast<int32_t>(c.pl->PlbGetPreciseMin());
return S_OK;
}
}
, {OPT_SEQUENCER_ONOFF, "OPT_SEQUENCER_ONOFF", OptPut::Handler, PUT{(void)idx;
logInfo("%s: sequencer = %d", kTag, v);
if (!feature(c, 0x10000000))
    return E_NOTIMPL;
return c.cam->SetSequencerMode(static_cast<uint8_t>(boolOf(v)));
}
, gateFeature<0x10000000>, getDevice<uint8_t, &Cam::GetSequencerMode>
}
, {OPT_SEQUENCER_NUMBER, "OPT_SEQUENCER_NUMBER", OptPut::Handler, opt::putSequencerNumber,
   gateFeature<0x10000000>, GET{(void)idx;
*out = static_cast<int32_t>(c.pl->SequencerExpoTimes.size() + 1);
return S_OK;
}
}
, {OPT_DENOISE, "OPT_DENOISE", OptPut::Handler, PUT{(void)idx;
logInfo("%s: denoise = %d", kTag, v);
if (v < 0 || v > 100)
    return E_INVALIDARG;
if (!feature(c, 0x20))
    return E_NOTIMPL;
if (c.pl->Denoise == v)
    return S_FALSE;
return c.pl->SetDenoise(static_cast<uint8_t>(v));
}
, gateFeature<0x20>, GET
{
    (void)idx;
    *out = c.pl->Denoise;
    return S_OK;
}
}
, {OPT_HEAT_MAX, "OPT_HEAT_MAX", OptPut::NotAPut, nullptr, gateHeat, GET{(void)idx;
*out = entry(c).heatMax;
return S_OK;
}
}
, {OPT_HEAT, "OPT_HEAT", OptPut::Handler, PUT{(void)idx;
logInfo("%s: heat = %d", kTag, v);
if (!has(c, MODEL_FLAG_HEAT))
    return E_NOTIMPL;
if (v < 0 || v > entry(c).heatMax)
    return E_INVALIDARG;
if (opt::isStarted(c) && c.pl->Heat == v)
    return S_FALSE;
const HRESULT open = openDevice(c);
if (open < 0)
    return open;
return c.pl->SetHeat(static_cast<uint16_t>(v));
}
, gateHeat, GET
{
    (void)idx;
    *out = c.pl->Heat;
    return S_OK;
}
}
, {OPT_LOW_NOISE, "OPT_LOW_NOISE", OptPut::Handler, PUT{(void)idx;
logInfo("%s: low noise = %d", kTag, v);
if (!has(c, MODEL_FLAG_LOWNOISE))
    return E_NOTIMPL;
const int32_t b = boolOf(v);
if (c.pl->PlbGetLowNoise() == b)
    return S_FALSE;
return c.pl->SetLowNoise(b);
}
, gateLowNoise, GET
{
    (void)idx;
    *out = c.pl->PlbGetLowNoise();
    return S_OK;
}
}
, {OPT_POWER, "OPT_POWER", OptPut::ReadOnly, nullptr, nullptr, getDevice<int32_t, &Cam::GetPower>},
    {OPT_GLOBAL_RESET, "OPT_GLOBAL_RESET", OptPut::Handler, PUT{(void)idx;
logInfo("%s: global reset = %d", kTag, v);
return c.pl->SetGlobalReset(static_cast<uint8_t>(boolOf(v)));
}
, gateFeature<0x400>, GET
{
    (void)idx;
    *out = c.pl->GlobalResetMode;
    return S_OK;
}
}
, {OPT_OPEN_STATUS, "OPT_OPEN_STATUS", OptPut::NotAPut, nullptr, nullptr, GET{(void)idx;
*out = c.cam->openResult_;
return S_OK;
}
}
, {OPT_FLUSH, "OPT_FLUSH", OptPut::Handler, PUT{(void)idx;
logInfo("%s: flush = %d", kTag, v);
return c.flush(static_cast<uint32_t>(v), true);
}
, nullptr, nullptr
}
, {OPT_PENDING_FRAMES, "OPT_PENDING_FRAMES", OptPut::NotAPut, nullptr, nullptr, GET{(void)idx;
StreamEngine *e = engine(c);
if (!e)
    return E_UNEXPECTED;
const FrameRateHistory::Snapshot s = e->rate.snapshot();
*out = s.frames > s.processed ? static_cast<int32_t>(s.frames - s.processed) : 0;
return S_OK;
}
}
, {OPT_DUMP_CFG, "OPT_DUMP_CFG", OptPut::Handler, PUT{(void)idx;
logInfo("%s: dump cfg = %d", kTag, v);
if (!gateTree(c))
    return E_NOTIMPL;
if (v == -1) {
    c.FlushCfg();
    Cam *cam = c.cam;
    EepromIo io;
    io.read = [cam](uint32_t a, uint8_t *b, uint32_t n) { return cam->ReadEEPROM(a, b, n); };
    io.write = [cam](uint32_t a, const uint8_t *b, uint32_t n) {
        return cam->WriteEEPROM(a, b, n);
    };
    return ::DumpCfg(c.cfg, io);
}
if (v != 0 && v != 1)
    return E_INVALIDARG;
if (c.saveAtStop == v)
    return S_FALSE;
c.saveAtStop = static_cast<uint8_t>(v);
if (StreamEngine *e = engine(c))
    e->saveAtStop = c.saveAtStop;
return S_OK;
}
, gateTree, GET
{
    (void)idx;
    *out = c.saveAtStop;
    return S_OK;
}
}
, {OPT_DEFECT_PIXEL, "OPT_DEFECT_PIXEL", OptPut::Handler, PUT{(void)idx;
const bool b = v != 0;
logInfo("%s: %d", "SetDefectEanble", b ? 1 : 0);
if (c.pl->DeviceReady && feature(c, 0x10000))
    c.cam->SetDefectHW(b ? 1 : 0);
NEED_PIPE(c, p);
PL_SetDefectEnable(p, b);
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    PLPipeline *p = pipe(c);
    *out = !p || (p->Settings.PLFlags & kPlfDefect) ? 1 : 0;
    return S_OK;
}
}
, {OPT_BACKEND_DEQUE_LENGTH, "OPT_BACKEND_DEQUE_LENGTH", OptPut::Handler, PUT{(void)idx;
return putDeque<&StreamEngine::backEnd>(c, v);
}
, nullptr, getDeque<&StreamEngine::backEnd>
}
, {OPT_LIGHTSOURCE_MAX, "OPT_LIGHTSOURCE_MAX", OptPut::ReadOnly, nullptr, gateLight, GET{(void)idx;
*out = entry(c).lightSourceMax;
return S_OK;
}
}
, {OPT_LIGHTSOURCE, "OPT_LIGHTSOURCE", OptPut::Handler, PUT{(void)idx;
logInfo("%s: lightsource = %d", kTag, v);
if (!has(c, MODEL_FLAG_LIGHTSOURCE))
    return E_NOTIMPL;
if (v < 0 || v > entry(c).lightSourceMax)
    return E_INVALIDARG;
if (opt::isStarted(c) && c.pl->LightSource == v)
    return S_FALSE;
const HRESULT open = openDevice(c);
if (open < 0)
    return open;
return c.pl->SetLightSource(static_cast<uint16_t>(v));
}
, gateLight, GET
{
    (void)idx;
    *out = c.pl->LightSource;
    return S_OK;
}
}
, {OPT_HEARTBEAT, "OPT_HEARTBEAT", OptPut::Handler, PUT{(void)idx;
logInfo("%s: heartbeat = %d", kTag, v);
if (!has(c, MODEL_FLAG_EVENT_HARDWARE))
    return E_NOTIMPL;
if (v != 0 && (v < 100 || v > 10000))
    return E_INVALIDARG;
return c.cam->SetHeartbeat(static_cast<uint32_t>(v));
}
, gateHeartbeat, getDevice<uint32_t, &Cam::GetHeartbeat>
}
, {OPT_STILL_REQUESTS, "OPT_STILL_REQUESTS", OptPut::ReadOnly, nullptr, nullptr, GET{(void)idx;
std::lock_guard<std::mutex> lock(c.stillLock);
*out = static_cast<int32_t>(c.stillRequests.size());
return S_OK;
}
}
, {OPT_STILL_QUEUE, "OPT_STILL_QUEUE", OptPut::ReadOnly, nullptr, nullptr, GET{(void)idx;
StreamEngine *e = engine(c);
*out = e ? static_cast<int32_t>(e->back.stillSize()) : 0;
return S_OK;
}
}
, {OPT_USB_PACKETS, "OPT_USB_PACKETS", OptPut::ReadOnly, nullptr, nullptr, GET{(void)idx;
if (!c.usb)
    return E_NOTIMPL;
*out = static_cast<int32_t>(c.usb->packetCount_.load());
return S_OK;
}
}
,
    // The filter-wheel rows belong to the accessory step of the dispatch.
    {OPT_FILTERWHEEL_SLOT, "OPT_FILTERWHEEL_SLOT", OptPut::ReadOnly, nullptr, nullptr, nullptr},
    {OPT_FILTERWHEEL_POSITION,
     "OPT_FILTERWHEEL_POSITION",
     OptPut::ReadOnly,
     nullptr,
     nullptr,
     nullptr},
    {OPT_AUTOEXPOSURE_PERCENT, "OPT_AUTOEXPOSURE_PERCENT", OptPut::Handler, PUT{(void)idx;
logInfo("%s: ae percent = %d", kTag, v);
if (v < 0 || v > 100)
    return E_INVALIDARG;
return c.pl->SetAePercent(static_cast<uint8_t>(v));
}
, nullptr, GET
{
    (void)idx;
    NEED_PIPE(c, p);
    *out = p->Settings.AePercent;
    return S_OK;
}
}
, {OPT_ANTI_SHUTTER, "OPT_ANTI_SHUTTER", OptPut::Handler, PUT{(void)idx;
logInfo("%s: anti shutter = %d", kTag, v);
if (!feature(c, 0x100))
    return E_NOTIMPL;
return c.pl->SetAntiShutter(static_cast<uint8_t>(v & 0xFF));
}
, gateFeature<0x100>, GET
{
    (void)idx;
    NEED_PIPE(c, p);
    *out = p->Settings.AntiShutterEffect;
    return S_OK;
}
}
, {OPT_CHAMBER_HT, "OPT_CHAMBER_HT", OptPut::ReadOnly,
   nullptr,        nullptr,          getDevice<int32_t, &Cam::GetChamberHT>},
    {OPT_ENV_HT, "OPT_ENV_HT", OptPut::ReadOnly,
     nullptr,    nullptr,      getDevice<int32_t, &Cam::GetEnvHT>},
    {OPT_EXPOSURE_PRE_DELAY, "OPT_EXPOSURE_PRE_DELAY",
     OptPut::Handler,        putDelay<&Cam::SetExpoPreDelay, &Cam::expoPreDelay_>,
     gateFeature<0x200>,     getDelay<&Cam::expoPreDelay_>},
    {OPT_EXPOSURE_POST_DELAY, "OPT_EXPOSURE_POST_DELAY",
     OptPut::Handler,         putDelay<&Cam::SetExpoPostDelay, &Cam::expoPostDelay_>,
     gateFeature<0x200>,      getDelay<&Cam::expoPostDelay_>},
    {OPT_AUTOEXP_STATUS, "OPT_AUTOEXP_STATUS", OptPut::ReadOnly, nullptr, nullptr, GET{(void)idx;
NEED_PIPE(c, p);
std::lock_guard<std::mutex> lock(p->ExpoLock);
*out = static_cast<int32_t>(p->aeStatus);
return S_OK;
}
}
, {OPT_AUTOEXPO_TRIGGER, "OPT_AUTOEXPO_TRIGGER", OptPut::Handler, PUT{(void)idx;
logInfo("%s: ae trigger = %d", kTag, v);
const uint8_t b = static_cast<uint8_t>(boolOf(v));
if (c.pl->AeInTrigger == b)
    return S_FALSE;
c.pl->AeInTrigger = b;
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    *out = c.pl->AeInTrigger;
    return S_OK;
}
}
, {OPT_LINE_PRE_DELAY, "OPT_LINE_PRE_DELAY",
   OptPut::Handler,    putDelay<&Cam::SetLinePreDelay, &Cam::linePreDelay_>,
   gateFeature<0x200>, getDelay<&Cam::linePreDelay_>},
    {OPT_LINE_POST_DELAY, "OPT_LINE_POST_DELAY",
     OptPut::Handler,     putDelay<&Cam::SetLinePostDelay, &Cam::linePostDelay_>,
     gateFeature<0x200>,  getDelay<&Cam::linePostDelay_>},
    {OPT_TEC_VOLTAGE_MAX_RANGE, "OPT_TEC_VOLTAGE_MAX_RANGE", OptPut::NotAPut, nullptr, gateTec,
     GET{(void)idx;
*out = static_cast<int32_t>(entry(c).tecVoltageRange);
return S_OK;
}
}
, {OPT_HIGH_FULLWELL, "OPT_HIGH_FULLWELL", OptPut::Handler, PUT{(void)idx;
if (!has(c, MODEL_FLAG_HIGH_FULLWELL))
    return E_NOTIMPL;
const uint8_t b = static_cast<uint8_t>(boolOf(v));
if (c.pl->HighFullwell == b)
    return S_FALSE;
logInfo("%s: %d", "SetHighFullwell", b);
if (!has(c, MODEL_FLAG_LOWNOISE))
    return E_NOTIMPL;
c.pl->HighFullwell = b;
if (!c.pl->DeviceReady)
    return S_FALSE;
return c.cam->SetHighFullwell(b);
}
, gateHighFullwell, GET
{
    (void)idx;
    *out = c.pl->HighFullwell;
    return S_OK;
}
}
, {OPT_DYNAMIC_DEFECT, "OPT_DYNAMIC_DEFECT", OptPut::Handler, PUT{(void)idx;
const uint32_t t1 = static_cast<uint32_t>(v) >> 16;
const uint32_t t2 = static_cast<uint32_t>(v) & 0xFFFF;
if (t1 > 100 || t2 > 100)
    return E_INVALIDARG;
NEED_PIPE(c, p);
logInfo("%s: %hu, %hu", "SetDynamicDefect", static_cast<uint16_t>(t1), static_cast<uint16_t>(t2));
logInfo("%s: %hu, %hu", "PL_SetDynamicDefect", static_cast<uint16_t>(t1),
        static_cast<uint16_t>(t2));
if (p->Settings.DefectT1 == t1 && p->Settings.DefectT2 == t2)
    return S_FALSE;
p->Settings.DefectT1 = static_cast<uint8_t>(t1);
p->Settings.DefectT2 = static_cast<uint8_t>(t2);
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    PLPipeline *p = pipe(c);
    *out =
        p ? static_cast<int32_t>((uint32_t{p->Settings.DefectT1} << 16) | p->Settings.DefectT2) : 0;
    return S_OK;
}
}
, {OPT_HDR_KB, "OPT_HDR_KB", OptPut::Handler, opt::putHdrKb, opt::hdrGate, GET{(void)idx;
*out = static_cast<int32_t>((uint32_t{c.pl->HdrK} << 16) | c.pl->HdrB);
return S_OK;
}
}
, {OPT_HDR_THRESHOLD, "OPT_HDR_THRESHOLD", OptPut::Handler, opt::putHdrThreshold, opt::hdrGate,
   GET{(void)idx;
*out = c.pl->HdrThreshold;
return S_OK;
}
}
, {OPT_GIGE_TIMEOUT, "OPT_GIGE_TIMEOUT", OptPut::Handler, PUT{(void)idx;
logInfo("%s: gige timeout = %d", kTag, v);
if (!has(c, kNetFlags))
    return E_NOTIMPL;
if (v < 0 || v > 2)
    return E_INVALIDARG;
return c.pl->PlbSetGigeTimeout(static_cast<uint32_t>(v));
}
, gateNet, GET
{
    (void)idx;
    *out = static_cast<int32_t>(c.pl->HeartbeatMode);
    return S_OK;
}
}
, {OPT_EEPROM_SIZE, "OPT_EEPROM_SIZE", OptPut::NotAPut,
   nullptr,         nullptr,           getDevice<uint32_t, &Cam::GetEEPROMSize>},
    {OPT_OVERCLOCK_MAX, "OPT_OVERCLOCK_MAX", OptPut::ReadOnly, nullptr, gateOverclock,
     GET{(void)idx;
*out = c.cam->GetOverClockMax();
return S_OK;
}
}
, {OPT_OVERCLOCK, "OPT_OVERCLOCK", OptPut::Handler, PUT{(void)idx;
logInfo("%s: overclock = %d", kTag, v);
const uint8_t top = c.cam->GetOverClockMax();
if (top == 0)
    return E_NOTIMPL;
if (v < 0 || v > top)
    return E_INVALIDARG;
if (c.pl->Overclock == v) {
    logInfo("%s: overclock, sfalse, %d", kTag, v);
    return S_FALSE;
}
return c.pl->SetOverclock(static_cast<uint8_t>(v));
}
, gateOverclock, GET
{
    (void)idx;
    *out = c.pl->Overclock;
    return S_OK;
}
}
, {OPT_RESET_SENSOR, "OPT_RESET_SENSOR", OptPut::Handler, PUT{UNUSED_ARGS;
logInfo("%s: reset sensor", kTag);
return c.cam->ResetSensor();
}
, nullptr, nullptr
}
, {OPT_ISP, "OPT_ISP", OptPut::Handler, PUT{(void)idx;
logInfo("%s: isp = %d", kTag, v);
if (!has(c, MODEL_FLAG_ISP))
    return E_NOTIMPL;
NOT_STARTED(c);
if (c.cfg->ispEnable == v)
    return S_FALSE;
c.cfg->ispEnable = v;
return S_OK;
}
, gateIsp, GET
{
    (void)idx;
    *out = c.cfg->ispEnable;
    return S_OK;
}
}
, {OPT_AUTOEXP_EXPOTIME_DAMP, "OPT_AUTOEXP_EXPOTIME_DAMP", OptPut::Handler, PUT{(void)idx;
return putDamp(c, true, v);
}
, nullptr, GET
{
    (void)idx;
    NEED_PIPE(c, p);
    *out = p->Settings.ExpoTimeDamp;
    return S_OK;
}
}
, {OPT_AUTOEXP_GAIN_DAMP, "OPT_AUTOEXP_GAIN_DAMP", OptPut::Handler, PUT{(void)idx;
return putDamp(c, false, v);
}
, nullptr, GET
{
    (void)idx;
    NEED_PIPE(c, p);
    *out = p->Settings.ExpoGainDamp;
    return S_OK;
}
}
, {OPT_MOTOR_NUMBER, "OPT_MOTOR_NUMBER", OptPut::Handler, opt::putMotorNumber, nullptr,
   GET{(void)idx;
*out = static_cast<int32_t>(c.pl->MotorPositions.size());
return S_OK;
}
}
, {OPT_PSEUDO_COLOR_START, "OPT_PSEUDO_COLOR_START", OptPut::Handler, PUT{(void)idx;
return putPseudoEnd(c, true, v);
}
, nullptr, GET
{
    (void)idx;
    return getPseudoEnd(c, true, out);
}
}
, {OPT_PSEUDO_COLOR_END, "OPT_PSEUDO_COLOR_END", OptPut::Handler, PUT{(void)idx;
return putPseudoEnd(c, false, v);
}
, nullptr, GET
{
    (void)idx;
    return getPseudoEnd(c, false, out);
}
}
, {OPT_PSEUDO_COLOR_ENABLE, "OPT_PSEUDO_COLOR_ENABLE", OptPut::Handler, PUT{(void)idx;
const int8_t e = static_cast<int8_t>(v & 0xFF);
if (e < -1 || e > 26)
    return E_INVALIDARG;
logInfo("%s: %hhu", "SetPseudoEnable", static_cast<uint8_t>(e));
NEED_PIPE(c, p);
if (p->OutChannels == 1)
    return E_NOTIMPL;
if (p->Settings.PseudoEnable == e)
    return S_FALSE;
p->Settings.PseudoEnable = e;
rebuildPseudo(p);
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    NEED_PIPE(c, p);
    *out = p->Settings.PseudoEnable;
    return S_OK;
}
}
, {OPT_LOW_POWERCONSUMPTION, "OPT_LOW_POWERCONSUMPTION", OptPut::Handler, PUT{(void)idx;
logInfo("%s: low power = %d", kTag, v);
if (!feature(c, 0x1000))
    return E_NOTIMPL;
const uint8_t b = static_cast<uint8_t>(boolOf(v));
if (c.pl->LowPower == b)
    return S_FALSE;
return c.pl->SetLowPower(b);
}
, gateFeature<0x1000>, GET
{
    (void)idx;
    *out = c.pl->LowPower;
    return S_OK;
}
}
, {OPT_FPNC, "OPT_FPNC", OptPut::Handler, PUT{(void)idx;
return c.pl->SetFpncStatus(v);
}
, nullptr, GET
{
    (void)idx;
    return correctionStatus(c, 2, out);
}
}
, {OPT_AUTOEXP_OVEREXP_POLICY, "OPT_AUTOEXP_OVEREXP_POLICY", OptPut::Handler, PUT{(void)idx;
NEED_PIPE(c, p);
std::lock_guard<std::mutex> lock(p->ExpoLock);
if (p->Ae.overExpoPolicy == v)
    return S_FALSE;
logInfo("%s: %u", "SetOverPolicy", static_cast<unsigned>(v));
logInfo("%s: %u", "PL_SetOverPolicy", static_cast<unsigned>(v));
p->Ae.overExpoPolicy = v;
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    NEED_PIPE(c, p);
    std::lock_guard<std::mutex> lock(p->ExpoLock);
    *out = p->Ae.overExpoPolicy;
    return S_OK;
}
}
, {OPT_READOUT, "OPT_READOUT", OptPut::Handler, PUT{(void)idx;
logInfo("%s: readout = %d", kTag, v);
if (!feature(c, 0x2000))
    return E_NOTIMPL;
if (c.pl->ReadoutMode == (v & 0xFF))
    return S_FALSE;
return c.pl->SetReadoutMode(static_cast<uint8_t>(v));
}
, gateFeature<0x2000>, GET
{
    (void)idx;
    *out = c.pl->ReadoutMode;
    return S_OK;
}
}
, {OPT_TAILLIGHT, "OPT_TAILLIGHT", OptPut::Handler, PUT{(void)idx;
logInfo("%s: taillight = %d", kTag, v);
if (c.tailLight == v)
    return S_FALSE;
c.tailLight = v;
return c.cam->SetTailLight(v);
}
, gateFeature<0x10>, GET
{
    (void)idx;
    *out = c.tailLight;
    return S_OK;
}
}
, {OPT_LENSSTATE, "OPT_LENSSTATE", OptPut::Handler, opt::putLensState, nullptr, nullptr},
    {OPT_AWB_CONTINUOUS, "OPT_AWB_CONTINUOUS", OptPut::Handler, PUT{(void)idx;
logInfo("%s: awb continuous = %d", kTag, v);
if (!colour(c))
    return E_NOTIMPL;
NEED_PIPE(c, p);
if (p->Model && (p->Model->flag & MODEL_FLAG_MONO))
    return E_NOTIMPL;
if (p->Settings.AwbContinuous == v)
    return S_FALSE;
p->Settings.AwbContinuous = v;
return S_OK;
}
, gateColour, GET
{
    (void)idx;
    NEED_PIPE(c, p);
    if (p->Model && (p->Model->flag & MODEL_FLAG_MONO))
        return E_NOTIMPL;
    *out = p->Settings.AwbContinuous;
    return S_OK;
}
}
, {OPT_TEC_TARGET_RANGE, "OPT_TEC_TARGET_RANGE", OptPut::NotAPut, nullptr, gateTec, GET{(void)idx;
const ModelEntry &e = entry(c);
*out = static_cast<int32_t>((static_cast<uint32_t>(e.tecTargetMax) << 16) |
                            (static_cast<uint32_t>(e.tecTargetMin) & 0xFFFF));
return S_OK;
}
}
, {OPT_CDS, "OPT_CDS", OptPut::Handler, PUT{(void)idx;
logInfo("%s: cds = %d", kTag, v);
if (!feature(c, 0x100000))
    return E_NOTIMPL;
if (v == -1)
    v = entry(c).defCds;
else if (v < 0 || v > 100)
    return E_INVALIDARG;
if (c.pl->CDS == v) {
    logInfo("%s: cds, sfalse, %d", kTag, v);
    return S_FALSE;
}
return c.pl->SetCDS(static_cast<uint8_t>(v));
}
, gateFeature<0x100000>, GET
{
    (void)idx;
    *out = c.pl->CDS;
    return S_OK;
}
}
, {OPT_LOW_POWER_EXPOTIME, "OPT_LOW_POWER_EXPOTIME", OptPut::Handler, PUT{(void)idx;
logInfo("%s: low power expotime = %d", kTag, v);
if (!gateLowPowerTime(c))
    return E_NOTIMPL;
if (c.pl->LowPowerTime == v)
    return S_FALSE;
c.pl->LowPowerTime = v;
return S_OK;
}
, gateLowPowerTime, GET
{
    (void)idx;
    *out = c.pl->LowPowerTime;
    return S_OK;
}
}
, {OPT_ZERO_OFFSET, "OPT_ZERO_OFFSET", OptPut::Handler, PUT{(void)idx;
if (!gateZeroOffset(c))
    return E_NOTIMPL;
const uint8_t b = static_cast<uint8_t>(boolOf(v));
logInfo("%s: %d", "SetZeroOffset", b);
c.zeroOffset = b;
if (feature(c, 0x400000))
    return c.cam->SetZeroOffset(b);
if (StreamEngine *e = engine(c))
    e->zeroOffsetSoftware = b;
return S_OK;
}
, gateZeroOffset, GET
{
    (void)idx;
    *out = c.zeroOffset;
    return S_OK;
}
}
, {OPT_GVCP_TIMEOUT, "OPT_GVCP_TIMEOUT", OptPut::Handler, PUT{(void)idx;
return putProp(c, "gvcptimeout", v, 3, 75);
}
, gateNet, GET
{
    (void)idx;
    return getProp(c, "gvcptimeout", out);
}
}
, {OPT_GVCP_RETRY, "OPT_GVCP_RETRY", OptPut::Handler, PUT{(void)idx;
return putProp(c, "gvcpretry", v, 2, 8);
}
, gateNet, GET
{
    (void)idx;
    return getProp(c, "gvcpretry", out);
}
}
, {OPT_GVSP_WAIT_PERCENT, "OPT_GVSP_WAIT_PERCENT", OptPut::Handler, PUT{(void)idx;
return putProp(c, "gvspwaitpercent", v, 0, 100);
}
, gateNet, GET
{
    (void)idx;
    return getProp(c, "gvspwaitpercent", out);
}
}
, {OPT_RESET_SEQ_TIMESTAMP, "OPT_RESET_SEQ_TIMESTAMP", OptPut::Handler, PUT{(void)idx;
if (!feature(c, 0x800000))
    return E_NOTIMPL;
logInfo("%s: reset seq timestamp, %d", kTag, v);
return c.cam->ResetSeqTimestamp(static_cast<uint32_t>(v));
}
, gateFeature<0x800000>, nullptr
}
, {OPT_TRIGGER_CANCEL_MODE, "OPT_TRIGGER_CANCEL_MODE", OptPut::Handler, PUT{(void)idx;
logInfo("%s: trigger cancel mode = %d", kTag, v);
if (!feature(c, 0x1000000))
    return E_NOTIMPL;
if (c.pl->TriggerCancelMode == (v & 0xFF))
    return S_FALSE;
return c.pl->SetTriggerCancelMode(static_cast<uint8_t>(v));
}
, gateFeature<0x1000000>, GET
{
    (void)idx;
    *out = c.pl->TriggerCancelMode;
    return S_OK;
}
}
, {OPT_MECHANICAL_SHUTTER, "OPT_MECHANICAL_SHUTTER", OptPut::Handler, PUT{(void)idx;
if (!feature(c, 0x2000000))
    return E_NOTIMPL;
const uint8_t b = static_cast<uint8_t>(v & 0xFF);
if (c.mechanicalShutter == b)
    return S_FALSE;
logInfo("%s: %hhu", "SetMechanicalShutter", b);
c.mechanicalShutter = b;
if (!c.pl->DeviceReady)
    return S_FALSE;
return c.cam->SetMechanicalShutter(b);
}
, gateFeature<0x2000000>, GET
{
    (void)idx;
    *out = c.mechanicalShutter;
    return S_OK;
}
}
, {OPT_EXTRA_VALUE, "OPT_EXTRA_VALUE", OptPut::ReadOnly, nullptr, nullptr, GET{(void)idx;
const int32_t value = c.cam->GetOption119();
if (value == E_NOTIMPL || value == 0)
    return E_NOTIMPL;
*out = value;
return S_OK;
}
}
, {OPT_ZERO_PADDING, "OPT_ZERO_PADDING", OptPut::Handler, PUT{(void)idx;
logInfo("%s: zero padding = %d", kTag, v);
c.zeroPadding = static_cast<uint8_t>(boolOf(v));
return S_OK;
}
, nullptr, GET
{
    (void)idx;
    *out = c.zeroPadding;
    return S_OK;
}
}
, {OPT_UPTIME, "OPT_UPTIME",           OptPut::NotAPut,
   nullptr,    gateFeature<0x4000000>, getDevice<uint32_t, &Cam::GetUptime>},
    {OPT_BITRANGE, "OPT_BITRANGE", OptPut::Handler, PUT{(void)idx;
logInfo("%s: bitrange = %d", kTag, v);
if (!feature(c, 0x8000000))
    return E_NOTIMPL;
if (v < 0 || v > 8)
    return E_INVALIDARG;
if (c.pl->BitRange == v) {
    logInfo("%s: bitrange, sfalse, %d", kTag, v);
    return S_FALSE;
}
return c.pl->SetBitRange(static_cast<uint8_t>(v));
}
, gateFeature<0x8000000>, GET
{
    (void)idx;
    *out = c.pl->BitRange;
    return S_OK;
}
}
, {OPT_DIGITAL_GAIN, "OPT_DIGITAL_GAIN", OptPut::Handler, PUT{(void)idx;
logInfo("%s: digital gain = %d", kTag, v);
return c.cam->SetDigitalGain(static_cast<uint16_t>(v));
}
, nullptr, getDevice<uint16_t, &Cam::GetDigitalGain>
}
, {OPT_ACCESSORY_CONFIGURED,
   "OPT_ACCESSORY_CONFIGURED",
   OptPut::NotAPut,
   nullptr,
   nullptr,
   notImpl},
    {OPT_FPNC_HW, "OPT_FPNC_HW", OptPut::Handler, PUT{(void)idx;
logInfo("%s: fpnc hw = %d", kTag, v);
if (!feature(c, 0x8000))
    return E_NOTIMPL;
return c.cam->SetFpncHW(static_cast<uint8_t>(v));
}
, gateFeature<0x8000>, nullptr
}
, {OPT_HDR_GAIN, "OPT_HDR_GAIN", OptPut::Handler, PUT{(void)idx;
logInfo("%s: hdr gain = 0x%08x", kTag, static_cast<unsigned>(v));
const uint32_t u = static_cast<uint32_t>(v);
return c.cam->SetHdrGain(static_cast<uint16_t>(u >> 16), static_cast<uint16_t>(u));
}
, nullptr, nullptr
}
, {OPT_DEFECT_HW, "OPT_DEFECT_HW", OptPut::Handler, PUT{(void)idx;
if (!feature(c, 0x10000))
    return E_NOTIMPL;
const uint8_t b = static_cast<uint8_t>(boolOf(v));
logInfo("%s: %d", "SetDefectHW", b);
if (c.pl->DeviceReady && c.pl->Device && (c.pl->Device->InitFeatureFlags() & 0x10000))
    return c.cam->SetDefectHW(b);
return E_UNEXPECTED;
}
, nullptr, nullptr
}
, {OPT_DEFECT_SW, "OPT_DEFECT_SW", OptPut::Handler, PUT{(void)idx;
const bool b = v != 0;
logInfo("%s: %d", "SetDefectSW", b ? 1 : 0);
NEED_PIPE(c, p);
PL_SetDefectEnable(p, b);
return S_OK;
}
, nullptr, nullptr
}
, {OPT_GVSPLOST, "OPT_GVSPLOST", OptPut::Handler, PUT{(void)idx;
return putProp(c, "gvsplost", v, 0, 10000);
}
, gateNet, GET
{
    (void)idx;
    return getProp(c, "gvsplost", out);
}
}
, {OPT_GVCPLOST, "OPT_GVCPLOST", OptPut::Handler, PUT{(void)idx;
return putProp(c, "gvcplost", v, 0, 10000);
}
, gateNet, GET
{
    (void)idx;
    return getProp(c, "gvcplost", out);
}
}
,
    // The raw black level is handled by its own dispatch step in both directions.
    {OPT_BLACKLEVEL_RAW, "OPT_BLACKLEVEL_RAW", OptPut::Handler, nullptr, nullptr, nullptr},
    {OPT_SEQUENCER_EXPOTIME,
     "OPT_SEQUENCER_EXPOTIME",
     OptPut::Handler,
     opt::putSequencerTime,
     nullptr,
     opt::getSequencerTime},
    {OPT_SEQUENCER_EXPOGAIN, "OPT_SEQUENCER_EXPOGAIN", OptPut::Handler, opt::putSequencerGain,
     gateGainRange,          opt::getSequencerGain},
    {OPT_EVENT_HARDWARE, "OPT_EVENT_HARDWARE", OptPut::Handler,
     opt::putHwEvent,    gateHeartbeat,        opt::getHwEvent},
    {OPT_MOTOR_POS, "OPT_MOTOR_POS", OptPut::Handler, opt::putMotorPos, nullptr, opt::getMotorPos},
}
;

#undef PUT
#undef GET

// Accessory cameras (filter wheel, autofocus adapter, auxiliary device) answer only the
// filter-wheel codes, and those only as a wheel.
HRESULT putAccessory(BaseImpl &c, uint32_t code, int32_t v)
{
    if (!has(c, MODEL_FLAG_FILTERWHEEL) || !c.wheel)
        return E_NOTIMPL;
    if (code == OPT_FILTERWHEEL_SLOT) {
        logInfo("%s: slot = %d", "putAccessoryOption", v);
        return c.wheel->SetSlotNumber(v);
    }
    if (code == OPT_FILTERWHEEL_POSITION) {
        logInfo("%s: position = %d", "putAccessoryOption", v);
        return c.wheel->SetPosition(v);
    }
    return E_NOTIMPL;
}

HRESULT getAccessory(BaseImpl &c, uint32_t code, int32_t *out)
{
    if (!has(c, MODEL_FLAG_FILTERWHEEL) || !c.wheel ||
        (code != OPT_FILTERWHEEL_SLOT && code != OPT_FILTERWHEEL_POSITION))
        return E_NOTIMPL;
    if (!out)
        return E_POINTER;
    const int32_t answer =
        code == OPT_FILTERWHEEL_SLOT ? c.wheel->GetSlotNumber() : c.wheel->GetPosition();
    if (answer < -1)
        return answer;
    *out = answer;
    return S_OK;
}

bool blackLevelModel(const BaseImpl &c)
{
    return c.pl && (c.pl->Model->flag & MODEL_FLAG_BLACKLEVEL);
}

} // namespace

const OptionRow *OptionTable(size_t *count)
{
    if (count)
        *count = sizeof(kRows) / sizeof(kRows[0]);
    return kRows;
}

const OptionRow *FindOptionRow(uint32_t code)
{
    for (const OptionRow &row : kRows) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

namespace opt
{

bool isStarted(BaseImpl &c)
{
    return c.started || (c.streamParts && c.stream().started.load());
}

uint32_t features(BaseImpl &c)
{
    return c.cam ? c.cam->InitFeatureFlags() : 0;
}

HRESULT beginRestart(BaseImpl &c, bool *wasStarted)
{
    *wasStarted = false;
    const HRESULT hr = c.CheckWrongThread();
    if (hr < 0)
        return hr;
    *wasStarted = isStarted(c);
    if (*wasStarted)
        c.stopStep();
    return S_OK;
}

void endRestart(BaseImpl &c, bool wasStarted)
{
    // The restart's own result is not the option's: the caller asked for the change, which
    // has been made.
    if (wasStarted)
        c.startStep(false);
}

} // namespace opt

HRESULT PutOption(BaseImpl &c, uint32_t code, int32_t value)
{
    if (has(c, kAccessoryFlags))
        return putAccessory(c, code, value);
    if (code == OPT_BLACKLEVEL_RAW) {
        logInfo("%s: blacklevel = %d", kTag, value);
        if (!c.pl)
            return E_UNEXPECTED;
        if (blackLevelModel(c) && c.pl->BlackLevel == value)
            return S_FALSE;
        return c.pl->PlbSetBlackLevel(static_cast<uint16_t>(value));
    }
    uint32_t index = 0;
    if (code & 0xFF000000u) {
        index = code & 0xFFFFFFu;
        code &= 0xFF000000u;
    }
    const OptionRow *row = FindOptionRow(code);
    if (!row)
        return E_INVALIDARG;
    switch (row->putKind) {
    case OptPut::ReadOnly:
        return E_NOTIMPL;
    case OptPut::NotAPut:
        return E_INVALIDARG;
    case OptPut::Handler:
        break;
    }
    if (!c.cam || !c.pl)
        return E_UNEXPECTED;
    return row->put(c, index, value);
}

HRESULT GetOption(BaseImpl &c, uint32_t code, int32_t *out)
{
    // Device-level reads answer on every camera, accessories included.
    if (code == OPT_EEPROM_SIZE && c.cam) {
        if (!out)
            return E_POINTER;
        uint32_t size = 0;
        const HRESULT hr = c.cam->GetEEPROMSize(&size);
        if (hr >= 0)
            *out = static_cast<int32_t>(size);
        return hr;
    }
    if (code == OPT_ACCESSORY_CONFIGURED)
        return (c.pl && c.pl->AccessoryConfigured) ? S_OK : E_NOTIMPL;
    if (code == OPT_OPEN_STATUS && c.cam) {
        if (!out)
            return E_POINTER;
        *out = c.cam->openResult_;
        return S_OK;
    }
    if (code == OPT_UPTIME && c.cam) {
        if (!feature(c, 0x4000000))
            return E_NOTIMPL;
        if (!out)
            return E_POINTER;
        uint32_t seconds = 0;
        const HRESULT hr = c.cam->GetUptime(&seconds);
        if (hr >= 0)
            *out = static_cast<int32_t>(seconds);
        return hr;
    }
    if (has(c, kAccessoryFlags))
        return getAccessory(c, code, out);
    if (code == OPT_BLACKLEVEL_RAW) {
        if (!has(c, MODEL_FLAG_BLACKLEVEL) || !blackLevelModel(c))
            return E_NOTIMPL;
        if (!out)
            return E_POINTER;
        *out = c.pl->BlackLevel;
        return S_OK;
    }
    uint32_t index = 0;
    if (code & 0xFF000000u) {
        index = code & 0xFFFFFFu;
        code &= 0xFF000000u;
    }
    const OptionRow *row = FindOptionRow(code);
    if (!row)
        return E_INVALIDARG;
    if (!c.cam || !c.pl)
        return E_UNEXPECTED;
    if (row->getGate && !row->getGate(c))
        return E_NOTIMPL;
    if (!row->get)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    return row->get(c, index, out);
}

} // namespace calvex
