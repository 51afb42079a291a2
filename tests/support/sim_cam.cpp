/*
 * Stands in for a camera device in tests: overridden operations write down that they were called,
 * then answer from public fields the test has set. Recording goes through noteCall, either
 * directly, through note (name only, S_OK while open) or through noteArgs (name and arguments,
 * setterResult while open). Those two record first and look at open afterwards, so calls refused
 * with E_UNEXPECTED are in the lists too. Apart from the recordings, the EEPROM array is the state
 * that device calls change; a value given to a setter does not come back from a getter.
 */
#include "tests/support/sim_cam.h"

#include <algorithm>
#include <cstring>

#include "camlib/api/calvexcam.h"
#include "camlib/api/calvexcam_types.h"

namespace calvex::test
{

// Cam receives the address of resIndex, which is already initialised because SimCamResIndex is
// listed first among the bases. Swapping the bases would break that order.
SimCam::SimCam(const WexocamModelV2 *model, CamCfg *cfg) : Cam(&resIndex, model, cfg) {}

void SimCam::noteCall(const char *name, const std::string &detailText)
{
    // One lock covers both appends, so calls from two threads keep the same relative order in
    // calls and in detail. It is released on return, before a caller runs a test hook.
    std::lock_guard<std::mutex> lock(noteLock_);
    calls.emplace_back(name);
    if (!detailText.empty())
        detail.push_back(detailText);
}

// setterResult has no effect on operations that answer through here; open alone decides.
int32_t SimCam::note(const char *name)
{
    noteCall(name);
    return open ? S_OK : E_UNEXPECTED;
}

uint32_t SimCam::InitFeatureFlags()
{
    noteCall("InitFeatureFlags");
    return featureFlags;
}

bool SimCam::IsOpen()
{
    noteCall("IsOpen");
    return open;
}

int32_t SimCam::ResetDevice()
{
    return note("ResetDevice");
}
int32_t SimCam::IspEn(uint8_t)
{
    return note("IspEn");
}

// The reported length can differ from the block delivered: with a 4-byte block and defectReported
// at 10, out holds 4 bytes and the answer is 10. The answer does not depend on open.
uint32_t SimCam::ReadDefect(std::vector<uint8_t> &out)
{
    noteCall("ReadDefect");
    out = defectBlock;
    return defectReported >= 0 ? static_cast<uint32_t>(defectReported)
                               : static_cast<uint32_t>(defectBlock.size());
}

void SimCam::GetIspInfo(calvex::IspInfo &info)
{
    noteCall("GetIspInfo");
    info = ispInfo;
}

calvex::Rect SimCam::AlignRoi(const calvex::Rect &rect)
{
    noteCall("AlignRoi");
    return align ? align(rect) : rect;
}

int32_t SimCam::bWriteRoi(const calvex::Rect &rect)
{
    return noteArgs("bWriteRoi", {rect.left, rect.top, rect.right, rect.bottom});
}

// The result of noteArgs is dropped on purpose of the return below: the answer is S_OK even while
// closed or with a failing setterResult. The buffers are not touched.
int32_t SimCam::StartCam(FrontBuffer **, uint32_t count)
{
    noteArgs("StartCam", {count});
    return S_OK;
}

// Merges by taking the outermost edges: {10, 10, 50, 40} and {30, 5, 80, 20} give {10, 5, 80, 40}.
// An empty list gives a default rectangle and S_OK, and open is not looked at.
int32_t SimCam::SetMultiRoi(calvex::Rect *merged, const calvex::Rect *list, uint32_t count)
{
    noteCall("SetMultiRoi");
    if (!multiRoi)
        return E_NOTIMPL;
    *merged = {};
    for (uint32_t i = 0; i < count; ++i) {
        const calvex::Rect &r = list[i];
        // The first rectangle is taken whole, since a minimum against a zeroed rectangle would
        // hold left and top at 0.
        if (i == 0) {
            *merged = r;
            continue;
        }
        merged->left = std::min(merged->left, r.left);
        merged->top = std::min(merged->top, r.top);
        merged->right = std::max(merged->right, r.right);
        merged->bottom = std::max(merged->bottom, r.bottom);
    }
    return S_OK;
}

// Leaves no trace in calls. The count is also the write index, so resetting it first replaces
// whatever the caller's list held.
void SimCam::GetBinningList(calvex::BinningList &list)
{
    list.count = 0;
    for (const char *name : binningNames)
        list.names[list.count++] = name;
}

int32_t SimCam::PutXY(int32_t x, int32_t y)
{
    noteArgs("PutXY", {x, y});
    return putXYResult;
}

// Builds its text by hand because noteArgs takes numbers only and cannot show a missing table.
// Mode 2 without a rectangle, lows 1 2 3 4 and no highs gives "bWriteLevelRange 2 1 2 3 4 -"; a
// missing rectangle adds nothing, not even a dash. A table that is given must hold four values.
int32_t SimCam::bWriteLevelRange(uint16_t mode, const calvex::Rect *rect, const uint16_t *low,
                                 const uint16_t *high)
{
    std::string text = "bWriteLevelRange " + std::to_string(mode);
    if (rect) {
        for (int32_t v : {rect->left, rect->top, rect->right, rect->bottom})
            text += " " + std::to_string(v);
    }
    for (const uint16_t *levels : {low, high}) {
        if (!levels) {
            text += " -";
            continue;
        }
        for (int i = 0; i < 4; ++i)
            text += " " + std::to_string(levels[i]);
    }
    noteCall("bWriteLevelRange", text);
    return open ? setterResult : E_UNEXPECTED;
}

int32_t SimCam::SetLed(uint16_t, uint16_t, uint16_t)
{
    return note("SetLed");
}

int32_t SimCam::ReadEEPROM(uint32_t address, uint8_t *buffer, uint32_t length)
{
    const int32_t hr = note("ReadEEPROM");
    if (hr < 0)
        return hr;
    // An address inside the array is required before the subtraction below, which would otherwise
    // wrap.
    if (!buffer || address >= eeprom.size())
        return E_INVALIDARG;
    // A read past the end is shortened rather than refused: with 4096 bytes, address 4090 and
    // length 16 deliver 6. readLimit may then shorten it further, and 0 delivers nothing. The
    // answer is the number of bytes copied.
    uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(eeprom.size() - address));
    if (readLimit >= 0)
        n = std::min<uint32_t>(n, static_cast<uint32_t>(readLimit));
    std::memcpy(buffer, eeprom.data() + address, n);
    return static_cast<int32_t>(n);
}

// Follows the same checks and shortening at the end as ReadEEPROM, but readLimit does not apply.
// The array never grows, and later reads see the new bytes.
int32_t SimCam::WriteEEPROM(uint32_t address, const uint8_t *buffer, uint32_t length)
{
    const int32_t hr = note("WriteEEPROM");
    if (hr < 0)
        return hr;
    if (!buffer || address >= eeprom.size())
        return E_INVALIDARG;
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(eeprom.size() - address));
    std::memcpy(eeprom.data() + address, buffer, n);
    return static_cast<int32_t>(n);
}

int32_t SimCam::GetEEPROMSize(uint32_t *size)
{
    const int32_t hr = note("GetEEPROMSize");
    if (hr < 0)
        return hr;
    if (size)
        *size = static_cast<uint32_t>(eeprom.size());
    return S_OK;
}

int32_t SimCam::IspSetWB(const int32_t *)
{
    return note("IspSetWB");
}
int32_t SimCam::IspSetBB(const uint16_t *)
{
    return note("IspSetBB");
}
int32_t SimCam::IspSetMatrix(const double *)
{
    return note("IspSetMatrix");
}
// The recorded order is x, width, y, height, so "IspSetAWBRect 10 20 30 40" starts at x 10 and y
// 30.
int32_t SimCam::IspSetAWBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    return noteArgs("IspSetAWBRect", {x, width, y, height});
}
int32_t SimCam::IspSetAERect(uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    return noteArgs("IspSetAERect", {x, width, y, height});
}
int32_t SimCam::IspSetABBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    return noteArgs("IspSetABBRect", {x, width, y, height});
}
int32_t SimCam::IspSetGamma(const uint16_t *, uint8_t)
{
    return note("IspSetGamma");
}
int32_t SimCam::Pause(int32_t)
{
    return note("Pause");
}
int32_t SimCam::DdrFlush()
{
    return note("DdrFlush");
}
int32_t SimCam::SetRealTime(int32_t)
{
    return note("SetRealTime");
}
int32_t SimCam::bSetSequencerNumber(uint32_t)
{
    return note("bSetSequencerNumber");
}

int32_t SimCam::GetHwEvent(uint16_t)
{
    const int32_t hr = note("GetHwEvent");
    return hr < 0 ? hr : 0;
}

int32_t SimCam::SetHwEvent(uint16_t, uint8_t)
{
    return note("SetHwEvent");
}
int32_t SimCam::SetTestPattern(int32_t)
{
    return note("SetTestPattern");
}

void SimCam::GetPixelFormats(PixelFormatList &list)
{
    noteCall("GetPixelFormats");
    list = pixelFormats;
}

void SimCam::GetResPixelFormats(uint8_t index, ResPixelFormatList &list)
{
    noteCall("GetResPixelFormats");
    list = index < resExclusions.size() ? resExclusions[index] : ResPixelFormatList{};
}

// long long holds both signed and unsigned 32-bit arguments, so -1 and 4294967295 stay distinct in
// the text. With no arguments the bare name still goes into detail, which note does not do.
int32_t SimCam::noteArgs(const char *name, std::initializer_list<long long> args)
{
    std::string text = name;
    for (long long a : args)
        text += " " + std::to_string(a);
    noteCall(name, text);
    return open ? setterResult : E_UNEXPECTED;
}

// Plain prefix match: "SetExpo" finds SetExpoTime, SetExpoGain and SetExpoBoth alike, and an empty
// prefix returns the whole list. It takes no lock, so use it once the recording threads are
// finished.
std::vector<std::string> SimCam::detailOf(const std::string &prefix) const
{
    std::vector<std::string> out;
    for (const std::string &d : detail) {
        if (d.compare(0, prefix.size(), prefix) == 0)
            out.push_back(d);
    }
    return out;
}

int32_t SimCam::SetExpoTime(uint32_t timeUs)
{
    return noteArgs("SetExpoTime", {timeUs});
}
int32_t SimCam::SetExpoGain(uint16_t gain)
{
    return noteArgs("SetExpoGain", {gain});
}
int32_t SimCam::SetExpoBoth(uint32_t timeUs, uint16_t gain)
{
    return noteArgs("SetExpoBoth", {timeUs, gain});
}
int32_t SimCam::bSetSequencerExpotime(uint32_t index, uint32_t timeUs)
{
    return noteArgs("bSetSequencerExpotime", {index, timeUs});
}
int32_t SimCam::bSetSequencerExpogain(uint32_t index, uint32_t gain)
{
    return noteArgs("bSetSequencerExpogain", {index, gain});
}
int32_t SimCam::SetHwPercent(uint8_t percent)
{
    return noteArgs("SetHwPercent", {percent});
}
// Answers whether open or not, and appears in calls but not in detail.
uint32_t SimCam::GetActualExpoTime(uint32_t timeUs)
{
    noteCall("GetActualExpoTime");
    return quantiser ? quantiser(timeUs) : timeUs;
}
int32_t SimCam::SetTecEnable(int32_t on)
{
    // The answer is settled before the hook runs, so a hook that changes open or setterResult
    // affects later calls only. The hook runs even while closed, and outside noteLock_, so it may
    // call this object again without blocking on it.
    const int32_t hr = noteArgs("SetTecEnable", {on});
    if (onTecEnable)
        onTecEnable();
    return hr;
}
int32_t SimCam::SetTecTarget(int32_t target)
{
    return noteArgs("SetTecTarget", {target});
}
int32_t SimCam::SetFanSpeed(uint16_t speed)
{
    return noteArgs("SetFanSpeed", {speed});
}
int32_t SimCam::SetHeat(uint16_t level)
{
    return noteArgs("SetHeat", {level});
}
int32_t SimCam::SetLightSource(uint16_t level)
{
    return noteArgs("SetLightSource", {level});
}
int32_t SimCam::SetConversionGain(uint8_t mode)
{
    return noteArgs("SetConversionGain", {mode});
}
int32_t SimCam::SetBlackLevel(uint16_t level)
{
    return noteArgs("SetBlackLevel", {level});
}
int32_t SimCam::GetSensorTemperature(int16_t *tenthsC)
{
    const int32_t hr = noteArgs("GetSensorTemperature", {});
    // Runs before temperature is read, so a value the hook sets is delivered by this same call. On
    // failure the caller's variable stays as it was.
    if (onTemperature)
        onTemperature();
    if (hr >= 0 && tenthsC)
        *tenthsC = temperature;
    return hr;
}
uint32_t SimCam::GetMaxFrameRate()
{
    noteCall("GetMaxFrameRate");
    return maxFrameRate;
}
uint32_t SimCam::GetMinFrameRate()
{
    noteCall("GetMinFrameRate");
    return minFrameRate;
}
int32_t SimCam::SetFrameRate(uint32_t rate)
{
    return noteArgs("SetFrameRate", {rate});
}
int32_t SimCam::EnablePreciseFrameRate(uint8_t percent, uint8_t precise)
{
    return noteArgs("EnablePreciseFrameRate", {percent, precise});
}
int32_t SimCam::SetBinSkip()
{
    return noteArgs("SetBinSkip", {});
}
int32_t SimCam::SetLowPower(uint8_t on)
{
    return noteArgs("SetLowPower", {on});
}
int32_t SimCam::SetReadoutMode(uint32_t mode)
{
    return noteArgs("SetReadoutMode", {mode});
}
int32_t SimCam::SetTriggerCancelMode(uint8_t mode)
{
    return noteArgs("SetTriggerCancelMode", {mode});
}
int32_t SimCam::SetAntiShutter(uint8_t on)
{
    return noteArgs("SetAntiShutter", {on});
}
int32_t SimCam::SetLowNoise()
{
    return noteArgs("SetLowNoise", {});
}
int32_t SimCam::SetCDS(uint8_t on)
{
    return noteArgs("SetCDS", {on});
}
int32_t SimCam::SetBitRange(uint8_t value)
{
    return noteArgs("SetBitRange", {value});
}
int32_t SimCam::SetOverClock(uint8_t value)
{
    return noteArgs("SetOverClock", {value});
}
int32_t SimCam::SetGlobalReset(int32_t on)
{
    return noteArgs("SetGlobalReset", {on});
}
int32_t SimCam::SetSharpen(uint16_t value)
{
    return noteArgs("SetSharpen", {value});
}
// Null pointers become empty text, because a std::string must not be built from null. The length
// is ignored and value is read up to its NUL.
int32_t SimCam::WriteProp(const char *key, const char *value, uint32_t)
{
    noteCall("WriteProp",
             std::string("WriteProp ") + (key ? key : "") + " " + (value ? value : ""));
    return open ? setterResult : E_UNEXPECTED;
}

namespace
{
// Makes a pointer fit the numeric argument list of noteArgs, so a test can tell which buffer was
// passed on.
long long addressOf(const void *p)
{
    return static_cast<long long>(reinterpret_cast<uintptr_t>(p));
}
} // namespace

int32_t SimCam::RwcFlash(uint32_t command, uint32_t address, uint32_t length, uint8_t *buffer)
{
    const int32_t hr = noteArgs("RwcFlash", {command, address, length, addressOf(buffer)});
    // A negative setterResult ends the call here just as a closed device does; flashAnswer and
    // serviceResult count only after that. The buffer is not touched.
    if (hr < 0)
        return hr;
    return flashAnswer ? flashAnswer(command) : serviceResult;
}
int32_t SimCam::FeedPipe(uint32_t count)
{
    const int32_t hr = noteArgs("FeedPipe", {count});
    return hr < 0 ? hr : serviceResult;
}
int32_t SimCam::ReadPipe(uint8_t endpoint, void *, uint32_t length, const uint8_t *running)
{
    const int32_t hr = noteArgs("ReadPipe", {endpoint, length});
    if (hr < 0)
        return hr;
    // The byte is a plain uint8_t that another thread may change, hence the atomic load; relaxed
    // order is enough as no other data depends on it. A null pointer counts as 0, so the read
    // gives up.
    const uint8_t run = running ? __atomic_load_n(running, __ATOMIC_RELAXED) : 0;
    lastRunByte.push_back(run);
    return run ? static_cast<int32_t>(length) : 0;
}
int32_t SimCam::WritePipe(uint8_t endpoint, const void *, uint32_t length)
{
    const int32_t hr = noteArgs("WritePipe", {endpoint, length});
    return hr < 0 ? hr : serviceResult;
}
// While open and with setterResult not negative, both UART calls answer the full requested length,
// whatever serviceResult holds. UARTRead leaves the buffer unfilled.
int32_t SimCam::UARTWrite(const uint8_t *, uint16_t length)
{
    const int32_t hr = noteArgs("UARTWrite", {length});
    return hr < 0 ? hr : length;
}
int32_t SimCam::UARTRead(uint8_t *, uint16_t length)
{
    const int32_t hr = noteArgs("UARTRead", {length});
    return hr < 0 ? hr : length;
}
int32_t SimCam::ST4PlusGuide(uint8_t direction, uint32_t durationMs)
{
    const int32_t hr = noteArgs("ST4PlusGuide", {direction, durationMs});
    return hr < 0 ? hr : serviceResult;
}
int32_t SimCam::TriggerSoft(uint16_t count)
{
    const int32_t hr = noteArgs("TriggerSoft", {count});
    return hr < 0 ? hr : triggerSoftResult;
}
int32_t SimCam::SetSelfTrigger(const SelfTriggerParams &p)
{
    return noteArgs("SetSelfTrigger",
                    {p.sensing[0], p.sensing[1], p.sensing[2], p.sensing[3], p.count[0], p.count[1]});
}
// defectBlock is left alone, so a later ReadDefect still delivers the same block.
int32_t SimCam::ResetDefect()
{
    const int32_t hr = noteArgs("ResetDefect", {});
    return hr < 0 ? hr : serviceResult;
}
int32_t SimCam::WriteRegister(uint16_t address, uint16_t value)
{
    // Appended before open is checked, so refused writes are kept too, and repeated writes to one
    // address stay as separate entries in call order.
    registerWrites.emplace_back(address, value);
    return noteArgs("WriteRegister", {address, value});
}

} // namespace calvex::test
