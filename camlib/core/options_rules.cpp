// Option rows with rules of their own: the format rows (bit depth, pixel format, byte order),
// curve, trigger, binning, rotation, precise frame rate, HDR, lens state, thread priority,
// sequencer tables, hardware events and motors.

#include <algorithm>
#include <cstring>

#include <sched.h>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/options.h"
#include "camlib/core/stream_engine.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/qarvo_auto_focus.h"

namespace calvex::opt
{
namespace
{

constexpr const char *kTag = "putOption";
constexpr uint64_t kBit38 = uint64_t{1} << 38;
// A model that has neither of these flags gets a simulated trigger in putTrigger.
constexpr uint64_t kTriggerFlags = MODEL_FLAG_TRIGGER_SOFTWARE | MODEL_FLAG_TRIGGER_EXTERNAL;

// True when at least one of the given bits is set, not when all are. has(c, kTriggerFlags)
// therefore means software or external.
bool has(const BaseImpl &c, uint64_t bits)
{
    return (c.model->flag & bits) != 0;
}
const ModelEntry &entry(const BaseImpl &c)
{
    return *EntryOf(c.model);
}

// Formats the device refuses at the current resolution.
bool excludedNow(BaseImpl &c, uint8_t format)
{
    ResPixelFormatList list;
    c.cam->GetResPixelFormats(c.pl->ResolutionIndex, list);
    // The count comes back from the camera object, so it is capped before the search. The cap is
    // in bytes, which bounds the search as long as each entry takes one byte.
    const uint16_t n = std::min<uint16_t>(list.count, sizeof list.formats);
    return std::find(list.formats, list.formats + n, format) != list.formats + n;
}

// A pixel-format change with the streaming threads stopped around it.
HRESULT switchFormat(BaseImpl &c, uint8_t format)
{
    bool wasStarted = false;
    // wasStarted records whether streaming was running. Both later calls need it, so that a
    // stopped camera is not treated as a running one. If this call fails, the format is still the
    // old one.
    const HRESULT hr = beginRestart(c, &wasStarted);
    if (hr < 0)
        return hr;
    c.pl->PutPixelFormat(format, wasStarted);
    return endRestart(c, wasStarted);
}

} // namespace

// The value is a switch, not a number of bits: 0 asks for an 8-bit format and anything else for a
// deep one, so 1 and 12 give the same result. Models limited to 8 bits answer E_NOTIMPL, and a
// choice that is already in use answers S_FALSE without a restart.
HRESULT putBitDepth(BaseImpl &c, uint32_t, int32_t value)
{
    logInfo("%s: bitdepth = %d", kTag, value);
    if (entry(c).maxBitDepth <= 8)
        return E_NOTIMPL;
    // Stays -1 when nothing fits, which ends in E_INVALIDARG below. For 8 bits the raw format wins
    // over GMCY8 if the model has both.
    int format = -1;
    if (value == 0) {
        if (has(c, MODEL_FLAG_RAW8))
            format = RAW8;
        else if (has(c, MODEL_FLAG_GMCY8))
            format = GMCY8;
    } else {
        // The order of the rows is the order of preference. A model with RAW10 and RAW12 gets
        // RAW10, and moves on to RAW12 only if RAW10 is excluded at the current resolution.
        // Reordering the rows changes which format users get.
        static const struct {
            uint64_t flag;
            uint8_t format;
        } kDeep[] = {{MODEL_FLAG_RAW10, RAW10},         {MODEL_FLAG_RAW12, RAW12},
                     {MODEL_FLAG_RAW12PACK, RAW12PACK}, {MODEL_FLAG_RAW14, RAW14},
                     {MODEL_FLAG_RAW16, RAW16},         {MODEL_FLAG_RAW11, RAW11},
                     {MODEL_FLAG_GMCY12, GMCY12}};
        for (const auto &d : kDeep) {
            if (has(c, d.flag) && !excludedNow(c, d.format)) {
                format = d.format;
                break;
            }
        }
    }
    if (format < 0) {
        logError("%s: bitdepth, invalidarg, %d", kTag, 19);
        return E_INVALIDARG;
    }
    if (format == c.pl->PixelFormat) {
        logInfo("%s: bitdepth, sfalse, %d", kTag, format);
        return S_FALSE;
    }
    const HRESULT hr = switchFormat(c, static_cast<uint8_t>(format));
    if (hr < 0)
        return hr;
    logInfo("%s: bitdepth, ok", kTag);
    return S_OK;
}

// Selects one exact format by its number, unlike putBitDepth, which picks one itself. The cheap
// answers come first, so streaming is interrupted only when the format really changes.
HRESULT putPixelFormat(BaseImpl &c, uint32_t, int32_t value)
{
    logInfo("%s: pixel format = %d", kTag, value);
    // The range check has to come before the narrowing below: 256 cut to eight bits would become 0
    // and pass as a valid format. It also keeps the SupportedFormats lookup within 0 to 18.
    if (value < 0 || value > 18)
        return E_INVALIDARG;
    const uint8_t format = static_cast<uint8_t>(value);
    if (!c.pl->SupportedFormats[format]) {
        logError("%s: pixel format, not support, %d", kTag, value);
        return E_NOTIMPL;
    }
    if (format == c.pl->PixelFormat) {
        logInfo("%s: pixel format, sfalse, %d", kTag, value);
        return S_FALSE;
    }
    if (c.pl->FormatCount == 1) {
        logInfo("%s: pixel format, sfalse", kTag);
        return S_FALSE;
    }
    HRESULT hr = c.CheckWrongThread();
    if (hr < 0)
        return hr;
    // The format in use decides: a start refuses an excluded requested format later.
    if (isStarted(c) && excludedNow(c, c.pl->PixelFormat)) {
        logError("%s: checkepf failed, pixelformat = %s, res = %hhu", kTag,
                 calvexPixelFormatName(c.pl->PixelFormat), c.pl->ResolutionIndex);
        return E_NOTIMPL;
    }
    hr = switchFormat(c, format);
    if (hr < 0)
        return hr;
    logInfo("%s: pixel format, ok", kTag);
    return S_OK;
}

// Any nonzero value counts as 1. Mono models answer S_FALSE and keep their state, as does a
// request for the order already set.
HRESULT putByteOrder(BaseImpl &c, uint32_t, int32_t value)
{
    if (has(c, MODEL_FLAG_MONO))
        return S_FALSE;
    logInfo("%s: byteorder = %d", kTag, value);
    const uint8_t bgr = value ? 1 : 0;
    if (c.pl->BgrOrder == bgr)
        return S_FALSE;
    bool wasStarted = false;
    const HRESULT hr = beginRestart(c, &wasStarted);
    if (hr < 0)
        return hr;
    logInfo("%s: %d", "SetByteOrder", bgr);
    // The stored order is updated even when no pipeline is active; an existing pipeline is told as
    // well. Both happen between beginRestart and endRestart, while the stream is held.
    c.pl->BgrOrder = bgr;
    if (PLPipeline *p = c.pl->ActivePipeline())
        PL_SetByteOrder(p, bgr != 0);
    if (const HRESULT restart = endRestart(c, wasStarted); restart < 0)
        return restart;
    logInfo("%s: byteorder, ok", kTag);
    return S_OK;
}

// Value 0 turns both curve flags off, 1 selects the built-in curve and 2 the computed one. The
// flags live in the active pipeline, so without one the call ends in E_UNEXPECTED. No restart is
// made here.
HRESULT putCurve(BaseImpl &c, uint32_t, int32_t value)
{
    logInfo("%s: curve = %d", kTag, value);
    if (!entry(c).curve || value < 0 || value > 2)
        return E_INVALIDARG;
    if (c.pl->PlbGetCurveMode() == static_cast<uint32_t>(value))
        return S_FALSE;
    PLPipeline *p = c.pl->ActivePipeline();
    if (!p)
        return E_UNEXPECTED;
    logInfo("%s: %d", "PL_SetCurve", value);
    uint32_t &flags = p->Settings.PLFlags;
    // Both bits are cleared before one is set, so the two curves are not on together. Going from 1
    // to 2 drops kPlfBuiltinCurve and adds kPlfComputedCurve, leaving the other flags alone.
    uint32_t next = flags & ~(kPlfBuiltinCurve | kPlfComputedCurve);
    if (value == 1)
        next |= kPlfBuiltinCurve;
    else if (value == 2)
        next |= kPlfComputedCurve;
    if (next == flags)
        return S_FALSE;
    flags = next;
    // ISP models whose IspLut is 0 refresh the lookup table, and the rest refresh the curve, since
    // the curve test at the top has already passed. Wide pipelines need the 16-bit variant in both
    // cases.
    if (has(c, MODEL_FLAG_ISP) && p->IspLut == 0) {
        if (p->Wide)
            PL_UpdateLut16(p);
        else
            PL_UpdateLut8(p);
    } else if (entry(c).curve) {
        if (p->Wide)
            PL_UpdateCurve16(p);
        else
            PL_UpdateCurve8(p);
    }
    return S_OK;
}

// Accepts 0 to 4. Value 3 is not a mode of its own: it is stored as mode 2 with mix set to 1.
// Value 4 needs the self-trigger flag. All checks run before beginRestart, so a refused value does
// not disturb the stream.
HRESULT putTrigger(BaseImpl &c, uint32_t, int32_t value)
{
    logInfo("%s: trigger = %d", kTag, value);
    const uint32_t v = static_cast<uint32_t>(value);
    // Provisional until the range check below: 257 is cut to 1 here, but v still holds 257 and is
    // refused before mode is used.
    uint8_t mode = static_cast<uint8_t>(v);
    uint8_t mix = 0;
    if (v == 4 && !has(c, MODEL_FLAG_SELFTRIGGER))
        return E_INVALIDARG;
    if (v == 3) {
        if (c.model->ioctrol == 0 || !(features(c) & 0x2)) {
            logError("%s: trigger, mix not support", kTag);
            return E_NOTIMPL;
        }
        mode = 2;
        mix = 1;
    }
    if (v > 4) {
        logError("%s: trigger, invalidarg, %d", kTag, value);
        return E_INVALIDARG;
    }
    // Without any trigger flag, only the external mode is refused; the others are accepted and
    // logged as simulated. With a flag present, modes 1 and 2 each need their own.
    if (!has(c, kTriggerFlags)) {
        if (mode == 2) {
            logError("%s: trigger, external not support", kTag);
            return E_NOTIMPL;
        }
        logInfo("%s: simulated trigger", kTag);
    } else if (mode == 1 && !has(c, MODEL_FLAG_TRIGGER_SOFTWARE)) {
        logError("%s: trigger, software not support", kTag);
        return E_NOTIMPL;
    } else if (mode == 2 && !has(c, MODEL_FLAG_TRIGGER_EXTERNAL)) {
        logError("%s: trigger, external not support", kTag);
        return E_NOTIMPL;
    }
    Cam &cam = *c.cam;
    // Mix counts only for mode 2, because plain external and mixed trigger share that number. A
    // change from value 2 to value 3 is thus seen as a change, although triggerMode_ is 2 in both
    // cases.
    const bool same =
        mode == 2 ? (cam.triggerMode_ == 2 && cam.triggerMix_ == mix) : cam.triggerMode_ == mode;
    if (same) {
        logInfo("%s: trigger, sfalse", kTag);
        return S_FALSE;
    }
    bool wasStarted = false;
    const HRESULT hr = beginRestart(c, &wasStarted);
    if (hr < 0)
        return hr;
    // Saved before the field is overwritten, because SetTriggerMode below is given the old mode
    // while triggerMode_ already holds the new one.
    const uint8_t previous = cam.triggerMode_;
    c.stream().rate.clear();
    cam.triggerMode_ = mode;
    cam.triggerMix_ = mix;
    if (c.cfg && c.cfg->god && has(c, kTriggerFlags))
        c.pl->PlbRestoreExpoTime();
    c.SetDdrRealtime();
    // A camera that was not streaming keeps just the stored mode and mix; SetTriggerMode is called
    // here only when a running stream is brought back.
    if (wasStarted) {
        cam.SetTriggerMode(previous);
        if (const HRESULT restart = endRestart(c, true); restart < 0)
            return restart;
    }
    logInfo("%s: trigger, ok", kTag);
    return S_OK;
}

// The low four bits are the factor and the next four the mode. 0x82 means factor 2 with mode 0x80
// and is stored unchanged. Factor 1 means no binning, so its mode bits are ignored: 0x81 is stored
// as 1. Negative values become large unsigned ones and fail the 0xFF check.
HRESULT putBinning(BaseImpl &c, uint32_t, int32_t value)
{
    logInfo("%s: binning = 0x%08x", kTag, static_cast<unsigned>(value));
    const uint32_t v = static_cast<uint32_t>(value);
    const uint32_t factor = v & 0xF;
    const uint32_t mode = v & 0xF0;
    uint8_t byte = 1;
    if (v > 0xFF)
        return E_INVALIDARG;
    if (factor != 1) {
        if (factor < 2 || factor > 8)
            return E_INVALIDARG;
        // Mode 0x40 is accepted only while a configuration exists and has raw set. The other modes
        // have no such condition.
        if (mode == 0x40) {
            if (!c.cfg || !c.cfg->raw)
                return E_NOTIMPL;
        } else if (mode != 0 && mode != 0x80) {
            return E_INVALIDARG;
        }
        byte = static_cast<uint8_t>(factor | mode);
    }
    // The comparison uses the normalised byte, so 0x81 answers S_FALSE when binning is already 1.
    if (c.cam->binning_ == byte)
        return S_FALSE;
    bool wasStarted = false;
    const HRESULT hr = beginRestart(c, &wasStarted);
    if (hr < 0)
        return hr;
    c.cam->binning_ = byte;
    // Calibration data of the old frame size no longer fits.
    c.pl->SetFfcStatus(-1);
    c.pl->SetDfcStatus(-1);
    c.pl->SetFpncStatus(-1);
    if (const HRESULT restart = endRestart(c, wasStarted); restart < 0)
        return restart;
    logInfo("%s: binning, ok", kTag);
    return S_OK;
}

HRESULT putRotate(BaseImpl &c, uint32_t, int32_t value)
{
    logInfo("%s: rotate = %d", kTag, value);
    if (value != 0 && value != 90 && value != 180 && value != 270)
        return E_INVALIDARG;
    // Only a change between upright and sideways swaps width and height. 0 to 180, or 90 to 270,
    // keeps the frame size and is applied without a restart, while 0 to 90 needs one.
    const bool turned = value == 90 || value == 270;
    if (turned != c.pl->PlbIsRotated90()) {
        // The frame size changes: the threads are rebuilt around it.
        bool wasStarted = false;
        const HRESULT hr = beginRestart(c, &wasStarted);
        if (hr < 0)
            return hr;
        c.pl->PL_SetRotate(value);
        if (const HRESULT restart = endRestart(c, wasStarted); restart < 0)
            return restart;
    } else {
        c.pl->PL_SetRotate(value);
    }
    logInfo("%s: rotate, ok", kTag);
    return S_OK;
}

// Checks the request against the precise range, then raises it to the camera's minimum if needed.
// The value stored can therefore differ from the one asked for: with a camera minimum of 10, an
// accepted request of 5 is stored as 10.
HRESULT putPreciseFrameRate(BaseImpl &c, uint32_t, int32_t value)
{
    logInfo("%s: precise framerate = %d", kTag, value);
    if (!has(c, MODEL_FLAG_PRECISE_FRAMERATE))
        return E_NOTIMPL;
    PlBase &pl = *c.pl;
    const uint32_t minimum = pl.PlbGetPreciseMin();
    uint32_t maximum = 0;
    pl.PlbGetPreciseRange(nullptr, &maximum);
    if (value < static_cast<int32_t>(minimum) || value > static_cast<int32_t>(maximum)) {
        logError("%s: %d, out of range [%d, %d]", kTag, value, static_cast<int>(minimum),
                 static_cast<int>(maximum));
        return E_INVALIDARG;
    }
    if (pl.PreciseFrameRate == static_cast<uint32_t>(value))
        return S_FALSE;
    // Set before the clamp, so it stays set even when the clamped rate equals the current one and
    // the call ends in S_FALSE.
    pl.BandwidthExplicit = 1;
    logInfo("%s: %u", "SetPreciseLoose", static_cast<unsigned>(value));
    // A reported minimum of 0 is treated as 1, so a rate of 0 cannot come out of the clamp.
    uint32_t low = c.cam->GetMinFrameRate();
    if (low == 0)
        low = 1;
    // std::clamp requires that its lower bound is not above its upper one. Taking the larger of
    // low and maximum keeps that true when the camera's minimum exceeds the precise maximum; the
    // result is then low.
    const uint32_t clamped = std::clamp(static_cast<uint32_t>(value), low, std::max(low, maximum));
    if (clamped == pl.PreciseFrameRate) {
        logInfo("%s: sfalse, %u, min = %u, max = %u", "SetPreciseLoose", clamped, low, maximum);
        return S_FALSE;
    }
    pl.SetPrecise(clamped);
    // The configuration receives the clamped rate together with the current resolution and pixel
    // format, not the value the caller passed.
    if (c.cfg)
        c.cfg->PutPrecise(clamped, pl.ResolutionIndex, pl.PixelFormat);
    return S_OK;
}

// Shared by both HDR setters. Support may come from the model flag or from the pipeline layer, but
// feature bit 0x4000 is required in either case.
bool hdrGate(BaseImpl &c)
{
    return (has(c, MODEL_FLAG_CGHDR) || c.pl->PlbSupportsHdr()) && (features(c) & 0x4000);
}

// Packs two numbers: k in the high 16 bits and b in the low 16. 0x00640005 gives k = 100 and b =
// 5. The value -1 stands for the defaults, and has to be caught because its halves would read as
// 65535 each.
HRESULT putHdrKb(BaseImpl &c, uint32_t, int32_t value)
{
    const uint32_t u = static_cast<uint32_t>(value);
    logInfo("%s: hdr kb = %hu, %hu", kTag, static_cast<uint16_t>(u >> 16),
            static_cast<uint16_t>(u));
    logInfo("%s: %d", "SetHdrKb", value);
    // The Device pointer is tested before InitFeatureFlags is called through it, so the order of
    // these conditions matters.
    if (!hdrGate(c) || !c.pl->Device || !(c.pl->Device->InitFeatureFlags() & 0x4000))
        return E_NOTIMPL;
    uint16_t k = static_cast<uint16_t>(u >> 16);
    uint16_t b = static_cast<uint16_t>(u);
    if (value == -1) {
        k = c.pl->HdrDefaults[0];
        b = c.pl->HdrDefaults[1];
    }
    // Defaults pass through this check too, so a default k of 0 is refused like one from the
    // caller. b has no limit of its own here.
    if (k < 1 || k > 25500)
        return E_INVALIDARG;
    return c.pl->PlbSetHdrKb(k, b);
}

HRESULT putHdrThreshold(BaseImpl &c, uint32_t, int32_t value)
{
    logInfo("%s: hdr threshold = %u", kTag, static_cast<unsigned>(value));
    logInfo("%s: %d", "SetHdrThreshold", value);
    if (!hdrGate(c))
        return E_NOTIMPL;
    // The narrowed value is used only after the range test below has passed, so the cut loses
    // nothing. -1 is tested first, since the negative check would otherwise refuse it; the default
    // it selects is not range-checked.
    uint16_t threshold = static_cast<uint16_t>(value);
    if (value == -1)
        threshold = c.pl->HdrDefaults[2];
    else if (value < 0 || value > 4094)
        return E_INVALIDARG;
    return c.pl->PlbSetHdrThreshold(threshold);
}

// Value 1 saves the lens state to the EEPROM, and every other value restores it. Lens id 0x0123 at
// position 500 (0x01F4) is saved as 01, aperture, 23, 01, F4, 01. Byte order and offsets must
// match in both halves, or saved records become unreadable.
HRESULT putLensState(BaseImpl &c, uint32_t, int32_t value)
{
    logInfo("%s: lens state = %d", kTag, value);
    if (!has(c, MODEL_FLAG_LENS_AF))
        return E_NOTIMPL;
    if (!c.af)
        return E_UNEXPECTED;
    // The record: written marker, aperture index, lens id (LE), low 16 bits of the target
    // focus position (LE).
    // One snapshot of the lens record carries the requested aperture and motor position
    // too, so a save never mixes two states of the controller.
    constexpr unsigned kRecord = 6;
    uint8_t record[kRecord] = {};
    const LensInfo lens = c.af->lensInfo();
    const uint16_t lensId = lens.lensId;
    if (value == 1) {
        const uint16_t position = static_cast<uint16_t>(lens.focusMotorPos);
        record[0] = 1;
        record[1] = lens.apertureBytes[3];
        record[2] = static_cast<uint8_t>(lensId);
        record[3] = static_cast<uint8_t>(lensId >> 8);
        record[4] = static_cast<uint8_t>(position);
        record[5] = static_cast<uint8_t>(position >> 8);
        const HRESULT hr = c.AfWriteEeprom(0, record, kRecord);
        // The write answers the bytes it moved: a short one left a torn record behind.
        if (hr >= 0 && static_cast<unsigned>(hr) < kRecord)
            return E_FAIL;
        return hr;
    }
    const HRESULT hr = c.AfReadEeprom(0, record, kRecord);
    if (hr < 0)
        return hr;
    // The read answers the bytes it moved; a short transfer leaves part of the record unread,
    // and nothing of it can be trusted.
    if (static_cast<unsigned>(hr) < kRecord)
        return E_FAIL;
    // The saved position belongs to one lens. With a different lens attached the call stops here,
    // before the motor target or aperture is changed.
    if (static_cast<uint16_t>(record[2] | (record[3] << 8)) != lensId)
        return E_CRC;
    const uint16_t position = static_cast<uint16_t>(record[4] | (record[5] << 8));
    // The cast back to a signed type restores negative positions: -2 is saved as 0xFFFE and comes
    // out as -2 again.
    c.af->setMotorTarget(static_cast<int16_t>(position));
    c.af->setAperture(record[1]);
    return S_OK;
}

// The high 16 bits choose the policy (0 other, 1 FIFO, 2 round robin) and the low 16 the priority.
// 0x00010032 is FIFO with priority 50.
HRESULT putThreadPriority(BaseImpl &c, uint32_t, int32_t value)
{
    logInfo("%s: thread priority = 0x%08x", kTag, static_cast<unsigned>(value));
    if (value < 0)
        return E_INVALIDARG;
    const uint32_t policy = static_cast<uint32_t>(value) >> 16;
    const int priority = value & 0xFFFF;
    if (policy > 2)
        return E_INVALIDARG;
    const int system = policy == 0 ? SCHED_OTHER : policy == 1 ? SCHED_FIFO : SCHED_RR;
    // The limits depend on the policy and are asked from the system. On Linux SCHED_OTHER allows
    // only 0, while the two real-time policies take 1 to 99.
    if (priority < sched_get_priority_min(system) || priority > sched_get_priority_max(system))
        return E_INVALIDARG;
    if (c.threadPriority.load() == value)
        return S_FALSE;
    // Running threads change now; threads started later take the stored value themselves.
    if (c.streamParts) {
        // The old value is passed along with the new one. On failure the function leaves before
        // the store, so threadPriority keeps the earlier setting.
        const HRESULT hr =
            c.stream().ApplyThreadPriority(static_cast<uint32_t>(value), c.threadPriority.load());
        if (hr < 0)
            return hr;
    }
    c.threadPriority.store(value);
    return S_OK;
}

// Sets the number of sequencer steps and clears both tables. Step 0 is the ordinary exposure time
// and gain, so the tables hold one entry fewer: a value of 4 gives three entries, for indexes 1 to
// 3. Earlier table values are lost on every accepted call.
HRESULT putSequencerNumber(BaseImpl &c, uint32_t, int32_t value)
{
    if (value < 1 || value > 255)
        return E_INVALIDARG;
    if (!(features(c) & 0x10000000))
        return E_NOTIMPL;
    logInfo("%s: %u", "bSetSequencerNumber", static_cast<unsigned>(value));
    c.pl->SequencerExpoTimes.assign(static_cast<size_t>(value - 1), 0);
    c.pl->SequencerGains.assign(static_cast<size_t>(value - 1), 0);
    return c.cam->bSetSequencerNumber(static_cast<uint32_t>(value));
}

HRESULT putSequencerTime(BaseImpl &c, uint32_t index, int32_t value)
{
    const uint32_t t = static_cast<uint32_t>(value);
    logInfo("%s: sequencer expotime = %u, %u", kTag, index, t);
    // A nonzero upper bound in ExpoRange marks that range as set, and both limits are then taken
    // from it. Otherwise the model's limits apply.
    const uint32_t lo = c.pl->ExpoRange[1] ? c.pl->ExpoRange[0] : entry(c).expoMin;
    const uint32_t hi = c.pl->ExpoRange[1] ? c.pl->ExpoRange[1] : entry(c).expoMax;
    if (index > 255 || t < lo || t > hi)
        return E_INVALIDARG;
    const uint32_t feats = features(c);
    if (!(feats & 0x10000000))
        return E_NOTIMPL;
    if (index == 0)
        return c.pl->SetExpoTime(t);
    logInfo("%s: %u, %u", "bSetSequencerExpotime", index, t);
    std::vector<uint32_t> &table = c.pl->SequencerExpoTimes;
    // Entry index - 1 belongs to step index, so index equal to the size is still valid. With three
    // entries, 3 is the last one accepted.
    if (index > table.size())
        return E_INVALIDARG;
    // In this combination the device is not written, yet the time is still stored in the table and
    // the call succeeds.
    const bool skip = has(c, kBit38) && c.pl->PreciseFrameRate == 0 && (feats & 0x800);
    if (c.pl->DeviceReady && !skip) {
        const HRESULT hr = c.cam->bSetSequencerExpotime(index, t);
        if (hr < 0)
            return hr;
    }
    // Reached only if the device accepted the value or was not written, so a failed write leaves
    // the old entry.
    table[index - 1] = t;
    return S_OK;
}

// Follows putSequencerTime, with index 0 going to the ordinary gain. A model whose gain range is
// empty (minimum not below maximum) answers E_NOTIMPL. Negative values turn into large unsigned
// numbers and fail the upper limit.
HRESULT putSequencerGain(BaseImpl &c, uint32_t index, int32_t value)
{
    const ModelEntry &e = entry(c);
    if (e.gainMin >= e.gainMax)
        return E_NOTIMPL;
    const uint32_t g = static_cast<uint32_t>(value);
    logInfo("%s: sequencer expogain = %u, %u", kTag, index, g);
    if (index > 255 || g < e.gainMin || g > e.gainMax)
        return E_INVALIDARG;
    if (!(features(c) & 0x10000000))
        return E_NOTIMPL;
    if (index == 0)
        return c.pl->SetExpoGain(static_cast<uint16_t>(g));
    logInfo("%s: %u, %u", "bSetSequencerExpogain", index, g);
    std::vector<uint16_t> &table = c.pl->SequencerGains;
    if (index > table.size())
        return E_INVALIDARG;
    if (c.pl->DeviceReady) {
        const HRESULT hr = c.cam->bSetSequencerExpogain(index, g);
        if (hr < 0)
            return hr;
    }
    table[index - 1] = static_cast<uint16_t>(g);
    return S_OK;
}

// Index 0 reads the live exposure time; higher indexes return the stored table, not a device
// reading. An entry not written since putSequencerNumber reads as 0.
HRESULT getSequencerTime(BaseImpl &c, uint32_t index, int32_t *out)
{
    if (index == 0) {
        unsigned t = 0;
        const HRESULT hr = c.get_ExpoTime(&t);
        if (hr >= 0)
            *out = static_cast<int32_t>(t);
        return hr;
    }
    const std::vector<uint32_t> &table = c.pl->SequencerExpoTimes;
    if (index > 255 || index > table.size())
        return E_INVALIDARG;
    *out = static_cast<int32_t>(table[index - 1]);
    return S_OK;
}

HRESULT getSequencerGain(BaseImpl &c, uint32_t index, int32_t *out)
{
    if (index == 0) {
        // Unlike the table entries, the ordinary gain lives in the active pipeline, so index 0
        // fails without one.
        PLPipeline *p = c.pl->ActivePipeline();
        if (!p)
            return E_UNEXPECTED;
        *out = p->Settings.ExposureAGain;
        return S_OK;
    }
    const std::vector<uint16_t> &table = c.pl->SequencerGains;
    if (index > 255 || index > table.size())
        return E_INVALIDARG;
    *out = table[index - 1];
    return S_OK;
}

namespace
{
bool knownHwEvent(uint32_t type)
{
    // Only the low 16 bits are compared, matching the 16-bit type that both callers pass on to the
    // camera.
    const uint16_t t = static_cast<uint16_t>(type);
    return (t >= 0x4000 && t <= 0x4004) || t == 0xF001;
}
} // namespace

// Type 0 is a setting of the stream object and can be changed only while stopped. The other known
// types go straight to the camera. Any nonzero value means on.
HRESULT putHwEvent(BaseImpl &c, uint32_t type, int32_t value)
{
    if (!has(c, MODEL_FLAG_EVENT_HARDWARE))
        return E_NOTIMPL;
    logInfo("%s: event hardware, type = 0x%x, value = %d", kTag, type, value);
    if (type == 0) {
        if (isStarted(c))
            return E_UNEXPECTED;
        c.stream().hwEventOption = value ? 1 : 0;
        return S_OK;
    }
    if (!knownHwEvent(type))
        return E_INVALIDARG;
    return c.cam->SetHwEvent(static_cast<uint16_t>(type), value ? 1 : 0);
}

HRESULT getHwEvent(BaseImpl &c, uint32_t type, int32_t *out)
{
    if (type == 0) {
        *out = c.stream().hwEventOption;
        return S_OK;
    }
    if (!knownHwEvent(type))
        return E_INVALIDARG;
    // One result carries both error and state: negative is a failure and is returned unchanged,
    // zero is off, and a positive number is reported as 1.
    const int32_t r = c.cam->GetHwEvent(static_cast<uint16_t>(type));
    if (r < 0)
        return r;
    *out = r ? 1 : 0;
    return S_OK;
}

HRESULT putMotorNumber(BaseImpl &c, uint32_t, int32_t value)
{
    logInfo("%s: motor number = %d", kTag, value);
    if (value < 1 || value > 20)
        return E_INVALIDARG;
    const HRESULT hr = c.cam->SetMotorNumber(static_cast<uint8_t>(value));
    // The table follows the device only when the new number was accepted. Unlike the sequencer
    // tables, known positions survive: going from 2 to 4 motors keeps entries 0 and 1 and adds two
    // zeros.
    if (hr >= 0)
        c.pl->MotorPositions.resize(static_cast<size_t>(value), 0);
    return hr;
}

HRESULT putMotorPos(BaseImpl &c, uint32_t motor, int32_t value)
{
    logInfo("%s: motor pos = %u, %u", kTag, motor, static_cast<unsigned>(value));
    std::vector<uint32_t> &table = c.pl->MotorPositions;
    // Motors count from 0, so with four motors the last valid one is 3. An empty table refuses
    // every motor, which means putMotorNumber has to come first.
    if (value < 1 || value > 702 || motor > 20 || motor >= table.size())
        return E_INVALIDARG;
    const HRESULT hr =
        c.cam->SetMotorPos(static_cast<uint8_t>(motor), static_cast<uint16_t>(value));
    if (hr >= 0)
        table[motor] = static_cast<uint32_t>(value);
    return hr;
}

// Returns the remembered position without asking the device. putMotorPos accepts nothing below 1,
// so a 0 does not come from it.
HRESULT getMotorPos(BaseImpl &c, uint32_t motor, int32_t *out)
{
    const std::vector<uint32_t> &table = c.pl->MotorPositions;
    if (motor > 20 || motor >= table.size())
        return E_INVALIDARG;
    *out = static_cast<int32_t>(table[motor]);
    return S_OK;
}

} // namespace calvex::opt
