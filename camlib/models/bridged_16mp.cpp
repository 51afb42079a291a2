/*
 * Drives the bridged 16 MP sensor through byte-register tables and scales exposure between its
 * resolutions. CCmosModel08 starts by writing the sensor mode, the bridge table, the FPGA words of
 * the resolution and the speed, and sets FPGA register 0x0A00 to 1 last; its stop clears that
 * register first. Sensor mode and FPGA mode both follow ResolutionIndex, so they must be written
 * for the same index.
 */
#include "camlib/models/bridged_16mp.h"

#include "camlib/models/cmos_usb2_models.h"
#include "camlib/models/sony_cmos_paged.h"
#include "camlib/usb/cusb.h"

namespace calvex
{

int32_t Bridged16mpSensorMode(CUsb &d, uint8_t index, bool stopOnFirstTable)
{
    static const uint16_t kHead[] = {0x08, 0x4299, 0x0F, 0x7FFF, 0x01, 0x0030,
                                     0x02, 0x0003, 0x03, 0x07E9, 0x00, 0x0003};
    static const uint16_t kTail[] = {
        0x09, 0x02C0, 0x05, 1, 0x07, 0x7FFF, 0x0A,   0, 0x0B, 0x0100, 0x0C, 0,      0x0D,   0x2090,
        0x0E, 0x0103, 0x10, 0, 0x11, 0,      0xFFFF, 5, 0x00, 0x0053, 0x08, 0x0298, 0xFFFF, 5};
    // The length counts words, not pairs: 12 words are 6 register writes.
    const int32_t hr = d.WriteReg8x2Table(kHead, 12);
    if (hr < 0 && stopOnFirstTable)
        return hr;
    if (index == 0) {
        d.WriteReg8x2(0x04, 0x87);
        d.WriteReg8x2(0x06, 0x1104);
    } else if (index <= 2) {
        d.WriteReg8x2(0x04, 0x83);
        d.WriteReg8x2(0x06, 0x11DC);
    }
    return d.WriteReg8x2Table(kTail, 28);
}

uint32_t Bridged16mpStillExposure(uint32_t timeUs, uint8_t from, uint8_t to)
{
    // The 64-bit product keeps a long exposure times 9 from wrapping. 10000 us from index 0 to 2
    // gives 10000 * 1 / 9 = 1111, rounded down; the reverse gives 90000, and results beyond 32
    // bits are capped.
    auto factor = [](uint8_t i) -> uint64_t { return i == 0 ? 1 : i == 1 ? 2 : 9; };
    const uint64_t t = static_cast<uint64_t>(timeUs) * factor(from) / factor(to);
    return t > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(t);
}

} // namespace calvex

// --- CCmosModel08 ------------------------------------------------------------------------------

int32_t CCmosModel08::InitSensorSequence(uint8_t)
{
    clock().SleepMs(100);
    int32_t hr = WriteSensorMode();
    if (hr < 0)
        return hr;
    if ((hr = WriteReg8x2Table(calvex::kCmos08BridgeInit.data(),
                               calvex::kCmos08BridgeInit.size())) < 0)
        return hr;
    clock().SleepMs(20);
    WriteReg8x2(0x3B, 0);
    ApplyResolutionMode();
    SetSpeed(Speed, true);
    return WriteReg(0x0A00, 1);
}

calvex::DataTables CCmosModel08::StartTables() const
{
    static const calvex::DataTable kTables[] = {
        calvex::Data("Cmos08BridgeInit", calvex::kCmos08BridgeInit)};
    return calvex::TablesOf(kTables);
}

int32_t CCmosModel08::StopSensorSteps()
{
    WriteReg(0x0A00, 0);
    return WriteReg8x2(0x00, 0);
}

int32_t CCmosModel08::WriteSensorMode()
{
    return calvex::Bridged16mpSensorMode(*this, ResolutionIndex, false);
}

void CCmosModel08::ApplyResolutionMode()
{
    static const uint16_t kModes[3][12] = {
        {0xA200, 0x243, 0xA400, 0xDA0, 0xA600, 8, 0xA800, 0x57, 0x2000, 0, 0x1200, 2},
        {0xA200, 0x244, 0xA400, 0x6CC, 0xA600, 8, 0xA800, 0x33, 0x2000, 1, 0x1200, 3},
        {0xA200, 0x180, 0xA400, 0x488, 0xA600, 8, 0xA800, 0x25, 0x2000, 2, 0x1200, 4},
    };
    // A higher index would read past kModes; it writes nothing but still waits.
    if (ResolutionIndex <= 2)
        WriteRegTable(kModes[ResolutionIndex], 12);
    clock().SleepMs(20);
}

int32_t CCmosModel08::StillCaptureSteps(uint8_t index, bool entering, bool)
{
    // The still runs at speed level 0; leaving restores the stored Speed.
    return calvex::Bridged16mpStillSwitch(*this, index, entering, 0);
}
