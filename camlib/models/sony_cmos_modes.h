#pragma once
// Readout modes of the Sony CMOS models 05 to 13: the sensor mode registers and the camera mode
// word (0x2000) of a resolution, written before the model programs the full-frame window of it.

#include <array>
#include <cstdint>

class CUsb;

namespace calvex
{

// The mode registers of the shared two-resolution form: at r = 0 and r = 1 the camera mode
// word (only on FPGA versions 0x0500-0x0FFF, never when noModeWord), then 0x1002 and 0x1005.
// otherAsOne treats every r past 0 as 1. Not checked.
void SonyGroup1ModeRegs(CUsb &d, uint8_t r, uint16_t fpga, bool otherAsOne, bool noModeWord);
// The mode registers, then the model's full-frame window operation, whose result is returned.
template <class Window>
int32_t SonyGroup1Mode(CUsb &d, uint8_t r, uint16_t fpga, Window &&window,
                       bool otherAsOne = false, bool noModeWord = false)
{
    SonyGroup1ModeRegs(d, r, fpga, otherAsOne, noModeWord);
    return window();
}

// The switch of the models that stop the readout and put the sensor in standby (0x1002 = 1)
// around the mode of the new index; 25 ms after the release, the readout restarts, whose
// result is returned. M supplies RestartReadout and ApplyResolutionMode.
template <class M> int32_t SonyStandbyModeSwitch(M &m, uint8_t index)
{
    m.ResolutionIndex = index;
    m.RestartReadout(0);
    m.WriteReg(0x1002, 1);
    m.ApplyResolutionMode();
    m.WriteReg(0x1002, 0);
    m.clock().SleepMs(25);
    return m.RestartReadout(0xFFFF);
}
// Readout off (0x0A00 = 0), then sensor standby (0x1002 = 1); the second write's result.
int32_t SonyReadoutStandbyStop(CUsb &d);

// Sensor mode tables of model 05 (six pairs, a pause first) for r = 0 and 1.
extern const uint16_t kSony05Mode[2][12];
// Camera-register mode tables of model 06 (nine pairs) for r = 0 and 1.
extern const uint16_t kSony06Mode[2][18];
// Model 07: 43 sensor pairs at r = 0, 45 at the binned resolution.
extern const uint16_t kSony07ModeFull[86];
extern const uint16_t kSony07ModeBinned[90];
// Models 08/09: sensor bulk blocks of 7 pairs (r = 0) and 6 pairs (binned).
extern const uint16_t kSony0809ModeFull[14];
extern const uint16_t kSony0809ModeBinned[12];
// Model 11: crop and mode word (five pairs) for r = 0 and the binned resolution.
extern const uint16_t kSony11Mode[2][10];
// The 75 fixed sensor settings of model 07's start (rows marked absent are not sent).
extern const std::array<uint16_t, 150> kSony07StartSettings;

// Model 13's mode at r = 0, 1 or 2 (camera registers, not checked); nothing at another r.
void Sony13ModeRegs(CUsb &d, uint8_t r, uint16_t fpga);

// Pairs of (register, value) for the paged sensor writer: register 0xFFFF pauses value ms (0
// yields), a row marked absent is skipped. The first failing write ends the table with its result;
// else 0.
int32_t SonyWriteSensorReg8Table(CUsb &d, const uint16_t *table, uint32_t words);

} // namespace calvex
