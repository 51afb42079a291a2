#pragma once
// What the 16 MP models with the bridged sensor share (CCmosModel08, CSonyCmosModel23 and 24):
// the sensor mode of a resolution through the FPGA's byte-register bridge, and the switch to a
// still resolution and back.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"

class CUsb;

namespace calvex
{

// The bridge tables of the sensor mode at resolution index (0: full, 1 and 2: binned, other:
// no mode pair). stopOnFirstTable: a failing first table ends the routine with its result;
// otherwise the routine goes on. The last table's result.
int32_t Bridged16mpSensorMode(CUsb &device, uint8_t index, bool stopOnFirstTable);

// The exposure of a still at index `to` taken from a preview at index `from`: the lines per
// frame of the resolutions scale it (index 0: 1, 1: 2, others: 9).
uint32_t Bridged16mpStillExposure(uint32_t timeUs, uint8_t from, uint8_t to);

// The switch: index, readout stopped, sensor mode and FPGA mode; entering, the model's speed
// for the still (enterLevel) and the scaled exposure; leaving, the stored speed and exposure
// again (forced speed); readout running, 100 ms. M supplies StopReadout, RunReadout,
// WriteSensorMode and ApplyResolutionMode. Results are not looked at.
template <class M>
int32_t Bridged16mpStillSwitch(M &m, uint8_t index, bool entering, uint16_t enterLevel)
{
    const uint32_t t = Bridged16mpStillExposure(m.PlbGetExpoTime(), m.ResolutionIndex, index);
    m.ResolutionIndex = index;
    m.StopReadout();
    m.WriteSensorMode();
    m.ApplyResolutionMode();
    if (entering) {
        m.SetSpeedInternal(enterLevel);
        m.clock().SleepMs(5);
        m.SetExpoTime(t);
    } else {
        m.SetSpeed(m.Speed, true);
    }
    m.RunReadout();
    m.clock().SleepMs(100);
    return S_OK;
}

} // namespace calvex
