/*
 * Drives several sensor families that sit behind the C7415 USB bridge, turning resolution, window,
 * speed, exposure and gain into sensor and bridge register writes. A start gives the bridge its
 * format and table, waits for the sensor's chip id, loads the sensor tables, then sets the window
 * and the speed. A window change takes the same path from bridge stage 4, applies the gain again
 * and ends with stage 3. The line length, or the values it is derived from, lives in state handed
 * in by the caller: window and speed code write it and exposure code divides by it, so exposure
 * has to follow them.
 */
#include "camlib/models/c7415_sensor.h"

#include <algorithm>
#include <cmath>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/c7415_tables.h"
#include "camlib/models/sensor_helpers.h"
#include "camlib/models/sony_cmos_window.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/c7415.h"
#include "camlib/usb/cmos2_overrides.h"

namespace calvex
{
namespace
{

// Takes the register place of a pair in a sensor table, with the length of the pause in the value
// place; see S18SetSpeed.
constexpr uint16_t kPause = 0xFFFF;

// Keeps the low 16 bits, so a larger value wraps: 70000 becomes 4464. Callers that need a limit
// apply it before or after.
uint16_t u16(uint32_t v)
{
    return static_cast<uint16_t>(v);
}
// Bits 8 to 15 only; anything above bit 15 is dropped. Together with lo it splits a value for a
// pair of 8-bit registers: 0x1234 gives 0x12 and 0x34.
uint16_t hi(uint32_t v)
{
    return static_cast<uint16_t>((v >> 8) & 0xFF);
}
uint16_t lo(uint32_t v)
{
    return static_cast<uint16_t>(v & 0xFF);
}

// N counts words, not register and value pairs, so a table of 11 pairs passes 22. Deducing it from
// the array keeps the count right when pairs are added.
template <size_t N> int32_t sensorTable(C7415 &dev, const uint16_t (&table)[N])
{
    return dev.WriteSensorRegTable(table, N);
}
template <size_t N> int32_t bridgeTable(C7415 &dev, const uint16_t (&table)[N])
{
    return dev.WriteRegTable(table, N);
}

// Resolution index 0, 1 or 2; others count as 0.
uint8_t indexOf(const PlBase &pl)
{
    return pl.ResolutionIndex <= 2 ? pl.ResolutionIndex : 0;
}

// The window of an aligned rectangle (all zero: the full frame of the resolution).
RoiWindow windowOf(const PlBase &pl, const Rect &rect, uint16_t *frameWidth = nullptr)
{
    // An index outside the model's table is handled by C7415FrameSize. The frame width goes out as
    // well because callers with a mirrored column direction need it for fromRight.
    uint16_t w = 0;
    uint16_t h = 0;
    C7415FrameSize(pl, &w, &h);
    if (frameWidth)
        *frameWidth = w;
    return RoiWindowOf(rect, w, h);
}

// The distance of the window from the frame's right edge: the sensors whose columns run the
// other way take their horizontal start from there.
uint16_t fromRight(uint16_t frameWidth, const RoiWindow &w)
{
    // With a frame of 1920, a left edge of 100 and a width of 640 this gives 1920 - 740 = 1180.
    // The window must lie inside the frame, or the difference wraps.
    return u16(frameWidth - (w.left + w.width));
}

// Format request and bridge stage 2, each examined, then the bridge table.
int32_t bridgeStart(C7415 &dev, uint16_t w, uint16_t h, const uint16_t *table, uint32_t words)
{
    // The format goes in before stage 2 and the table after it. The first failure is returned, and
    // the steps behind it are not run.
    int32_t hr = dev.Set7415Format(w, h);
    if (hr < 0)
        return hr;
    hr = dev.bLegacyInit(2);
    if (hr < 0)
        return hr;
    return dev.WriteRegTable(table, words);
}

// The stop before a window change: stage 4, the new format, stage 2 and the bridge table;
// results are not looked at.
void bridgeRestart(C7415 &dev, uint16_t w, uint16_t h, const uint16_t *table, uint32_t words,
                   uint32_t pauseMs = 0)
{
    // Takes the same format, stage 2 and table steps as bridgeStart. Since no result is kept, a
    // caller learns of a dead link only from a later step, such as the chip id wait.
    dev.bLegacyInit(4);
    if (pauseMs)
        dev.clock().SleepMs(pauseMs);
    dev.Set7415Format(w, h);
    dev.bLegacyInit(2);
    dev.WriteRegTable(table, words);
}

// The flags are loaded anew on every call, so a change of the private flags takes effect at the
// next start.
bool optionAcceptsAny()
{
    return (g_privateFlags.load() & PRIVFLAG_BYPASS) != 0;
}

// The id of two byte registers: the first reply byte of each.
ChipIdWait pairWait(C7415 &dev, uint16_t highReg, uint16_t lowReg, uint16_t id, bool start)
{
    // With start set the wait may report a timeout and may accept a foreign id if the option
    // allows it; on a window change it is silent and insists on the id. The lambdas hold dev by
    // reference, so the wait must not outlive the device.
    ChipIdWait w;
    w.intervalMs = 100;
    w.waitBeforeRead = true;
    w.limitReached = start;
    w.silent = !start;
    w.acceptAny = start && optionAcceptsAny();
    w.reportId = true;
    w.expectedId = id;
    w.read = [&dev, highReg, lowReg](uint32_t *value) {
        // Both start at 0, and the results of the two reads are not passed on, so the comparison
        // with the id decides. The byte of interest is the upper one of each word: 0x0500 and
        // 0x7700 combine to 0x0577.
        uint16_t high = 0;
        uint16_t low = 0;
        dev.ReadSensorReg(highReg, &high);
        dev.ReadSensorReg(lowReg, &low);
        *value = static_cast<uint32_t>(((high >> 8) << 8) | (low >> 8));
        return 0;
    };
    w.accept = [id](uint32_t v) { return v == id; };
    return w;
}

// One 16-bit register, read until mask(value) = id.
ChipIdWait wordWait(C7415 &dev, uint16_t reg, uint16_t mask, uint16_t id, bool before, bool start)
{
    // Unlike pairWait, the result of the register read is passed on to the waiting loop. The mask
    // allows for chip revisions: 0xFF00 with id 0x1800 accepts 0x1800 to 0x18FF, while 0xFFFF
    // demands an exact match.
    ChipIdWait w;
    w.intervalMs = before ? 100 : 50;
    w.waitBeforeRead = before;
    w.checkAfterInterval = !before && start;
    w.silent = !start;
    w.read = [&dev, reg](uint32_t *value) {
        uint16_t v = 0;
        const int32_t hr = dev.ReadSensorReg(reg, &v);
        *value = v;
        return hr;
    };
    w.accept = [mask, id](uint32_t v) { return (v & mask) == id; };
    return w;
}

int32_t wait(C7415 &dev, const ChipIdWait &w)
{
    return WaitChipId(dev.clock(), w);
}

// The opening every sensor shares: the bridge takes the frame size of the resolution and its
// table, then the sensor must answer its chip id. W and H carry the frame size back.
int32_t bridgeStartAndWait(C7415Parts m, const uint16_t *bridge, uint32_t words,
                           const ChipIdWait &id, uint16_t &W, uint16_t &H)
{
    // W and H are filled before anything can fail, but callers use them only after success, when
    // they pass them on as the full-frame window.
    W = 0;
    H = 0;
    C7415FrameSize(m.pl, &W, &H);
    const int32_t hr = bridgeStart(m.dev, W, H, bridge, words);
    if (hr < 0)
        return hr;
    return wait(m.dev, id);
}

} // namespace

// The array is static so that it outlives the call, whatever the returned value refers to.
DataTables C7415TableAStartTables()
{
    static const DataTable kTables[] = {Data("C7415TableA", kC7415TableA)};
    return TablesOf(kTables);
}

Rect C7415AlignRoi(const Rect &rect, uint32_t frameWidth, uint32_t frameHeight, uint32_t minWidth)
{
    // The Sony CMOS rule over a row of C7415 constants: steps of 8 across and 2 down, a minimum
    // of minWidth x 32 at every index; a model without a minimum width only takes the steps.
    const SonyAlignRow row = {2, 8, 8, minWidth != 0, static_cast<int32_t>(minWidth), 32, false};
    return SonyAlignRoi(row, rect, 1, static_cast<int32_t>(frameWidth),
                        static_cast<int32_t>(frameHeight));
}

// Accepts indexes up to 15, the reach of the model's resolution table, whereas indexOf knows only
// 0 to 2. An index of 3 to 15 therefore takes its own frame size here but the register layout of
// index 0 in code that goes through indexOf.
void C7415FrameSize(const PlBase &pl, uint16_t *width, uint16_t *height)
{
    const uint8_t i = pl.ResolutionIndex < 16 ? pl.ResolutionIndex : 0;
    *width = u16(pl.Model->res[i].width);
    *height = u16(pl.Model->res[i].height);
}

// The common end of a window change whose sensor stays silent: the application hears of it through
// the event, the caller through the result. Bridge stage 3 is not reached in this case.
int32_t C7415RoiTimeout(C7415 &dev)
{
    logError("%s: chipid timeout", "bWriteRoi");
    dev.RaiseEvent(EVT_ERROR);
    return E_GEN_FAILURE;
}

// --- 0x0577 ----------------------------------------------------------------------------------

namespace
{

// Start and window change both build the table here, so the bridge gets the same values on either
// path. Model 10 takes the USB 2 value on any link.
void tableOf0577(C7415Parts m, S0577Kind kind, uint16_t out[kC7415TableBWords])
{
    const uint16_t v5a = kind == S0577Kind::M10 || m.dev.IsUsb2Only() ? 9 : 3;
    C7415TableB(out, 0xA3, 0x00, v5a);
}

// The binning table of the resolution: (b, m, y) = (0, 0x11, 1), (1, 0x22, 1), (1, 0x42, 3).
void modeTable0577(C7415Parts m, S0577Kind kind)
{
    // Model 07 has only the full and the 2x mode, so index 2 falls back to row 0, in line with the
    // factor 1 that S0577ApplyRoiWindow uses for it.
    uint8_t i = indexOf(m.pl);
    if (kind == S0577Kind::M07 && i != 1)
        i = 0;
    static const uint16_t kRows[3][3] = {{0, 0x11, 1}, {1, 0x22, 1}, {1, 0x42, 3}};
    const uint16_t *r = kRows[i];
    const uint16_t table[] = {0x0900, r[0], 0x0901, r[1], 0x0902, 0, 0x3250, 0, 0x3F42,
                              0,      0x3F43, 0, 0x0381, 1, 0x0383, 1, 0x0385, 1, 0x0387, r[2]};
    sensorTable(m.dev, table);
}

// The settings of a model group: 07 and 08 share theirs.
const std::array<uint16_t, kS0577SettingsWords> &settings0577(S0577Kind kind)
{
    switch (kind) {
    case S0577Kind::M04:
        return kS0577Settings04;
    case S0577Kind::M10:
        return kS0577Settings10;
    default:
        return kS0577Settings0708;
    }
}

// Clock first, then the model's settings, then the format, stopping at the first failure. The
// start checks the result; the window change does not.
int32_t tables0577(C7415 &dev, S0577Kind kind)
{
    int32_t hr = dev.WriteSensorRegTable(kS0577Clock, kS0577ClockWords);
    if (hr < 0)
        return hr;
    hr = dev.WriteSensorRegTable(settings0577(kind).data(), kS0577SettingsWords);
    if (hr < 0)
        return hr;
    return dev.WriteSensorRegTable(kS0577Format, kS0577FormatWords);
}

} // namespace

// The choice by kind has to match settings0577, so that the tables named here are the ones the
// start really writes.
DataTables S0577StartTables(S0577Kind kind)
{
    static const DataTable k0708[] = {Data("C7415TableB", kC7415TableB),
                                      Data("S0577Settings0708", kS0577Settings0708)};
    static const DataTable k04[] = {Data("C7415TableB", kC7415TableB),
                                    Data("S0577Settings04", kS0577Settings04)};
    static const DataTable k10[] = {Data("C7415TableB", kC7415TableB),
                                    Data("S0577Settings10", kS0577Settings10)};
    return kind == S0577Kind::M04   ? TablesOf(k04)
           : kind == S0577Kind::M10 ? TablesOf(k10)
                                    : TablesOf(k0708);
}

int32_t S0577InitSensor(C7415Parts m, S0577Kind kind, S0577State s)
{
    uint16_t bridge[kC7415TableBWords];
    tableOf0577(m, kind, bridge);
    uint16_t W = 0;
    uint16_t H = 0;
    int32_t hr = bridgeStartAndWait(m, bridge, kC7415TableBWords,
                                    pairWait(m.dev, 0x0016, 0x0017, 0x0577, true), W, H);
    if (hr < 0)
        return hr;
    hr = tables0577(m.dev, kind);
    if (hr < 0)
        return hr;
    // The mode table has to agree with the factor k that the window calculation uses, so both
    // derive it from the same resolution index. Register 0x0100 is set last, once window and speed
    // are in place.
    modeTable0577(m, kind);
    S0577ApplyRoiWindow(m, kind, s, W, H, 0, 0);
    return m.dev.WriteSensorReg(0x0100, 1);
}

void S0577ApplyRoiWindow(C7415Parts m, S0577Kind kind, S0577State s, uint16_t w, uint16_t h,
                         uint16_t x, uint16_t y)
{
    // Stored before anything is written, because S0577SetSpeed takes the line length from the
    // width and S0577SetExpoTime the frame length from the height.
    s.roiWidth = w;
    s.roiHeight = h;
    const uint8_t i = indexOf(m.pl);
    // k is the number of sensor pixels per output pixel in each direction: 1, 2 or 4. The window
    // arrives in output pixels and is scaled by it, while x0 and y0 are the sensor address of
    // output pixel (0, 0).
    uint32_t k = i == 1 ? 2 : (i == 2 ? 4 : 1);
    uint32_t x0 = 192;
    uint32_t y0 = 144;
    if (kind == S0577Kind::M07) {
        k = i == 1 ? 2 : 1;
        x0 = 360;
        y0 = 244;
    } else if (kind == S0577Kind::M10) {
        x0 = 232;
    }
    // The sensor delivers 8 columns and rows more than asked for, and the end addresses are
    // inclusive, hence the - 1. For model 04 at index 1 with x = 0 and w = 1280: xs = 192, sx =
    // 1288, xe = 192 + 2 * 1288 - 1 = 2767.
    const uint32_t xs = k * x + x0;
    const uint32_t ys = k * y + y0;
    const uint32_t sx = w + 8u;
    const uint32_t sy = h + 8u;
    const uint32_t xe = xs + k * sx - 1;
    const uint32_t ye = ys + k * sy - 1;
    const uint16_t sensor[] = {
        0x0344, hi(xs), 0x0345, lo(xs), 0x0346, hi(ys), 0x0347, lo(ys), 0x0348, hi(xe), 0x0349,
        lo(xe), 0x034A, hi(ye), 0x034B, lo(ye), 0x034C, hi(sx), 0x034D, lo(sx), 0x034E, hi(sy),
        0x034F, lo(sy), 0x0401, 0,      0x0404, 0,      0x0405, 0x10,   0x0408, 0,      0x0409,
        0,      0x040A, 0,      0x040B, 0,      0x040C, hi(sx), 0x040D, lo(sx), 0x040E, hi(sy),
        0x040F, lo(sy)};
    sensorTable(m.dev, sensor);
    // The bridge cuts the w x h image out of the sensor's (w + 8) x (h + 8) output at (4, 4).
    const uint16_t bridge[] = {0x27E5, 0xE9,  0x27E6, 0x0B,  0x2710, 0x73,  0x2720, 4,
                               0x2721, 0,     0x2722, 4,     0x2723, 0,     0x2724, lo(w),
                               0x2725, hi(w), 0x2726, lo(h), 0x2727, hi(h)};
    bridgeTable(m.dev, bridge);
    // The width has just changed and the line length depends on it, so the current speed is
    // applied again.
    m.pl.SetSpeed(m.pl.Speed, true);
}

int32_t S0577WriteRoiRegs(C7415Parts m, S0577Kind kind, S0577State s, const Rect &rect)
{
    // This family takes the left edge as it is, without fromRight.
    const RoiWindow w = windowOf(m.pl, rect);
    uint16_t bridge[kC7415TableBWords];
    tableOf0577(m, kind, bridge);
    bridgeRestart(m.dev, w.width, w.height, bridge, kC7415TableBWords);
    if (wait(m.dev, pairWait(m.dev, 0x0016, 0x0017, 0x0577, false)) < 0)
        return C7415RoiTimeout(m.dev);
    // Sensor tables and mode are written again after the restart, ahead of the window. Their
    // results are not looked at; only the id wait can end the change early.
    tables0577(m.dev, kind);
    modeTable0577(m, kind);
    S0577ApplyRoiWindow(m, kind, s, w.width, w.height, w.left, w.top);
    // Comes after the tables, which have just been written again, and before 0x0100 is set.
    m.pl.CallExpoProcGain();
    m.dev.WriteSensorReg(0x0100, 1);
    return m.dev.bLegacyInit(3);
}

int32_t S0577SetSpeed(C7415Parts m, S0577Kind kind, S0577State s, uint16_t level)
{
    // (factor of W, offset) by index and level: 0, 1, 2 and above.
    struct Row {
        uint16_t f;
        uint16_t add;
    };
    static const Row kUsb2[3][3] = {{{9, 1440}, {6, 3600}, {4, 3600}},
                                    {{2, 2280}, {2, 2280}, {4, 2500}},
                                    {{10, 680}, {6, 680}, {2, 2500}}};
    static const Row kUsb3[3][3] = {{{9, 1440}, {6, 960}, {4, 2640}},
                                    {{6, 680}, {4, 520}, {2, 2280}},
                                    {{6, 680}, {4, 520}, {2, 2280}}};
    static const Row kM10[3][3] = {{{9, 1440}, {6, 3600}, {4, 3600}},
                                   {{9, 2500}, {6, 2500}, {4, 2500}},
                                   {{10, 680}, {6, 680}, {2, 2500}}};
    // Model 07 uses two rows: index 0 takes the first, anything else the second.
    uint8_t i = m.pl.ResolutionIndex;
    if (kind == S0577Kind::M07 && i != 0)
        i = 1;
    const uint8_t row = i > 2 ? 2 : i;
    const uint8_t col = level > 2 ? 2 : static_cast<uint8_t>(level);
    const Row &r = kind == S0577Kind::M10 ? kM10[row][col]
                   : m.dev.IsUsb2Only()   ? kUsb2[row][col]
                                          : kUsb3[row][col];
    // Line length grows with the width: on USB 3 at index 1 and level 2 a width of 1920 gives 2 *
    // 1920 + 2280 = 6120. The sum is cut to 16 bits before the minimum applies; with the largest
    // row, (9, 1440), widths up to 7121 fit.
    uint16_t L = u16(r.f * s.roiWidth + r.add);
    // Narrow windows would make the line too short, so a floor applies: a width of 320 with (9,
    // 1440) gives 4320 and is raised to 4600 at index 0.
    L = std::max<uint16_t>(L, m.pl.ResolutionIndex == 0 ? 4600 : 3000);
    s.lineLength = L;
    // Register 0x0104 is 1 around the two halves of L, the grouped hold of the SMIA register map,
    // so the sensor does not run on a mix of old and new bytes.
    const uint16_t table[] = {0x0104, 1, 0x0342, hi(L), 0x0343, lo(L), 0x0104, 0};
    return sensorTable(m.dev, table);
}

int32_t S0577SetExpoTime(C7415Parts m, S0577Kind kind, S0577State s, uint32_t timeUs)
{
    // n is the exposure in lines, the time multiplied by a clock factor and divided by the line
    // length. F is the frame length in lines, the window height plus 60 unless the exposure needs
    // more.
    uint32_t F = s.roiHeight + 60u;
    uint32_t n = 8;
    bool valid = s.lineLength != 0;
    if (valid && kind == S0577Kind::M10) {
        // Rounded to the nearest line.
        const uint64_t q = (uint64_t{timeUs} * 168 + s.lineLength / 2) / s.lineLength;
        valid = q <= 0xFFFFFFFFu;
        n = static_cast<uint32_t>(q);
    } else if (valid) {
        // Truncated, not rounded. With factor 420, 10000 us and a line length of 6000 the result
        // is 700 lines. A quotient beyond 32 bits is marked invalid before the cast, which would
        // be undefined for it.
        const double c = m.dev.IsUsb2Only() ? 168.0 : 420.0;
        const double q = std::trunc(c * timeUs / s.lineLength);
        valid = q <= 4294967295.0;
        n = valid ? static_cast<uint32_t>(q) : 8;
    }
    // An unset line length or a quotient that is too large ends at the shortest exposure, 8 lines,
    // rather than at an arbitrary one.
    if (!valid) {
        n = 8;
    } else if (n < 8) {
        // Lower limit of 8 lines. From a height plus 38 on, the frame is stretched instead, so F
        // stays at least 22 lines ahead of n: with a height of 1000, n = 2000 gives F = 2022,
        // while n = 700 leaves it at 1060.
        n = 8;
    } else if (n >= s.roiHeight + 38u) {
        F = n + 22;
    }
    // Long exposures exceed the 16-bit registers, so both counts are halved together and the
    // number of halvings goes to 0x3100 and 0x3210. For n = 200000 and F = 200022 two steps give
    // 50000 and 50005 with shifts = 2.
    uint16_t shifts = 0;
    while (F > 65000) {
        F >>= 1;
        n >>= 1;
        ++shifts;
    }
    const uint16_t table[] = {0x0104, 1,      0x0202, hi(n),  0x0203, lo(n),  0x0340, hi(F),
                              0x0341, lo(F),  0x3100, shifts, 0x3210, shifts, 0x0104, 0};
    return sensorTable(m.dev, table);
}

// Gain is in percent, and the code is the fraction 1 - 1/gain in 1024ths: 100 gives 0, 200 gives
// 512, 400 gives 768. Zero is caught first because of the division.
uint16_t S0577GainCode(uint16_t gain)
{
    if (gain == 0)
        return 0;
    return u16(static_cast<int32_t>((1.0 - 100.0 / gain) * 1024));
}

int32_t S0577SetExpoGain(C7415 &dev, uint16_t gain)
{
    const uint16_t code = S0577GainCode(gain);
    // For gains of 100 and more the code stays below 1024, so two bits in 0x0204 and eight in
    // 0x0205 hold it.
    const uint16_t table[] = {0x0104, 1, 0x0204, u16((code >> 8) & 3), 0x0205, lo(code), 0x0104,
                              0};
    return sensorTable(dev, table);
}

// --- 0x0457 ----------------------------------------------------------------------------------

namespace
{

void tableOf0457(uint16_t out[kC7415TableBWords])
{
    C7415TableB(out, 0x23, 0x20, 3);
}

// Model 13 counts as USB 2 on any link. Window and speed code both ask here, so that line base and
// speed factor come from the same set.
bool usb2Of(C7415Parts m, S0457Kind kind)
{
    return kind == S0457Kind::M13 || m.dev.IsUsb2Only();
}

// Each model group has its own settings.
const std::array<uint16_t, kS0457SettingsWords> &settings0457(S0457Kind kind)
{
    switch (kind) {
    case S0457Kind::M13:
        return kS0457Settings13;
    case S0457Kind::M02:
        return kS0457Settings02;
    default:
        return kS0457Settings06;
    }
}

// Reset, PLL and settings; the first failure.
int32_t tables0457(C7415 &dev, S0457Kind kind)
{
    // The reset must come first, since it would undo later writes, and the sensor gets 100 ms
    // before the PLL table. A window change runs through here too and so takes at least that long.
    int32_t hr = dev.WriteSensorReg(0x0103, 1);
    if (hr < 0)
        return hr;
    dev.clock().SleepMs(100);
    hr = dev.WriteSensorRegTable(kS0457Pll, kS0457PllWords);
    if (hr < 0)
        return hr;
    return dev.WriteSensorRegTable(settings0457(kind).data(), kS0457SettingsWords);
}

} // namespace

// The choice by kind mirrors settings0457 and has to change with it.
DataTables S0457StartTables(S0457Kind kind)
{
    static const DataTable k06[] = {Data("C7415TableB", kC7415TableB),
                                    Data("S0457Settings06", kS0457Settings06)};
    static const DataTable k13[] = {Data("C7415TableB", kC7415TableB),
                                    Data("S0457Settings13", kS0457Settings13)};
    static const DataTable k02[] = {Data("C7415TableB", kC7415TableB),
                                    Data("S0457Settings02", kS0457Settings02)};
    return kind == S0457Kind::M13   ? TablesOf(k13)
           : kind == S0457Kind::M02 ? TablesOf(k02)
                                    : TablesOf(k06);
}

int32_t S0457InitSensor(C7415Parts m, S0457Kind kind, S0457State s)
{
    uint16_t bridge[kC7415TableBWords];
    tableOf0457(bridge);
    uint16_t W = 0;
    uint16_t H = 0;
    int32_t hr = bridgeStartAndWait(m, bridge, kC7415TableBWords,
                                    wordWait(m.dev, 0x0000, 0xFFFF, 0x0457, true, true), W, H);
    if (hr < 0)
        return hr;
    hr = tables0457(m.dev, kind);
    if (hr < 0)
        return hr;
    // The window also applies the speed. The write to 0x301A follows once geometry and line length
    // are set.
    S0457ApplyRoiWindow(m, kind, s, W, H, 0, 0);
    return m.dev.WriteSensorReg(0x301A, 0x021C);
}

void S0457ApplyRoiWindow(C7415Parts m, S0457Kind kind, S0457State s, uint16_t w, uint16_t h,
                         uint16_t x, uint16_t y)
{
    // Sets the line base that S0457SetSpeed scales, besides the geometry, which is why the speed
    // is applied at the very end.
    const bool usb2 = usb2Of(m, kind);
    const bool skip = m.pl.Skip != 0;
    uint32_t xs, ys, xe, ye, ox, oy, frame, mode, c;
    switch (indexOf(m.pl)) {
    case 1:
        s.lineBase = usb2 ? 3000 : 3700;
        // With factor k = 1, 2 or 4 the inclusive end is start + k * output size - (2k - 1). At
        // index 1 with x = 0 and w = 640: xs = 4, ox = 644 and xe = 4 + 1288 - 3 = 1289, the same
        // as 2 * 640 + 9.
        xs = 2u * x + 4;
        ys = 2u * y + 4;
        xe = 2u * x + 2u * w + 9;
        ye = 2u * y + 2u * h + 9;
        ox = w + 4u;
        oy = h + 4u;
        frame = h + 74u;
        // The read mode differs by one bit, 0x0800, between skipping and not skipping. Index 0 has
        // a single mode because it reads every pixel.
        mode = skip ? 0x40C3 : 0x48C3;
        c = 2;
        break;
    case 2:
        s.lineBase = usb2 ? 1636 : 3700;
        xs = 4u * x + 4;
        ys = 4u * y + 4;
        xe = 4u * x + 4u * w + 13;
        ye = 4u * y + 4u * h + 13;
        ox = w + 4u;
        oy = h + 4u;
        frame = h + 44u;
        mode = skip ? 0x41C7 : 0x49C7;
        c = 2;
        break;
    default:
        // Only at full resolution does the line base follow the window width; there the link makes
        // a difference through the speed factor alone.
        s.lineBase = u16(w + 3288u);
        xs = x + 4u;
        ys = y + 4u;
        xe = x + w + 11u;
        ye = y + h + 11u;
        ox = w + 8u;
        oy = h + 8u;
        frame = h + 148u;
        mode = 0x4041;
        // c is half the extra columns and rows, 4 of 8 here and 2 of 4 at the other indexes, so
        // the bridge cuts the image out of the middle of the sensor's output.
        c = 4;
        break;
    }
    // Model 02 writes the x end before the y start and the read mode before the frame length.
    const bool m02 = kind == S0457Kind::M02;
    const uint16_t sensor[] = {0x0104,
                               0x0100,
                               0x0344,
                               u16(xs),
                               u16(m02 ? 0x0348 : 0x0346),
                               u16(m02 ? xe : ys),
                               u16(m02 ? 0x0346 : 0x0348),
                               u16(m02 ? ys : xe),
                               0x034A,
                               u16(ye),
                               0x034C,
                               u16(ox),
                               0x034E,
                               u16(oy),
                               u16(m02 ? 0x3040 : 0x300A),
                               u16(m02 ? mode : frame),
                               u16(m02 ? 0x300A : 0x3040),
                               u16(m02 ? frame : mode),
                               0x0104,
                               0};
    sensorTable(m.dev, sensor);
    const uint16_t bridge[] = {0x2710, 0x73,   0x2720, u16(c), 0x2721, 0,      0x2722, u16(c),
                               0x2723, 0,      0x2724, lo(w),  0x2725, hi(w),  0x2726, lo(h),
                               0x2727, hi(h)};
    bridgeTable(m.dev, bridge);
    // lineBase may have changed, and the line length register follows only through the speed.
    m.pl.SetSpeed(m.pl.Speed, true);
}

int32_t S0457WriteRoiRegs(C7415Parts m, S0457Kind kind, S0457State s, const Rect &rect)
{
    uint16_t frameWidth = 0;
    const RoiWindow w = windowOf(m.pl, rect, &frameWidth);
    uint16_t bridge[kC7415TableBWords];
    tableOf0457(bridge);
    bridgeRestart(m.dev, w.width, w.height, bridge, kC7415TableBWords);
    if (wait(m.dev, wordWait(m.dev, 0x0000, 0xFFFF, 0x0457, true, false)) < 0)
        return C7415RoiTimeout(m.dev);
    tables0457(m.dev, kind);
    // The start of the columns is counted from the right edge; the rows are not mirrored. A
    // full-frame window gives 0 in both directions, the same as at the start.
    S0457ApplyRoiWindow(m, kind, s, w.width, w.height, fromRight(frameWidth, w), w.top);
    m.dev.WriteSensorReg(0x301A, 0x021C);
    m.pl.CallExpoProcGain();
    return m.dev.bLegacyInit(3);
}

int32_t S0457SetSpeed(C7415Parts m, S0457Kind kind, S0457State s, uint16_t level)
{
    static const uint16_t kUsb2[3] = {44, 28, 22};
    static const uint16_t kUsb3[3] = {20, 13, 10};
    // The factors are in tenths: on USB 3 at level 0 a line base of 3700 becomes 20 * 3700 / 10 =
    // 7400. Levels above 2 count as 2.
    const uint16_t f = (usb2Of(m, kind) ? kUsb2 : kUsb3)[level > 2 ? 2 : level];
    // Computing from lineBase also takes back any stretching that S0457SetExpoTime has done to the
    // line length.
    s.lineLength = u16(uint32_t{f} * s.lineBase / 10);
    return m.dev.WriteSensorReg(0x300C, s.lineLength);
}

int32_t S0457SetExpoTime(C7415 &dev, S0457State s, uint32_t timeUs)
{
    // n is the exposure in lines. It stays 0 if no line length is set yet or the quotient does not
    // fit 32 bits.
    uint32_t n = 0;
    if (s.lineLength != 0) {
        const double q = std::trunc(timeUs * 191.325 / s.lineLength);
        n = q <= 4294967295.0 ? static_cast<uint32_t>(q) : 0;
    }
    // The exposure register holds 16 bits, so for longer times the line is doubled each time the
    // count is halved, which keeps the product about equal. With a line length of 7400 and 5 s, n
    // = 129273 becomes 64636 and L = 14800.
    uint32_t L = s.lineLength;
    while (n > 0xFFFF) {
        n >>= 1;
        L <<= 1;
    }
    if (L != s.lineLength) {
        // The stretched length is stored, since the next exposure is divided by what the sensor
        // really uses. It stays until the speed is set again.
        s.lineLength = u16(L);
        dev.WriteSensorReg(0x300C, s.lineLength);
    }
    return dev.WriteSensorReg(0x3012, u16(n));
}

uint16_t S0457GainCode(uint16_t gain)
{
    // Gain is in percent. Above 200 the code counts in 32nds: 400 gives 128 * 128 + 16 = 0x4010.
    // Below 200 it adds steps of about 0.06 to 0x2000: 150 gives 0x2008. The value for 200 is what
    // the upper formula would give as well.
    const float x = gain * 0.01f;
    if (gain > 200)
        return u16(static_cast<int32_t>(x * 32) * 128 + 16);
    if (gain == 200)
        return 0x2010;
    return u16(static_cast<int32_t>((x - 1) * 16.666666f) + 0x2000);
}

int32_t S0457SetExpoGain(C7415 &dev, uint16_t gain)
{
    return dev.WriteSensorReg(0x305E, S0457GainCode(gain));
}

// --- 0x2C01 ----------------------------------------------------------------------------------

namespace
{

// v5a is 1 for the 0x18xx family and 0 for the other callers; start and window change of a family
// must pass the same value.
void tableA(uint16_t out[kC7415TableAWords], uint16_t v5a)
{
    C7415TableA(out, v5a);
}

int32_t tables2C01(C7415 &dev)
{
    const int32_t hr = dev.WriteSensorRegTable(kS2C01Clock, kS2C01ClockWords);
    if (hr < 0)
        return hr;
    return dev.WriteSensorRegTable(kS2C01Settings, kS2C01SettingsWords);
}

} // namespace

int32_t S2C01InitSensor(C7415Parts m, S2C01Kind kind, int32_t &lineLength)
{
    uint16_t bridge[kC7415TableAWords];
    tableA(bridge, 0);
    uint16_t W = 0;
    uint16_t H = 0;
    int32_t hr = bridgeStartAndWait(m, bridge, kC7415TableAWords,
                                    wordWait(m.dev, 0x3000, 0xFFFF, 0x2C01, false, true), W, H);
    if (hr < 0)
        return hr;
    hr = tables2C01(m.dev);
    if (hr < 0)
        return hr;
    S2C01ApplyRoiWindow(m, kind, lineLength, W, H, 0, 0);
    // The window table ends with 0x10DE in 0x301A. The value 0x50DC replaces it only when the
    // geometry and 0x301D are written, so this order must be kept.
    hr = m.dev.WriteSensorReg(0x301D, 0x0100);
    if (hr < 0)
        return hr;
    return m.dev.WriteSensorReg(0x301A, 0x50DC);
}

void S2C01ApplyRoiWindow(C7415Parts m, S2C01Kind kind, int32_t &lineLength, uint16_t w, uint16_t h,
                         uint16_t x, uint16_t y)
{
    const bool usb2 = m.dev.IsUsb2Only();
    const bool skip = m.pl.Skip != 0;
    // Line length, bridge 0x2741 and 0x2742.
    struct Line {
        uint16_t ll, o, r;
    };
    // o and r are the low and high byte of ll: 3900 = 15 * 256 + 60. A new line length needs all
    // three changed together, or sensor and bridge disagree about the line.
    Line line;
    uint32_t ox, oy, xs, ys, xe, ye, mode, frame, p1, p2, l, p3, p4, q, p5, f;
    switch (indexOf(m.pl)) {
    case 1:
        ox = w + 4u;
        oy = h + 4u;
        xs = 2u * x + 92;
        ys = 2u * y + 4;
        // The end is inclusive, start + k * output size - (2k - 1), with k = 2 here: for x = 0 and
        // w = 640, xs = 92, ox = 644 and xe = 92 + 1288 - 3 = 1377.
        xe = xs + 2 * ox - 3;
        ye = ys + 2 * oy - 3;
        mode = skip ? 0x02C3 : 0x06C3;
        frame = h + 230u;
        if (usb2)
            line = {4200, 104, 16};
        else if (skip && kind == S2C01Kind::M09)
            line = {2040, 248, 7};
        else
            line = {2200, 152, 8};
        // p1 and p2 are the low and high byte of frame - oy: 230 - 4 = 226 here, and 264 - 8 =
        // 256, hence 0 and 1, at index 0. p3 is l + 16 and p5 is p4 + 16 in each of the three
        // cases, and f is the margin cut off on each side.
        p1 = 226, p2 = 0, l = 50, p3 = 66, p4 = 112, q = 23, p5 = 128, f = 2;
        break;
    case 2:
        ox = w + 4u;
        oy = h + 4u;
        xs = 4u * x + 92;
        ys = 4u * y + 4;
        xe = xs + 4 * ox - 7;
        ye = ys + 4 * oy - 7;
        mode = skip ? 0x03C7 : 0x07C7;
        frame = h + 218u;
        // The short line is for skipping on USB 3 only; the kind makes no difference at this
        // index.
        line = !usb2 && skip ? Line{1200, 176, 4} : Line{2040, 248, 7};
        p1 = 214, p2 = 0, l = 20, p3 = 36, p4 = 184, q = 11, p5 = 200, f = 2;
        break;
    default:
        ox = w + 8u;
        oy = h + 8u;
        xs = x + 92u;
        ys = y + 4u;
        xe = xs + ox - 1;
        ye = ys + oy - 1;
        mode = 0x0241;
        frame = h + 264u;
        if (!usb2)
            line = {3900, 60, 15};
        else if (kind == S2C01Kind::M03)
            line = {8600, 152, 33};
        else
            line = {8200, 8, 32};
        p1 = 0, p2 = 1, l = 100, p3 = 116, p4 = 224, q = 46, p5 = 240, f = 4;
        break;
    }
    // Overwrites a length that S2C01SetExpoTime may have doubled, to match the value the table
    // below puts into 0x300C.
    lineLength = line.ll;
    const uint16_t sensor[] = {0x0104, 0x0100,  0x300C, line.ll,   0x0344, u16(xs), 0x0348,
                               u16(xe), 0x0346, u16(ys), 0x034A,   u16(ye), 0x034C, u16(ox),
                               0x034E, u16(oy), 0x3040, u16(mode), 0x300A, u16(frame),
                               0x3170, 0x71,    0x0104, 0,         0x301A, 0x10DE};
    sensorTable(m.dev, sensor);
    // The part of the line without pixels. The subtraction is unsigned, so the line length must
    // exceed the output width: 3900 - 2056 = 1844 for a width of 2048 at index 0.
    const uint32_t blank = line.ll - ox;
    const uint16_t bridge[] = {
        0x2741, line.o,      0x2742, line.r,      0x2743, lo(blank), 0x2744, hi(blank),
        0x2745, lo(frame),   0x2746, hi(frame),   0x2747, u16(p1),   0x2748, u16(p2),
        0x2749, u16(l),      0x274A, 0,           0x2710, 0x73,      0x2711, u16(l),
        0x2712, 0,           0x2713, u16(p3),     0x2714, 0,         0x2715, u16(p4),
        0x2716, u16(q),      0x2717, u16(p5),     0x2718, u16(q),    0x2720, u16(f),
        0x2721, 0,           0x2722, u16(f),      0x2723, 0,         0x2724, lo(w),
        0x2725, hi(w),       0x2726, lo(h),       0x2727, hi(h)};
    bridgeTable(m.dev, bridge);
    m.pl.SetSpeed(m.pl.Speed, true);
}

int32_t S2C01WriteRoiRegs(C7415Parts m, S2C01Kind kind, int32_t &lineLength, const Rect &rect)
{
    uint16_t frameWidth = 0;
    const RoiWindow w = windowOf(m.pl, rect, &frameWidth);
    uint16_t bridge[kC7415TableAWords];
    tableA(bridge, 0);
    bridgeRestart(m.dev, w.width, w.height, bridge, kC7415TableAWords);
    if (wait(m.dev, wordWait(m.dev, 0x3000, 0xFFFF, 0x2C01, false, false)) < 0)
        return C7415RoiTimeout(m.dev);
    tables2C01(m.dev);
    // Columns are counted from the right edge. As at the start, the window comes before the writes
    // to 0x301D and 0x301A, but here no result is checked after the id wait.
    S2C01ApplyRoiWindow(m, kind, lineLength, w.width, w.height, fromRight(frameWidth, w), w.top);
    m.dev.WriteSensorReg(0x301D, 0x0100);
    m.dev.WriteSensorReg(0x301A, 0x50DC);
    m.pl.CallExpoProcGain();
    return m.dev.bLegacyInit(3);
}

int32_t S2C01SetSpeed(C7415 &dev, uint16_t level)
{
    // S2C01SetExpoTime keeps a clock of 1.5 times these values, 45 for 30 and 84 for 56, so the
    // two rows must change together.
    static const uint16_t kPll[4] = {30, 40, 48, 56};
    // 0x0100 is set to 0x0001 before the change and to 0x0101 after it, also when the level is
    // above 3 and 0x0306 keeps its value.
    dev.WriteSensorReg(0x0100, 0x0001);
    if (level < 4)
        dev.WriteSensorReg(0x0306, kPll[level]);
    return dev.WriteSensorReg(0x0100, 0x0101);
}

int32_t S2C01SetExpoTime(C7415Parts m, S2C01Kind kind, int32_t &lineLength, uint32_t timeUs)
{
    static const uint32_t kClock[4] = {45, 60, 72, 84};
    // A speed above 3 has no clock here; the factor 0 then makes the exposure 0 lines.
    const uint32_t c = m.pl.Speed < 4 ? kClock[m.pl.Speed] : 0;
    uint64_t L = static_cast<uint32_t>(lineLength);
    uint64_t n = 0;
    if (L != 0) {
        // Both branches round to the nearest line, one in floating point and one in integers. With
        // clock 45, 10000 us and a line length of 3900, 115.4 becomes 115. A count beyond 32 bits
        // becomes 0.
        if (kind == S2C01Kind::M09) {
            const double q = std::trunc(static_cast<double>(timeUs) * c / L + 0.5);
            n = q <= 4294967295.0 ? static_cast<uint64_t>(q) : 0;
        } else {
            n = (uint64_t{timeUs} * c + L / 2) / L;
            if (n > 0xFFFFFFFFu)
                n = 0;
        }
    }
    // Halving the count and doubling the line keeps the exposure about equal once 16 bits no
    // longer suffice: 10 s at clock 45 and 3900 give 115385 lines, written as 57692 lines of 7800.
    while (n > 0xFFFF) {
        n >>= 1;
        L <<= 1;
    }
    if (L != static_cast<uint32_t>(lineLength)) {
        lineLength = static_cast<int32_t>(L);
        m.dev.WriteSensorReg(0x300C, u16(L));
    }
    return m.dev.WriteSensorReg(0x3012, u16(n));
}

// --- 0x18xx ----------------------------------------------------------------------------------

int32_t S18InitSensor(C7415Parts m, S18Kind, uint16_t &lineLength)
{
    // The kind is not used: both models start alike. The mask in the wait below lets any revision
    // from 0x1800 to 0x18FF through.
    uint16_t bridge[kC7415TableAWords];
    tableA(bridge, 1);
    uint16_t W = 0;
    uint16_t H = 0;
    int32_t hr = bridgeStartAndWait(m, bridge, kC7415TableAWords,
                                    wordWait(m.dev, 0x00, 0xFF00, 0x1800, false, true), W, H);
    if (hr < 0)
        return hr;
    // A failing start table ends the start on both models: the window and streaming that
    // would follow cannot work on a sensor that did not take its settings.
    hr = m.dev.WriteSensorRegTable(kS18Start, kS18StartWords);
    if (hr < 0)
        return hr;
    S18ApplyRoiWindow(m, lineLength, W, H, 0, 0);
    return S_OK;
}

void S18ApplyRoiWindow(C7415Parts m, uint16_t &lineLength, uint16_t w, uint16_t h, uint16_t x,
                       uint16_t y)
{
    // A Skip of 0 means binning. It affects the reduced resolutions only; at index 0 every pixel
    // is read anyway.
    const bool bin = m.pl.Skip == 0;
    uint32_t r1, r2, r3, r4, r5, r22, ll, N, P, Q, A, D, E, X0, Y0;
    switch (indexOf(m.pl)) {
    case 1:
        // r1 and r2 are the start row and column, r3 and r4 the size less one, including a margin.
        // For w = 1280 here, r4 = 2 * 1280 + 31 = 2591, which is 2 * 1296 - 1.
        r1 = 2u * y + 54, r2 = 2u * x + 16, r3 = 2u * h + 23, r4 = 2u * w + 31, r5 = 1000;
        r22 = bin ? 0x11 : 0x01;
        ll = w + 2016u;
        N = h + 28u, P = 208, Q = 3, A = 0, D = 3, E = 0x10, X0 = 8, Y0 = 6;
        break;
    case 2:
        r1 = 4u * y + 54, r2 = 4u * x + 16, r3 = 4u * h + 23, r4 = 4u * w + 31;
        // Binning by four needs more time per line, so r5 goes up by 1000 and the line length by
        // 2000 together.
        r5 = bin ? 1600 : 600;
        r22 = bin ? 0x33 : 0x03;
        ll = w + 1208u + (bin ? 2000 : 0);
        N = h + 22u, P = bin ? 128 : 176, Q = 0, A = 0x40, D = 1, E = 0x50, X0 = 4, Y0 = 2;
        break;
    default:
        r1 = y + 50u, r2 = x + 10u, r3 = h + 7u, r4 = w + 15u, r5 = 450, r22 = 0;
        ll = w + 916u;
        N = h + 24u, P = 132, Q = 3, A = 0x40, D = 1, E = 0x50, X0 = 6, Y0 = 4;
        break;
    }
    const uint16_t sensor[] = {0x01, u16(r1), 0x02, u16(r2),  0x03, u16(r3),  0x04, u16(r4),
                               0x05, u16(r5), 0x06, 16,       0x22, u16(r22), 0x23, u16(r22)};
    sensorTable(m.dev, sensor);
    // S18SetExpoTime divides by this, so it has to be the same ll that the bridge receives below.
    lineLength = u16(ll);
    // The bridge takes line length and row count as 12 bits, eight and four: ll = 3296 = 0xCE0 is
    // sent as 0xE0 and 0x0C. Higher bits are cut off.
    const uint16_t bridge[] = {
        0x2741, lo(ll),  0x2742, u16((ll >> 8) & 0x0F), 0x2743, u16(P),  0x2744, u16(Q),
        0x2745, lo(N),   0x2746, u16((N >> 8) & 0x0F),  0x2747, 0x10,    0x2748, 0,
        0x2749, 3,       0x274A, 0,                     0x2710, 0x73,    0x2711, u16(A),
        0x2712, u16(D),  0x2713, u16(E),                0x2714, u16(D),  0x2715, 0,
        0x2716, 0x40,    0x2717, 0x10,                  0x2718, 0x40,    0x2720, u16(X0),
        0x2721, 0,       0x2722, u16(Y0),               0x2723, 0,       0x2724, lo(w),
        0x2725, hi(w),   0x2726, lo(h),                 0x2727, hi(h)};
    bridgeTable(m.dev, bridge);
    m.pl.SetSpeed(m.pl.Speed, true);
}

int32_t S18WriteRoiRegs(C7415Parts m, S18Kind, uint16_t &lineLength, const Rect &rect)
{
    uint16_t frameWidth = 0;
    const RoiWindow w = windowOf(m.pl, rect, &frameWidth);
    uint16_t bridge[kC7415TableAWords];
    tableA(bridge, 1);
    bridgeRestart(m.dev, w.width, w.height, bridge, kC7415TableAWords);
    if (wait(m.dev, wordWait(m.dev, 0x00, 0xFF00, 0x1800, false, false)) < 0)
        return C7415RoiTimeout(m.dev);
    m.dev.WriteSensorRegTable(kS18Start, kS18StartWords);
    S18ApplyRoiWindow(m, lineLength, w.width, w.height, fromRight(frameWidth, w), w.top);
    m.pl.CallExpoProcGain();
    // Follows window and gain, and only then does bridge stage 3 run.
    m.dev.WriteSensorReg(0x0B, 1);
    return m.dev.bLegacyInit(3);
}

int32_t S18SetSpeed(C7415Parts m, S18Kind kind, uint16_t level)
{
    uint16_t v;
    if (kind == S18Kind::M01 && !m.dev.IsUsb2Only()) {
        static const uint16_t kUsb3[7] = {0x3601, 0x3801, 0x3801, 0x3A01,
                                          0x3C01, 0x3E01, 0x4001};
        v = kUsb3[level > 6 ? 6 : level];
    } else {
        // a runs from 20 at level 0 to 30 at level 5, and 32 above. It goes into the upper byte,
        // doubled at reduced resolutions: level 0 gives 0x1401 at index 0 and 0x2801 otherwise.
        const uint32_t a = level > 5 ? 32 : 20u + 2u * level;
        v = u16((m.pl.ResolutionIndex == 0 ? a << 8 : a << 9) | 1);
    }
    // The pause of 30 stands between the new values in 0x11 and 0x12 and the final write to 0x10,
    // so that one comes only after they have had time to settle.
    const uint16_t table[] = {0x10, 0x51, 0x11, v, 0x12, 7, kPause, 30, 0x10, 0x53};
    return sensorTable(m.dev, table);
}

int32_t S18SetExpoTime(C7415Parts m, S18Kind kind, uint16_t lineLength, uint32_t timeUs)
{
    const uint16_t level = m.pl.Speed;
    uint64_t c = 0;
    if (kind == S18Kind::M01 && !m.dev.IsUsb2Only()) {
        c = level <= 6 ? 78u + 3u * level : 0;
    } else {
        // This is 1.5 times the a of S18SetSpeed, 30 for 20 and 48 for 32, and doubles at reduced
        // resolutions as the register value does there. A level above 6 gives 0 and thus no lines.
        c = level <= 6 ? 30u + 3u * level : 0;
        if (m.pl.ResolutionIndex != 0)
            c *= 2;
    }
    uint64_t n = 0;
    if (lineLength != 0) {
        // Rounded to the nearest line: with c = 60, 100000 us and a line length of 3296 the result
        // is 1820. The 20 low bits are sent, four in 0x08 and sixteen in 0x09.
        n = (uint64_t{timeUs} * c + lineLength / 2) / lineLength;
        if (n > 0xFFFFFFFFu)
            n = 0;
    }
    const uint16_t table[] = {0x08, u16((n >> 16) & 0x0F), 0x09, u16(n & 0xFFFF)};
    return sensorTable(m.dev, table);
}

uint16_t S18GainValue(uint32_t channelGain)
{
    // Gain in percent becomes twelfths: 100 gives 12 and the code 0x10C. From 64 on the code
    // counts in steps of two: 600 gives 72 and 0x140 + 36 = 0x164. Outside 8 to 126 the code of
    // gain 100 is used.
    const uint32_t c = (u16(channelGain) * 12u / 100) & 0x1FFF;
    if (c >= 8 && c <= 63)
        return u16(0x100 + c);
    if (c >= 64 && c <= 126)
        return u16(0x140 + c / 2);
    return 0x10C;
}

int32_t S18SetExpoGain(C7415 &dev, uint16_t gain)
{
    // Two registers share the plain gain, while the other two get 1.41 and 1.42 times as much as a
    // fixed colour balance: a gain of 100 gives 0x10C, 0x110 and 0x111.
    const uint16_t green = S18GainValue(gain);
    const uint16_t table[] = {0x2B, green, 0x2C, S18GainValue(gain * 141u / 100), 0x2D,
                              S18GainValue(gain * 142u / 100), 0x2E, green};
    return sensorTable(dev, table);
}

// --- 0x16xx ----------------------------------------------------------------------------------

int32_t S16InitSensor(C7415Parts m, S16State s)
{
    uint16_t bridge[kC7415TableAWords];
    tableA(bridge, 0);
    uint16_t W = 0;
    uint16_t H = 0;
    int32_t hr = bridgeStartAndWait(m, bridge, kC7415TableAWords,
                                    wordWait(m.dev, 0x00, 0xFF00, 0x1600, false, true), W, H);
    if (hr < 0)
        return hr;
    hr = m.dev.WriteSensorRegTable(kS16Start, kS16StartWords);
    if (hr < 0)
        return hr;
    S16ApplyRoiWindow(m, s, W, H, 0, 0);
    return S_OK;
}

void S16ApplyRoiWindow(C7415Parts m, S16State s, uint16_t w, uint16_t h, uint16_t x, uint16_t y)
{
    const uint8_t i = indexOf(m.pl);
    // S16SetSpeed adds the column count into the line length and fills lineLength and vblank,
    // which are read further down. The count must be set before that call, and the call must
    // precede the bridge table.
    s.columnCount = u16(i == 0 ? w + 9u : w + 4u);
    S16SetSpeed(m, s);
    const uint32_t cc = s.columnCount;
    uint32_t r1, r2, r3, r4, r22;
    switch (i) {
    case 1:
        // With k = 1, 2 or 3 sensor pixels per output pixel, r3 and r4 are k times the output size
        // less one. At index 1 with w = 640, cc = 644 and r4 = 1287.
        r1 = 2u * y + 16, r2 = 2u * x + 28, r3 = 2u * h + 7, r4 = 2 * cc - 1, r22 = 0x11;
        break;
    case 2:
        r1 = 3u * y + 18, r2 = 3u * x + 30, r3 = 3u * h + 11, r4 = 3 * cc - 1, r22 = 0x22;
        break;
    default:
        r1 = y + 16u, r2 = x + 27u, r3 = h + 8u, r4 = cc - 1, r22 = 0;
        break;
    }
    const uint16_t sensor[] = {0x01, u16(r1), 0x02, u16(r2),  0x03, u16(r3),
                               0x04, u16(r4), 0x22, u16(r22), 0x23, u16(r22)};
    sensorTable(m.dev, sensor);
    const uint32_t LL = s.lineLength;
    const uint32_t VB = s.vblank;
    const uint32_t c = i == 0 ? 9 : 4;
    const uint32_t n = i == 0 ? 4 : 2;
    // Cannot drop below zero as long as the sum in S16SetSpeed fits 16 bits, since that sum
    // contains the column count. rows is the whole frame: blanking, image and margin.
    const uint32_t blank = LL - cc;
    const uint32_t rows = VB + h + c;
    const uint16_t bridge[] = {
        0x2741, lo(LL),   0x2742, u16((LL >> 8) & 0xF),   0x2743, lo(blank),
        0x2744, u16((blank >> 8) & 3), 0x2745, lo(rows),  0x2746, u16((rows >> 8) & 0xF),
        0x2747, lo(VB),   0x2748, u16((VB >> 8) & 3),     0x2749, 100,
        0x274A, 0,        0x2710, 0x73,                   0x2711, 0xA0,
        0x2712, 0,        0x2713, 0xB0,                   0x2714, 0,
        0x2715, 0xF0,     0x2716, 0x55,                   0x2717, 0,
        0x2718, 0x56,     0x2720, u16(n),                 0x2721, 0,
        0x2722, u16(n),   0x2723, 0,                      0x2724, lo(w),
        0x2725, hi(w),    0x2726, lo(h),                  0x2727, hi(h)};
    bridgeTable(m.dev, bridge);
    // The speed is already set above, so only the exposure is left to recompute for the new line
    // length.
    m.pl.CallExpoProcTime();
}

int32_t S16WriteRoiRegs(C7415Parts m, S16State s, const Rect &rect)
{
    const RoiWindow w = windowOf(m.pl, rect);
    uint16_t bridge[kC7415TableAWords];
    tableA(bridge, 0);
    // There is no chip id wait on this path; a pause of 50 ms after stage 4 stands in its place,
    // and a silent sensor does not end the change here.
    bridgeRestart(m.dev, w.width, w.height, bridge, kC7415TableAWords, 50);
    m.dev.WriteSensorRegTable(kS16Start, kS16StartWords);
    S16ApplyRoiWindow(m, s, w.width, w.height, w.left, w.top);
    m.pl.CallExpoProcGain();
    return m.dev.bLegacyInit(3);
}

// Takes the level from the pipeline, not from a parameter, so that S16ApplyRoiWindow can call it
// at any time for the current speed.
int32_t S16SetSpeed(C7415Parts m, S16State s)
{
    struct Row {
        uint16_t k;
        uint16_t hb0, vb0, hb1, vb1;
    };
    static const Row kRows[6] = {{0x8002, 899, 100, 349, 150}, {0x8001, 1299, 150, 449, 200},
                                 {0x8001, 899, 100, 349, 150}, {0x8000, 1299, 200, 549, 250},
                                 {0x8000, 899, 100, 449, 200}, {0x8000, 100, 25, 100, 25}};
    static const uint16_t kBase[3] = {369, 695, 1013};
    static const uint16_t kMin[3] = {647, 1305, 1947};
    const uint8_t i = indexOf(m.pl);
    const uint16_t level = m.pl.Speed;
    uint16_t hb = 0;
    uint16_t vb = 0;
    // A level above 5 leaves 0x0A as it is and uses no extra blanking; the line length then comes
    // from the base and the column count.
    if (level < 6) {
        const Row &r = kRows[level];
        m.dev.WriteSensorReg(0x0A, r.k);
        hb = i == 0 ? r.hb0 : r.hb1;
        vb = i == 0 ? r.vb0 : r.vb1;
    }
    s.vblank = vb;
    // At index 0 and level 2 with 1289 columns: 899 + 369 + 1289 = 2557. Small windows meet the
    // floor: at index 2 and level 5 with 324 columns, 1437 is raised to 1947.
    s.lineLength = std::max<uint16_t>(u16(hb + kBase[i] + s.columnCount), kMin[i]);
    m.dev.WriteSensorReg(0x05, hb);
    return m.dev.WriteSensorReg(0x06, vb);
}

int32_t S16SetExpoTime(C7415Parts m, uint16_t lineLength, uint32_t timeUs)
{
    const uint16_t level = m.pl.Speed;
    // Follows the k values in S16SetSpeed: 48 for 0x8000, half of it for 0x8001 and a quarter for
    // 0x8002. Changing one requires changing the other.
    const uint64_t c = level == 0 ? 12 : (level <= 2 ? 24 : 48);
    uint64_t n = 0;
    if (lineLength != 0) {
        // Rounded to the nearest line: with factor 24, 10000 us and a line length of 2557 the
        // result is 94. A zero line length gives 0 lines.
        n = (uint64_t{timeUs} * c + lineLength / 2) / lineLength;
        if (n > 0xFFFFFFFFu)
            n = 0;
    }
    return m.dev.WriteSensorReg(0x09, u16(n));
}

// --- 0xCB17 ----------------------------------------------------------------------------------

DataTables SCB17StartTables(SCB17Kind kind, uint8_t resIndex)
{
    static const DataTable kFull[] = {Data("C7415TableBCB17", kC7415TableBCB17),
                                      Data("SCB17Full", kSCB17Full)};
    static const DataTable kHalf[] = {Data("C7415TableBCB17", kC7415TableBCB17),
                                      Data("SCB17Half", kSCB17Half)};
    // The same condition as half in SCB17InitSensor; the two must agree for the named tables to be
    // the written ones.
    return kind == SCB17Kind::M15 && resIndex != 0 ? TablesOf(kHalf) : TablesOf(kFull);
}

int32_t SCB17InitSensor(C7415Parts m, SCB17Kind kind)
{
    uint16_t W = 0;
    uint16_t H = 0;
    int32_t hr = bridgeStartAndWait(m, kC7415TableBCB17.data(), kC7415TableBWords,
                                    pairWait(m.dev, 0x3107, 0x3108, 0xCB17, true), W, H);
    if (hr < 0)
        return hr;
    const uint8_t i = m.pl.ResolutionIndex;
    // The reset comes after the id has been read and before the table, which it would otherwise
    // undo. The sensor gets 30 ms to come back.
    m.dev.WriteSensorReg(0x0103, 1);
    m.dev.clock().SleepMs(30);
    const bool half = kind == SCB17Kind::M15 && i != 0;
    hr = half ? m.dev.WriteSensorRegTable(kSCB17Half.data(), kSCB17HalfWords)
              : m.dev.WriteSensorRegTable(kSCB17Full.data(), kSCB17FullWords);
    if (hr < 0)
        return hr;
    // Model 14 keeps the full table at indexes 1 and 2 and lets the bridge cut the image out, and
    // model 15 relies on its half table. In these cases no window is written here.
    const bool windowed = kind == SCB17Kind::M14 ? (i != 1 && i != 2) : i == 0;
    if (windowed) {
        const uint32_t w4 = W + 4u;
        const uint32_t h4 = H + 4u;
        const uint16_t window[] = {0x3213, 2, 0x3212, 0, 0x3209, lo(w4), 0x3208, hi(w4),
                                   0x3211, 2, 0x3210, 0, 0x320B, lo(h4), 0x320A, hi(h4)};
        sensorTable(m.dev, window);
    }
    // a and b are the low and high byte of the column at which the bridge starts to cut, c is the
    // row. Model 14 starts at (320, 60) for index 1 and at (320, 180) for index 2; otherwise the
    // start is (0, 2).
    uint16_t a = 0, b = 0, c = 2;
    if (kind == SCB17Kind::M14 && i == 1)
        a = 0x40, b = 1, c = 0x3C;
    else if (kind == SCB17Kind::M14 && i == 2)
        a = 0x40, b = 1, c = 0xB4;
    const uint16_t crop[] = {0x2710, 0x73,  0x2720, a,     0x2721, b,     0x2722, c,
                             0x2723, 0,     0x2724, lo(W), 0x2725, hi(W), 0x2726, lo(H),
                             0x2727, hi(H)};
    bridgeTable(m.dev, crop);
    m.pl.SetSpeed(m.pl.Speed, true);
    m.dev.WriteSensorReg(0x3908, 0);
    return m.dev.WriteSensorReg(0x0100, 1);
}

// Writes no register. The new line length reaches the sensor with the next SCB17SetExpoTime, which
// has to follow for a speed change to show.
int32_t SCB17SetSpeed(C7415Parts m, SCB17Kind kind, uint16_t &lineLength, uint16_t level)
{
    const bool full = kind == SCB17Kind::M14 || m.pl.ResolutionIndex == 0;
    if (level == 0)
        lineLength = 5000;
    else if (level == 1)
        lineLength = full ? 3000 : 4000;
    else
        lineLength = full ? 2200 : 3000;
    return 0;
}

int32_t SCB17SetExpoTime(C7415Parts m, SCB17Kind kind, uint16_t lineLength, uint32_t timeUs)
{
    constexpr double kPixelClock = 37125000.0;
    const bool full = kind == SCB17Kind::M14 || m.pl.ResolutionIndex == 0;
    // K / 1000000 is the largest line count planned for, 64406 or 64931, and keeps n within 16
    // bits. e is the time in microseconds that one more clock per line adds at that count, K /
    // kPixelClock rounded down.
    const double K = full ? 6.4406e10 : 6.4931e10;
    const uint32_t e = full ? 1734 : 1748;
    const uint32_t minLines = full ? 1125 : 600;
    const uint32_t c = lineLength;
    // The longest exposure the base line length allows, in microseconds.
    const uint32_t d = static_cast<uint32_t>(std::trunc(K * c / kPixelClock));
    // Exposures beyond d lengthen the line instead of the count. In the full mode with c = 5000, d
    // is 8674209, so 9 s give 5000 + 187 + 1 = 5188. The rounding down of e and the + 1 both err
    // towards the longer line, and G is then made even.
    uint32_t G = timeUs > d ? c + (timeUs - d) / e + 1 : c;
    if (G & 1)
        ++G;
    const double lineUs = G * 1000000.0 / kPixelClock;
    const double q = std::trunc(timeUs / lineUs);
    // If line length and time are both 0 the quotient is not a number; the comparison fails for it
    // too, and n becomes 0.
    const uint32_t n = q <= 4294967295.0 ? static_cast<uint32_t>(q) : 0;
    // M is the frame length without the 4 lines added below, so the cap of 0xFFFB keeps M + 4
    // within 16 bits. Short exposures leave it at the minimum: at 10000 us and G = 5000, n is 74
    // and M is 1125.
    const uint32_t M = std::min<uint32_t>(std::max<uint32_t>(n & 0xFFFF, minLines), 0xFFFB);
    // The exposure in fractions of a line, halves or quarters, spread over three registers with
    // the lowest four bits in the upper half of the last. n = 74 in the full mode gives X = 148 =
    // 0x94, sent as 0, 0x09 and 0x40.
    const uint32_t X = (n * (full ? 2u : 4u)) & 0xFFFF;
    const uint32_t F = std::min<uint32_t>(G, 0x1FFFF);
    const uint16_t table[] = {0x320C, hi(F),          0x320D, lo(F),         0x322E, hi(M),
                              0x322F, lo(M),          0x3230, 0,             0x3231, 4,
                              0x320E, hi(M + 4),      0x320F, lo(M + 4),     0x3E00, u16(X >> 12),
                              0x3E01, u16((X >> 4) & 0xFF), 0x3E02, u16((X << 4) & 0xFF)};
    return sensorTable(m.dev, table);
}

int32_t SCB17SetExpoGain(C7415 &dev, uint16_t gain)
{
    uint16_t coarse;
    double fine;
    // Gain is in percent and expected to be at least 100. The coarse step doubles at 200, 400 and
    // 800, and the fine part restarts at 32 each time, rising towards 64: 300 gives coarse 7 and
    // fine 47.
    if (gain < 200)
        coarse = 3, fine = (gain - 100) / 3.1 + 32;
    else if (gain < 400)
        coarse = 7, fine = (gain - 200) / 6.3 + 32;
    else if (gain < 800)
        coarse = 15, fine = (gain - 400) / 13.0 + 32;
    else
        coarse = 31, fine = (gain - 800) / 25.0 + 32;
    // Both writes are made even if the first one fails; the result is that of the first failure.
    const int32_t first = dev.WriteSensorReg(0x3E08, coarse);
    const int32_t second =
        dev.WriteSensorReg(0x3E09, u16(static_cast<int32_t>(std::trunc(fine)) & 0xFF));
    return first < 0 ? first : (second < 0 ? second : 0);
}

} // namespace calvex
