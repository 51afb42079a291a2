#pragma once
// The CSonyCmos family (paged-sensor cameras): fan, cooler register, temperature and ADC reads.

#include "camlib/usb/csony.h"

class CSonyCmos : public CSony
{
public:
    using CSony::CSony;

    int32_t SetFanSpeed(uint16_t speed) override;
    int32_t GetTecVoltage() override;

    // layout: first register, first value, second register, second value, low register, high
    // register. out receives tenths of a degree Celsius.
    int32_t ReadTemperatureReg(int16_t *out, const uint16_t layout[6]);
    // The register's 16-bit value, 0xFFFFFFFF on any failure.
    uint32_t ReadAdcReg(uint16_t reg);
    // Degrees Celsius; -2732.0 when the request fails.
    float ReadTempSensor();
    int32_t SetCoolerReg2(uint8_t value);
    int32_t WriteRegDelayed(uint16_t reg, uint16_t value);
};

// Switches the cooler through camera register 0x2700 and remembers the value in the device's
// cooler state byte.
int32_t SetCoolerReg(CUsb &device, uint8_t value);
