/*
 * Converts exposure times and gains to sensor codes, sets one model's line length, and aligns
 * readout rectangles. Each exposure routine multiplies microseconds by a clock and divides by a
 * line or row length, so the caller must pass the length now in force. Two of them stretch the
 * line for long exposures and report the new length through a reference that later calls build on.
 * The rectangle functions only calculate and write no register.
 */
#include "camlib/usb/cmos2_sensor.h"

#include <algorithm>
#include <cmath>

#include "camlib/api/calvexcam_types.h"
#include "camlib/usb/ccmos.h"

namespace calvex
{

namespace
{

// The exposure registers hold 16 bits: longer exposures are held at the longest one rather
// than wrapped to a short one.
uint16_t saturate16(uint64_t count)
{
    return static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF));
}

template <size_t N> int32_t writeTable(CCmos &device, const uint16_t (&table)[N])
{
    return device.WriteSensorRegTable(table, N);
}

int32_t roundDown(int32_t v, int32_t step)
{
    // The remainder takes the sign of v, so negative values need one more step down: -5 with step
    // 16 gives -16. The step must be positive.
    const int32_t r = v % step;
    return r < 0 ? v - r - step : v - r;
}

int32_t roundUp(int32_t v, int32_t step)
{
    return -roundDown(-v, step);
}

bool allZero(const Rect &r)
{
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

} // namespace

int32_t Cmos07SetExpoTime(CCmos &device, uint16_t lineLength, uint32_t timeUs, uint8_t resIndex,
                          bool skip)
{
    uint16_t l = lineLength;
    // Binning doubles the line time, so the same exposure needs half the lines: 10000 us at 3000
    // is 240 lines, or 120 when binned.
    if (resIndex != 0 && !skip)
        l = static_cast<uint16_t>(l * 2);
    uint64_t lines = l ? (static_cast<uint64_t>(timeUs) * 72 + l / 2) / l : 0;
    if (lines > 0xFFFFFFFFu)
        lines = 0;
    return device.WriteSensorReg(0x3012, saturate16(lines));
}

int32_t Cmos09SetExpoLines(CCmos &device, uint16_t hblank, uint16_t roiWidth, uint32_t timeUs,
                           uint16_t speed, uint8_t resIndex)
{
    // Per resolution: the fixed part added to the row, then the shortest row allowed. That minimum
    // also keeps the divisor below from being 0.
    static const uint32_t kTerms[3][2] = {{369, 647}, {695, 1305}, {1013, 1947}};
    const uint8_t r = resIndex > 2 ? 0 : resIndex;
    uint64_t row = std::max<uint32_t>(hblank + roiWidth + kTerms[r][0], kTerms[r][1]);
    // The levels group as in the clock values of Cmos09WriteWindow: level 0, levels 1 and 2, and
    // the rest.
    row *= speed == 0 ? 4 : (speed <= 2 ? 2 : 1);
    const uint64_t rows = (static_cast<uint64_t>(timeUs) * 48 + row / 2) / row;
    return device.WriteSensorReg(0x09, saturate16(rows));
}

uint32_t Cmos11Clock(uint16_t speed, uint8_t resIndex)
{
    // Clocks per microsecond, by resolution and speed; indexes beyond the table fall back to row 0
    // and the last column.
    static const uint8_t kClock[3][7] = {
        {12, 14, 16, 36, 40, 44, 48}, {14, 15, 20, 44, 52, 60, 69}, {14, 15, 22, 44, 52, 60, 84}};
    return kClock[resIndex > 2 ? 0 : resIndex][speed > 6 ? 6 : speed];
}

int32_t Cmos11SetExpoLines(CCmos &device, uint32_t hblank, uint32_t roiWidth, uint32_t timeUs,
                           uint16_t speed, uint8_t resIndex)
{
    device.WriteSensorReg(0x08, 0);
    // The blank counts twice: 468 and a width of 2592 make 3528. At 48 clocks, 10000 us are then
    // 136 rows.
    const uint64_t d = 2ull * hblank + roiWidth;
    uint64_t rows =
        d ? (static_cast<uint64_t>(timeUs) * Cmos11Clock(speed, resIndex) + d / 2) / d : 0;
    if (rows > 0xFFFFFFFFu)
        rows = 0;
    return device.WriteSensorReg(0x09, saturate16(rows));
}

int32_t Cmos12SetExpoTime(CCmos &device, uint16_t &lineLength, uint32_t timeUs)
{
    uint32_t l = lineLength;
    uint64_t lines = 0;
    if (l) {
        // Cuts the fraction off, where the other exposure routines round to the nearest line.
        const double x = std::trunc(timeUs * 191.325 / l);
        lines = static_cast<uint32_t>(static_cast<uint64_t>(x));
    }
    // Halving the count while doubling the line keeps the exposure time nearly the same. 4 s at a
    // length of 5000 is 153060 lines and ends as 38265 lines of 20000.
    while (lines > 0xFFFF) {
        lines >>= 1;
        l <<= 1;
    }
    if (l != lineLength) {
        // The doubled line stays until the speed programming sets the line length again.
        lineLength = static_cast<uint16_t>(l);
        device.WriteSensorReg(0x300C, lineLength);
    }
    return device.WriteSensorReg(0x3012, static_cast<uint16_t>(lines));
}

int32_t Cmos13SetExpoTime(CCmos &device, uint32_t timeUs, uint16_t speed)
{
    device.WriteSensorReg(0xF0, 0);
    const uint64_t c = speed == 1 ? 838 : 1676;
    // c is half the row length, so adding it rounds to the nearest row: 10000 us at speed 1 is
    // 240838 / 1676, or 143 rows.
    const uint64_t rows = (c + static_cast<uint64_t>(timeUs) * 24) / (2 * c);
    return device.WriteSensorReg(0x09, static_cast<uint16_t>(rows & 0xFFFF));
}

int32_t Cmos14SetExpoTime(CCmos &device, uint32_t lineLength, uint32_t &lineLengthWritten,
                          uint32_t timeUs)
{
    uint64_t l = lineLength;
    uint64_t lines = l ? (static_cast<uint64_t>(timeUs) * 48 + l / 2) / l : 0;
    // The defaults encode 6 lines in a frame of 1000.
    uint32_t e1 = 0, e2 = 0x60, frame = 1000;
    if (l == 0 || lines > 0xFFFFFFFFu || lines <= 5) {
        // The shortest exposure the sensor takes.
    } else if (lines < 4096) {
        // The count is split above its lowest four bits, which go to the top of the second byte:
        // 1000 lines become 0x3E and 0x80. The frame stays at least 6 lines longer than the
        // exposure.
        e1 = static_cast<uint32_t>(lines >> 4);
        e2 = static_cast<uint32_t>((lines << 4) & 0xFF);
        frame = lines > 994 ? static_cast<uint32_t>(lines + 6) : 1000;
    } else {
        // The line is now twice as long, so lines / 2 is what gets encoded. 10000 lines of 6000
        // end as 2500 lines of 24000, in a frame of 2506.
        l *= 2;
        while (lines > 8191) {
            lines >>= 1;
            l *= 2;
        }
        e1 = static_cast<uint32_t>(lines >> 5);
        e2 = static_cast<uint32_t>(((lines / 2) << 4) & 0xFF);
        frame = static_cast<uint32_t>(lines / 2 + 6);
    }
    // Compares with the length last sent, so a short exposure after a long one brings the normal
    // line back and an unchanged line is not rewritten.
    if (l != lineLengthWritten) {
        device.WriteSensorReg(0x320C, static_cast<uint16_t>((l >> 8) & 0xFFFF));
        device.WriteSensorReg(0x320D, static_cast<uint16_t>(l & 0xFF));
        lineLengthWritten = static_cast<uint32_t>(l);
    }
    const uint16_t table[] = {0x3E01, static_cast<uint16_t>(e1),
                              0x3E02, static_cast<uint16_t>(e2),
                              0x320E, static_cast<uint16_t>((frame >> 8) & 0xFFFF),
                              0x320F, static_cast<uint16_t>(frame & 0xFF)};
    return writeTable(device, table);
}

int32_t Cmos12SetGain(CCmos &device, uint16_t gain)
{
    const float x = gain * 0.01f;
    // Both formulas also give 0x2010 at 200, so the ranges join there. Gain 150 gives 0x2008 and
    // gain 400 gives 0x4010.
    uint32_t code = 0x2010;
    if (gain > 200)
        code = static_cast<uint32_t>(static_cast<int32_t>(x * 32)) * 128 + 16;
    else if (gain < 200)
        code = static_cast<uint32_t>(static_cast<int32_t>((x - 1) * 16.666666f)) + 0x2000;
    return device.WriteSensorReg(0x305E, static_cast<uint16_t>(code));
}

namespace
{

uint16_t cmos13Code(uint32_t x)
{
    // Steps widen with the gain: single up to 127, twos up to 255, then fours. Gain 100 gives 44,
    // 300 gives 194 and 600 gives 450. A v outside 1 to 511 gets the x1 code.
    const uint32_t v = x * 44 / 100;
    if (v >= 1 && v <= 127)
        return static_cast<uint16_t>(v);
    if (v >= 128 && v <= 255)
        return static_cast<uint16_t>(128 + v / 2);
    if (v >= 256 && v <= 511)
        return static_cast<uint16_t>(384 + v / 4);
    return 44;
}

} // namespace

int32_t Cmos13SetGain(CCmos &device, uint16_t gain)
{
    // 0xF0 is set to 0 before the gain registers, as Cmos13SetExpoTime does before its own.
    const uint16_t table[] = {0xF0, 0,
                              0x2B, cmos13Code(gain),
                              0x2C, cmos13Code(gain * 141u / 100u),
                              0x2D, cmos13Code(gain * 138u / 100u),
                              0x2E, cmos13Code(gain)};
    return writeTable(device, table);
}

int32_t Cmos14SetGain(CCmos &device, uint16_t gain)
{
    // Together the two values are gain x 16 / 100: 2000 gives 320, sent as 1 and 0x40.
    const uint16_t table[] = {0x3E08, static_cast<uint16_t>(gain / 1600), 0x3E09,
                              static_cast<uint16_t>((gain * 16u / 100u) & 0xFF)};
    return writeTable(device, table);
}

int32_t Cmos14SetSpeed(CCmos &device, uint32_t &lineLength, uint32_t &lineLengthWritten,
                       uint16_t speed)
{
    const uint32_t l = speed == 1 ? 4200 : (speed == 2 ? 3000 : 6000);
    // Setting both drops any stretch left by a long exposure. The line count in the sensor still
    // belongs to the old length, so the exposure has to be set again.
    lineLength = lineLengthWritten = l;
    device.WriteSensorReg(0x320C, static_cast<uint16_t>(l >> 8));
    return device.WriteSensorReg(0x320D, static_cast<uint16_t>(l & 0xFF));
}

Rect AlignRoiBlocks(const Rect &rect, int32_t frameWidth, int32_t frameHeight)
{
    if (allZero(rect))
        return {0, 0, frameWidth, frameHeight};
    // Edges move outwards, so the requested area stays inside the result.
    Rect r{roundDown(rect.left, 16), roundDown(rect.top, 16), roundUp(rect.right, 16),
           roundUp(rect.bottom, 16)};
    // Grows a narrow window towards the side with more room. 368 and 304 are multiples of 16, so
    // the edges stay aligned.
    if (r.right - r.left < 368) {
        if (r.left < frameWidth - r.right)
            r.right = r.left + 368;
        else
            r.left = r.right - 368;
    }
    if (r.bottom - r.top < 304) {
        if (r.top < frameHeight - r.bottom)
            r.bottom = r.top + 304;
        else
            r.top = r.bottom - 304;
    }
    return r;
}

Rect AlignRoiStep(const Rect &rect, int32_t step)
{
    // Stays all zero, which RoiWindowOf reads as the full frame.
    if (allZero(rect))
        return rect;
    // Only the columns use step; rows align to 2. With step 8, columns 10 to 101 become 8 to 104.
    return {roundDown(rect.left, step), roundDown(rect.top, 2), roundUp(rect.right, step),
            roundUp(rect.bottom, 2)};
}

} // namespace calvex
