#include "camlib/models/cmos_models.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/sensor_helpers.h"

int32_t CCmosModel02::StopSensorSteps()
{
    bLegacyInit(0);
    return WriteSensorRegTable(calvex::kCmos02Stop, calvex::kCmos02StopWords);
}

int32_t CCmosModel06::StopSensorSteps()
{
    WriteSensorReg(0x0100, 0);
    clock().SleepMs(20);
    const int32_t hr = bLegacyInit(0);
    clock().SleepMs(10);
    return hr;
}

int32_t calvex::CmosLegacyStop(CCmos &device, uint16_t address, uint16_t value, uint32_t settleMs)
{
    device.bLegacyInit(0);
    device.clock().SleepMs(10);
    const int32_t hr = device.WriteSensorReg(address, value);
    if (settleMs)
        device.clock().SleepMs(settleMs);
    device.clock().SleepMs(20);
    return hr;
}
