/*
 * Supplies the building blocks from which option rows are put together: tests on the model's flag
 * word and on the feature bits, guards that leave a handler early, and ready-made put and get
 * handlers. The stored-value puts follow one scheme: refuse a bad argument, answer E_UNEXPECTED
 * when the owning object is absent, answer S_FALSE when nothing would change, then store. Engine
 * fields are also refused while the camera is started. Gates serve the get side and run before the
 * getter, so a getter may rely on what its gate tested. The rows themselves sit in three arrays
 * declared at the end.
 */
#pragma once
// Helpers shared by the files of the option table: model, feature and pipeline tests, the
// stored-value patterns and the gates. Internal to the option code.

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/first_open.h"
#include "camlib/core/options.h"
#include "camlib/core/stream_engine.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_finish.h"

namespace calvex
{
namespace optrow
{

constexpr const char *kTag = "putOption";
// The operand is 64 bits wide before the shift, since positions such as 45 and 63 are used here
// and would overflow an int. n must stay below 64.
constexpr uint64_t kBit(unsigned n)
{
    return uint64_t{1} << n;
}
constexpr uint64_t kAccessoryFlags =
    MODEL_FLAG_FILTERWHEEL | MODEL_FLAG_AUTOFOCUSER | MODEL_FLAG_AUXDEVICE;
// One of these four bits is enough to open the transport property options, because has() tests for
// an overlap.
constexpr uint64_t kNetFlags = kBit(45) | kBit(46) | kBit(47) | kBit(48);

inline uint64_t flags(const BaseImpl &c)
{
    return c.model->flag;
}
// True when at least one of the given bits is set, not when all are: has(c, A | B) means A or B. A
// caller that needs both flags has to call it twice.
inline bool has(const BaseImpl &c, uint64_t bits)
{
    return (flags(c) & bits) != 0;
}
// EntryOf's result is dereferenced without a test, so the camera's model must have an entry behind
// it.
inline const ModelEntry &entry(const BaseImpl &c)
{
    return *EntryOf(c.model);
}
inline bool colour(const BaseImpl &c)
{
    return !has(c, MODEL_FLAG_MONO);
}
// Reads the word from opt::features, which is separate from the model's flag word; as with has(),
// one matching bit is enough.
inline bool feature(BaseImpl &c, uint32_t bit)
{
    return (opt::features(c) & bit) != 0;
}
// Null both without a processing object and when that object has no active pipeline. NEED_PIPE
// turns either case into E_UNEXPECTED.
inline PLPipeline *pipe(const BaseImpl &c)
{
    return c.pl ? c.pl->ActivePipeline() : nullptr;
}
// Null until both the camera object and the processing object exist, so callers test the result
// before they touch a field.
inline StreamEngine *engine(BaseImpl &c)
{
    return (c.cam && c.pl) ? &c.stream() : nullptr;
}
// Brings a flag to 0 or 1 so that it can be compared with the stored byte: a put of 5 over a
// stored 1 counts as unchanged.
inline int32_t boolOf(int32_t v)
{
    return v != 0 ? 1 : 0;
}
// The comparison is strict: a model whose two limits are equal has no gain to adjust.
inline bool hasGainRange(const BaseImpl &c)
{
    return entry(c).gainMin < entry(c).gainMax;
}
// OpenCamera, then the device's open result when it is a failure.
inline HRESULT openDevice(BaseImpl &c)
{
    OpenCamera(c);
    // The outcome is taken from openResult_, not from the call above. Non-negative results
    // collapse to S_OK, so callers need only test for a negative value.
    return c.cam->openResult_ < 0 ? c.cam->openResult_ : S_OK;
}

// A row's "not started" pattern.
#define NOT_STARTED(c)                                                                             \
    do {                                                                                           \
        if (opt::isStarted(c))                                                                     \
            return E_UNEXPECTED;                                                                   \
    } while (0)
// Declares p in the caller's scope, which is why it is not wrapped in a block as NOT_STARTED is.
// Use it as a statement of its own and not as the body of an unbraced if; after it p is non-null.
#define NEED_PIPE(c, p)                                                                            \
    PLPipeline *p = pipe(c);                                                                       \
    if (!p)                                                                                        \
    return E_UNEXPECTED

using PutFn = HRESULT (*)(BaseImpl &, uint32_t, int32_t);
using GetFn = HRESULT (*)(BaseImpl &, uint32_t, int32_t *);
using GateFn = bool (*)(BaseImpl &);

// A stored byte of the engine: bool, same, not started.
template <uint8_t StreamEngine::*Field> inline HRESULT putEngineBool(BaseImpl &c, int32_t v)
{
    StreamEngine *e = engine(c);
    if (!e)
        return E_UNEXPECTED;
    const uint8_t b = static_cast<uint8_t>(boolOf(v));
    // Comes before the started test, so repeating the current value while streaming answers
    // S_FALSE and not E_UNEXPECTED.
    if (e->*Field == b)
        return S_FALSE;
    NOT_STARTED(c);
    e->*Field = b;
    return S_OK;
}

// Deque lengths 2..1024, same, not started.
template <uint32_t StreamEngine::*Field> inline HRESULT putDeque(BaseImpl &c, int32_t v)
{
    logInfo("%s: deque = %d", kTag, v);
    // Tested on the signed value, so a negative length is refused here and the casts below lose
    // nothing.
    if (v < 2 || v > 1024)
        return E_INVALIDARG;
    StreamEngine *e = engine(c);
    if (!e)
        return E_UNEXPECTED;
    if (e->*Field == static_cast<uint32_t>(v))
        return S_FALSE;
    // Reached only for a real change of length, which has to wait until streaming is stopped.
    NOT_STARTED(c);
    e->*Field = static_cast<uint32_t>(v);
    return S_OK;
}
template <uint32_t StreamEngine::*Field>
inline HRESULT getDeque(BaseImpl &c, uint32_t, int32_t *out)
{
    StreamEngine *e = engine(c);
    if (!e)
        return E_UNEXPECTED;
    *out = static_cast<int32_t>(e->*Field);
    return S_OK;
}

// Stored-then-sent device delays (78, 79, 82, 83): stored only after the device took them.
template <int32_t (Cam::*Send)(uint32_t), uint32_t Cam::*Field>
inline HRESULT putDelay(BaseImpl &c, uint32_t, int32_t v)
{
    logInfo("%s: delay = %d", kTag, v);
    if (!feature(c, 0x200))
        return E_NOTIMPL;
    // No range is tested here; the device's answer decides and is passed on as it is.
    const HRESULT hr = (c.cam->*Send)(static_cast<uint32_t>(v));
    if (hr >= 0)
        c.cam->*Field = static_cast<uint32_t>(v);
    return hr;
}
// Answers from the copy in the camera object without asking the device, so after a refused put the
// earlier value is still reported.
template <uint32_t Cam::*Field> inline HRESULT getDelay(BaseImpl &c, uint32_t, int32_t *out)
{
    *out = static_cast<int32_t>(c.cam->*Field);
    return S_OK;
}

// The calibration status word of one correction kind, read under its lock.
inline HRESULT correctionStatus(BaseImpl &c, int kind, int32_t *out)
{
    NEED_PIPE(c, p);
    // Kind 0 selects the Ffc fields, 1 the Dfc fields and any other value the Fpnc fields. The
    // same choice is repeated for each field below and has to match the lock taken here.
    std::mutex &lock = kind == 0 ? p->FfcLock : kind == 1 ? p->DfcLock : p->FpncLock;
    std::lock_guard<std::mutex> guard(lock);
    const uint8_t ready = kind == 0 ? p->FfcReady : kind == 1 ? p->DfcReady : p->FpncReady;
    const uint8_t apply = kind == 0 ? p->FfcApply : kind == 1 ? p->DfcApply : p->FpncApply;
    const uint8_t collect = kind == 0 ? p->FfcCollect : kind == 1 ? p->DfcCollect : p->FpncCollect;
    const uint8_t count = kind == 0 ? p->FfcCount : kind == 1 ? p->DfcCount : p->FpncCount;
    const uint8_t target = kind == 0 ? p->FfcTarget : kind == 1 ? p->DfcTarget : p->FpncTarget;
    // The low byte is 0 when not ready, 1 when ready and applied, 2 when ready but not applied.
    uint32_t word = ready ? (apply ? 1u : 2u) : 0u;
    // While collecting, the count goes to bits 8 to 15 and the target to bits 16 to 23. Ready and
    // applied with count 3 and target 10 gives 0x000A0301.
    if (collect)
        word |= (uint32_t{count} << 8) | (uint32_t{target} << 16);
    *out = static_cast<int32_t>(word);
    return S_OK;
}

// Transport property options (net): written as a decimal text through the named properties.
inline HRESULT putProp(BaseImpl &c, const char *key, int32_t v, int32_t lo, int32_t hi)
{
    logInfo("%s: %s = %d", kTag, key, v);
    if (!has(c, kNetFlags))
        return E_NOTIMPL;
    if (v < lo || v > hi)
        return E_INVALIDARG;
    // The longest text, -2147483648, takes 11 characters and a terminator, so the buffer holds
    // every int32_t and n is never a truncated length.
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", v);
    // The length passed leaves out the terminating zero.
    return c.cam->WriteProp(key, text, static_cast<uint32_t>(n));
}
// Numeric transport properties read back as a binary i32, not as text.
inline HRESULT getProp(BaseImpl &c, const char *key, int32_t *out)
{
    // A local receives the value, so a failed read leaves the caller's out untouched.
    int32_t v = 0;
    const HRESULT hr = c.cam->ReadProp(key, reinterpret_cast<char *>(&v), sizeof v);
    if (hr < 0)
        return hr;
    *out = v;
    return S_OK;
}

// Pseudo-colour rows: rebuild the tables of the pipeline kind.
inline void rebuildPseudo(PLPipeline *p)
{
    // Wide decides which of the two builders fits this pipeline. The stored colours reach the
    // tables through this call, so it has to follow the store.
    if (p->Wide)
        BuildPseudoColorTables(p);
    else
        BuildPseudoColorTablesBmp(p);
}
inline HRESULT putPseudoEnd(BaseImpl &c, bool start, int32_t v)
{
    logInfo("%s: 0x%08x", start ? "SetPseudoStart" : "SetPseudoEnd", static_cast<unsigned>(v));
    // The value must fit in 24 bits; the top byte is kept free for the mark added below.
    if (static_cast<uint32_t>(v) & 0xFF000000u)
        return E_INVALIDARG;
    NEED_PIPE(c, p);
    if (p->OutChannels == 1)
        return E_NOTIMPL;
    uint32_t &field = start ? p->Settings.PseudoStart : p->Settings.PseudoEnd;
    // Bit 31 marks the colour as set, which tells a chosen 0, stored as 0x80000000, from a field
    // that was not put. A put of 0x00FF8000 is stored as 0x80FF8000.
    const uint32_t word = static_cast<uint32_t>(v) | 0x80000000u;
    if (field == word)
        return S_FALSE;
    field = word;
    rebuildPseudo(p);
    return S_OK;
}
inline HRESULT getPseudoEnd(BaseImpl &c, bool start, int32_t *out)
{
    NEED_PIPE(c, p);
    const uint32_t word = start ? p->Settings.PseudoStart : p->Settings.PseudoEnd;
    // Without the mark no colour has been chosen, and the answer is E_NOTIMPL instead of a
    // misleading 0.
    if (!(word & 0x80000000u))
        return E_NOTIMPL;
    *out = static_cast<int32_t>(word & 0xFFFFFFu);
    return S_OK;
}

// AE damping rows (96, 97).
inline HRESULT putDamp(BaseImpl &c, bool time, int32_t v)
{
    if (v < 0 || v > 1000)
        return E_INVALIDARG;
    NEED_PIPE(c, p);
    logInfo("%s: %hhu", time ? "SetExpoTimeDamp" : "SetExpoGainDamp", static_cast<uint8_t>(v));
    logInfo("%s: %hhu", time ? "PL_SetExpoTimeDamp" : "PL_SetExpoGainDamp",
            static_cast<uint8_t>(v));
    // The reference lets one comparison and one store serve both rows. Sixteen bits hold the whole
    // accepted range of 0 to 1000.
    uint16_t &field = time ? p->Settings.ExpoTimeDamp : p->Settings.ExpoGainDamp;
    if (field == v)
        return S_FALSE;
    field = static_cast<uint16_t>(v);
    return S_OK;
}

// Demosaic rows: which 0 both, 1 video, 2 still.
inline HRESULT putDemosaic(BaseImpl &c, int which, int32_t v)
{
    logInfo("%s: demosaic = %d", kTag, v);
    if (!colour(c))
        return E_NOTIMPL;
    // Only the low byte counts: 0x103 is taken as 3.
    const uint8_t a = static_cast<uint8_t>(v & 0xFF);
    if (a > 4)
        return E_INVALIDARG;
    NEED_PIPE(c, p);
    PLSettings &s = p->Settings;
    const bool videoSame = s.VideoDemosaic == a;
    const bool stillSame = s.StillDemosaic == a;
    // For both paths together, S_FALSE needs both to match. With video at 2 and still at 3, a
    // combined put of 2 goes on and changes still.
    if ((which == 0 && videoSame && stillSame) || (which == 1 && videoSame) ||
        (which == 2 && stillSame))
        return S_FALSE;
    // True for 0 and 1, as the test below is true for 0 and 2, so a combined put passes through
    // both stores.
    if (which != 2)
        s.VideoDemosaic = a;
    if (which != 1)
        s.StillDemosaic = a;
    return S_OK;
}
inline HRESULT getDemosaic(BaseImpl &c, uint32_t which, int32_t *out)
{
    NEED_PIPE(c, p);
    const PLSettings &s = p->Settings;
    // A combined reading has one answer only when the two settings agree. Models whose still is 0
    // skip the comparison and report the video setting.
    if (which == 0 && c.model->still > 0) {
        if (s.VideoDemosaic != s.StillDemosaic)
            return E_INVALIDARG;
    }
    *out = which == 2 ? s.StillDemosaic : s.VideoDemosaic;
    return S_OK;
}

// The reading of a device getter with an out parameter of another width.
template <typename T, int32_t (Cam::*Get)(T *)>
inline HRESULT getDevice(BaseImpl &c, uint32_t, int32_t *out)
{
    // The device getter writes into a variable of its own width, which is then widened; passing
    // out directly would fill only part of it for a narrow T.
    T value{};
    const HRESULT hr = (c.cam->*Get)(&value);
    if (hr < 0)
        return hr;
    *out = static_cast<int32_t>(value);
    return S_OK;
}

inline bool gateFan(BaseImpl &c)
{
    return has(c, MODEL_FLAG_FAN);
}
inline bool gateTec(BaseImpl &c)
{
    return has(c, MODEL_FLAG_TEC_ONOFF);
}
inline bool gateColour(BaseImpl &c)
{
    return colour(c);
}
inline bool gateCurve(BaseImpl &c)
{
    return entry(c).curve != 0;
}
inline bool gateBlackLevel(BaseImpl &c)
{
    return has(c, MODEL_FLAG_BLACKLEVEL);
}
inline bool gateCg(BaseImpl &c)
{
    return has(c, MODEL_FLAG_CG);
}
inline bool gateFocusMotor(BaseImpl &c)
{
    return has(c, MODEL_FLAG_FOCUSMOTOR);
}
inline bool gateAf(BaseImpl &c)
{
    // Also requires c.af, which lets the lens getters dereference it without a test of their own.
    return has(c, MODEL_FLAG_LENS_AF) && c.af;
}
inline bool gatePrecise(BaseImpl &c)
{
    return has(c, MODEL_FLAG_PRECISE_FRAMERATE);
}
inline bool gateBandwidth(BaseImpl &c)
{
    // Narrower than gatePrecise: models that also carry bit 63 are left out.
    return has(c, MODEL_FLAG_PRECISE_FRAMERATE) && !has(c, kBit(63));
}
// A template, because a gate is a plain function pointer without arguments for the bit; each
// instantiation fixes one feature mask.
template <uint32_t Bit> inline bool gateFeature(BaseImpl &c)
{
    return feature(c, Bit);
}
inline bool gateHeat(BaseImpl &c)
{
    return has(c, MODEL_FLAG_HEAT);
}
inline bool gateLowNoise(BaseImpl &c)
{
    return has(c, MODEL_FLAG_LOWNOISE);
}
inline bool gateTree(BaseImpl &c)
{
    // The settings object is tested before its tree, so a camera without one simply fails the
    // gate.
    return c.cfg && c.cfg->tree;
}
inline bool gateLight(BaseImpl &c)
{
    return has(c, MODEL_FLAG_LIGHTSOURCE);
}
inline bool gateHeartbeat(BaseImpl &c)
{
    // Goes by the hardware event flag; no separate flag is consulted.
    return has(c, MODEL_FLAG_EVENT_HARDWARE);
}
inline bool gateHighFullwell(BaseImpl &c)
{
    return has(c, MODEL_FLAG_HIGH_FULLWELL);
}
inline bool gateNet(BaseImpl &c)
{
    return has(c, kNetFlags);
}
inline bool gateOverclock(BaseImpl &c)
{
    // Asks the camera object and not the flag word, so c.cam must exist; a maximum of 0 closes the
    // gate.
    return c.cam->GetOverClockMax() != 0;
}
inline bool gateIsp(BaseImpl &c)
{
    return has(c, MODEL_FLAG_ISP);
}
inline bool gateLowPowerTime(BaseImpl &c)
{
    return entry(c).lowPowerTime != 0;
}
inline bool gateZeroOffset(BaseImpl &c)
{
    // Either source is enough: the model entry or the feature bit.
    return entry(c).zeroOffset != 0 || feature(c, 0x400000);
}
inline bool gateGainRange(BaseImpl &c)
{
    return hasGainRange(c);
}

// For rows whose get is refused with E_NOTIMPL. A null getter would answer E_INVALIDARG instead.
inline HRESULT notImpl(BaseImpl &, uint32_t, int32_t *)
{
    return E_NOTIMPL;
}

// The rows, in three parts by code range.
extern const OptionRow kRowsA[];
// The arrays are declared without a bound, so sizeof cannot be used on them from here; each count
// is defined next to its array. The extern matters, since a const at namespace scope would
// otherwise be private to its file.
extern const size_t kRowsACount;
extern const OptionRow kRowsB[];
extern const size_t kRowsBCount;
extern const OptionRow kRowsC[];
extern const size_t kRowsCCount;

} // namespace optrow
} // namespace calvex
