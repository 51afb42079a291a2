#include "camlib/models/ccd_models.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/sensor_helpers.h"

CCcdModel01::CCcdModel01(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModelIo<CCcdModel01, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel01::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel01::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel01::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, true);
}

CCcdModel02::CCcdModel02(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel02, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel02::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel02::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel02::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, true);
}

CCcdModel03::CCcdModel03(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel03, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel03::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel03::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel03::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, true);
}

CCcdModel04::CCcdModel04(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel04, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel04::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel04::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel04::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, false);
}

CCcdModel05::CCcdModel05(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel05, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel05::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel05::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel05::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, false);
}

CCcdModel06::CCcdModel06(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel06, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel06::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel06::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel06::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, false);
}

CCcdModel07::CCcdModel07(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel07, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel07::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel07::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel07::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, false);
}

CCcdModel08::CCcdModel08(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel08, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel08::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel08::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel08::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, false);
}

CCcdModel09::CCcdModel09(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel09, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel09::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel09::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel09::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, false);
}

CCcdModel10::CCcdModel10(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel10, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel10::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel10::StopSensorSteps()
{
    WriteFpgaReg32(0x0000, 3);
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel10::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, true);
}

CCcdModel11::CCcdModel11(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel11, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel11::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel11::StopSensorSteps()
{
    WriteFpgaReg32(0x0000, 3);
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel11::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, true);
}

CCcdModel12::CCcdModel12(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel12, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel12::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel12::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel12::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, false);
}

CCcdModel13::CCcdModel13(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel13, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel13::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel13::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel13::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, false);
}

CCcdModel14::CCcdModel14(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel14, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel14::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel14::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel14::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, false);
}

CCcdModel15::CCcdModel15(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel15, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel15::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel15::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel15::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, false);
}

CCcdModel16::CCcdModel16(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel16, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel16::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel16::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel16::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, false);
}

CCcdModel17::CCcdModel17(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                         calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CCcdModel17, CSonyCcd>(id, cfg, model, backend, clock)
{
}

int32_t CCcdModel17::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t CCcdModel17::StopSensorSteps()
{
    clock().SleepMs(10);
    return TriggerSoft(0);
}

int32_t CCcdModel17::TriggerSoft(uint16_t count)
{
    return calvex::CcdTrigger(*this, count, false);
}
