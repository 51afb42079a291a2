#include "camlib/models/sony_cmos_models.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/sensor_helpers.h"

CSonyCmosModel05::CSonyCmosModel05(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel05, CSonyCmos>(id, cfg, model, backend, clock)
{
}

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

CSonyCmosModel06::CSonyCmosModel06(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel06, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel07::CSonyCmosModel07(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel07, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel08::CSonyCmosModel08(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel08, CSonyCmos>(id, cfg, model, backend, clock)
{
}

int32_t CSonyCmosModel08::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel08::StopSensorSteps()
{
    return WriteReg26Table(calvex::kStandbyTable, calvex::kStandbyTableWords);
}

CSonyCmosModel09::CSonyCmosModel09(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel09, CSonyCmos>(id, cfg, model, backend, clock)
{
}

int32_t CSonyCmosModel09::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel09::StopSensorSteps()
{
    return WriteReg26Table(calvex::kStandbyTable, calvex::kStandbyTableWords);
}

CSonyCmosModel10::CSonyCmosModel10(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel10, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel11::CSonyCmosModel11(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel11, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel12::CSonyCmosModel12(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel12, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel13::CSonyCmosModel13(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel13, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel14::CSonyCmosModel14(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel14, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel15::CSonyCmosModel15(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel15, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel16::CSonyCmosModel16(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModelIoUsb<CSonyCmosModel16, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel17::CSonyCmosModel17(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel17, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel18::CSonyCmosModel18(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModelIoUsb<CSonyCmosModel18, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel19::CSonyCmosModel19(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel19, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel20::CSonyCmosModel20(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModelIoUsb<CSonyCmosModel20, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel21::CSonyCmosModel21(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel21, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel22::CSonyCmosModel22(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModelIoUsb<CSonyCmosModel22, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel23::CSonyCmosModel23(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel23, CSonyCmos>(id, cfg, model, backend, clock)
{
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

CSonyCmosModel24::CSonyCmosModel24(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                                   calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CSonyCmosModel24, CSonyCmos>(id, cfg, model, backend, clock)
{
}

int32_t CSonyCmosModel24::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CSonyCmosModel24::StopSensorSteps()
{
    return calvex::pendingOperation("StopSensor");
}
