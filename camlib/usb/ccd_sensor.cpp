/*
 * Programs exposure, gain, line timing and trigger mode of CCD cameras through FPGA registers,
 * with the differences between models held in constant rows. CcdLineExtension picks the extra line
 * length for a speed and link, CcdSetSpeed adds it to the timing registers and hands back the
 * resulting line length, and CcdSetExpoTime needs that length to turn microseconds into lines.
 * After a speed change the exposure therefore has to be computed again, or it keeps a line count
 * meant for the old line length. The functions keep no state of their own; the caller holds line
 * length, frame lines and FPGA version.
 */
#include "camlib/usb/ccd_sensor.h"

#include <cmath>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/usb/csony_ccd.h"

namespace calvex
{

namespace
{

constexpr uint16_t kRegShutter = 0x75;
constexpr uint16_t kRegFrameLines = 0x4000;
constexpr uint16_t kRegRelease = 0x2500;
constexpr uint16_t kRegFpgaVersion = 0xFFF0;

// The table form of the timing registers: at most 20 pairs.
struct TimingTable {
    // add does not check the bound. Layout A fills the array exactly, with 20 pairs or 40 words,
    // so another register there needs a larger array. count is in words, as the final table write
    // expects.
    uint32_t words[40];
    uint32_t count = 0;
    void add(uint32_t reg, uint32_t value)
    {
        words[count++] = reg;
        words[count++] = value;
    }
    void addLineRegisters(uint32_t l)
    {
        for (uint32_t reg : {0x4C1u, 0x4C2u, 0x4E9u, 0x4EAu, 0x562u})
            add(reg, l);
    }
};

// Moves the extension to the field that starts at bit 13.
uint32_t upper(uint32_t e)
{
    return e << 13;
}

// Puts the extension in both the upper and the low 13-bit field: 700 gives 0x578000 + 0x2BC =
// 0x5782BC. With the extensions below, at most 6000, the low field does not carry into the upper
// one, even after a base is added.
uint32_t both(uint32_t e)
{
    return (e << 13) + e;
}

} // namespace

// Rounds the time to whole lines, at least one, then writes the shutter position and the frame
// length. Only the result of the last write is returned.
int32_t CcdSetExpoTime(CSonyCcd &device, const CcdSensorRow &row, uint32_t timeUs,
                       int32_t lineLength, uint32_t frameLines, uint32_t fpgaVersion)
{
    uint64_t lines = 0;
    if (row.integerClock && fpgaVersion == 0x500) {
        const uint64_t l = static_cast<uint32_t>(lineLength);
        // Adding l / 2 rounds to the nearest line: 10000 us at length 3184 gives (500000 + 1592) /
        // 3184 = 157. The 64-bit product keeps long times from overflowing, and a zero length
        // gives one line.
        lines = l ? (static_cast<uint64_t>(timeUs) * 50 + l / 2) / l : 1;
    } else if (lineLength > 0) {
        const double k = device.IsUsb2Only() ? row.clockUsb2 : row.clockUsb3;
        // The same rounding with the row's clock for the link: 10000 us at 53.846 and length 3184
        // is 169.1, so 169 lines.
        const double x = std::trunc(timeUs * k / lineLength + 0.5);
        // Only a count that fits is converted; anything larger becomes 1 below.
        lines = x < 4294967296.0 ? static_cast<uint64_t>(x) : 0;
    }
    if (lines == 0 || lines > 0xFFFFFFFFu)
        lines = 1;
    // The exposure fits into the normal frame, so the frame length stays and the shutter register
    // takes the lines left before exposure. With 1200 frame lines and 157 exposure lines that is
    // 1043, shifted up by 14.
    if (lines < frameLines) {
        device.WriteFpgaReg32(kRegShutter, static_cast<uint32_t>((frameLines - lines) << 14));
        return device.WriteFpgaReg32(kRegFrameLines, frameLines);
    }
    // From lines == frameLines on, the frame is stretched instead: shutter at 1 and length lines +
    // 1 keep the difference equal to the exposure. 1500 lines give a frame of 1501, which lowers
    // the frame rate.
    device.WriteFpgaReg32(kRegShutter, 1u << 14);
    return device.WriteFpgaReg32(kRegFrameLines, static_cast<uint32_t>(lines + 1));
}

// Converts the gain to decibels, subtracts 5.75 and divides into steps of 0.0358 dB. Gain 100 with
// factor 0.022 is 6.848 dB, which gives 30.7 and so code 30; with that factor, gains up to 88 give
// 0.
uint16_t CcdGainCode(double gainFactor, uint16_t gain)
{
    if (gain == 0)
        return 0;
    const double code = std::trunc((20.0 * std::log10(gain * gainFactor) - 5.75) / 0.0358);
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(code > 0.0))
        return 0;
    // The bound keeps the conversion to int32_t defined. With the factors below the code also fits
    // 16 bits: gain 65535 at 0.0338 gives 1708.
    return static_cast<uint16_t>(static_cast<int32_t>(std::fmin(code, 2147483647.0)));
}

int32_t CcdSetExpoGain(CSonyCcd &device, const CcdSensorRow &row, uint16_t gain)
{
    return device.WriteFpgaReg32(row.gainRegister, CcdGainCode(row.gainFactor, gain));
}

// The column is 0 for USB 3, 1 for USB 2 and 2 for USB 2 with wide data; wide has no effect on USB
// 3. Speed 1 on USB 2 with wide data gives 3000 for kExt0102.
uint32_t CcdLineExtension(const CcdSensorRow &row, uint16_t speed, bool usb2, bool wide)
{
    if (speed > 2)
        return 0;
    return row.extension[speed][usb2 ? (wide ? 2 : 1) : 0];
}

// Every register derived from the line length has to move by the same e, or the timing points
// inside the line no longer agree. *lineLength must not be null and is set before any write, so it
// holds the new length even when a write fails.
int32_t CcdSetSpeed(CSonyCcd &device, const CcdSensorRow &row, uint8_t resIndex, uint32_t e,
                    uint16_t lineOffsetBase, uint16_t lineLengthBase, int32_t *lineLength)
{
    const uint32_t l = lineLengthBase + e;
    const uint32_t o = lineOffsetBase + e;
    *lineLength = static_cast<int32_t>(l);
    TimingTable t;
    switch (row.layout) {
    case CcdLayout::A:
        t.add(0x1800, row.offsetBase + e);
        t.add(0x1900, row.lengthBase + e);
        t.add(0x2100, row.firstLine);
        t.add(0x2200, row.frameLines);
        t.add(0x1000, o);
        t.add(0x2000, l);
        t.addLineRegisters(l);
        // Each pass fills a register and its neighbour, for example 0x4D7 with the upper field and
        // 0x4D8 with the low one.
        for (uint32_t reg : {0x4D7u, 0x4FFu, 0x54Fu}) {
            t.add(reg, 0x31A029 + upper(e));
            t.add(reg + 1, 0x1A02164 + e);
        }
        t.add(0x50A, 0x356190 + both(e));
        t.add(0x4E2, 0x356190 + both(e));
        t.add(0x4F5, 0x1A12000 + upper(e));
        break;
    case CcdLayout::B:
        t.add(0x1800, row.offsetBase + e);
        t.add(0x1900, row.lengthBase + e);
        t.add(0x2100, row.firstLine);
        t.add(0x2200, row.frameLines);
        t.add(0x1000, o);
        t.add(0x2000, l);
        t.addLineRegisters(l);
        t.add(0x3A, row.p + upper(e));
        t.add(0x4D7, row.p + upper(e));
        t.add(0x4D8, row.q + e);
        t.add(0x4FF, row.p + upper(e));
        t.add(0x500, row.q + e);
        t.add(0x4E2, row.r + both(e));
        t.add(0x50A, row.r + both(e));
        break;
    case CcdLayout::C: {
        // Resolution 0 uses the first window and all others the second; the third entry of a
        // layout C row is not read.
        const uint32_t *window = row.windows[resIndex == 0 ? 0 : 1];
        device.WriteFpgaReg32(0x1800, row.offsetBase + e);
        device.WriteFpgaReg32(0x1900, row.lengthBase + e);
        device.WriteFpgaReg32(0x2100, window[0]);
        device.WriteFpgaReg32(0x2200, window[1]);
        t.add(0x1000, o);
        t.add(0x2000, l);
        t.addLineRegisters(l);
        t.add(0x3A, 0x2EE000 + upper(e));
        t.add(0x4D7, 0x2EE000 + upper(e));
        t.add(0x4D8, 0x1A02177 + e);
        t.add(0x4FF, 0x2EE000 + upper(e));
        t.add(0x500, 0x1A02177 + e);
        t.add(0x4E2, 0x32C17B + both(e));
        t.add(0x50A, 0x32C17B + both(e));
        break;
    }
    case CcdLayout::D:
        // The windows array has three entries, so a higher index skips these four writes and keeps
        // the device's previous window; the sensor timing below is still written.
        if (resIndex <= 2) {
            device.WriteFpgaReg32(0x1800, row.offsetBase + e);
            device.WriteFpgaReg32(0x1900, row.lengthBase + e);
            device.WriteFpgaReg32(0x2100, row.windows[resIndex][0]);
            device.WriteFpgaReg32(0x2200, row.windows[resIndex][1]);
        }
        t.add(0x1000, o);
        t.add(0x2000, l);
        t.addLineRegisters(l);
        t.add(0x3A, 0x2B0000 + upper(e));
        t.add(0x4D7, 0x2B0000 + upper(e));
        t.add(0x4D8, 0x1A02158 + e);
        t.add(0x4FF, 0x2B0000 + upper(e));
        t.add(0x500, 0x1A02158 + e);
        for (uint32_t reg : {0x4E2u, 0x50Au, 0x532u, 0x55Au})
            t.add(reg, 0x2EE15C + both(e));
        break;
    }
    return device.WriteFpgaReg32Table(t.words, t.count);
}

// Modes above 2, and mode 2 on the later model line, change no trigger setting, but still flush
// and wait. The result is S_OK in all cases, so a failed write does not show.
int32_t CcdSetTriggerMode(CSonyCcd &device, const CcdSensorRow &row, uint8_t mode)
{
    switch (mode) {
    case 0:
        device.TriggerSoft(0xFFFF);
        break;
    case 1:
        device.TriggerSoft(0);
        if (row.firstModelLine)
            device.WriteFpgaReg32(kRegRelease, 1);
        break;
    case 2:
        // The later model line has no external trigger input.
        if (row.firstModelLine) {
            device.TriggerSoft(0);
            // Mode 2 clears the release register that mode 1 sets to 1, between the two trigger
            // calls.
            device.WriteFpgaReg32(kRegRelease, 0);
            device.TriggerSoft(1);
        }
        break;
    default:
        break;
    }
    device.SendFlushRequest();
    device.clock().SleepMs(30);
    return S_OK;
}

// version may be null to test only whether the register can be read. Just the low 16 bits are
// kept, and a failed read leaves *version unchanged.
int32_t CcdReadFpgaVersion(CSonyCcd &device, uint16_t *version)
{
    uint32_t value = 0;
    const int32_t hr = device.ReadFpgaReg32(kRegFpgaVersion, &value);
    if (hr < 0)
        return hr;
    if (version)
        *version = static_cast<uint16_t>(value & 0xFFFF);
    return S_OK;
}

// --- Model rows ---------------------------------------------------------------------------------

namespace
{

// In these tables the row is the speed, 0 to 2, and the column the link as chosen in
// CcdLineExtension. A larger value means a longer line and so a slower readout.
constexpr uint16_t kExt0102[3][3] = {{2070, 2650, 4500}, {700, 1900, 3000}, {0, 1150, 2600}};
constexpr uint16_t kExt1011[3][3] = {{2070, 2650, 4500}, {701, 1900, 3000}, {0, 1150, 2600}};
constexpr uint16_t kExt03[3][3] = {{2070, 2070, 6000}, {700, 800, 3400}, {0, 0, 1800}};
constexpr uint16_t kExt04[3][3] = {{1020, 2040, 4080}, {0, 1020, 3060}, {0, 1020, 3060}};
constexpr uint16_t kExt05[3][3] = {{1020, 2040, 4080}, {0, 1020, 3060}, {0, 0, 0}};
constexpr uint16_t kExt06[3][3] = {{800, 1400, 5000}, {0, 900, 4000}, {0, 0, 0}};
constexpr uint16_t kExt14[3][3] = {{30, 1400, 5000}, {800, 900, 4000}, {0, 0, 0}};
constexpr uint16_t kExt07[3][3] = {{800, 1450, 4900}, {30, 800, 3990}, {0, 0, 0}};
constexpr uint16_t kExt15[3][3] = {{30, 1450, 4900}, {800, 800, 3990}, {0, 0, 0}};
constexpr uint16_t kExt08[3][3] = {{800, 800, 5500}, {30, 30, 3800}, {0, 0, 0}};
constexpr uint16_t kExt09[3][3] = {{800, 400, 6000}, {30, 0, 4800}, {0, 0, 0}};

// The rows below fill this by position, so a new field in the middle shifts every later value;
// many neighbours convert silently.
struct RowParts {
    double k3, k2;
    bool integerClock;
    double gain;
    uint16_t gainRegister;
    const uint16_t (&ext)[3][3];
    CcdLayout layout;
    uint32_t s, t, u, v, p, q, r;
    uint32_t windows[3][2];
    bool pause, first;
};

CcdSensorRow makeRow(const RowParts &x)
{
    CcdSensorRow row{};
    row.clockUsb3 = x.k3;
    row.clockUsb2 = x.k2;
    row.integerClock = x.integerClock;
    row.gainFactor = x.gain;
    row.gainRegister = x.gainRegister;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            row.extension[i][j] = x.ext[i][j];
    row.layout = x.layout;
    // s, t, u and v become offset base, length base, first line and frame lines.
    row.offsetBase = x.s, row.lengthBase = x.t, row.firstLine = x.u, row.frameLines = x.v;
    row.p = x.p, row.q = x.q, row.r = x.r;
    for (int i = 0; i < 3; ++i)
        row.windows[i][0] = x.windows[i][0], row.windows[i][1] = x.windows[i][1];
    row.releasePause = x.pause;
    row.firstModelLine = x.first;
    return row;
}

using L = CcdLayout;

} // namespace

// clang-format off
const CcdSensorRow kCcdSensor01 = makeRow({53.571, 53.571, false, 0.022, 0x105, kExt0102, L::A,
    0x1C6, 0x726, 0x8C, 0x4B0, 0, 0, 0, {}, true, true});
// A copy reads the row it names during initialization, which follows definition order, so the
// source row has to stay above it.
const CcdSensorRow kCcdSensor02 = kCcdSensor01;
// The only row with gain register 0x5; the others use 0x105.
const CcdSensorRow kCcdSensor03 = makeRow({55.556, 45.455, false, 0.022, 0x5, kExt03, L::B,
    0x1C5, 0x725, 0x8C, 0x49D, 0x320001, 0x1E0218F, 0x35E190, {}, true, true});
// Layouts C and D leave first line, frame lines, p, q and r at 0, because CcdSetSpeed takes the
// windows and its own constants for them.
const CcdSensorRow kCcdSensor04 = makeRow({53.846, 53.846, false, 0.028, 0x105, kExt04, L::D,
    0x18D, 0x93E, 0, 0, 0, 0, 0, {{0x18, 0x5F1}, {0x69, 0x52F}, {0x9A, 0x4F3}}, false, true});
const CcdSensorRow kCcdSensor05 = makeRow({53.846, 53.846, false, 0.028, 0x105, kExt05, L::D,
    0x18D, 0x93E, 0, 0, 0, 0, 0, {{0x18, 0x5F1}, {0x55, 0x51B}, {0x9A, 0x4F3}}, false, true});
// Rows 06 and 07 alone set the integer clock, and it applies only to FPGA version 0x500; other
// versions use 53.846.
const CcdSensorRow kCcdSensor06 = makeRow({53.846, 53.846, true, 0.028, 0x105, kExt06, L::C,
    0x1B4, 0xC70, 0, 0, 0, 0, 0, {{0x3D, 0x8D5}, {0x77, 0x4BB}, {0x77, 0x4BB}}, false, true});
const CcdSensorRow kCcdSensor07 = makeRow({53.846, 53.846, true, 0.028, 0x105, kExt07, L::C,
    0x1B4, 0xC70, 0, 0, 0, 0, 0, {{0x3D, 0x8D5}, {0x8C, 0x515}, {0x8C, 0x515}}, false, true});
// The USB 2 clock is half the USB 3 clock, so the same time at the same line length gives half as
// many lines.
const CcdSensorRow kCcdSensor08 = makeRow({54.545, 27.273, false, 0.0306, 0x105, kExt08, L::B,
    0x1E4, 0xF20, 0x38, 0xC43, 0x362001, 0x1E021B0, 0x3981B1, {}, false, true});
const CcdSensorRow kCcdSensor09 = makeRow({54.545, 27.273, false, 0.0338, 0x105, kExt09, L::B,
    0x1C4, 0x125E, 0x4C, 0xC48, 0x320000, 0x1E0218F, 0x356190, {}, false, true});
// From here on the rows belong to the later model line, so trigger mode 1 skips the release
// register and mode 2 changes nothing.
const CcdSensorRow kCcdSensor10 = makeRow({53.846, 53.846, false, 0.022, 0x105, kExt1011, L::A,
    0x1C6, 0x726, 0x8C, 0x4B0, 0, 0, 0, {}, true, false});
const CcdSensorRow kCcdSensor11 = kCcdSensor10;
// Compared with row 05 both bases are one higher, and the first two windows are 0x50 lines taller.
const CcdSensorRow kCcdSensor12 = makeRow({53.846, 53.846, false, 0.028, 0x105, kExt05, L::D,
    0x18E, 0x93F, 0, 0, 0, 0, 0, {{0x18, 0x641}, {0x55, 0x56B}, {0x9A, 0x4F3}}, false, false});
const CcdSensorRow kCcdSensor13 = kCcdSensor12;
const CcdSensorRow kCcdSensor14 = makeRow({53.846, 53.846, false, 0.028, 0x105, kExt14, L::C,
    0x1B4, 0xC70, 0, 0, 0, 0, 0, {{0x3D, 0x8D5}, {0x77, 0x4BB}, {0x77, 0x4BB}}, false, false});
const CcdSensorRow kCcdSensor15 = makeRow({53.846, 53.846, false, 0.028, 0x105, kExt15, L::C,
    0x1B4, 0xC70, 0, 0, 0, 0, 0, {{0x3D, 0x8D5}, {0x8C, 0x515}, {0x8C, 0x515}}, false, false});
// Differs from row 08 only in clocks, gain factor and model line; row 17 relates to row 09 in the
// same way, so a timing fix in one usually concerns its partner.
const CcdSensorRow kCcdSensor16 = makeRow({53.846, 26.923, false, 0.029, 0x105, kExt08, L::B,
    0x1E4, 0xF20, 0x38, 0xC43, 0x362001, 0x1E021B0, 0x3981B1, {}, false, false});
const CcdSensorRow kCcdSensor17 = makeRow({53.846, 26.923, false, 0.029, 0x105, kExt09, L::B,
    0x1C4, 0x125E, 0x4C, 0xC48, 0x320000, 0x1E0218F, 0x356190, {}, false, false});
// clang-format on

} // namespace calvex
