#include "camlib/models/sony_cmos_models.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/sensor_helpers.h"

int32_t CSonyCmosModel05::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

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

int32_t CSonyCmosModel06::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel06::StopSensorSteps()
{
    return RestartReadout(0);
}

int32_t CSonyCmosModel06::RestartReadout(uint16_t value)
{
    return calvex::RestartReadout(*this, value, true);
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

int32_t CSonyCmosModel08::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel08::StopSensorSteps()
{
    return WriteReg26Table(calvex::kStandbyTable, calvex::kStandbyTableWords);
}

int32_t CSonyCmosModel09::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel09::StopSensorSteps()
{
    return WriteReg26Table(calvex::kStandbyTable, calvex::kStandbyTableWords);
}

int32_t CSonyCmosModel10::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel10::StopSensorSteps()
{
    WriteReg(0x0A00, 0);
    return WriteReg(0x1002, 1);
}

int32_t CSonyCmosModel11::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel11::StopSensorSteps()
{
    RestartReadout(0);
    return WriteSensorReg8(0x00, 3);
}

int32_t CSonyCmosModel11::RestartReadout(uint16_t value)
{
    return calvex::RestartReadout(*this, value, true);
}

int32_t CSonyCmosModel12::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel12::StopSensorSteps()
{
    WriteReg(0x0A00, 0);
    return WriteReg(0x1002, 1);
}

int32_t CSonyCmosModel13::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel13::StopSensorSteps()
{
    return RestartReadout(0);
}

int32_t CSonyCmosModel13::RestartReadout(uint16_t value)
{
    return calvex::RestartReadout(*this, value, true);
}

int32_t CSonyCmosModel14::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel14::StopSensorSteps()
{
    RestartReadout(0);
    return WriteReg(0x1000, 1);
}

int32_t CSonyCmosModel14::RestartReadout(uint16_t value)
{
    return calvex::RestartReadout(*this, value, true);
}

int32_t CSonyCmosModel15::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel15::StopSensorSteps()
{
    WriteReg(0x0A00, 0);
    return SetFanSpeed(0);
}

int32_t CSonyCmosModel15::TriggerSoft(uint16_t count)
{
    const int32_t hr = WriteReg(0x0A00, 0);
    if (hr < 0)
        return hr;
    return WriteReg(0x0A00, count);
}

int32_t CSonyCmosModel16::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel16::StopSensorSteps()
{
    const int32_t hr = WriteReg(0x1002, 1);
    clock().SleepMs(10);
    return hr;
}

int32_t CSonyCmosModel17::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel17::StopSensorSteps()
{
    WriteReg(0x0A00, 0);
    return SetFanSpeed(0);
}

int32_t CSonyCmosModel17::TriggerSoft(uint16_t count)
{
    const int32_t hr = WriteReg(0x0A00, 0);
    if (hr < 0)
        return hr;
    return WriteReg(0x0A00, count);
}

int32_t CSonyCmosModel18::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel18::StopSensorSteps()
{
    const int32_t hr = WriteReg(0x1002, 1);
    clock().SleepMs(10);
    return hr;
}

int32_t CSonyCmosModel19::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel19::StopSensorSteps()
{
    TriggerSoft(0);
    return SetFanSpeed(0);
}

int32_t CSonyCmosModel19::TriggerSoft(uint16_t)
{
    return calvex::pendingOperation("Trigger");
}

int32_t CSonyCmosModel20::InitSensorSequence(uint8_t)
{
    return PrepareReadout();
}

int32_t CSonyCmosModel20::StopSensorSteps()
{
    const int32_t hr = WriteReg(0x0100, 0);
    clock().SleepMs(10);
    return hr;
}

int32_t CSonyCmosModel20::PrepareReadout()
{
    return calvex::pendingOperation("PrepareReadout");
}

int32_t CSonyCmosModel21::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel21::StopSensorSteps()
{
    TriggerSoft(0);
    return SetFanSpeed(0);
}

int32_t CSonyCmosModel21::TriggerSoft(uint16_t)
{
    return calvex::pendingOperation("Trigger");
}

int32_t CSonyCmosModel22::InitSensorSequence(uint8_t)
{
    return PrepareReadout();
}

int32_t CSonyCmosModel22::StopSensorSteps()
{
    const int32_t hr = WriteReg(0x0100, 0);
    clock().SleepMs(10);
    return hr;
}

int32_t CSonyCmosModel22::PrepareReadout()
{
    return calvex::pendingOperation("PrepareReadout");
}

int32_t CSonyCmosModel23::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel23::StopSensorSteps()
{
    WriteReg(0x0A00, 0);
    return WriteReg8x2(0x00, 0);
}

int32_t CSonyCmosModel24::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel24::StopSensorSteps()
{
    return calvex::pendingOperation("StopSensor");
}
