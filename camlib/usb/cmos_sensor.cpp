/*
 * Converts exposure times, speeds, gains and resolutions into register writes for six sensor
 * models. Speed and window routines fix the line length in pixel clocks. Exposure routines then
 * divide the time by it to get a line count, doubling the line when the count passes 16 bits.
 * Apart from model 02, which works from fixed row lengths, the exposure routines share the
 * caller's CmosLineState, whose reference members carry changes back even though the struct is
 * passed by value. A count is only valid for the line length it was computed on, so exposure has
 * to be set again after a speed or resolution change.
 */
#include "camlib/usb/cmos_sensor.h"

#include <algorithm>
#include <cmath>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/ccmos.h"

namespace calvex
{

namespace
{

// Stands where a register number would be in a table pair; the value after it belongs to the
// pause, not to a register.
constexpr uint16_t kPause = 0xFFFF;
constexpr uint16_t kRegLineLength = 0x300C;
constexpr uint16_t kRegExposure = 0x3012;
// Written as 0x100 before a group of related registers and as 0 after it, so that the sensor takes
// the group over together.
constexpr uint16_t kRegHold = 0x0104;
constexpr uint16_t kRegStream = 0x0100;

// N counts array elements, not register/value pairs: a table of five pairs passes 10. Deducing it
// from the array keeps the length right when entries are added.
template <size_t N> int32_t writeTable(CCmos &device, const uint16_t (&table)[N])
{
    return device.WriteSensorRegTable(table, N);
}

// Long exposures: halve the count and double the line until the count fits 16 bits.
void halve(uint64_t &lines, uint32_t &l)
{
    // The product of count and line length, and so the exposure time, stays nearly the same; only
    // the bits shifted out are lost. For example 200000 lines of 3000 clocks become 100000 of
    // 6000, then 50000 of 12000. A count that already fits leaves both values alone.
    while (lines > 0xFFFF) {
        lines >>= 1;
        l <<= 1;
    }
}

int32_t writeLines(CCmos &device, uint64_t lines)
{
    return device.WriteSensorReg(kRegExposure, static_cast<uint16_t>(lines & 0xFFFF));
}

// An index past the end takes the last entry, so a speed above the table runs at the highest
// listed setting. The count must not be 0.
uint16_t pick(const uint16_t *values, size_t count, uint16_t index)
{
    return values[index < count ? index : count - 1];
}

} // namespace

uint16_t GainToRegister(uint16_t gain)
{
    // A gain of 100 gives 105 and the code 0x1069. Higher gains move to a larger prefix and divide
    // the value to make up for it: 200 gives 210, which is halved to 105 and becomes 0x10E9.
    const uint16_t v = static_cast<uint16_t>(105u * gain / 100u);
    if (v <= 126)
        return static_cast<uint16_t>(0x1000 + v);
    if (v <= 253)
        return static_cast<uint16_t>(0x1080 + v / 2);
    if (v <= 507)
        return static_cast<uint16_t>(0x1180 + v / 4);
    if (v <= 1015)
        return static_cast<uint16_t>(0x1980 + v / 8);
    if (v <= 2031)
        return static_cast<uint16_t>(0x2980 + v / 8);
    // Values above 2031 fall back to 105, the fine value of gain 100, without any prefix.
    return 0x0069;
}

bool Cmos05NewBoard(uint16_t productId)
{
    // The mask drops bit 12 of the difference, so exactly 0x3B14 and 0x3B14 + 0x1000 = 0x4B14 give
    // zero.
    return ((productId - 0x3B14) & 0xEFFF) == 0;
}

bool Cmos05NewFpga(uint16_t v)
{
    return v >= 0x500 && v <= 0xFFF;
}

bool Cmos06NewFpga(uint16_t v)
{
    return v >= 0x501 && v <= 0xFFF;
}

// --- Exposure ---------------------------------------------------------------------------------

int32_t Cmos01SetExpoLines(CCmos &device, CmosLineState s, uint32_t timeUs, uint16_t speed)
{
    // Pixel clocks per microsecond, so time times clock is a number of pixel clocks. The entries
    // are two thirds of the values in Cmos01SetSpeed (80 for 120, 90 for 135, 98 for 147); change
    // both tables together.
    static const uint16_t kClock[] = {80, 90, 98};
    const uint64_t clk = pick(kClock, 3, speed);
    uint32_t l = s.lineLength;
    // Adding half a line rounds to the nearest count. With a line of 1600 clocks at speed 0, 10000
    // us is 800000 clocks, or 500 lines. A zero line length gives 0 lines instead of a division by
    // zero.
    uint64_t lines = l ? (timeUs * clk + l / 2) / l : 0;
    if (lines > 0xFFFFFFFFu)
        lines = 0;
    halve(lines, l);
    // Compared with the register's last value, not with the base length: after a long exposure the
    // next short one finds a difference here and puts the undoubled line back.
    if (l != s.lineLengthWritten) {
        s.lineLengthWritten = l;
        // The sensor counts this line length in pairs of pixel clocks.
        device.WriteSensorReg(kRegLineLength, static_cast<uint16_t>(l / 2));
    }
    return writeLines(device, lines);
}

int32_t Cmos02SetExpoLines(CCmos &device, uint32_t timeUs, uint16_t speed, CmosReadout r)
{
    static const uint16_t kClock[] = {78, 81, 84, 87, 90, 93, 96};
    const uint64_t clk = pick(kClock, 7, speed);
    // Clocks per row, equal to twice the blanking that Cmos02ApplyResolutionMode writes to 0x05
    // plus an output width of 2560, 1280 or 640. Full frame over USB 3 is 2 x 450 + 2560 = 3460. A
    // change to the blanking there needs the matching change here.
    uint64_t d = r.usb2 ? 6560 : 3460;
    if (r.resIndex == 1)
        d = r.usb2 ? 3280 : (r.skip ? 2520 : 3200);
    else if (r.resIndex == 2)
        d = r.skip ? (r.usb2 ? 2040 : 1840) : 3840;
    uint64_t rows = (d / 2 + timeUs * clk) / d;
    if (rows > 0xFFFFFFFFu)
        rows = 0;
    // The row count is split over two registers, bits 16 to 19 here and the low 16 bits in 0x09,
    // so no line doubling is needed. Five seconds at speed 0, full frame over USB 3, is 112717
    // rows = 0x1B84D, written as 1 and 0xB84D.
    device.WriteSensorReg(0x08, static_cast<uint16_t>((rows >> 16) & 0xF));
    return device.WriteSensorReg(0x09, static_cast<uint16_t>(rows & 0xFFFF));
}

int32_t Cmos0304SetExpoLines(CCmos &device, int model, CmosLineState s, uint32_t timeUs,
                             uint16_t speed)
{
    // Each clock is 1.25 times the PLL value that Cmos0304SetSpeed writes for the same speed, such
    // as 50 for 40 and 80 for 64.
    static const uint16_t kClock[] = {50, 60, 70, 80};
    const uint64_t clk = pick(kClock, 4, speed);
    const uint64_t clocks = timeUs * clk;
    // A time shorter than the sensor's fixed overhead, or no line length, is no exposure.
    uint64_t lines =
        (clocks > 1010 && s.lineLength) ? static_cast<uint32_t>(clocks - 1010) / s.lineLength : 0;
    uint32_t l = s.lineLength;
    halve(lines, l);
    // Model 3 starts every exposure from the base line length and tracks the register separately,
    // so a short exposure after a long one restores the short line.
    if (model == 3) {
        if (l != s.lineLengthWritten) {
            s.lineLengthWritten = l;
            device.WriteSensorReg(kRegLineLength, static_cast<uint16_t>(l));
        }
    } else if (l != s.lineLength) {
        // The doubled line stays until the line length is programmed again.
        s.lineLength = l;
        device.WriteSensorReg(kRegLineLength, static_cast<uint16_t>(l));
    }
    return writeLines(device, lines);
}

int32_t Cmos05SetExpoLines(CCmos &device, CmosLineState s, uint32_t timeUs, bool newBoard)
{
    // Depends on the board alone. Speed acts on this model through the line length chosen in
    // Cmos05LineLength, not through the clock.
    const double clk = newBoard ? 99.0 : 95.83;
    uint64_t lines = 0;
    if (s.lineLength) {
        // 1340 clocks of fixed overhead come off before the division, and the result is truncated,
        // not rounded. Very short times make it negative; those become 0 lines, since a negative
        // value must not be converted to an unsigned type.
        const double x = std::trunc((clk * timeUs - 1340.0) / s.lineLength);
        lines = x > 0.0 ? static_cast<uint32_t>(static_cast<uint64_t>(x)) : 0;
    }
    uint32_t l = s.lineLength;
    halve(lines, l);
    if (l != s.lineLengthWritten) {
        device.WriteSensorReg(kRegLineLength, static_cast<uint16_t>(l));
        s.lineLengthWritten = l;
    }
    return writeLines(device, lines);
}

int32_t Cmos06SetExpoTime(CCmos &device, CmosLineState s, uint32_t timeUs, bool newFpga,
                          uint32_t clockSelect, uint16_t frameLines)
{
    double clk = 0;
    if (newFpga) {
        // Uses the height that Cmos06ApplyResolutionTable stored in frameLines, so the resolution
        // has to be applied before the exposure on the newer FPGA.
        device.WriteSensorReg(0x0340, static_cast<uint16_t>(frameLines + 100));
        // Clock select 1 halves the clock, and Cmos06LineLength halves the line for it too, so the
        // time per line is unchanged.
        clk = clockSelect == 1 ? 267 : 534;
    } else {
        clk = (clockSelect == 1 || device.IsUsb2Only()) ? 210 : 420;
    }
    uint64_t lines = 0;
    if (s.lineLength) {
        // Adding 0.5 before truncating rounds to the nearest line. A count that would not fit 32
        // bits is replaced by 0 below.
        const double x = std::trunc(clk * timeUs / s.lineLength + 0.5);
        lines = x < 4294967296.0 ? static_cast<uint64_t>(x) : 0;
    }
    uint32_t l = s.lineLength;
    halve(lines, l);
    if (l != s.lineLengthWritten) {
        device.WriteSensorReg(kRegLineLength, static_cast<uint16_t>(l));
        s.lineLengthWritten = l;
    }
    return writeLines(device, lines);
}

// --- Speed ------------------------------------------------------------------------------------

int32_t Cmos01SetSpeed(CCmos &device, uint16_t speed)
{
    static const uint16_t kPll[] = {120, 135, 147};
    // Differs from the closing 0x10DC only in bit 2, which is clear while the PLL value changes
    // and set again once it has settled. The two waits block the caller for 200 ms.
    device.WriteSensorReg(0x301A, 0x10D8);
    device.clock().SleepMs(100);
    device.WriteSensorReg(0x3030, pick(kPll, 3, speed));
    device.clock().SleepMs(100);
    return device.WriteSensorReg(0x301A, 0x10DC);
}

int32_t Cmos02SetSpeed(CCmos &device, uint16_t speed)
{
    static const uint16_t kMultiplier[] = {54, 56, 56, 58, 60, 62, 64};
    const uint16_t m = pick(kMultiplier, 7, speed);
    // Bit 1 of register 0x10 is clear in 0x51 and set in the final 0x53, so it comes on only after
    // the multiplier is loaded and the pause has passed. The multiplier sits in the high byte of
    // 0x11: 54 gives 0x3601.
    const uint16_t table[] = {
        0x10, 0x51, 0x11, static_cast<uint16_t>((m << 8) | 1), 0x12, 7, kPause, 30, 0x10, 0x53};
    return writeTable(device, table);
}

int32_t Cmos0304SetSpeed(CCmos &device, uint16_t speed)
{
    static const uint16_t kPll[] = {40, 48, 56, 64};
    // The stream is stopped around the PLL change and restarted after a wait. A speed above 3
    // still goes through the stop and restart but leaves the PLL register as it was.
    device.WriteSensorReg(kRegStream, 0);
    if (speed < 4)
        device.WriteSensorReg(0x0306, kPll[speed]);
    device.clock().SleepMs(20);
    device.WriteSensorReg(kRegStream, 0x100);
    device.clock().SleepMs(30);
    return S_OK;
}

uint32_t Cmos05LineLength(uint16_t speed, CmosReadout r, bool newBoard)
{
    // The tables have four speed columns, so this check also bounds every index below; the
    // resolution and bus are ignored here.
    if (speed > 3)
        return 4500;
    static const uint16_t kUsb3[3][4] = {
        {5700, 5100, 4800, 4500}, {3600, 3000, 2700, 2400}, {3300, 3000, 2400, 2400}};
    static const uint16_t kUsb2[3][4] = {
        {15000, 13200, 12300, 11400}, {8700, 7800, 6900, 6000}, {8700, 7800, 6900, 6000}};
    // A resolution without its own row uses the full-frame row.
    const uint8_t res = r.resIndex > 2 ? 0 : r.resIndex;
    if (res == 2 && r.skip) {
        static const uint16_t kSkipUsb3Board[] = {2400, 2100, 1800, 1500};
        static const uint16_t kSkipUsb3[] = {2400, 2100, 1950, 1800};
        static const uint16_t kSkipUsb2[] = {7200, 6300, 5400, 4500};
        if (r.usb2)
            return kSkipUsb2[speed];
        return newBoard ? kSkipUsb3Board[speed] : kSkipUsb3[speed];
    }
    if (r.usb2)
        return kUsb2[res][speed];
    // The single entry where the new board departs from the shared USB 3 table: 2700 instead of
    // 2400.
    if (res == 2 && speed == 2 && newBoard)
        return 2700;
    return kUsb3[res][speed];
}

int32_t Cmos05SetSpeed(CCmos &device, CmosLineState s, uint16_t speed, CmosReadout r, bool newBoard)
{
    const uint32_t l = Cmos05LineLength(speed, r, newBoard);
    // Base and written length are set equal, so the next exposure rewrites the register only if it
    // has to double the line. Both are updated before the write and keep the new value even if it
    // fails.
    s.lineLength = l;
    s.lineLengthWritten = l;
    const int32_t hr = device.WriteSensorReg(kRegLineLength, static_cast<uint16_t>(l));
    if (hr < 0)
        return hr;
    device.clock().SleepMs(20);
    return S_OK;
}

uint32_t Cmos06LineLength(uint16_t speed, CmosReadout r, uint32_t clockSelect, bool newFpga)
{
    // [resolution][variant][speed 0..3, higher]
    static const uint16_t kOlderUsb3[3][2][5] = {
        {{36000, 30000, 24000, 18000, 18000}, {18000, 15000, 12000, 9000, 9000}},
        {{19000, 16000, 13000, 10000, 18000}, {9500, 8000, 6500, 5000, 9000}},
        {{15200, 13200, 11200, 9200, 18000}, {7600, 6600, 5600, 4600, 9000}}};
    // Both variants hold the same lengths, unlike in the other three tables, where the second is
    // half the first. This fits Cmos06SetExpoTime, which on the older FPGA uses clock 210 for a
    // USB 2 only device whatever the clock select.
    static const uint16_t kOlderUsb2[3][2][5] = {
        {{57600, 48000, 38400, 28800, 28800}, {57600, 48000, 38400, 28800, 28800}},
        {{24700, 20800, 16900, 13000, 23400}, {24700, 20800, 16900, 13000, 23400}},
        {{10640, 9240, 7840, 6440, 12600}, {10640, 9240, 7840, 6440, 12600}}};
    static const uint16_t kNewerUsb3[3][2][5] = {
        {{48000, 40000, 34000, 25000, 18000}, {24000, 20000, 17000, 12500, 9000}},
        {{29000, 24000, 20000, 16000, 18000}, {14500, 12000, 10000, 8000, 9000}},
        {{26800, 24000, 20000, 16000, 18000}, {13400, 12000, 10000, 8000, 9000}}};
    static const uint16_t kNewerUsb2[3][2][5] = {
        {{22528, 60000, 60000, 60000, 57600}, {11264, 30000, 30000, 30000, 28800}},
        {{60000, 60000, 52000, 41600, 46800}, {30000, 30000, 26000, 20800, 23400}},
        {{37520, 33600, 28000, 22400, 25200}, {18760, 16800, 14000, 11200, 12600}}};
    const auto &table =
        newFpga ? (r.usb2 ? kNewerUsb2 : kNewerUsb3) : (r.usb2 ? kOlderUsb2 : kOlderUsb3);
    const uint8_t res = r.resIndex > 2 ? 0 : r.resIndex;
    // Only clock select 1 picks the second variant. The fifth column serves every speed above 3.
    return table[res][clockSelect == 1 ? 1 : 0][speed > 4 ? 4 : speed];
}

int32_t Cmos06SetSpeed(CCmos &device, CmosLineState s, uint16_t speed, CmosReadout r,
                       uint32_t clockSelect, bool newFpga)
{
    const uint32_t l = Cmos06LineLength(speed, r, clockSelect, newFpga);
    s.lineLength = l;
    s.lineLengthWritten = l;
    device.WriteSensorReg(kRegHold, 0x100);
    device.WriteSensorReg(0x0342, static_cast<uint16_t>(l));
    return device.WriteSensorReg(kRegHold, 0);
}

// --- Gain -------------------------------------------------------------------------------------

int32_t Cmos01SetGain(CCmos &device, uint16_t gain)
{
    // Upper gain of each step and its code; above the last, 30.
    static const uint16_t kSteps[][2] = {{103, 6},  {107, 7},  {112, 8},  {117, 9},  {122, 10},
                                         {129, 11}, {136, 12}, {143, 13}, {152, 14}, {161, 15},
                                         {172, 16}, {185, 18}, {199, 20}, {216, 22}, {235, 24},
                                         {259, 26}, {288, 28}};
    // The first step whose upper gain is not exceeded wins, so the steps must stay in ascending
    // order. A gain of 150 passes 143, stops at 152 and gives 14; anything up to 103 gives 6.
    uint16_t code = 30;
    for (const auto &step : kSteps)
        if (gain <= step[0]) {
            code = step[1];
            break;
        }
    return device.WriteSensorReg(0x3060, code);
}

namespace
{

uint16_t cmos02Code(uint32_t x)
{
    // A gain of 100 becomes 12 and the code 0x10C, which is also the fallback for values below 8
    // or above 126. From 64 up the value is halved and bit 6 set: 600 gives 72 and the code 0x164.
    const uint32_t v = x * 12 / 100;
    if (v >= 8 && v <= 63)
        return static_cast<uint16_t>(0x100 + v);
    if (v >= 64 && v <= 126)
        return static_cast<uint16_t>(0x140 + v / 2);
    return 0x10C;
}

uint16_t cmos05Code(uint32_t x)
{
    // The top hex digit of the code equals the divisor, which keeps the fine part at 126 or less.
    // A gain of 300 gives 315, divided by 3 is 105, so the code is 0x3069. Values above 507 get
    // 127 with no digit.
    const uint32_t b = x * 105 / 100;
    if (b <= 126)
        return static_cast<uint16_t>(0x1000 + b);
    if (b <= 253)
        return static_cast<uint16_t>(0x2000 + b / 2);
    if (b <= 380)
        return static_cast<uint16_t>(0x3000 + b / 3);
    if (b <= 507)
        return static_cast<uint16_t>(0x4000 + b / 4);
    return 127;
}

// The grouped colour gains: green, blue, red, green.
int32_t writeColourGains(CCmos &device, uint16_t g, uint16_t (*code)(uint32_t))
{
    // Blue and red are raised by 15% and 58% before encoding, so each channel may land in a
    // different range: at gain 100 with cmos05Code, green is 0x1069 but red is 165 / 2 = 82, or
    // 0x2052.
    const uint16_t table[] = {kRegHold, 0x100,
                              0x3056,   code(g),
                              0x3058,   code(g * 115u / 100u),
                              0x305A,   code(g * 158u / 100u),
                              0x305C,   code(g),
                              kRegHold, 0};
    return writeTable(device, table);
}

// Gives GainToRegister the signature writeColourGains expects of its code function.
uint16_t gainToRegister32(uint32_t x)
{
    return GainToRegister(static_cast<uint16_t>(x));
}

} // namespace

int32_t Cmos02SetGain(CCmos &device, uint16_t gain)
{
    // The middle two channels get 1.41 and 1.42 times the gain, each encoded on its own, so they
    // can change range before the outer two.
    const uint16_t table[] = {0x2B, cmos02Code(gain),
                              0x2C, cmos02Code(gain * 141u / 100u),
                              0x2D, cmos02Code(gain * 142u / 100u),
                              0x2E, cmos02Code(gain)};
    return writeTable(device, table);
}

int32_t Cmos0304SetGain(CCmos &device, uint16_t gain)
{
    return writeColourGains(device, gain, gainToRegister32);
}

int32_t Cmos05SetGain(CCmos &device, uint16_t gain)
{
    return writeColourGains(device, gain, cmos05Code);
}

int32_t Cmos06SetGain(CCmos &device, uint16_t gain, uint8_t resIndex)
{
    // Resolutions other than full frame use half the value: gain 100 is 140 at full frame and 70
    // otherwise.
    uint32_t v = gain * 11u / 10u + 30;
    if (resIndex != 0)
        v /= 2;
    // The code is a fine value shifted left by 7 plus a range selector in the low seven bits. Fine
    // value 64 stands for the bottom of a range, 100, 200, 300 or 400. For 140 this is 89 x 128 +
    // 9 = 0x2C89.
    uint32_t code = 0;
    if (v <= 199)
        code = ((v * 64 / 100) << 7) + 9;
    else if (v <= 299)
        code = ((v * 64 / 200) << 7) + 10;
    else if (v <= 399)
        code = ((v * 64 / 300) << 7) + 14;
    else
        code = ((v * 64 / 400) << 7) + 122;
    const uint16_t table[] = {kRegHold, 0x100, 0x305E, static_cast<uint16_t>(code), kRegHold, 0};
    return writeTable(device, table);
}

// --- Reads ------------------------------------------------------------------------------------

int32_t Cmos06ReadTemperature(CCmos &device, int16_t *value)
{
    // This write has to come before 0x30B2 is read; if either access fails, the error is returned
    // and the output stays untouched.
    int32_t hr = device.WriteSensorReg(0x30B4, 0x11);
    if (hr < 0)
        return hr;
    uint16_t raw = 0;
    hr = device.ReadSensorReg(0x30B2, &raw);
    if (hr < 0)
        return hr;
    // A null pointer is allowed and skips only the conversion. The result is truncated towards
    // zero: a raw reading of 400 gives 555.
    if (value)
        *value = static_cast<int16_t>(std::trunc((raw - 331.92) * 8.15594160345812));
    return S_OK;
}

// --- Windows ----------------------------------------------------------------------------------

int32_t Cmos02ApplyResolutionMode(CCmos &device, CmosReadout r)
{
    if (r.resIndex > 2)
        return S_OK;
    uint16_t hblank = r.usb2 ? 2000 : 450;
    if (r.resIndex == 0) {
        static const uint16_t kFull[] = {0x04, 0x9FF, 0x03, 0x781, 0x22, 0, 0x23, 0};
        writeTable(device, kFull);
    } else {
        device.WriteSensorReg(0x04, 0x9FF);
        device.WriteSensorReg(0x03, 0x77F);
        // The low digit sets the reduction, 1 or 3, and the high digit repeats it when binning but
        // stays 0 when skipping. Columns and rows get the same mode.
        const uint16_t mode = r.resIndex == 1 ? (r.skip ? 1 : 0x11) : (r.skip ? 3 : 0x33);
        device.WriteSensorReg(0x22, mode);
        device.WriteSensorReg(0x23, mode);
        if (r.resIndex == 1)
            hblank = r.usb2 ? 1000 : (r.skip ? 620 : 960);
        else
            hblank = r.skip ? (r.usb2 ? 700 : 600) : 1600;
    }
    // Also sets the time per row: Cmos02SetExpoLines has the resulting row lengths as constants.
    device.WriteSensorReg(0x05, hblank);
    return device.WriteSensorReg(0x06, 34);
}

namespace
{

// Binning and skipping differ only in bit 10 (0x6C3 against 0x2C3). At full frame the skip choice
// has no effect.
uint16_t readMode(CmosReadout r)
{
    if (r.resIndex == 1)
        return r.skip ? 0x2C3 : 0x6C3;
    if (r.resIndex == 2)
        return r.skip ? 0x3C7 : 0x7C7;
    return 0x241;
}

} // namespace

void Cmos0304ApplyResolutionMode(CCmos &device, int model, CmosReadout r)
{
    struct Window {
        uint16_t lastColumn, lastRow, width, height, frameLength;
    };
    // Sizes follow from the window, which starts at column 0x48 and row 8: (last - first + step) /
    // scale, with step 1, 3 or 7 for scale 1, 2 or 4. Binned width is (0xD45 - 0x48 + 3) / 2 =
    // 0x680. Change last and size together.
    static const Window k03[2] = {{0xD47, 0x9FB, 0xD00, 0x9F4, 0xAF0},
                                  {0xD45, 0x9F5, 0x680, 0x4F8, 0x5DC}};
    static const Window k04[3] = {{0xE47, 0xAC1, 0xE00, 0xABA, 0xBB8},
                                  {0xE45, 0xABD, 0x700, 0x55C, 0x640},
                                  {0xE41, 0xAA1, 0x380, 0x2A8, 0x3E8}};
    // Model 3 has two windows and model 4 has three; a higher index writes nothing and keeps the
    // current window.
    if (r.resIndex >= (model == 3 ? 2 : 3))
        return;
    Window w = model == 3 ? k03[r.resIndex] : k04[r.resIndex];
    if (model == 3 && r.usb2) {
        // Over USB 2 the 8.5 MP sensor reads a few more rows.
        w.lastRow = 0x9FD;
        w.height = r.resIndex == 0 ? 0x9F6 : 0x4FC;
    }
    const uint16_t table[] = {kRegHold, 0x100,
                              0x344,    0x48,
                              0x348,    w.lastColumn,
                              0x346,    8,
                              0x34A,    w.lastRow,
                              0x400,    0,
                              0x404,    16,
                              0x34C,    w.width,
                              0x34E,    w.height,
                              0x3040,   readMode(r),
                              0x300A,   w.frameLength,
                              0x3170,   0x71,
                              kRegHold, 0};
    writeTable(device, table);
}

void Cmos05ApplyResolutionMode(CCmos &device, CmosReadout r, bool newBoard, bool newFpga)
{
    const uint8_t res = r.resIndex > 2 ? 0 : r.resIndex;
    static const uint16_t kWidth[] = {0x1000, 0x800, 0x400};
    static const uint16_t kHeight[] = {0xCD6, 0x66C, 0x336};
    static const uint16_t kLastRow[] = {0xCF5, 0xCF5, 0xCF1};
    static const uint16_t kFrame[] = {0xD68, 0x734, 0x3E8};
    static const uint16_t kLastColumnBoard[] = {0x1121, 0x111F, 0x111B};
    static const uint16_t kLastColumn[] = {0x111F, 0x111D, 0x1119};
    if (newBoard) {
        // The board's FPGA crops the frame: tell it the window first.
        if (newFpga) {
            device.WriteFpgaReg(0x2000, r.resIndex);
            // Widths go to the FPGA in units of four pixels, so 0x1000 is written as 0x400.
            device.WriteFpgaReg(0xA200, kWidth[res] / 4);
            device.WriteFpgaReg(0xA400, kHeight[res]);
            device.WriteFpgaReg(0xA600, 1);
            device.WriteFpgaReg(0xA800, 0);
        }
        device.WriteFpgaReg(0x0000, static_cast<uint16_t>(kWidth[res] / 4 - 2));
        device.clock().SleepMs(30);
    }
    // The new board reads four more columns.
    const uint16_t firstColumn = newBoard ? 0x11E : 0x120;
    const uint16_t lastColumn = newBoard ? kLastColumnBoard[res] : kLastColumn[res];
    const uint16_t width = static_cast<uint16_t>(kWidth[res] + (newBoard ? 4 : 0));
    // The stream is stopped first and not restarted here, so it is still off when the routine
    // returns.
    const uint16_t table[] = {
        kRegStream, 0,     kRegHold, 0x100,         0x344,  firstColumn, 0x348,  lastColumn,
        0x346,      0x20,  0x34A,    kLastRow[res], 0x400,  0,           0x404,  16,
        0x34C,      width, 0x34E,    kHeight[res],  0x3040, readMode(r), 0x300A, kFrame[res],
        kRegHold,   0};
    writeTable(device, table);
}

int32_t Cmos0304SetLineLength(CCmos &device, int model, CmosLineState s, CmosReadout r)
{
    uint32_t l = 0;
    if (r.usb2) {
        static const uint16_t k03[] = {7800, 4000, 4000};
        static const uint16_t k04[] = {8000, 4200, 2100};
        l = (model == 3 ? k03 : k04)[r.resIndex > 2 ? 2 : r.resIndex];
    } else if (r.resIndex == 0 || r.resIndex > 2) {
        l = model == 3 ? 3470 : 3720;
    } else if (r.resIndex == 1) {
        l = r.skip ? 2040 : 3400;
    } else {
        l = model == 3 ? (r.skip ? 2040 : 3400) : (r.skip ? 1200 : 1700);
    }
    s.lineLength = l;
    // Model 4 needs no separate record, because Cmos0304SetExpoLines compares its doubled line
    // with lineLength itself.
    if (model == 3)
        s.lineLengthWritten = l;
    return device.WriteSensorReg(kRegLineLength, static_cast<uint16_t>(l));
}

void Cmos06ApplyResolutionTable(CCmos &device, PlBase &pl, CmosReadout r, bool newFpga,
                                uint16_t &frameLines)
{
    const uint8_t i = r.resIndex;
    // The model's list is read only for indexes below 16; beyond that the size is 0.
    const uint16_t w = static_cast<uint16_t>(i < 16 ? pl.Model->res[i].width : 0);
    const uint16_t h = static_cast<uint16_t>(i < 16 ? pl.Model->res[i].height : 0);
    if (!newFpga) {
        static const uint16_t kMode[] = {0x0041, 0x28C3, 0x29C7};
        uint16_t mode = i <= 2 ? kMode[i] : 0x0041;
        if (r.skip && (i == 1 || i == 2))
            mode = i == 1 ? 0x20C3 : 0x21C7;
        // At full frame the window runs from 8 to w + 11 and h + 9, which is the w + 4 columns and
        // h + 2 rows written as output size.
        uint16_t c = w, rows = h, start = 0;
        if (i == 0)
            c = w + 7, rows = h + 7, start = 8;
        else if (i == 1)
            c = 2 * w + 5, rows = 2 * h + 5, start = 8;
        else if (i == 2)
            c = 4 * w + 1, rows = 4 * h + 1, start = 8;
        // For a width divisible by four this equals w / 4 - 2, the same form
        // Cmos05ApplyResolutionMode uses.
        device.WriteFpgaReg(0x0000, static_cast<uint16_t>((w + 4) / 4 - 3));
        device.WriteFpgaReg(0x0001, h);
        const uint16_t table[] = {kRegHold, 0x0100,
                                  0x0344,   start,
                                  0x0348,   static_cast<uint16_t>(c + 4),
                                  0x0346,   start,
                                  0x034A,   static_cast<uint16_t>(rows + 2),
                                  0x0400,   0,
                                  0x0404,   0x0010,
                                  0x034C,   static_cast<uint16_t>(w + 4),
                                  0x034E,   static_cast<uint16_t>(h + 2),
                                  0x3040,   mode,
                                  0x0340,   static_cast<uint16_t>(h + 500),
                                  kRegHold, 0};
        writeTable(device, table);
        return;
    }
    // The newer FPGA has no window beyond the three resolutions of the model.
    if (i > 2)
        return;
    // The same modes as on the older FPGA with bit 14 added; skipping again clears bit 11.
    static const uint16_t kMode[] = {0x4041, 0x68C3, 0x69C7};
    uint16_t mode = kMode[i];
    if (r.skip && i != 0)
        mode = i == 1 ? 0x60C3 : 0x61C7;
    device.WriteFpgaReg(0x2000, i);
    // Stored before the speed is re-applied below, and needed by Cmos06SetExpoTime, since the
    // table on this path leaves frame length register 0x0340 out.
    frameLines = h;
    static const uint16_t kScale[] = {1, 2, 4};
    // The pads make the window yield exactly w + 4 columns and h + 8 rows after reduction. At
    // scale 2 the last column is 2w + 5, and (2w + 5 + 3) / 2 = w + 4.
    static const uint16_t kXPad[] = {3, 5, 9};
    static const uint16_t kYPad[] = {7, 13, 25};
    const uint16_t xEnd = static_cast<uint16_t>(kScale[i] * w + kXPad[i]);
    const uint16_t yEnd = static_cast<uint16_t>(kScale[i] * h + kYPad[i]);
    device.WriteFpgaReg(0xA200, w / 4);
    device.WriteFpgaReg(0xA400, h);
    device.WriteFpgaReg(0xA600, 1);
    device.WriteFpgaReg(0xA800, i == 2 ? 0 : 2);
    const uint16_t table[] = {kRegHold, 0x0100,
                              0x0344,   0,
                              0x0348,   xEnd,
                              0x0346,   0,
                              0x034A,   yEnd,
                              0x034C,   static_cast<uint16_t>(w + 4),
                              0x034E,   static_cast<uint16_t>(h + 8),
                              kRegHold, 0};
    writeTable(device, table);
    // The line length depends on the resolution, so the speed has to be applied again for the new
    // window. The read mode follows as the last write, outside the held group.
    pl.SetSpeed(pl.Speed, true);
    device.WriteSensorReg(0x3040, mode);
}

} // namespace calvex
