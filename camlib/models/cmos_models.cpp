#include "camlib/models/cmos_models.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/sensor_helpers.h"

CCmosModel01::CCmosModel01(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                           calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCmosModel01, CCmos>(id, cfg, model, backend, clock)
{
    PlbSetModelHook(calvex::kCurveA, nullptr);
}

int32_t CCmosModel01::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCmosModel01::StopSensorSteps()
{
    bLegacyInit(0);
    clock().SleepMs(10);
    const int32_t hr = WriteSensorReg(0x301A, 0x10C8);
    clock().SleepMs(20);
    return hr;
}

CCmosModel02::CCmosModel02(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                           calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCmosModel02, CCmos>(id, cfg, model, backend, clock)
{
    PlbSetModelHook(calvex::kCurveB, nullptr);
}

int32_t CCmosModel02::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCmosModel02::StopSensorSteps()
{
    bLegacyInit(0);
    return WriteSensorRegTable(calvex::kCmos02Stop, calvex::kCmos02StopWords);
}

CCmosModel03::CCmosModel03(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                           calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCmosModel03, CCmos>(id, cfg, model, backend, clock)
{
    PlbSetModelHook(calvex::kCurveC3, nullptr);
}

int32_t CCmosModel03::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCmosModel03::StopSensorSteps()
{
    bLegacyInit(0);
    clock().SleepMs(10);
    const int32_t hr = WriteSensorReg(0x0103, 0x0100);
    clock().SleepMs(30);
    clock().SleepMs(20);
    return hr;
}

CCmosModel04::CCmosModel04(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                           calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCmosModel04, CCmos>(id, cfg, model, backend, clock)
{
    PlbSetModelHook(calvex::kCurveC4, nullptr);
}

int32_t CCmosModel04::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCmosModel04::StopSensorSteps()
{
    bLegacyInit(0);
    clock().SleepMs(10);
    const int32_t hr = WriteSensorReg(0x0103, 0x0100);
    clock().SleepMs(30);
    clock().SleepMs(20);
    return hr;
}

CCmosModel05::CCmosModel05(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                           calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCmosModel05, CCmos>(id, cfg, model, backend, clock)
{
    PlbSetModelHook(calvex::kCurveD, nullptr);
}

int32_t CCmosModel05::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCmosModel05::StopSensorSteps()
{
    bLegacyInit(0);
    clock().SleepMs(10);
    const int32_t hr = WriteSensorReg(0x0100, 0);
    clock().SleepMs(20);
    return hr;
}

int32_t CCmosModel06::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCmosModel06::StopSensorSteps()
{
    WriteSensorReg(0x0100, 0);
    clock().SleepMs(20);
    const int32_t hr = bLegacyInit(0);
    clock().SleepMs(10);
    return hr;
}

int32_t CCmosModel08::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCmosModel08::StopSensorSteps()
{
    return calvex::pendingOperation("StopSensor");
}

int32_t CCmosModel10::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCmosModel10::StopSensorSteps()
{
    return calvex::pendingOperation("StopSensor");
}

int32_t CCmosModel12::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCmosModel12::StopSensorSteps()
{
    return calvex::pendingOperation("StopSensor");
}

int32_t CCmosModel14::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCmosModel14::StopSensorSteps()
{
    return calvex::pendingOperation("StopSensor");
}
