/*
 * Bus-level steps shared by sensor classes: waiting for a chip id, restarting readout, playing
 * short register tables, reading the CCD temperature and setting PWM. The functions keep no state
 * between calls, and their pauses run on the Clock passed in or on the device's own.
 */
#include "camlib/models/sensor_helpers.h"

#include <algorithm>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cusb.h"

namespace calvex
{

const uint16_t kStandbyTable[6] = {0x3002, 1, 0x3000, 1, 0xFFFF, 20};
const uint16_t kCmos02Stop[8] = {0xFFFF, 10, 0x0D, 1, 0xFFFF, 30, 0x0D, 0};

// The time is looked at only after a rejected read, so at least one read takes place even with a
// limit of 0, and an accepted value wins however late it comes.
int32_t WaitChipId(Clock &clock, const ChipIdWait &w, uint32_t *accepted)
{
    // Whole milliseconds of the monotonic clock, compared as an unsigned 32-bit difference so
    // that a wrap of the count in between does not matter.
    uint32_t start = static_cast<uint32_t>(clock.monotonicNs() / 1000000);
    if (w.initialWaitMs)
        clock.SleepMs(w.initialWaitMs);
    if (w.request) {
        const int32_t hr = w.request();
        if (hr < 0)
            return hr;
        if (w.startAfterRequest)
            start = static_cast<uint32_t>(clock.monotonicNs() / 1000000);
    }
    uint32_t value = w.preset;
    for (;;) {
        if (w.waitBeforeRead)
            clock.SleepMs(w.intervalMs);
        // With presetOnce a failed read keeps the last value that was read, instead of falling
        // back to the preset.
        if (!w.presetOnce)
            value = w.preset;
        // The read goes to a copy, so a failing call cannot leave a half-written value behind.
        uint32_t read = value;
        if (w.read(&read) >= 0)
            value = read;
        if (w.acceptAny || w.accept(value)) {
            if (accepted)
                *accepted = value;
            return 0;
        }
        if (w.checkAfterInterval)
            clock.SleepMs(w.intervalMs);
        // For example a start of 0xFFFFFFF0 and a present count of 0x10 give 32 ms.
        const uint32_t elapsed = static_cast<uint32_t>(clock.monotonicNs() / 1000000) - start;
        const unsigned short shortValue = static_cast<unsigned short>(value);
        // At exactly 2000 ms of a 2000 ms limit only limitReached ends the wait.
        if (w.limitReached ? elapsed >= w.limitMs : elapsed > w.limitMs) {
            if (w.silent)
                return E_GEN_FAILURE;
            if (w.wide)
                logError("%s: chipid timeout, chipid = 0x%08x", "InitSensor", value);
            else if (w.reportId)
                logError("%s: chipid timeout, chipid = 0x%04hx, id = 0x%04hx", "InitSensor",
                         shortValue, w.expectedId);
            else
                logError("%s: chipid timeout, chipid = 0x%04hx", "InitSensor", shortValue);
            return E_GEN_FAILURE;
        }
        if (w.reportId && !w.silent)
            logInfo("%s: chipid mismatch, chipid = 0x%04hx, id = 0x%04hx", "InitSensor",
                    shortValue, w.expectedId);
        // Sleeps only when neither of the other two places did, so that a round does not wait
        // twice.
        if (!w.waitBeforeRead && !w.checkAfterInterval)
            clock.SleepMs(w.intervalMs);
    }
}

int32_t CcdTrigger(CUsb &device, uint16_t count, bool pause)
{
    const int32_t hr = device.WriteFpgaReg32(0x1500, 0);
    if (hr < 0)
        return hr;
    // Some FPGA revisions need the stop to settle before the new count.
    if (pause)
        device.clock().SleepMs(10);
    return device.WriteFpgaReg32(0x1500, count);
}

int32_t RestartReadout(CUsb &device, uint16_t value, bool wait)
{
    // This result is dropped; only the write of the value reports a failure.
    device.WriteReg(0x0A00, 0);
    if (wait)
        device.clock().SleepMs(10);
    return device.WriteReg(0x0A00, value);
}

int32_t WriteRegTable(CUsb &device, const uint16_t (&pairs)[8])
{
    for (uint32_t i = 0; i < 8; i += 2) {
        if (pairs[i] == 0xFFFF) {
            device.clock().SleepMs(pairs[i + 1]);
            continue;
        }
        const int32_t hr = device.WriteFpgaReg(pairs[i], pairs[i + 1]);
        if (hr < 0)
            return hr;
    }
    return 0;
}

float ReadCcdTemperature(CUsb &device)
{
    // Two writes of 0 make the FPGA sample the sensor.
    uint32_t value = 0;
    if (device.WriteFpgaReg32(0x6000, 0) < 0 || device.WriteFpgaReg32(0x6000, 0) < 0 ||
        device.ReadFpgaReg32(0x6000, &value) < 0)
        return -2732.0f;
    // For example 0xFF9C is -100 tenths, that is -10.0 degrees.
    return static_cast<int16_t>(value & 0xFFFF) / 10.0f;
}

int32_t SetPwm(CUsb &device, uint32_t channel, int32_t frequencyHz, int32_t dutyPerMille)
{
    uint32_t period = 100000;
    // The clamp also keeps a frequency of 0 from dividing by zero. 1000 Hz gives a period of
    // 100000, and a duty of 250 then gives an on-time of 25000.
    if (dutyPerMille <= 1000)
        period = 100000000u / static_cast<uint32_t>(std::clamp(frequencyHz, 1, 100000));
    device.WriteFpgaReg32(static_cast<uint16_t>(0x2A01 + channel), period);
    const double onTime = dutyPerMille / 1000.0 * period;
    return device.WriteFpgaReg32(static_cast<uint16_t>(0x2B01 + channel),
                                 static_cast<uint32_t>(static_cast<int64_t>(onTime)));
}

} // namespace calvex
