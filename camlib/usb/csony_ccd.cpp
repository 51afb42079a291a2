/*
 * Controls the cooler and fan of the CCD cameras and reads their TEC voltage and FPGA version
 * through 32-bit registers. Sequences that need pauses between writes mostly run through
 * WriteFpgaReg32Table, single settings go straight to WriteFpgaReg32. A failed write ends the
 * method at once, and what was written before it stays in effect. Cooler and fan share registers:
 * 0xB000 is written when either starts, 0xF000 when either stops.
 */
#include "camlib/usb/csony_ccd.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/usb/absent_rows.h"

namespace
{

constexpr uint16_t kRegTecOn = 0x2700;
constexpr uint16_t kRegTecTarget = 0x2600;
constexpr uint16_t kRegFanPeriod = 0x2400;
constexpr uint16_t kRegFanDuty = 0x2300;
constexpr uint16_t kRegTecVoltage = 0x8000;
constexpr uint16_t kRegFpgaVersion = 0xFFF0;
constexpr uint32_t kUnprogrammedVersion = 0x99999999u;
constexpr uint32_t kPause = 0xFFFF;

// PWM duty in percent of a 1000-tick period for the fan levels.
uint32_t fanDuty(uint16_t speed)
{
    switch (speed) {
    case 1:
        return 20;
    case 2:
        return 30;
    case 3:
        return 35;
    // SetFanSpeed handles level 0 before calling here, so this covers the levels above 3.
    default:
        return 100;
    }
}

} // namespace

int32_t CSonyCcd::WriteFpgaReg32Table(const uint32_t *table, uint32_t length)
{
    // Testing i + 1 ignores a lone last word and copes with length 0, where length - 1 would wrap.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        if (table[i] == calvex::kAbsentRow32)
            continue;
        if (table[i] == kPause) {
            clock().SleepMs(table[i + 1]);
            continue;
        }
        const int32_t hr = WriteFpgaReg32(static_cast<uint16_t>(table[i]), table[i + 1]);
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

int32_t CSonyCcd::SetTecEnable(int32_t on)
{
    if (on) {
        // Board power switches come up in this order before the cooler may start.
        static const uint32_t kPowerUp[] = {0xB000, 0,  kPause, 10,   0xD000, 0,
                                            kPause, 10, 0xA000, 0x30, kPause, 20};
        int32_t hr = WriteFpgaReg32Table(kPowerUp, sizeof(kPowerUp) / sizeof(kPowerUp[0]));
        if (hr < 0)
            return hr;
        // The cooler is enabled only once the whole power sequence, 40 ms of pauses included, has
        // succeeded.
        hr = WriteFpgaReg32(kRegTecOn, 1);
        if (hr < 0)
            return hr;
        clock().SleepMs(100);
        return S_OK;
    }
    // Switching off stops the cooler first and writes 0xF000 only after 100 ms.
    int32_t hr = WriteFpgaReg32(kRegTecOn, 0);
    if (hr < 0)
        return hr;
    clock().SleepMs(100);
    hr = WriteFpgaReg32(0xF000, 0);
    if (hr < 0)
        return hr;
    clock().SleepMs(10);
    return S_OK;
}

int32_t CSonyCcd::SetTecTarget(int32_t target)
{
    // -10.0 degC arrives as -100 and goes out as 0xFF9C; the mask drops the sign-extended upper
    // half.
    return WriteFpgaReg32(kRegTecTarget, static_cast<uint32_t>(target) & 0xFFFFu);
}

int32_t CSonyCcd::SetFanSpeed(uint16_t speed)
{
    if (speed == 0) {
        static const uint32_t kFanOff[] = {0xE000, 0, kPause, 10, 0xF000, 0, kPause, 10};
        return WriteFpgaReg32Table(kFanOff, sizeof(kFanOff) / sizeof(kFanOff[0]));
    }
    int32_t hr = WriteFpgaReg32(0xB000, 0);
    if (hr < 0)
        return hr;
    clock().SleepMs(10);
    hr = WriteFpgaReg32(kRegFanPeriod, 1000);
    if (hr < 0)
        return hr;
    hr = WriteFpgaReg32(kRegFanDuty, fanDuty(speed));
    if (hr < 0)
        return hr;
    clock().SleepMs(20);
    return S_OK;
}

int32_t CSonyCcd::GetTecVoltage()
{
    // Two writes of 0 make the FPGA sample the voltage.
    if (WriteFpgaReg32(kRegTecVoltage, 0) < 0 || WriteFpgaReg32(kRegTecVoltage, 0) < 0)
        return -1;
    uint32_t value = 0;
    if (ReadFpgaReg32(kRegTecVoltage, &value) < 0)
        return -1;
    return static_cast<int32_t>(value);
}

int32_t CSonyCcd::GetFpgaVersion(uint16_t *version)
{
    uint32_t value = 0;
    const int32_t hr = ReadFpgaReg32(kRegFpgaVersion, &value);
    if (hr < 0)
        return hr;
    // The marker is tested on the whole word, before truncation. *version stays untouched here and
    // after a failed read.
    if (value == kUnprogrammedVersion)
        return E_NOTIMPL;
    if (version)
        *version = static_cast<uint16_t>(value & 0xFFFF);
    return S_OK;
}
