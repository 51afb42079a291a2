#include "camlib/models/sony_cmos_models.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/sensor_helpers.h"

int32_t CSonyCmosModel05::StopSensorSteps()
{
    RestartReadoutNoWait(0);
    const int32_t hr = WriteReg26(0x3009, 1);
    clock().SleepMs(20);
    return hr;
}

int32_t CSonyCmosModel05::RestartReadoutNoWait(uint16_t value)
{
    return calvex::RestartReadout(*this, value, false);
}

int32_t CSonyCmosModel07::InitSensorSequence(uint8_t)
{
    return PrepareReadout();
}

int32_t CSonyCmosModel07::StopSensorSteps()
{
    return WriteReg26Table(calvex::kStandbyTable, calvex::kStandbyTableWords);
}

int32_t CSonyCmosModel07::PrepareReadout()
{
    return calvex::pendingOperation("PrepareReadout");
}

int32_t CSonyCmosModel11::StopSensorSteps()
{
    RestartReadout(0);
    return WriteSensorReg8(0x00, 3);
}

int32_t CSonyCmosModel14::StopSensorSteps()
{
    RestartReadout(0);
    return WriteReg(0x1000, 1);
}

int32_t CSonyCmosModel23::StopSensorSteps()
{
    WriteReg(0x0A00, 0);
    return WriteReg8x2(0x00, 0);
}

int32_t CSonyCmosModel24::StopSensorSteps()
{
    return calvex::pendingOperation("StopSensor");
}

int32_t calvex::WriteRegAndSettle(CUsb &device, uint16_t address, uint16_t value)
{
    const int32_t hr = device.WriteReg(address, value);
    device.clock().SleepMs(10);
    return hr;
}
