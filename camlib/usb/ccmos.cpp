/*
 * Reads and writes the registers of a CMOS sensor through vendor requests. Both directions ask a
 * virtual method for the request number, so a model can replace it without touching the transfer
 * code. Table writes go through WriteSensorReg pair by pair and stop at the first failure.
 */
#include "camlib/usb/ccmos.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/usb/absent_rows.h"

uint8_t CCmos::SensorReadRequest()
{
    return 0x0A;
}

uint8_t CCmos::SensorWriteRequest()
{
    return 0x0B;
}

int32_t CCmos::WriteSensorReg(uint16_t address, uint16_t value)
{
    return SendRegRequest(SensorWriteRequest(), mask(address), mask(value));
}

int32_t CCmos::ReadSensorReg(uint16_t address, uint16_t *value)
{
    // Sensor reads travel unmixed; the third reply byte is the bridge's status.
    uint8_t reply[3] = {};
    const int32_t hr = VenReq({1, SensorReadRequest(), 0, address}, reply, 3);
    if (hr < 0)
        return hr;
    if (value)
        *value = static_cast<uint16_t>((reply[0] << 8) | reply[1]);
    return S_OK;
}

int32_t CCmos::WriteSensorRegTable(const uint16_t *table, uint32_t length)
{
    // Testing i + 1 leaves an odd last word unread: length 5 handles two pairs.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        if (table[i] == calvex::kAbsentRow)
            continue;
        if (table[i] == 0xFFFF) {
            clock().SleepMs(table[i + 1]);
            continue;
        }
        const int32_t hr = WriteSensorReg(table[i], table[i + 1]);
        if (hr < 0)
            return hr;
    }
    return S_OK;
}
