// Temperature, cooling, fan, real-time mode and lens focus. The cooler, fan and real-time
// values live in the processing object, which sends them when the device is ready and again
// at every start; the lens state lives in the autofocus controller.

#include "camlib/core/base_impl.h"
#include "camlib/core/clock.h"
#include "camlib/core/first_open.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/qarvo_auto_focus.h"

using calvex::logInfo;

namespace
{

// A reading beyond 100 degC either way is a transfer glitch, not a temperature.
constexpr int32_t kPlausibleTenths = 1000;
// How long a good reading may stand in for a failed or implausible one.
constexpr uint64_t kTemperatureHoldMs = 1000;
// put_TECTarget at or below absolute zero asks for the model's default.
constexpr int32_t kTecTargetDefault = -2730;
// A fan speed with this bit set asks for the model's default speed. -1 has the bit set too and so
// also selects the default.
constexpr int kFanDefaultBit = 0x8000;

// Works in tenths of a degree with both limits included: 1000 (100.0 degrees) passes, 1001 does
// not.
bool plausible(int32_t tenths)
{
    return tenths >= -kPlausibleTenths && tenths <= kPlausibleTenths;
}

bool switchableTec(const WexocamModelV2 *model)
{
    return (model->flag & MODEL_FLAG_TEC) && (model->flag & MODEL_FLAG_TEC_ONOFF);
}

calvex::Clock &clockOf(const BaseImpl &c)
{
    return c.streamClock ? *c.streamClock : calvex::systemClock();
}

} // namespace

// Reads the sensor and bridges short failures with the last good value. If 25.1 degrees was read
// at 5000 ms and the read at 5900 ms fails, the caller still gets 251 and S_OK; at 6100 ms it gets
// the error.
HRESULT BaseImpl::get_Temperature(short *temperature)
{
    if (!(model->flag & MODEL_FLAG_GETTEMPERATURE))
        return E_NOTIMPL;
    if (!temperature)
        return E_POINTER;
    if (failed)
        return E_UNEXPECTED;
    HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;

    int16_t value = 0;
    // The guard lives only for this block, so the shared channel is free again before the result
    // is judged.
    if (switchableTec(model) && pl) {
        // The cooler's switch and the temperature read share the device's one TEC channel.
        PlBase::TecBusyGuard guard(*pl);
        hr = ReadSensorTemperature(&value);
    } else {
        hr = ReadSensorTemperature(&value);
    }
    if (hr == S_FALSE)
        return S_FALSE; // device not open: nothing read
    const uint64_t now = clockOf(*this).monotonicMs();
    const int16_t good = goodTemperature.load();
    // The stored value must itself be plausible and at most one second old to stand in for a new
    // one.
    const bool recent = plausible(good) && now - goodTemperatureMs.load() <= kTemperatureHoldMs;
    if (hr < 0) {
        if (!recent)
            return hr;
        *temperature = good;
        return S_OK;
    }
    if (!plausible(value)) {
        if (!recent)
            return E_FAIL;
        *temperature = good;
        return S_OK;
    }
    // Only a real reading renews the value and its time. Substituted answers do not, so a lasting
    // failure shows up after one second at the latest.
    goodTemperature = value;
    goodTemperatureMs = now;
    *temperature = value;
    return S_OK;
}

HRESULT BaseImpl::put_Temperature(short temperature)
{
    return put_TECTarget(temperature);
}

// Sets the target in tenths of a degree: -100 means -10.0 degrees, and -2730 or less selects the
// model's default. S_FALSE says that a running camera already has this target.
HRESULT BaseImpl::put_TECTarget(int target)
{
    if (!(model->flag & MODEL_FLAG_TEC_ONOFF))
        return E_NOTIMPL;
    if (!pl)
        return E_UNEXPECTED;
    if (target <= kTecTargetDefault) {
        target = EntryOf(model)->defTecTarget;
        logInfo("%s: default, %d", "put_TECTarget", target);
    }
    // Compared after the default was filled in, so asking for the default twice is also
    // recognised. While stopped, an equal target is passed on again.
    if (started && target == pl->TECTarget)
        return S_FALSE;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    return pl->SetTECTarget(target);
}

HRESULT BaseImpl::get_TECTarget(int *target)
{
    if (!(model->flag & MODEL_FLAG_TEC_ONOFF))
        return E_NOTIMPL;
    if (!target)
        return E_POINTER;
    if (usb) {
        // Some models keep the target in the device and answer it themselves.
        int32_t device = 0;
        const int32_t hr = usb->GetTecTarget(&device);
        // Only E_NOTIMPL leads on to the value kept in the processing object. Any other failure
        // goes to the caller, and the output stays untouched.
        if (hr != E_NOTIMPL) {
            if (hr >= 0)
                *target = device;
            return hr;
        }
    }
    if (!pl)
        return E_UNEXPECTED;
    *target = pl->TECTarget;
    return S_OK;
}

HRESULT BaseImpl::put_TEC(int on)
{
    if (!(model->flag & MODEL_FLAG_TEC_ONOFF))
        return E_NOTIMPL;
    if (!pl)
        return E_UNEXPECTED;
    // As with the target, the shortcut applies only while streaming; on a stopped camera the
    // switch is passed on even when it seems unchanged.
    if (started && static_cast<uint32_t>(on) == pl->PlbGetTec())
        return S_FALSE;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    return pl->PlbSetTec(static_cast<uint32_t>(on));
}

HRESULT BaseImpl::get_TEC(int *on)
{
    if (!(model->flag & MODEL_FLAG_TEC_ONOFF))
        return E_NOTIMPL;
    if (!on)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    *on = static_cast<int>(pl->PlbGetTec());
    return S_OK;
}

HRESULT BaseImpl::put_Fan(int speed)
{
    if (!(model->flag & MODEL_FLAG_FAN))
        return E_NOTIMPL;
    if (!pl)
        return E_UNEXPECTED;
    uint16_t value = static_cast<uint16_t>(speed);
    // The default replaces the speed before the comparison below, so a fan already running at its
    // default gives S_FALSE.
    if (speed & kFanDefaultBit) {
        value = EntryOf(model)->defFanSpeed;
        logInfo("%s: default, %hu", "put_Fan", value);
    }
    if (started && value == pl->Fan)
        return S_FALSE;
    const HRESULT hr = calvex::OpenDevice(*this);
    if (hr < 0)
        return hr;
    return pl->PlbSetFan(value);
}

HRESULT BaseImpl::get_Fan(unsigned short *speed)
{
    if (!(model->flag & MODEL_FLAG_FAN))
        return E_NOTIMPL;
    if (!speed)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    *speed = pl->Fan;
    return S_OK;
}

// One int carries both answers: the highest speed, or the negative E_NOTIMPL on a model without a
// fan. Callers have to test for a negative value first.
int BaseImpl::get_FanMaxSpeed()
{
    if (!(model->flag & MODEL_FLAG_FAN))
        return static_cast<int>(E_NOTIMPL);
    return static_cast<int>(model->maxfanspeed);
}

// Accepts -2 to 2. The processing object stores the value unsigned, so -1 is kept as 0xFFFFFFFF,
// and the casts here and in get_RealTime turn it back.
HRESULT BaseImpl::put_RealTime(int value)
{
    logInfo("%s: %d", "put_RealTime", value);
    if (value < -2 || value > 2)
        return E_INVALIDARG;
    if (!pl)
        return E_UNEXPECTED;
    if (static_cast<int32_t>(pl->RealTime) == value)
        return S_FALSE;
    pl->RealTime = static_cast<uint32_t>(value);
    // Only a running camera with the DDR flag is told at once; in other cases the stored value is
    // all that changes. It is stored before the send, so it stays even if the send fails.
    if ((model->flag & MODEL_FLAG_DDR) && started)
        return SetDdrRealtime();
    return S_OK;
}

HRESULT BaseImpl::get_RealTime(int *value)
{
    if (!value)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    *value = static_cast<int32_t>(pl->RealTime);
    return S_OK;
}

// --- Lens focus ---------------------------------------------------------------------------

HRESULT BaseImpl::get_LensInfo(LensInfo *info)
{
    if (!af)
        return E_NOTIMPL;
    if (!info)
        return E_POINTER;
    *info = af->lensInfo();
    return S_OK;
}

HRESULT BaseImpl::get_AFState(AFState *state)
{
    if (!af)
        return E_NOTIMPL;
    if (!state)
        return E_POINTER;
    *state = af->state();
    return S_OK;
}

HRESULT BaseImpl::put_AFMode(unsigned mode, int fixedWd, unsigned nearPos, unsigned farPos)
{
    if (!af)
        return E_NOTIMPL;
    if (mode > 4)
        return E_INVALIDARG;
    logInfo("%s: mode = %u, fixwd = %d, near = %u, far = %u", "AF_Set_Mode", mode, fixedWd, nearPos,
            farPos);
    af->AF_Set_Mode(mode, fixedWd != 0, nearPos, farPos);
    return S_OK;
}

namespace
{

// The current resolution's size: the processing object's index into the model's table.
void currentSize(const BaseImpl &c, uint32_t *width, uint32_t *height)
{
    const uint32_t index = c.pl ? c.pl->ResolutionIndex : 0;
    // The model's table is read only below index 16; a higher index falls back to the first entry,
    // as does a camera without a processing object.
    const WexocamResolution &r = c.model->res[index < 16 ? index : 0];
    *width = r.width;
    *height = r.height;
}

} // namespace

HRESULT BaseImpl::put_AFRoi(unsigned x, unsigned y, unsigned width, unsigned height)
{
    if (!af)
        return E_NOTIMPL;
    // Zero for x, y and width switches back to the automatic window, whatever the height is.
    if (x == 0 && y == 0 && width == 0) {
        af->setAutoWindow(true);
        return S_OK;
    }
    if (width <= 7 || height <= 7)
        return E_INVALIDARG;
    uint32_t w = 0, h = 0;
    currentSize(*this, &w, &h);
    // Comparing with w - x instead of adding x + width avoids unsigned overflow, and the x >= w
    // test before it keeps the subtraction from wrapping. With w = 1920 and x = 1900, a width of
    // 20 fits and 21 does not.
    if (x >= w || width > w || y >= h || height > h || width > w - x || height > h - y)
        return E_INVALIDARG;
    // The lens counts rows from the bottom of the frame and columns in units of four.
    QarvoAutoFocus::Window window;
    window.x = static_cast<uint16_t>(x);
    // In a frame 1080 high, y = 100 and height = 200 give bottom = 1080 - 100 - 200 = 780.
    // get_AFRoi reverses this with 1080 - 780 - 200 = 100.
    window.bottom = static_cast<uint16_t>(h - y - height);
    window.width = static_cast<uint16_t>(width);
    window.height = static_cast<uint16_t>(height);
    af->setWindow(window);
    // Division drops the remainder, so x = 642 is sent as 160, just like 640. The stored window
    // keeps the exact pixels, and get_AFRoi reports those.
    const uint16_t x4 = static_cast<uint16_t>(x / 4);
    const uint16_t w4 = static_cast<uint16_t>(width / 4);
    logInfo("%s: %hu, %hu, %hu, %hu", "CL_Set_AF_ROI", x4, window.bottom, w4, window.height);
    // The window is already stored at this point, so without a device channel only the register
    // writes are left out.
    if (IAF *channel = af->device()) {
        channel->AfWriteReg(0x3030, 1);
        channel->AfWriteReg(0x3031, x4);
        channel->AfWriteReg(0x3032, window.bottom);
        channel->AfWriteReg(0x3033, w4);
        channel->AfWriteReg(0x3034, window.height);
    }
    af->setAutoWindow(false);
    return S_OK;
}

HRESULT BaseImpl::get_AFRoi(unsigned *x, unsigned *y, unsigned *width, unsigned *height)
{
    if (!af)
        return E_NOTIMPL;
    const QarvoAutoFocus::Window window = af->window();
    uint32_t w = 0, h = 0;
    currentSize(*this, &w, &h);
    if (x)
        *x = window.x;
    if (y)
        *y = h - window.bottom - window.height;
    if (width)
        *width = window.width;
    if (height)
        *height = window.height;
    return S_OK;
}

// Only the low eight bits reach the controller, while the log shows the whole number.
HRESULT BaseImpl::put_AFAperture(int aperture)
{
    if (!af)
        return E_NOTIMPL;
    logInfo("%s: %u", "AF_Set_Aperture", static_cast<unsigned>(aperture));
    af->setAperture(static_cast<uint8_t>(aperture & 0xFF));
    return S_OK;
}

HRESULT BaseImpl::put_AFFMPos(int position)
{
    if (!af)
        return E_NOTIMPL;
    logInfo("%s: %d", "AF_Set_FMPos", position);
    // The position is relative to the motor's base: with a base of 200, a position of -50 gives
    // the target 150.
    af->setMotorTarget(position + af->motorBase());
    return S_OK;
}
