#pragma once
// Small sensor operations that several model classes share.

#include <cstdint>
#include <functional>

class CUsb;
class PlBase;

namespace calvex
{

class Clock;

// The identification wait of the sensor start sequences: poll a chip-id register until the
// model accepts its value, or give up after the limit with E_GEN_FAILURE and the error trace
// "InitSensor: chipid timeout, chipid = ..." (0x%08x for 32-bit registers, 0x%04hx else).
struct ChipIdWait {
    bool wide = false;              // a 32-bit register
    uint32_t limitMs = 2000;        // the wait ends once more than this has passed
    uint32_t initialWaitMs = 0;     // slept once before anything else
    uint32_t intervalMs = 0;        // between reads
    bool waitBeforeRead = false;    // the interval comes before each read instead of after it
    uint32_t preset = 0;            // what a failed read leaves
    bool presetOnce = false;        // the preset is made before the first read only
    bool startAfterRequest = false; // the limit counts from after the request write
    bool limitReached = false;      // the wait ends once the limit has passed, not more
    bool checkAfterInterval = false; // a miss sleeps the interval first, then looks at the time
    bool silent = false;            // no log lines at all
    bool acceptAny = false;         // the first read ends the wait, whatever it returns
    // When set, the timeout line names the expected id ("..., id = 0x%04hx") and every rejected
    // read before it logs "InitSensor: chipid mismatch, chipid = ..., id = ..." (info level).
    bool reportId = false;
    uint16_t expectedId = 0;
    // Written once before the first read when given; its failure ends the wait.
    std::function<int32_t()> request;
    std::function<int32_t(uint32_t *value)> read;
    std::function<bool(uint32_t value)> accept;
};
// 0 once accepted (the value into *accepted when given), the request write's failure, or
// E_GEN_FAILURE.
int32_t WaitChipId(Clock &clock, const ChipIdWait &wait, uint32_t *accepted = nullptr);


// The CCD frame release: FPGA register 0x1500 = 0 (a failure returns at once), optionally
// 10 ms, then 0x1500 = count (0xFFFF free run, 0 stop, n frames); the last write's result.
int32_t CcdTrigger(CUsb &device, uint16_t count, bool pause);

// Readout control of the CSonyCmos classes: register 0x0A00 = 0, 10 ms (when wait), then 0x0A00 =
// value; the last write's result.
int32_t RestartReadout(CUsb &device, uint16_t value, bool wait);

// Sensor standby of the CSonyCmos classes: (0x3002, 1), (0x3000, 1), 20 ms.
extern const uint16_t kStandbyTable[6];
constexpr uint32_t kStandbyTableWords = 6;
// The CCmosModel02 stop table: 10 ms, (0x0D, 1), 30 ms, (0x0D, 0).
extern const uint16_t kCmos02Stop[8];
constexpr uint32_t kCmos02StopWords = 8;

// The CCD temperature in degrees Celsius: FPGA register 0x6000 = 0 twice, then its read, the
// low 16 bits a signed count of tenths; -2732.0 when any transfer fails.
float ReadCcdTemperature(CUsb &device);
// PWM output `channel`: period 100,000,000 / frequency (frequency held to 1..100000; 100,000
// when the duty is above 1000) to 0x2A01 + channel, then the on-time duty / 1000 x period to
// 0x2B01 + channel, whose result is returned.
int32_t SetPwm(CUsb &device, uint32_t channel, int32_t frequencyHz, int32_t dutyPerMille);

// Four FPGA register pairs in order; register 0xFFFF is a pause of value ms (0 yields). The
// first failing write ends the table and is returned, else 0. (CUsb::WriteRegTable writes camera
// registers instead.)
int32_t WriteRegTable(CUsb &device, const uint16_t (&pairs)[8]);

} // namespace calvex
