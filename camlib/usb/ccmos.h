#pragma once
// CMOS cameras whose sensor registers are reached through their own vendor requests.

#include "camlib/usb/cusb.h"

class CCmos : public CUsb
{
public:
    using CUsb::CUsb;

    // Vendor request numbers of sensor register access; one model uses others.
    virtual uint8_t SensorReadRequest();
    virtual uint8_t SensorWriteRequest();

    int32_t WriteSensorReg(uint16_t address, uint16_t value);
    // Reads the 3-byte reply; the first two bytes, big-endian, are the value.
    int32_t ReadSensorReg(uint16_t address, uint16_t *value);
    // (register, value) pairs, length in 16-bit words; register 0xFFFF is a pause, a row
    // marked absent (absent_rows.h) is skipped.
    int32_t WriteSensorRegTable(const uint16_t *table, uint32_t length);
};
