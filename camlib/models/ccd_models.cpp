/*
 * Helpers that the CCD model classes call with themselves as the device: the stop pause, a checked
 * temperature read and the cached PWM settings.
 */
#include "camlib/models/ccd_models.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"

void calvex::CcdStopPause(CUsb &device, bool resetFpga)
{
    if (resetFpga)
        device.WriteFpgaReg32(0x0000, 3);
    device.clock().SleepMs(10);
}

int32_t calvex::CcdReadTemperature(CUsb &device, int16_t *tenthsC)
{
    const float t = ReadCcdTemperature(device);
    // A value this low cannot be a real temperature, so it counts as a failed read and tenthsC
    // stays untouched. Otherwise tenths truncate toward zero: 25.37 gives 253.
    if (t <= -2730.0f)
        return E_FAIL;
    if (tenthsC)
        *tenthsC = static_cast<int16_t>(static_cast<int32_t>(t * 10.0));
    return S_OK;
}

int32_t calvex::CcdPwmIoControl(CUsb &device, uint32_t frequency[2], uint32_t duty[2],
                                uint32_t line, uint32_t type, int32_t value, int32_t *out)
{
    // Past this check, the default case below can only be type 28.
    if (type < 25 || type > 28)
        return E_NOTIMPL;
    if (line > 1)
        return E_INVALIDARG;
    switch (type) {
    case 25:
    case 27:
        if (!out)
            return E_POINTER;
        *out = static_cast<int32_t>(type == 25 ? frequency[line] : duty[line]);
        return S_OK;
    case 26:
        frequency[line] = static_cast<uint32_t>(value);
        break;
    default:
        duty[line] = static_cast<uint32_t>(value);
        break;
    }
    // The set types report success whatever the output write did.
    SetPwm(device, line, static_cast<int32_t>(frequency[line]), static_cast<int32_t>(duty[line]));
    return S_OK;
}
