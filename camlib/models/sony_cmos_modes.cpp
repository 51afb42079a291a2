/*
 * Puts the sensor and the FPGA into the readout mode of a resolution index r by fixed register
 * writes, with some values chosen by the FPGA version. The mode functions return nothing, so a
 * failed transfer is not reported; the standby stop and the sensor table writer hand a result
 * back. An r that a function does not cover leaves the registers as they were.
 */
#include "camlib/models/sony_cmos_modes.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/usb/absent_rows.h"
#include "camlib/usb/cusb.h"

namespace calvex
{

void SonyGroup1ModeRegs(CUsb &d, uint8_t r, uint16_t fpga, bool otherAsOne, bool noModeWord)
{
    if (otherAsOne && r > 1)
        r = 1;
    // Only reached with r past 1 when otherAsOne is false; the mode in force then stays.
    if (r > 1)
        return;
    if (!noModeWord && fpga >= 0x0500 && fpga <= 0x0FFF)
        d.WriteReg(0x2000, r);
    d.WriteReg(0x1002, r == 0 ? 0x0D00 : 0x0D11);
    d.WriteReg(0x1005, r == 0 ? 3 : 0);
}

int32_t SonyReadoutStandbyStop(CUsb &d)
{
    d.WriteReg(0x0A00, 0);
    return d.WriteReg(0x1002, 1);
}

void Sony13ModeRegs(CUsb &d, uint8_t r, uint16_t fpga)
{
    // Picks the window values at r = 0 and 1; r = 2 has one set for every version.
    const bool inRange = fpga >= 0x0204 && fpga <= 0x0FFF;
    if (r == 0) {
        const uint16_t t[] = {0x1000, 0x0300, 0x1000, 0x0400, 0x1000, 0x0503, 0x1000, 0x0610,
                              0x1000, 0x0700};
        d.WriteRegTable(t, 10);
        d.WriteReg(0xA200, inRange ? 0x0550 : 0x0220);
        d.WriteReg(0xA600, inRange ? 0x25 : 0x0F);
        const uint16_t u[] = {0xA400, 0x0E40, 0xA800, 0x29, 0x2000, 0};
        d.WriteRegTable(u, 6);
    } else if (r == 1) {
        const uint16_t t[] = {0x1000, 0x0322, 0x1000, 0x0419, 0x1000, 0x0511, 0x1000, 0x0650,
                              0x1000, 0x0700};
        d.WriteRegTable(t, 10);
        const uint16_t newer[] = {0xA200, 0x02AC, 0xA600, 0x10, 0xA800, 0x0F};
        const uint16_t older[] = {0xA200, 0x01C8, 0xA600, 0x0B, 0xA800, 0x10};
        d.WriteRegTable(inRange ? newer : older, 6);
        d.WriteReg(0xA400, 0x0720);
        d.WriteReg(0x2000, 1);
    } else if (r == 2) {
        const uint16_t t[] = {0x1000, 0x0333, 0x1000, 0x042E, 0x1000, 0x0518, 0x1000, 0x0610,
                              0x1000, 0x0700, 0xA200, 0x01C8, 0xA400, 0x04C0, 0xA600, 0x0B,
                              0xA800, 0x0F,   0x2000, 2};
        d.WriteRegTable(t, 20);
    }
}

int32_t SonyWriteSensorReg8Table(CUsb &d, const uint16_t *table, uint32_t words)
{
    // Testing i + 1 keeps both reads inside the table: of 5 words two pairs are handled and the
    // fifth is left out.
    for (uint32_t i = 0; i + 1 < words; i += 2) {
        if (table[i] == kAbsentRow)
            continue;
        if (table[i] == 0xFFFF) {
            d.clock().SleepMs(table[i + 1]);
            continue;
        }
        const int32_t hr = d.WriteSensorReg8(table[i], static_cast<uint8_t>(table[i + 1]));
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

} // namespace calvex
