#include "camlib/models/c7415_models.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/sensor_helpers.h"

C7415Model05::C7415Model05(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                           calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<C7415Model05, C7415>(id, cfg, model, backend, clock)
{
}

int32_t C7415Model05::InitSensorSequence(uint8_t resIndex)
{
    return InitSensor(resIndex);
}

int32_t C7415Model05::StopSensorSteps()
{
    return S_OK;
}

int32_t C7415Model05::InitSensor(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

C7415Model06::C7415Model06(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                           calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<C7415Model06, C7415>(id, cfg, model, backend, clock)
{
}

int32_t C7415Model06::InitSensorSequence(uint8_t resIndex)
{
    return InitSensor(resIndex);
}

int32_t C7415Model06::StopSensorSteps()
{
    return S_OK;
}

int32_t C7415Model06::InitSensor(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

C7415Model07::C7415Model07(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                           calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<C7415Model07, C7415>(id, cfg, model, backend, clock)
{
}

int32_t C7415Model07::InitSensorSequence(uint8_t resIndex)
{
    return InitSensor(resIndex);
}

int32_t C7415Model07::StopSensorSteps()
{
    return S_OK;
}

int32_t C7415Model07::InitSensor(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

C7415Model08::C7415Model08(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                           calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<C7415Model08, C7415>(id, cfg, model, backend, clock)
{
}

int32_t C7415Model08::InitSensorSequence(uint8_t resIndex)
{
    return InitSensor(resIndex);
}

int32_t C7415Model08::StopSensorSteps()
{
    return S_OK;
}

int32_t C7415Model08::InitSensor(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

C7415Model10::C7415Model10(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                           calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<C7415Model10, C7415>(id, cfg, model, backend, clock)
{
}

int32_t C7415Model10::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t C7415Model10::StopSensorSteps()
{
    return calvex::pendingOperation("StopSensor");
}

C7415Model13::C7415Model13(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                           calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<C7415Model13, C7415>(id, cfg, model, backend, clock)
{
}

int32_t C7415Model13::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t C7415Model13::StopSensorSteps()
{
    return calvex::pendingOperation("StopSensor");
}
