// The parameter table of the GigE camera object (which Cam slot sends which parameter code,
// how wide, under which condition) and the I/O-control code map, as data rows; the slots
// whose request is a single gated put read their row here.

#include <cstring>

#include "camlib/api/calvexcam_types.h"
#include "camlib/gige/gige_impl.h"

using namespace calvex::gige;

namespace
{

// The shift starts from 1ull because flags is a 64-bit word; shifting a plain int by 38 would be
// undefined. The bit gates codes 4112 and 4113.
constexpr uint64_t kFlagBit38 = 1ull << 38;
constexpr uint64_t kFlagBit40 = 1ull << 40;
constexpr uint64_t kFlagBit42 = 1ull << 42;

// Going through Cam matters for the names: the rows call SetHeat and SetLightSource as Cam
// declares them, while the methods defined below are GigeSetHeat and GigeSetLightSource.
Cam &asCam(GImpl &g)
{
    return g;
}

} // namespace

namespace calvex::gige
{

// Built once on first use and constant afterwards, so references and row pointers into it stay
// valid. Each row holds slot name, parameter code, value width in bits, gate kind, gate argument
// and a test call. A Para gate names the descriptor entry that must exist, which can differ from
// the code sent: bSetSequencerNumber sends 8277 but is gated by 8276. Where a slot takes more than
// one argument the lambda fixes the rest, as SetLed does with 1 and 500. Some methods check more
// than their row says; SetConversionGain also tests model flags and a range.
const std::vector<GParamRow> &ParamTable()
{
    // invoke calls the slot the way the core does, so a test can drive every row.
    static const std::vector<GParamRow> rows = {
        {"ResetDevice", 3, 32, GGate::None, 0, [](GImpl &g, uint32_t) { return asCam(g).ResetDevice(); }},
        {"IspEn", 61, 8, GGate::None, 0, [](GImpl &g, uint32_t v) { return asCam(g).IspEn(uint8_t(v)); }},
        {"SetExpoTime", 11, 32, GGate::None, 0, [](GImpl &g, uint32_t v) { return asCam(g).SetExpoTime(v); }},
        {"SetExpoGain", 12, 16, GGate::None, 0, [](GImpl &g, uint32_t v) { return asCam(g).SetExpoGain(uint16_t(v)); }},
        {"SetSpeedInternal", 15, 16, GGate::None, 0, [](GImpl &g, uint32_t v) { return asCam(g).SetSpeedInternal(uint16_t(v)); }},
        {"FirstPush", 0x10000002, 32, GGate::None, 0, [](GImpl &g, uint32_t) { return asCam(g).FirstPush(); }},
        {"TriggerSoft", 8233, 16, GGate::None, 0, [](GImpl &g, uint32_t v) { return asCam(g).TriggerSoft(uint16_t(v)); }},
        {"SetHeat", 32, 16, GGate::Para, 32, [](GImpl &g, uint32_t v) { return asCam(g).SetHeat(uint16_t(v)); }},
        {"SetTecEnable", 4125, 32, GGate::Flag, MODEL_FLAG_TEC_ONOFF, [](GImpl &g, uint32_t v) { return asCam(g).SetTecEnable(int32_t(v)); }},
        {"SetTecTarget", 4126, 32, GGate::Para, 4126, [](GImpl &g, uint32_t v) { return asCam(g).SetTecTarget(int32_t(v)); }},
        {"SetFanSpeed", 4124, 16, GGate::Para, 4124, [](GImpl &g, uint32_t v) { return asCam(g).SetFanSpeed(uint16_t(v)); }},
        {"SetBlackLevel", 18, 16, GGate::Para, 18, [](GImpl &g, uint32_t v) { return asCam(g).SetBlackLevel(uint16_t(v)); }},
        {"SetSharpen", 20, 16, GGate::Para, 20, [](GImpl &g, uint32_t v) { return asCam(g).SetSharpen(uint16_t(v)); }},
        {"SetDenoise", 21, 8, GGate::Para, 21, [](GImpl &g, uint32_t v) { return asCam(g).SetDenoise(uint8_t(v)); }},
        {"SetHwPercent", 24, 8, GGate::Para, 24, [](GImpl &g, uint32_t v) { return asCam(g).SetHwPercent(uint8_t(v)); }},
        {"SetAntiShutter", 26, 8, GGate::Para, 26, [](GImpl &g, uint32_t v) { return asCam(g).SetAntiShutter(uint8_t(v)); }},
        {"SetExpoPostDelay", 8272, 32, GGate::Feature, 0x200, [](GImpl &g, uint32_t v) { return asCam(g).SetExpoPostDelay(v); }},
        {"SetExpoPreDelay", 8273, 32, GGate::Feature, 0x200, [](GImpl &g, uint32_t v) { return asCam(g).SetExpoPreDelay(v); }},
        {"SetLinePostDelay", 8275, 32, GGate::Feature, 0x200, [](GImpl &g, uint32_t v) { return asCam(g).SetLinePostDelay(v); }},
        {"SetLinePreDelay", 8275, 32, GGate::Feature, 0x200, [](GImpl &g, uint32_t v) { return asCam(g).SetLinePreDelay(v); }},
        {"SetGlobalReset", 23, 32, GGate::Para, 23, [](GImpl &g, uint32_t v) { return asCam(g).SetGlobalReset(int32_t(v)); }},
        {"SetSequencerMode", 8276, 8, GGate::Para, 8276, [](GImpl &g, uint32_t v) { return asCam(g).SetSequencerMode(uint8_t(v)); }},
        {"bSetSequencerNumber", 8277, 32, GGate::Para, 8276, [](GImpl &g, uint32_t v) { return asCam(g).bSetSequencerNumber(v); }},
        {"SetTestPattern", 38, 32, GGate::Para, 38, [](GImpl &g, uint32_t v) { return asCam(g).SetTestPattern(int32_t(v)); }},
        {"bSetTecVoltageMax", 4127, 32, GGate::Para, 4127, [](GImpl &g, uint32_t v) { return asCam(g).bSetTecVoltageMax(v); }},
        {"SetHdrThreshold", 56, 16, GGate::None, 0, [](GImpl &g, uint32_t v) { return asCam(g).SetHdrThreshold(uint16_t(v)); }},
        {"SetBitRange", 88, 8, GGate::Para, 88, [](GImpl &g, uint32_t v) { return asCam(g).SetBitRange(uint8_t(v)); }},
        {"ResetSensor", 64, 32, GGate::Para, 64, [](GImpl &g, uint32_t) { return asCam(g).ResetSensor(); }},
        {"ResetSeqTimestamp", 84, 32, GGate::Para, 84, [](GImpl &g, uint32_t v) { return asCam(g).ResetSeqTimestamp(v); }},
        {"ResetDefect", 66, 32, GGate::Feature, 0x10000, [](GImpl &g, uint32_t) { return asCam(g).ResetDefect(); }},
        {"SetLowPower", 67, 8, GGate::Para, 67, [](GImpl &g, uint32_t v) { return asCam(g).SetLowPower(uint8_t(v)); }},
        {"SetReadoutMode", 71, 8, GGate::Para, 71, [](GImpl &g, uint32_t v) { return asCam(g).SetReadoutMode(v); }},
        {"SetTailLight", 72, 32, GGate::Para, 72, [](GImpl &g, uint32_t v) { return asCam(g).SetTailLight(int32_t(v)); }},
        {"SetCDS", 81, 8, GGate::Para, 81, [](GImpl &g, uint32_t v) { return asCam(g).SetCDS(uint8_t(v)); }},
        {"SetTriggerCancelMode", 85, 8, GGate::Para, 85, [](GImpl &g, uint32_t v) { return asCam(g).SetTriggerCancelMode(uint8_t(v)); }},
        {"SetMechanicalShutter", 86, 8, GGate::Para, 86, [](GImpl &g, uint32_t v) { return asCam(g).SetMechanicalShutter(uint8_t(v)); }},
        {"SetLowNoise", 22, 8, GGate::Flag, kFlagBit40, [](GImpl &g, uint32_t) { return asCam(g).SetLowNoise(); }},
        {"SetFrameRate", 4113, 32, GGate::Flag, kFlagBit38, [](GImpl &g, uint32_t v) { return asCam(g).SetFrameRate(v); }},
        {"EnablePreciseFrameRate", 4112, 8, GGate::Flag, kFlagBit38, [](GImpl &g, uint32_t v) { return asCam(g).EnablePreciseFrameRate(uint8_t(v), 0); }},
        {"SetHwEvent", 51, 16, GGate::Flag, kFlagBit42, [](GImpl &g, uint32_t v) { return asCam(g).SetHwEvent(uint16_t(v), 1); }},
        {"SetLed", 27, 16, GGate::Para, 27, [](GImpl &g, uint32_t v) { return asCam(g).SetLed(uint16_t(v), 1, 500); }},
        {"SetHdrGain", 74, 16, GGate::Para, 74, [](GImpl &g, uint32_t v) { return asCam(g).SetHdrGain(uint16_t(v), 7); }},
        {"PutXY", 65, 32, GGate::Para, 65, [](GImpl &g, uint32_t v) { return asCam(g).PutXY(int32_t(v), 9); }},
        {"bSetSequencerExpotime", 8278, 32, GGate::Para, 8276, [](GImpl &g, uint32_t v) { return asCam(g).bSetSequencerExpotime(2, v); }},
        {"bSetSequencerExpogain", 8279, 32, GGate::Para, 8276, [](GImpl &g, uint32_t v) { return asCam(g).bSetSequencerExpogain(2, v); }},
        {"SetExpoBoth", 47, 32, GGate::None, 0, [](GImpl &g, uint32_t v) { return asCam(g).SetExpoBoth(v, 0x1234); }},
        {"WriteRegister", 68, 16, GGate::None, 0, [](GImpl &g, uint32_t v) { return asCam(g).WriteRegister(uint16_t(v), 0x55); }},
        {"SetDefectHW", 66, 32, GGate::None, 0, [](GImpl &g, uint32_t v) { return asCam(g).SetDefectHW(uint8_t(v)); }},
        {"SetLightSource", 33, 16, GGate::Flag, MODEL_FLAG_LIGHTSOURCE, [](GImpl &g, uint32_t v) { return asCam(g).SetLightSource(uint16_t(v)); }},
        {"SetConversionGain", 19, 8, GGate::Para, 19, [](GImpl &g, uint32_t v) { return asCam(g).SetConversionGain(uint8_t(v)); }},
        {"SetOverClock", 63, 8, GGate::Para, 63, [](GImpl &g, uint32_t v) { return asCam(g).SetOverClock(uint8_t(v)); }},
    };
    return rows;
}

// Compares names exactly, including case, and returns the first match. The names are therefore
// keys: renaming a row means changing the strings passed to putRow() as well.
const GParamRow *FindParamRow(const char *name)
{
    for (const GParamRow &r : ParamTable())
        if (std::strcmp(r.name, name) == 0)
            return &r;
    // An unknown name gives null, so callers must test the result before using it.
    return nullptr;
}

// Maps an I/O-control type to its parameter code, or to 0 when the type has none. Odd types are
// reads and even types are writes. Type 14 lies in the write range starting at 4 with code 8281,
// so it gives 8281 + (14 - 4) / 2 = 8286.
uint32_t IoCode(uint32_t type, bool *wide)
{
    struct Range {
        uint32_t first, last, code; // code of first; every second type the next code
    };
    // Each first is odd, so the distance to any odd type is even and halves exactly. The gaps are
    // deliberate results too: types 23 and 57 fall in no range and yield 0.
    static const Range kReads[] = {
        {1, 21, 8280}, {25, 45, 8292}, {47, 53, 8305}, {55, 55, 8310}, {59, 71, 8312}};
    // Each first is even. A write usually shares its code with the read one below it: read 47 and
    // write 48 both give 8305.
    static const Range kWrites[] = {
        {4, 46, 8281}, {48, 54, 8305}, {56, 56, 8310}, {58, 58, 8311}, {62, 66, 8313}};
    // Types that address the whole camera, so their request carries no line number. IoCtrl() picks
    // the request form from this list.
    static const uint32_t kCameraWide[] = {9,  10, 17, 18, 19, 20, 21, 22, 29,
                                           30, 47, 48, 51, 52, 53, 54, 55, 56};
    uint32_t code = 0;
    const Range *table = (type & 1) ? kReads : kWrites;
    // The bound 5 is the row count of both tables; adding a row to either means changing both
    // tables or the bound.
    for (size_t i = 0; i < 5; ++i) {
        if (type >= table[i].first && type <= table[i].last) {
            code = table[i].code + (type - table[i].first) / 2;
            break;
        }
    }
    // wide is optional. When given it is always written, so a type outside the list leaves it
    // false whatever it held before.
    if (wide) {
        *wide = false;
        for (uint32_t t : kCameraWide)
            *wide = *wide || t == type;
    }
    return code;
}

} // namespace calvex::gige

// ---- slots that are one gated put of their row ---------------------------------------------

int32_t GImpl::ResetDevice() { return GigePut(*this, 3, 1); }
// The string selects the row, so code, width and gate come from the table and not from this line.
// The same holds for the other putRow() slots below.
int32_t GImpl::IspEn(uint8_t on) { return putRow("IspEn", on); }
int32_t GImpl::SetExpoTime(uint32_t t) { return putRow("SetExpoTime", t); }
int32_t GImpl::SetExpoGain(uint16_t g) { return putRow("SetExpoGain", g); }
// Time and gain travel in one request under code 47, unlike SetExpoTime() and SetExpoGain(), which
// use codes 11 and 12.
int32_t GImpl::SetExpoBoth(uint32_t t, uint16_t g) { return GigePut4(*this, 47, t, g); }
int32_t GImpl::SetSpeedInternal(uint16_t v) { return putRow("SetSpeedInternal", v); }
int32_t GImpl::FirstPush() { return GigePut(*this, 0x10000002, 1); }
int32_t GImpl::TriggerSoft(uint16_t n) { return putRow("TriggerSoft", n); }
int32_t GImpl::GigeSetHeat(uint16_t v) { return putRow("SetHeat", v); }
int32_t GImpl::SetTecEnable(int32_t on) { return putRow("SetTecEnable", uint32_t(on)); }
// The cast keeps the bit pattern of a negative target: -50 becomes 0xFFFFFFCE.
int32_t GImpl::SetTecTarget(int32_t t) { return putRow("SetTecTarget", uint32_t(t)); }
int32_t GImpl::SetFanSpeed(uint16_t v) { return putRow("SetFanSpeed", v); }
int32_t GImpl::SetBlackLevel(uint16_t v) { return putRow("SetBlackLevel", v); }
int32_t GImpl::SetSharpen(uint16_t v) { return putRow("SetSharpen", v); }
int32_t GImpl::SetDenoise(uint8_t v) { return putRow("SetDenoise", v); }
int32_t GImpl::SetHwPercent(uint8_t v) { return putRow("SetHwPercent", v); }
int32_t GImpl::SetAntiShutter(uint8_t v) { return putRow("SetAntiShutter", v); }
int32_t GImpl::SetExpoPostDelay(uint32_t v) { return putRow("SetExpoPostDelay", v); }
int32_t GImpl::SetExpoPreDelay(uint32_t v) { return putRow("SetExpoPreDelay", v); }
int32_t GImpl::SetLinePostDelay(uint32_t v) { return putRow("SetLinePostDelay", v); }
int32_t GImpl::SetLinePreDelay(uint32_t v) { return putRow("SetLinePreDelay", v); }
int32_t GImpl::SetGlobalReset(int32_t v) { return putRow("SetGlobalReset", uint32_t(v)); }
int32_t GImpl::SetSequencerMode(uint8_t v) { return putRow("SetSequencerMode", v); }
int32_t GImpl::bSetSequencerNumber(uint32_t v) { return putRow("bSetSequencerNumber", v); }
int32_t GImpl::SetTestPattern(int32_t v) { return putRow("SetTestPattern", uint32_t(v)); }
int32_t GImpl::bSetTecVoltageMax(uint32_t v) { return putRow("bSetTecVoltageMax", v); }
int32_t GImpl::SetHdrThreshold(uint16_t v) { return putRow("SetHdrThreshold", v); }
int32_t GImpl::SetBitRange(uint8_t v) { return putRow("SetBitRange", v); }
// The value is a constant 1, since the slot has no argument; without a parameter entry for code 64
// nothing is sent.
int32_t GImpl::ResetSensor() { return hasPara(64) ? GigePut(*this, 64, 1) : E_NOTIMPL; }
int32_t GImpl::ResetSeqTimestamp(uint32_t v) { return putRow("ResetSeqTimestamp", v); }
// Shares code 66 with SetDefectHW(), and the value tells them apart: 1 here, 2 or 0 there. Only
// this one depends on feature bit 0x10000.
int32_t GImpl::ResetDefect() { return (InitFeatureFlags() & 0x10000) ? GigePut(*this, 66, 1) : E_NOTIMPL; }
// Any nonzero on becomes 2, never 1, because 1 on this code is what ResetDefect() sends.
int32_t GImpl::SetDefectHW(uint8_t on) { return GigePut(*this, 66, on ? 2 : 0); }
int32_t GImpl::SetLowPower(uint8_t v) { return putRow("SetLowPower", v); }
int32_t GImpl::SetReadoutMode(uint32_t v) { return putRow("SetReadoutMode", v); }
int32_t GImpl::SetTailLight(int32_t v) { return putRow("SetTailLight", uint32_t(v)); }
int32_t GImpl::SetCDS(uint8_t v) { return putRow("SetCDS", v); }
int32_t GImpl::SetTriggerCancelMode(uint8_t v) { return putRow("SetTriggerCancelMode", v); }
int32_t GImpl::SetMechanicalShutter(uint8_t v) { return putRow("SetMechanicalShutter", v); }
// The slot takes no value, so the current setting is read through PlbGetLowNoise() at the time of
// the call.
int32_t GImpl::SetLowNoise() { return putRow("SetLowNoise", PlbGetLowNoise()); }
int32_t GImpl::SetBinSkip() { return GigePut(*this, 25, Skip); }
int32_t GImpl::WriteRegister(uint16_t a, uint16_t v) { return GigePut4(*this, 68, a, v); }

int32_t GImpl::SetLed(uint16_t led, uint16_t state, uint16_t periodMs)
{
    // All three values go out in a single request, so state and period arrive together with the
    // led they belong to.
    return hasPara(27) ? GigePut4(*this, 27, led, state, periodMs) : E_NOTIMPL;
}

int32_t GImpl::SetHdrGain(uint16_t low, uint16_t high)
{
    return hasPara(74) ? GigePut4(*this, 74, low, high) : E_NOTIMPL;
}

int32_t GImpl::PutXY(int32_t x, int32_t y)
{
    // Negative coordinates keep their 32-bit pattern through the casts: -1 is sent as 0xFFFFFFFF.
    return hasPara(65) ? GigePut4(*this, 65, uint32_t(x), uint32_t(y)) : E_NOTIMPL;
}

int32_t GImpl::bSetSequencerExpotime(uint32_t index, uint32_t timeUs)
{
    // The gate is the sequencer mode entry 8276, not the code 8278 that is sent.
    // bSetSequencerNumber() and bSetSequencerExpogain() depend on the same entry.
    return hasPara(8276) ? GigePut4(*this, 8278, index, timeUs) : E_NOTIMPL;
}

int32_t GImpl::bSetSequencerExpogain(uint32_t index, uint32_t gain)
{
    return hasPara(8276) ? GigePut4(*this, 8279, index, gain) : E_NOTIMPL;
}

int32_t GImpl::SetHwEvent(uint16_t event, uint8_t state)
{
    // desc_ is tested first because it may be null; a camera without a descriptor counts as one
    // lacking the feature.
    if (!desc_ || !(desc_->flags & kFlagBit42))
        return E_NOTIMPL;
    return GigePut4(*this, 51, event, state);
}

int32_t GImpl::GigeSetLightSource(uint16_t v)
{
    // Both conditions are needed: the model flag and a parameter entry for code 33.
    if (!desc_ || !(desc_->flags & MODEL_FLAG_LIGHTSOURCE) || !hasPara(33))
        return E_NOTIMPL;
    return GigePut(*this, 33, v);
}

// Refuses in two stages: E_NOTIMPL when the model lacks the feature, E_INVALIDARG when the mode is
// outside the range the descriptor gives. Nothing is sent in either case.
int32_t GImpl::SetConversionGain(uint8_t mode)
{
    // A null descriptor yields -1, the same as a missing entry, so the test on i must come first
    // below: it stops the flags from being read through a null desc_.
    const int i = desc_ ? FindPara(*desc_, 19) : -1;
    if (i < 0 || !(desc_->flags & (MODEL_FLAG_CG | MODEL_FLAG_CGHDR)))
        return E_NOTIMPL;
    const GParaEntry &p = desc_->para[size_t(i)];
    // Both ends are inclusive. The mode is widened to int32_t so that the comparison with the
    // signed limits stays signed; with min 0 and max 2, mode 2 passes and mode 3 is refused.
    if (int32_t(mode) < p.min || int32_t(mode) > p.max)
        return E_INVALIDARG;
    return GigePut(*this, 19, mode);
}

int32_t GImpl::SetOverClock(uint8_t value)
{
    const int i = desc_ ? FindPara(*desc_, 63) : -1;
    if (i < 0)
        return E_NOTIMPL;
    // The limit itself is allowed: with a max of 3, value 3 is sent and value 4 returns
    // E_INVALIDARG.
    if (int32_t(value) > desc_->para[size_t(i)].max)
        return E_INVALIDARG;
    return GigePut(*this, 63, value);
}

// Reports the limit that SetOverClock() enforces. A result of 0 also covers a missing descriptor
// or entry, and only the low 8 bits of max are kept.
uint8_t GImpl::GetOverClockMax()
{
    const int i = desc_ ? FindPara(*desc_, 63) : -1;
    return i < 0 ? 0 : uint8_t(desc_->para[size_t(i)].max);
}

int32_t GImpl::SetFrameRate(uint32_t rate)
{
    if (!desc_ || !(desc_->flags & kFlagBit38))
        return E_NOTIMPL;
    // The line time is read anew for each call and sent beside the rate, so a rate sent earlier
    // does not follow a later change of line time.
    return GigePut4(*this, 4113, rate, LineTime());
}

// Sends the percentage first and then, only if that succeeded and precise is nonzero, the stored
// PreciseFrameRate. With precise 0 the result of the first put is returned unchanged.
int32_t GImpl::EnablePreciseFrameRate(uint8_t percent, uint8_t precise)
{
    if (!desc_ || !(desc_->flags & kFlagBit38))
        return E_NOTIMPL;
    const int32_t hr = GigePut(*this, 4112, percent);
    if (hr < 0 || !precise)
        return hr;
    Cam &device = *this;
    const int32_t r = device.SetFrameRate(PreciseFrameRate);
    // Errors pass through, while a positive success code is flattened to S_OK.
    return r <= 0 ? r : S_OK;
}

// The argument is ignored: the mode comes from triggerMode_, so that member must be set before the
// call.
int32_t GImpl::SetTriggerMode(uint8_t)
{
    // Only the last result counts; the first two are sent whatever they answer.
    GigePut(*this, 8232, triggerMode_);
    // Code 8286 is the one IoCode() gives for type 14. It is sent only for modes above 1 and when
    // the value kept by IoCtrl() is 0 to 4; a larger one skips this step.
    if (triggerMode_ > 1 && ioType14 <= 4)
        GigePut(*this, 8286, ioType14);
    return GigePut(*this, 8309, triggerMix_);
}

int32_t GImpl::SetHdrKb(uint16_t k, uint16_t b)
{
    const int32_t hr = GigePut(*this, 54, k);
    // b is sent only after k was accepted, so a failure of the first put leaves code 55 untouched
    // and its error is returned.
    return hr < 0 ? hr : GigePut(*this, 55, b);
}

int32_t GImpl::Pause(int32_t pause)
{
    // This result is dropped; code 8 is sent regardless and alone decides what the caller sees.
    // The order of the two puts must be kept.
    GigePut(*this, 0x40000003, uint32_t(pause));
    return GigePut(*this, 8, uint32_t(pause));
}

int32_t GImpl::DdrFlush()
{
    // As in Pause(), the first put is not checked and only the result of code 42 is returned.
    GigePut(*this, 0x40000002, 0);
    return GigePut(*this, 42, 1);
}

int32_t GImpl::SetRealTime(int32_t value)
{
    GigePut(*this, 0x40000001, WaitPercent());
    // Only the low byte of value is sent, so 0x101 goes out as 1. The wait percentage precedes it,
    // and its result is ignored.
    return GigePut(*this, 43, uint32_t(value) & 0xFF);
}

int32_t GImpl::GetSensorTemperature(int16_t *tenthsC)
{
    if (!desc_ || !(desc_->flags & 0x400))
        return E_NOTIMPL;
    // The start value lies below absolute zero in tenths of a degree Celsius once rounded
    // (-273.2), so if the get succeeds without storing a reading, the check below turns it into
    // E_FAIL.
    int32_t v = -2732;
    const int32_t hr = GigeGet(*this, 0x1023, &v);
    if (hr < 0)
        return hr;
    // Readings of -273.0 degrees or lower are rejected as impossible. A value of 253, or 25.3
    // degrees, passes.
    if (v <= -2730)
        return E_FAIL;
    // A null pointer is allowed; the caller then learns only whether a valid reading exists.
    if (tenthsC)
        *tenthsC = int16_t(v);
    return S_OK;
}

int32_t GImpl::GetPower(int32_t *power) { return GigeGet(*this, 34, power); }

int32_t GImpl::GetSequencerMode(uint8_t *mode)
{
    if (!hasPara(8276))
        return E_NOTIMPL;
    int32_t v = 0;
    const int32_t hr = GigeGet(*this, 8276, &v);
    // Any nonzero answer is stored as 1. On failure, *mode keeps its old value.
    if (hr >= 0 && mode)
        *mode = v != 0;
    return hr;
}

// The event argument is not used. The state is returned in the result itself: 0 when the camera
// answers nonzero, 1 when it answers zero, and a negative code on failure. Testing only for
// success therefore does not tell the two states apart.
int32_t GImpl::GetHwEvent(uint16_t)
{
    if (!desc_ || !(desc_->flags & kFlagBit42))
        return E_NOTIMPL;
    int32_t v = 0;
    const int32_t hr = GigeGet(*this, 51, &v);
    if (hr < 0)
        return hr;
    return v == 0 ? 1 : 0;
}

int32_t GImpl::GetChamberHT(int32_t *value)
{
    return hasPara(0x1024) ? GigeGet(*this, 0x1024, value) : E_NOTIMPL;
}

int32_t GImpl::GetEnvHT(int32_t *value)
{
    return hasPara(0x1025) ? GigeGet(*this, 0x1025, value) : E_NOTIMPL;
}

// Returns the reading itself, not a status. Failure and negative answers both become 0, so a
// caller cannot tell them from a true zero.
int32_t GImpl::GetTecVoltage()
{
    int32_t v = 0;
    if (GigeGet(*this, 0x101F, &v) < 0 || v < 0)
        return 0;
    return v;
}

int32_t GImpl::GetUptime(uint32_t *seconds)
{
    if (!hasPara(87))
        return E_NOTIMPL;
    int32_t v = 0;
    const int32_t hr = GigeGet(*this, 87, &v);
    // The output is written only on success, so the caller's variable is unchanged after an error.
    if (hr >= 0 && seconds)
        *seconds = uint32_t(v);
    return hr;
}

int32_t GImpl::ReadRegister(uint16_t address, uint16_t *value)
{
    int32_t v = 0;
    // The address travels as the request's value; the answer comes back through v.
    const int32_t hr = GigeGetValue(*this, 69, address, &v, 0);
    // Keeps the low 16 bits: an answer of -1 is handed over as 0xFFFF.
    if (hr >= 0 && value)
        *value = uint16_t(int16_t(v));
    return hr;
}

// ---- I/O ----------------------------------------------------------------------------------

int32_t GImpl::IoCtrl(uint32_t line, uint32_t type, int32_t value, int32_t *out)
{
    bool wide = false;
    const uint32_t code = IoCode(type, &wide);
    // Code 0 means that no range holds this type, so the call ends before any request is made.
    if (code == 0)
        return E_INVALIDARG;
    // The low bit separates reads from writes, matching the table choice in IoCode(). Reads use
    // out and ignore value; writes do the reverse.
    if (type & 1) {
        return wide ? GigeGet(*this, code, out) : GigeGetValue(*this, code, line, out, 0);
    }
    // Stored before the put, so the value is kept even if the camera refuses it. SetTriggerMode()
    // sends it again later.
    if (type == 14)
        ioType14 = uint8_t(value);
    // For a camera-wide type the line argument is dropped; otherwise the line goes first and the
    // value second.
    return wide ? GigePut(*this, code, uint32_t(value))
                : GigePut4(*this, code, line, uint32_t(value));
}

// Goes through IoCtrl() so that the source is also recorded in ioType14; a direct put would leave
// SetTriggerMode() with the old one.
int32_t GImpl::IoCtrlType14(uint8_t source)
{
    return IoCtrl(0, 14, source, nullptr);
}

int32_t GImpl::UARTWrite(const uint8_t *data, uint16_t length)
{
    // Entry 8300 stands for both UART directions; the codes actually used are 8303 for writing and
    // 8304 for reading.
    if (!hasPara(8300))
        return E_NOTIMPL;
    return GigePutString(gcam_, 8303, reinterpret_cast<const char *>(data), length, 0);
}

int32_t GImpl::UARTRead(uint8_t *data, uint16_t length)
{
    if (!hasPara(8300))
        return E_NOTIMPL;
    return GigeQueryInfo(gcam_, 8304, data, length, 0);
}
