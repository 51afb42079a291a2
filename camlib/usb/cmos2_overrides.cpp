/*
 * Turns exposure times, gains, speed levels and windows into register values for the sensor, the
 * FPGA and the bridge, and writes them in a fixed order. The routines keep no state: a line length
 * or blanking that one works out and another needs goes back to the caller as a result. Exposure
 * counts in lines of the length passed in, so it has to be worked out again after a speed or
 * window change that alters the line. Several sensor updates go out inside a hold, on 0x3001 or
 * 0x0104, that opens before the first value and closes after the last.
 */
#include "camlib/usb/cmos2_overrides.h"

#include <algorithm>
#include <cmath>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/usb/ccmos.h"
#include "camlib/usb/cmos_sensor.h"

namespace calvex
{

namespace
{

// Takes the register's place in a table pair; Cmos11SetSpeed puts it between the PLL values and
// the final control write.
constexpr uint16_t kPause = 0xFFFF;

// N is deduced from the array and counts words, two per pair, so each table must have an even
// length.
template <size_t N> int32_t writeTable(CCmos &device, const uint16_t (&table)[N])
{
    return device.WriteSensorRegTable(table, N);
}

// Keeps the low 16 bits and drops the rest, so callers shift or limit a wider value first when its
// upper part matters.
uint16_t u16(uint64_t v)
{
    return static_cast<uint16_t>(v & 0xFFFF);
}

// Frame length and shutter: short exposures keep the window's frame length and count the
// shutter from its end; long ones stretch the frame to lines + 10. A frame length past 32 bits
// is written as all ones.
struct FrameTiming {
    // Total lines of the frame, exposure included.
    uint32_t vmax;
    // Line at which the exposure starts; it lasts until the frame ends, so the exposure is vmax -
    // shs lines.
    uint32_t shs;
};

FrameTiming frameTiming(uint64_t lines, uint32_t windowLines)
{
    // The subtraction is unsigned, so windowLines must be at least 10; the callers pass 145 or
    // more. With a window of 2275, 1000 lines give shutter 1275. At 2265 lines the other branch
    // takes over with frame 2275 and shutter 10, so the two meet without a jump.
    if (lines < windowLines - 10)
        return {windowLines, static_cast<uint32_t>(windowLines - lines)};
    // 0xFFFFFFF4 is the largest count tested as fitting: plus 10 it is 0xFFFFFFFE.
    const uint32_t vmax = lines > 0xFFFFFFF4u ? 0xFFFFFFFFu : static_cast<uint32_t>(lines + 10);
    return {vmax, 10};
}

// Tenths of a percent as a logarithm; a zero gain (never passed by the range checks) gives the
// code of the smallest gain instead of an undefined conversion.
double log10Gain(uint16_t gain, double scale)
{
    return std::log10((gain ? gain : 1) * scale);
}

// Works in 64 bits and holds the result at 0xFFFF, so a large gain cannot wrap to a small one:
// 60000 at 158 percent would be 94800 and becomes 65535. Fractions are dropped.
uint16_t percentOf(uint16_t gain, uint32_t percent)
{
    return u16(std::min<uint64_t>(static_cast<uint64_t>(gain) * percent / 100, 0xFFFF));
}

} // namespace

RoiWindow RoiWindowOf(const Rect &rect, uint32_t frameWidth, uint32_t frameHeight)
{
    if (rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0)
        return {u16(frameWidth), u16(frameHeight), 0, 0};
    // Right and bottom are exclusive: {16, 8, 656, 488} gives 640 x 480 at offset 16, 8. The casts
    // need ordered edges that fit 16 bits.
    return {static_cast<uint16_t>(rect.right - rect.left),
            static_cast<uint16_t>(rect.bottom - rect.top), static_cast<uint16_t>(rect.left),
            static_cast<uint16_t>(rect.top)};
}

// --- Exposure --------------------------------------------------------------------------------

int32_t Cmos10SetExpoTime(CCmos &device, int32_t lineLength, uint16_t roiHeight, uint8_t resIndex,
                          uint32_t timeUs)
{
    // One line stays the count when the line length is not positive or the rounded count falls
    // outside 1 to 32 bits.
    uint64_t lines = 1;
    if (lineLength > 0) {
        // 27 clocks per microsecond, rounded to the nearest line: 10000 us at a line length of
        // 2200 is 122.7, so 123 lines.
        const double x = std::floor(timeUs * 27.0 / lineLength + 0.5);
        if (x >= 1.0 && x < 4294967296.0)
            lines = static_cast<uint64_t>(x);
    }
    const uint32_t window = resIndex == 1 ? 2u * roiHeight + 145u : roiHeight + 145u;
    const FrameTiming f = frameTiming(lines, window);
    // Opens the hold that the last pair of the table below closes, so the frame length and all
    // three shutter parts are written within it.
    device.WriteSensorReg(0x3001, 1);
    device.WriteFpgaReg(0x4000, u16(f.vmax >> 16));
    device.WriteFpgaReg(0x5000, u16(f.vmax));
    // The shutter is split into two bytes and a single top bit, 17 bits in all.
    const uint16_t table[] = {0x301E, u16(f.shs & 0xFF),      0x301F, u16((f.shs >> 8) & 0xFF),
                              0x3020, u16((f.shs >> 16) & 1), 0x3001, 0};
    return writeTable(device, table);
}

int32_t Cmos08SetExpoTime(CUsb &device, int32_t lineLength, uint8_t resIndex, uint32_t timeUs)
{
    // Frame length of each resolution; an index above 2 is treated like 0.
    const uint32_t window = resIndex == 1 ? 2275 : (resIndex == 2 ? 1226 : 3620);
    const uint64_t l = lineLength > 0 ? static_cast<uint64_t>(lineLength) : 0;
    // Adding half a line length rounds to the nearest line. At 10000 us and a length of 5920 this
    // is 91 lines, which at resolution 1 makes the shutter 2275 - 91 = 2184.
    const uint64_t lines = l ? (static_cast<uint64_t>(timeUs) * 54 + l / 2) / l : 0;
    // Shutter window - 1 leaves one line of exposure. It stays in force when the line length is
    // not positive or the count is zero or past 32 bits.
    FrameTiming f{window, window - 1};
    if (l != 0 && lines != 0 && lines <= 0xFFFFFFFFu) {
        f = frameTiming(lines, window);
        // frameTiming returns less than the window here, at most 3619, so the mask cuts nothing
        // off while the windows stay below 8192.
        f.shs &= 0x1FFF; // the shutter register's width
    }
    device.WriteReg8x2(0x63, 0);
    device.WriteReg8x2(0x64, u16(f.shs));
    device.WriteReg(0x4000, u16(f.vmax >> 16));
    return device.WriteReg(0x5000, u16(f.vmax));
}

// --- Gain ------------------------------------------------------------------------------------

uint16_t Cmos11GainCode(uint32_t gain)
{
    // Gain 100 gives v = 12 and code 0x10C. From v = 64 on, bit 0x40 is set and the low part
    // counts in twos, so 64 becomes 0x160 and neighbouring gains can share a code. A v outside 8
    // to 119 gets the x1 code.
    const uint32_t v = 12 * gain / 100;
    if (v >= 8 && v <= 63)
        return u16(0x100 + v);
    if (v >= 64 && v <= 119)
        return u16(0x140 + v / 2);
    return 0x10C;
}

uint16_t Cmos09GainCode(uint32_t gain)
{
    // Same scheme as Cmos11GainCode with 15 steps per x1: gain 100 gives 0x10F, which is also the
    // result for a v outside 1 to 127.
    const uint32_t v = 15 * gain / 100;
    if (v >= 1 && v <= 63)
        return u16(0x100 + v);
    if (v >= 64 && v <= 127)
        return u16(0x140 + v / 2);
    return 0x10F;
}

int32_t Cmos11SetGain(CCmos &device, uint16_t gain)
{
    // The middle two channels get fixed ratios of 1.41 and 1.42, applied before coding. Gain 100
    // gives 0x10C, 0x110, 0x111 and 0x10C.
    const uint16_t table[] = {0x2B, Cmos11GainCode(gain),
                              0x2C, Cmos11GainCode(141u * gain / 100),
                              0x2D, Cmos11GainCode(142u * gain / 100),
                              0x2E, Cmos11GainCode(gain)};
    return writeTable(device, table);
}

int32_t Cmos09SetGain(CCmos &device, uint16_t gain)
{
    const uint16_t code = Cmos09GainCode(gain);
    const uint16_t table[] = {0x2B, code, 0x2C, code, 0x2D, code, 0x2E, code};
    return writeTable(device, table);
}

int32_t Cmos10SetGain(CCmos &device, uint16_t gain)
{
    // 200 times the logarithm is 20 log10 in tenths: gain 200 gives 60.2, cut to 60, or 6.0 dB.
    // The code is sent as low byte, then high byte.
    const int32_t b = static_cast<int32_t>(std::trunc(log10Gain(gain, 0.01) * 200));
    const uint16_t table[] = {0x3001, 1, 0x3014, u16(b & 0xFF), 0x3015, u16((b >> 8) & 0xFF),
                              0x3001, 0};
    return writeTable(device, table);
}

int32_t Cmos08SetGain(CUsb &device, uint16_t gain)
{
    // One decade of gain spans 640 / 3 codes around an offset of 256. Gain 100 is scaled to 1.15
    // and gives 268.9, cut to 268, so 0x610C is sent.
    const int32_t b = static_cast<int32_t>(std::trunc(log10Gain(gain, 0.0115) * 640.0 / 3 + 256));
    const uint16_t c = static_cast<uint16_t>(b);
    // The code field is kept between 0x80 and 0x1FF: a c of 127 or less is sent as 128.
    const uint16_t code = c <= 127 ? 0x6080 : u16(0x6000 | std::min<uint16_t>(c, 0x1FF));
    return device.WriteReg8x2(0x61, code);
}

int32_t Cmos07SetGain(CCmos &device, uint16_t gain)
{
    // Channel ratios of 1.15 and 1.58 are applied to the percentage before the register
    // conversion: gain 200 converts 200, 230, 316 and 200. The first and last pairs open and close
    // the hold, so the four codes belong to one update.
    const uint16_t table[] = {0x0104, 0x0100,
                              0x3056, GainToRegister(gain),
                              0x3058, GainToRegister(percentOf(gain, 115)),
                              0x305A, GainToRegister(percentOf(gain, 158)),
                              0x305C, GainToRegister(gain),
                              0x0104, 0};
    return writeTable(device, table);
}

// --- Line timing -----------------------------------------------------------------------------

int32_t Cmos08LineLength(uint16_t level, uint8_t resIndex)
{
    // Rows are speed levels and columns resolutions; a higher level has a shorter line.
    static const int32_t kLine[3][3] = {
        {14832, 5920, 4800}, {9360, 3848, 3120}, {7416, 3072, 2520}};
    if (level > 2)
        return 7416;
    return kLine[level][resIndex > 2 ? 2 : resIndex];
}

int32_t Cmos10LineLength(uint16_t level, uint8_t resIndex, uint16_t fpgaVersion)
{
    // Must stay ahead of the lookup, as the tables have only two columns.
    if (resIndex >= 2)
        return 3480;
    // Rows: level 0, 1, 2 and up; columns: resolution 0, 1.
    static const int32_t kNew[3][2] = {{5220, 2136}, {2672, 1068}, {1336, 544}};
    static const int32_t kOld[3][2] = {{5220, 2200}, {2760, 1100}, {1380, 550}};
    const uint16_t row = level > 2 ? 2 : level;
    // The FPGA version picks the table with the same 0x103 limit that Cmos10WriteWindow uses, so
    // both have to change together.
    return fpgaVersion >= 0x103 ? kNew[row][resIndex] : kOld[row][resIndex];
}

uint16_t Cmos12LineLength(uint16_t lineBase, uint16_t level)
{
    // Factors in tenths: 4.4, 2.8 and 2.2. A base of 3000 at level 1 gives 8400.
    const uint32_t k = level == 0 ? 44 : (level == 1 ? 28 : 22);
    return u16(lineBase * k / 10);
}

int32_t Cmos11SetSpeed(CCmos &device, uint16_t level, uint8_t resIndex)
{
    // M of the PLL for a binned resolution (1 or 2) and for the others, and the divider P.
    struct Pll {
        uint16_t binned;
        uint16_t other;
        uint16_t p;
    };
    static const Pll kPll[] = {{0x1C, 0x18, 23}, {0x1E, 0x1C, 23}, {0x14, 0x10, 11},
                               {0x16, 0x12, 5},  {0x1A, 0x14, 5},  {0x1E, 0x16, 5},
                               {0x17, 0x10, 3},  {0x10, 0x10, 3}};
    // Levels above 7 use the last row.
    const Pll &row = kPll[level > 7 ? 7 : level];
    const bool binned = resIndex == 1 || resIndex == 2;
    uint16_t m = binned ? row.binned : row.other;
    // Three cases depart from the table: resolution 2 at levels 2 and 6, and the resolutions from
    // 3 up at level 6.
    if (level == 2 && resIndex == 2)
        m = 0x16;
    else if (level == 6 && resIndex == 2)
        m = 0x1C;
    else if (level == 6 && resIndex >= 3)
        m = 0x14;
    // M goes into the high byte with 1 in the low one, so 0x1C is sent as 0x1C01. The order
    // counts: 0x10 takes 0x51 before M and P, and 0x53 only after the pause entry behind them.
    const uint16_t table[] = {0x10, 0x51, 0x11, u16(m * 256u + 1), 0x12, row.p, kPause,
                              30,   0x10, 0x53};
    return writeTable(device, table);
}

int32_t Cmos13SetSpeed(CUsb &device, uint16_t level)
{
    return device.VenReq({0, 0x0A, 0, static_cast<uint16_t>(level == 0 ? 2 : 3)}, nullptr, 0);
}

void FrameBufferPairs(uint16_t pairs[8], uint8_t realTime, uint16_t roiWidth, uint16_t roiHeight)
{
    // The width is divided first, so columns beyond a multiple of 8 are not counted. 648 x 482
    // gives 81 x 482 = 39042, sent as 2, 1220 and 0.
    const uint32_t n = static_cast<uint32_t>(roiWidth / 8) * roiHeight;
    // Register and value alternate. realTime has to be 0 or 1, as the XOR flips only the lowest
    // bit.
    const uint16_t values[8] = {0xB600, u16(realTime ^ 1u), 0x5A00, u16(n & 0x1F),
                                0x5C00, u16(n >> 5),        0x5E00, u16(n >> 21)};
    std::copy(values, values + 8, pairs);
}

// --- Readout windows -------------------------------------------------------------------------

void Cmos10WriteWindow(CCmos &device, const RoiWindow &w, uint8_t resIndex, uint16_t fpgaVersion)
{
    const bool newFpga = fpgaVersion >= 0x103;
    // Each resolution other than 0 reads two sensor pixels per output pixel in both directions, so
    // offsets and sizes double.
    const uint32_t k = resIndex == 0 ? 1 : 2;
    const uint32_t yStart = k * w.top + 8;
    const uint32_t height = k * w.height + (newFpga ? 10 : 0);
    const uint32_t xStart = k * w.left + 8;
    const uint32_t width = k * w.width;
    // Values go out as a low byte and the remaining high bits. A height of 768 at resolution 1 on
    // a newer FPGA is 1546, or 0x60A, sent as 0x0A and 6.
    const uint16_t table[] = {0x3001, 1,
                              0x3036, static_cast<uint16_t>(newFpga ? 0x1A : 0x18),
                              0x3038, u16(yStart & 0xFF),
                              0x3039, u16((yStart >> 8) & 7),
                              0x303A, u16(height & 0xFF),
                              0x303B, u16((height >> 8) & 7),
                              0x303C, u16(xStart & 0xFF),
                              0x303D, u16((xStart >> 8) & 0xF),
                              0x303E, u16(width & 0xFF),
                              0x303F, u16((width >> 8) & 0xF)};
    writeTable(device, table);
    // The FPGA takes the output size, not the doubled sensor size, with the width in units of 4
    // pixels.
    device.WriteFpgaReg(0xA200, u16(w.width >> 2));
    device.WriteFpgaReg(0xA400, w.height);
    device.WriteFpgaReg(0xA600, 0);
    uint16_t mode = newFpga ? 27 : 12;
    if (resIndex != 0)
        mode = newFpga ? 15 : 6;
    device.WriteFpgaReg(0xA800, mode);
    // Ends the hold begun by the table's first pair, once the FPGA window and mode are written.
    device.WriteSensorReg(0x3001, 0);
}

uint16_t Cmos12WriteWindow(CCmos &device, const RoiWindow &w, uint8_t resIndex, bool skip)
{
    const uint32_t l = w.left, t = w.top, width = w.width, height = w.height;
    // lineBase, x start, x end, y start, y end, x size, y size, read mode, frame length.
    uint32_t v[9];
    if (resIndex == 1) {
        const uint32_t r[9] = {
            3000,      2 * l + 4,  2 * l + 2 * width + 9,    2 * t + 4,  2 * t + 2 * height + 9,
            width + 4, height + 4, skip ? 0x40C3u : 0x48C3u, height + 74};
        std::copy(r, r + 9, v);
    } else if (resIndex == 2) {
        const uint32_t r[9] = {
            1636,      4 * l + 4,  4 * l + 4 * width + 13,   4 * t + 4,  4 * t + 4 * height + 13,
            width + 4, height + 4, skip ? 0x41C7u : 0x49C7u, height + 44};
        std::copy(r, r + 9, v);
    } else {
        // At full resolution the end positions are inclusive: columns l + 4 to l + width + 11 are
        // width + 8 columns, the x size. Only here does the line base depend on the window.
        const uint32_t r[9] = {width + 3288, l + 4,           l + width + 11,
                               t + 4,        t + height + 11, width + 8,
                               height + 8,   0x4041,          height + 148};
        std::copy(r, r + 9, v);
    }
    // v[0] is not part of the table; the sensor's line length is not written here.
    const uint16_t table[] = {0x0104,    0x0100,    0x0344,    u16(v[1]), 0x0348,
                              u16(v[2]), 0x0346,    u16(v[3]), 0x034A,    u16(v[4]),
                              0x034C,    u16(v[5]), 0x034E,    u16(v[6]), 0x3040,
                              u16(v[7]), 0x300A,    u16(v[8]), 0x0104,    0};
    writeTable(device, table);
    device.WriteFpgaReg(0xA200, u16(w.width >> 2));
    device.WriteFpgaReg(0xA400, w.height);
    device.WriteFpgaReg(0xA600, 0);
    device.WriteFpgaReg(0xA800, 0);
    // The base still has to be scaled for the speed level, as Cmos12LineLength does.
    return u16(v[0]);
}

uint16_t Cmos07WriteWindow(CCmos &device, const RoiWindow &w, uint8_t resIndex, bool skip,
                           uint16_t level)
{
    const uint32_t l = w.left, t = w.top, width = w.width, height = w.height;
    // Limited once here, because it also picks the column of kExtra below.
    const uint8_t r = resIndex > 2 ? 0 : resIndex;
    // x start, x end, y start, y end, read mode, 0x3016, frame length.
    uint32_t v[7];
    if (r == 1) {
        const uint32_t row[7] = {2 * l + 80,
                                 2 * l + 2 * width + 77,
                                 2 * t + 16,
                                 2 * t + 2 * height + 13,
                                 skip ? 0x00C3u : 0x04C3u,
                                 skip ? 0x0121u : 0x0222u,
                                 height + 226};
        std::copy(row, row + 7, v);
    } else if (r == 2) {
        const uint32_t row[7] = {4 * l + 80,
                                 4 * l + 4 * width + 73,
                                 4 * t + 12,
                                 4 * t + 4 * height + 5,
                                 skip ? 0x01C7u : 0x05C7u,
                                 skip ? 0x0121u : 0x0222u,
                                 height + 216};
        std::copy(row, row + 7, v);
    } else {
        const uint32_t row[7] = {l + 72, l + width + 71, t + 8,       t + height + 7,
                                 0x0041, 0x0121,         height + 143};
        std::copy(row, row + 7, v);
    }
    // Opens the hold on 0x0104 but does not close it: the line length below still belongs to this
    // update.
    const uint16_t table[] = {0x0104, 0x0100,    0x0344, u16(v[0]), 0x0348, u16(v[1]),
                              0x0346, u16(v[2]), 0x034A, u16(v[3]), 0x3040, u16(v[4]),
                              0x3016, u16(v[5]), 0x0400, 0,         0x0404, 0x10,
                              0x034C, w.width,   0x034E, w.height,  0x300A, u16(v[6])};
    writeTable(device, table);
    // Columns: resolution 0, 1, 2; rows: speed levels 0 to 5.
    static const uint32_t kExtra[6][3] = {{3000, 2000, 1200}, {2500, 1800, 1000}, {2000, 1500, 800},
                                          {1500, 1200, 600},  {1000, 800, 400},   {440, 416, 208}};
    // The blank added to twice the width shrinks with the level, and the minimum then applies. A
    // width of 256 at level 5 and resolution 0 gives 952, raised to 1648.
    uint32_t line = 2 * width + kExtra[level > 5 ? 5 : level][r];
    if (r == 0)
        line = std::max({line, 1648u, width / 2 + 1134});
    else
        line = std::max({line, skip ? 1134u : 1132u, width / 2 + (skip ? 1648u : 1632u)});
    device.WriteSensorReg(0x300C, u16(line));
    device.WriteSensorReg(0x0104, 0);
    // This is the value just written, so an exposure worked out from it matches the sensor's line.
    return u16(line);
}

Cmos09Blanking Cmos09WriteWindow(CCmos &device, const RoiWindow &w, uint8_t resIndex,
                                 uint16_t level)
{
    const uint32_t r = resIndex > 2 ? 0 : resIndex;
    // Factor, row and column offsets and the bin/skip mode of each resolution.
    static const uint32_t kRow[3][4] = {{1, 20, 32, 0}, {2, 20, 32, 0x11}, {3, 22, 36, 0x22}};
    const uint32_t k = kRow[r][0];
    // Sizes are written minus one, so width and height must not be 0. At resolution 1, top 10 and
    // height 480 become 2 x 10 + 20 = 40 and 959.
    const uint16_t table[] = {0x01, u16(k * w.top + kRow[r][1]),
                              0x02, u16(k * w.left + kRow[r][2]),
                              0x03, u16(k * w.height - 1),
                              0x04, u16(k * w.width - 1),
                              0x22, u16(kRow[r][3]),
                              0x23, u16(kRow[r][3])};
    writeTable(device, table);
    struct Timing {
        uint16_t clock;
        Cmos09Blanking full;
        // Serves both resolutions 1 and 2.
        Cmos09Blanking binned;
    };
    static const Timing kTiming[] = {
        {0x8002, {899, 100}, {349, 150}}, {0x8001, {1299, 150}, {449, 200}},
        {0x8001, {899, 100}, {349, 150}}, {0x8000, {1299, 200}, {549, 250}},
        {0x8000, {899, 100}, {449, 200}}, {0x8000, {142, 25}, {142, 25}}};
    const Timing &timing = kTiming[level > 5 ? 5 : level];
    const Cmos09Blanking b = r == 0 ? timing.full : timing.binned;
    device.WriteSensorReg(0x0A, timing.clock);
    device.WriteSensorReg(0x05, b.hblank);
    device.WriteSensorReg(0x06, b.vblank);
    // Cmos09SetExpoLines needs this hblank to work out the row time.
    return b;
}

int32_t Cmos11WriteWindow(CCmos &device, const RoiWindow &w, uint8_t resIndex, bool skip)
{
    const uint32_t r = resIndex > 2 ? 0 : resIndex;
    const uint32_t k = r == 0 ? 1 : (r == 1 ? 2 : 4);
    // The full-resolution values; the branches below replace both for resolutions 1 and 2.
    uint16_t mode = 0, hblank = 468;
    if (r == 1)
        mode = skip ? 0x01 : 0x11, hblank = skip ? 620 : 960;
    else if (r == 2)
        mode = skip ? 0x03 : 0x33, hblank = skip ? 600 : 1600;
    // The scaled sizes are written minus one: a width of 640 at resolution 2 becomes 2559.
    const uint16_t table[] = {0x01, u16(k * w.top + (r == 0 ? 54 : 66)),
                              0x02, u16(k * w.left + (r == 0 ? 16 : 32)),
                              0x03, u16(k * w.height - 1),
                              0x04, u16(k * w.width - 1),
                              0x22, mode,
                              0x23, mode,
                              0x05, hblank};
    return writeTable(device, table);
}

void Cmos11SetBinSkip(CCmos &device, uint32_t &hblank, uint8_t resIndex, bool skip)
{
    uint16_t mode = 0;
    // The mode and blank numbers repeat those of Cmos11WriteWindow and have to stay equal to them.
    // hblank is updated in place because the row time of Cmos11SetExpoLines depends on it.
    if (resIndex == 1)
        mode = skip ? 0x01 : 0x11, hblank = skip ? 620 : 960;
    else if (resIndex == 2)
        mode = skip ? 0x03 : 0x33, hblank = skip ? 600 : 1600;
    device.WriteSensorReg(0x22, mode);
    device.WriteSensorReg(0x23, mode);
    device.WriteSensorReg(0x05, u16(hblank));
}

// --- Other overrides -------------------------------------------------------------------------

int32_t Cmos10SetBlackLevel(CUsb &device, uint16_t level)
{
    // Splits a 6-bit level: the low four bits go to the upper half of 0x300A, bits 4 and 5 to
    // 0x300B. Level 0x25 is sent as 0x50 and 2; higher bits are dropped.
    device.WriteReg26(0x300A, u16((level * 16u) & 0xF0));
    return device.WriteReg26(0x300B, u16((level >> 4) & 3));
}

int32_t CmosFpgaDdrFlush(CUsb &device)
{
    int32_t hr = device.WriteFpgaReg(0xB200, 1);
    if (hr < 0)
        return hr;
    device.clock().SleepMs(1);
    hr = device.SendRegRequest(0x2A, 0, 0);
    if (hr < 0)
        return hr;
    device.clock().SleepMs(30);
    hr = device.WriteFpgaReg(0xB200, 0);
    if (hr < 0)
        return hr;
    device.clock().SleepMs(1);
    return 0;
}

int32_t CmosFpgaSetRealTime(CUsb &device, int32_t mode)
{
    // Same register and same inverted flag as the first pair of FrameBufferPairs: mode 1 writes 0.
    return device.WriteFpgaReg(0xB600, u16((mode & 0xFF) ^ 1));
}

int32_t Cmos10RestartReadoutNoWait(CUsb &device, uint16_t mode)
{
    // Passing through 0 makes the register change even when it already holds mode.
    device.WriteFpgaReg(0x0A00, 0);
    return device.WriteFpgaReg(0x0A00, mode);
}

} // namespace calvex
