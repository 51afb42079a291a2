/*
 * Defines the start and stop hooks of six C7415 models. In C7415Model05 to C7415Model08 the start
 * hook hands its resolution index to InitSensor, which ignores it and returns the result of
 * calvex::pendingOperation, while the stop hook returns S_OK without touching the device.
 * C7415Model10 and C7415Model13 define no InitSensor here: both their hooks return the
 * pendingOperation result directly, so a stop there reports that result instead of a fixed S_OK.
 */
#include "camlib/models/c7415_models.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/sensor_helpers.h"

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

int32_t C7415Model10::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t C7415Model10::StopSensorSteps()
{
    return calvex::pendingOperation("StopSensor");
}

int32_t C7415Model13::InitSensorSequence(uint8_t)
{
    return calvex::pendingOperation("InitSensor");
}

int32_t C7415Model13::StopSensorSteps()
{
    return calvex::pendingOperation("StopSensor");
}
