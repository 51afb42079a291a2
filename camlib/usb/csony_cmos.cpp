#include "camlib/usb/csony_cmos.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"

namespace
{
constexpr float kNoTemperature = -2732.0f; // below absolute zero: no reading
} // namespace

int32_t SetCoolerReg(CUsb &device, uint8_t value)
{
    device.clock().SleepMs(20);
    device.coolerState_ = value;
    const int32_t hr = device.WriteReg(0x2700, value);
    if (hr < 0)
        return hr;
    // The cooler supply needs time to settle before the next switch.
    device.clock().SleepMs(100);
    return 0;
}

int32_t CSonyCmos::SetFanSpeed(uint16_t speed)
{
    clock().SleepMs(20);
    if (speed != 0) {
        const int32_t hr = WriteReg(0xB000, 0);
        return hr < 0 ? hr : S_OK;
    }
    const int32_t hr = SetCoolerReg(*this, 0);
    if (hr < 0)
        return hr;
    static const uint16_t kFanOff[] = {0xFFFF, 20, 0xE000, 0, 0xFFFF, 20, 0xF000, 0};
    return WriteRegTable(kFanOff, sizeof(kFanOff) / sizeof(kFanOff[0]));
}

int32_t CSonyCmos::GetTecVoltage()
{
    return static_cast<int32_t>(ReadAdcReg(firmwareLevel_ < 256 ? 0x7200 : 0x4600));
}

int32_t CSonyCmos::ReadTemperatureReg(int16_t *out, const uint16_t layout[6])
{
    int32_t hr = WriteReg(layout[0], layout[1]);
    if (hr < 0)
        return hr;
    hr = WriteReg(layout[2], layout[3]);
    if (hr < 0)
        return hr;
    uint16_t low = 0;
    hr = ReadReg(layout[4], &low);
    if (hr < 0)
        return hr;
    uint16_t high = 0;
    hr = ReadReg(layout[5], &high);
    if (hr < 0)
        return hr;
    const uint32_t raw = ((high & 0xFFu) << 8) | (low & 0xFFu);
    // The sensor's thermometer: 246.312 degC at 0, falling 0.304 degC per count.
    if (out)
        *out = static_cast<int16_t>(10.0 * (246.312 - 0.304 * raw));
    return S_OK;
}

uint32_t CSonyCmos::ReadAdcReg(uint16_t reg)
{
    // While the cooler is off the ADC only converts when triggered by two writes.
    if (coolerState_ == 0) {
        if (WriteReg(reg, 0) < 0)
            return 0xFFFFFFFFu;
        clock().SleepMs(1);
        if (WriteReg(reg, 0) < 0)
            return 0xFFFFFFFFu;
        clock().SleepMs(1);
    }
    uint16_t value = 0;
    if (ReadReg(reg, &value) < 0)
        return 0xFFFFFFFFu;
    return value;
}

float CSonyCmos::ReadTempSensor()
{
    uint8_t reply[2] = {};
    if (VenReq({1, 0x28, 0, 0}, reply, 2) < 0)
        return kNoTemperature;
    // An 11-bit two's-complement reading in the top bits, 1/8 degC per count.
    int32_t raw = ((reply[0] << 8) | reply[1]) >> 5;
    if (raw > 1023)
        raw -= 2048;
    return static_cast<float>(raw) * 0.125f;
}

int32_t CSonyCmos::SetCoolerReg2(uint8_t value)
{
    coolerState_ = value;
    return WriteReg(0x4200, value);
}

int32_t CSonyCmos::WriteRegDelayed(uint16_t reg, uint16_t value)
{
    clock().SleepMs(20);
    return WriteReg(reg, value);
}
