/*
 * Converts exposure times, gain percentages and speed levels into Sony sensor timing values and
 * writes them over USB. SonyExposure counts sensor lines and splits them into a frame length and a
 * shutter line, which SonySetExpoTime writes in the register layout that SonyShape selects;
 * SonyGainCode and SonySetGain divide the gain work the same way. The line length functions choose
 * a value by level, link, resolution index and pixel width. Exposure is counted in lines of that
 * length, so it has to be computed again whenever the line length changes. Nothing is kept between
 * calls.
 */
#include "camlib/models/sony_cmos_timing.h"

#include <cmath>

#include "camlib/api/calvexcam_types.h"
#include "camlib/models/sony_cmos_regs.h"
#include "camlib/usb/cusb.h"

namespace calvex
{

namespace
{

using sonycmos::pageReg;
using sonycmos::pageVal;
using sonycmos::regTable;

uint16_t u16(uint64_t v)
{
    return static_cast<uint16_t>(v & 0xFFFF);
}
uint16_t byteAt(uint32_t v, unsigned shift, uint32_t mask = 0xFF)
{
    return static_cast<uint16_t>((v >> shift) & mask);
}
// WriteReg26Table is given the number of 16-bit words, while the two bulk calls below are given
// bytes. Taking the array by reference keeps its size, which a pointer parameter would lose.
template <size_t N> int32_t reg26Table(CUsb &d, const uint16_t (&t)[N])
{
    return d.WriteReg26Table(t, N);
}
template <size_t N> int32_t regBulk(CUsb &d, const uint16_t (&t)[N])
{
    return d.bWriteRegBulk(sizeof t, t);
}
template <size_t N> int32_t i2cBulk(CUsb &d, const uint16_t (&t)[N])
{
    return d.bWriteSonyI2CBulk(sizeof t, t);
}

// Microseconds times MHz gives clocks, and clocks over the line length gives lines. The row
// selects truncation after an offset, integer rounding or rounding in double. With 74 MHz, 1000 us
// and 1200 clocks per line, integer rounding gives (74000 + 600) / 1200 = 62, where truncation
// would give 61.
uint64_t lineCount(const SonyExpoRow &row, uint32_t lineLength, uint8_t resIndex, uint32_t t)
{
    if (lineLength == 0)
        return 0;
    const uint32_t offset = row.offset[resIndex < 2 ? resIndex : 2];
    if (offset != 0) {
        // Whole lines after the sensor's fixed start clocks; computed wide, so a long exposure
        // cannot wrap into a short one.
        const uint64_t clocks = static_cast<uint64_t>(t) * static_cast<uint64_t>(row.clock);
        // The comparison comes first because the subtraction is unsigned: an exposure shorter than
        // the offset would otherwise turn into a huge line count. SonyExposure raises the 0 to the
        // row's minimum.
        return clocks < offset ? 0 : (clocks - offset) / lineLength;
    }
    if (row.integral) {
        const uint64_t clocks = static_cast<uint64_t>(t) * static_cast<uint64_t>(row.clock);
        return (clocks + lineLength / 2) / lineLength;
    }
    const double x = t * row.clock / lineLength + 0.5;
    // Converting a double of 2^64 or more to uint64_t is undefined in C++, so such a value
    // saturates instead.
    return x >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(x);
}

} // namespace

// Keeps vmax - shs equal to the exposed lines until the frame cap applies. With base 1125, margin
// 10 and shsMin 8, 500 lines give vmax 1125 and shs 625, while 2000 lines give vmax 2008 and shs
// 8.
SonyFrame SonyExposure(const SonyExpoRow &row, uint32_t lineLength, uint32_t roiHeight,
                       uint8_t resIndex, uint32_t timeUs)
{
    const uint32_t minLines = row.minLines[resIndex < 2 ? resIndex : 2];
    uint64_t l = lineCount(row, lineLength, resIndex, timeUs);
    if (lineLength == 0 || l > 0xFFFFFFFFu || l < minLines)
        l = minLines;
    const SonyVmaxRule &rule = row.vmax[resIndex < 3 ? resIndex : 3];
    // A num of 0 marks a frame length independent of the window and skips the division, so den may
    // be 0 in such a rule.
    const uint32_t base = rule.fixed + (rule.num ? roiHeight * rule.num / rule.den : 0);

    // The frame length register is 20 bits wide in the line-length models: a longer exposure
    // runs on longer lines instead.
    uint64_t written = lineLength & 0xFFFF;
    if (row.lineLimit != 0) {
        // Halving the lines while doubling their length keeps the exposure, apart from an odd line
        // lost in a shift. With a limit of 1000000, 3000000 lines become 750000 lines of four
        // times the length.
        while (l > row.lineLimit) {
            l >>= 1;
            written <<= 1;
        }
    }
    SonyFrame f{base, 0, static_cast<uint32_t>(written)};
    // Testing base against margin first keeps the unsigned subtraction from wrapping. In this
    // branch shs always ends up above margin.
    if (base > row.margin && l < base - row.margin) {
        f.shs = static_cast<uint32_t>(base - l);
    } else {
        const uint64_t vmax = l + row.shsMin;
        // Past the cap the frame stops growing while shs stays at shsMin, so the exposure levels
        // off at vmaxCap - shsMin lines.
        f.vmax = vmax > row.vmaxCap ? row.vmaxCap : static_cast<uint32_t>(vmax);
        f.shs = row.shsMin;
    }
    return f;
}

// Only the M07 and M0809 tables carry f.lineLength. The other layouts leave the line length alone,
// so a row that sets lineLimit needs one of those two shapes, or the halved line count would
// shorten the exposure.
int32_t SonySetExpoTime(CUsb &d, const SonyExpoRow &row, uint32_t lineLength, uint32_t roiHeight,
                        uint8_t resIndex, uint32_t timeUs)
{
    const SonyFrame f = SonyExposure(row, lineLength, roiHeight, resIndex, timeUs);
    const uint32_t s = f.shs;
    const uint32_t v = f.vmax;
    const uint16_t vHigh = u16(v >> 16);
    const uint16_t vLow = u16(v);
    switch (row.shape) {
    case SonyShape::M05: {
        // The table opens by writing 1 to 0x3007 and closes by writing 0, with the shutter bytes
        // in between. M07, M0809 and M1012 bracket their tables the same way with their own
        // register, and so do the gain tables of these shapes; new entries belong inside the
        // bracket.
        const uint16_t t[] = {0x3007, 1, 0x3034, byteAt(s, 0), 0x3035, byteAt(s, 8),
                              0x3036, byteAt(s, 16, 1), 0x3007, 0};
        const int32_t hr = reg26Table(d, t);
        // A failed shutter table ends the call here, so the new frame length is not written
        // against the old shutter line.
        if (hr < 0)
            return hr;
        d.WriteReg(0x4000, vHigh);
        return d.WriteReg(0x5000, vLow);
    }
    case SonyShape::M06: {
        const uint16_t t[] = {pageReg(0), pageVal(0x0C, s), pageReg(0), pageVal(0x0D, s >> 8),
                              0x4000, vHigh, 0x5000, vLow};
        return regTable(d, t);
    }
    case SonyShape::M07: {
        const uint32_t ll = f.lineLength;
        // Each 20-bit value is spread over three registers, low byte first: a shutter line of
        // 0x12345 is written as 0x45, 0x23 and 0x1.
        const uint16_t t[] = {0x3001, 1, 0x3058, byteAt(s, 0), 0x3059, byteAt(s, 8),
                              0x305A, byteAt(s, 16, 0xF), 0x3030, byteAt(v, 0),
                              0x3031, byteAt(v, 8), 0x3032, byteAt(v, 16, 0xF),
                              0x3034, byteAt(ll, 0), 0x3035, byteAt(ll, 8), 0x3001, 0};
        return reg26Table(d, t);
    }
    case SonyShape::M0809: {
        const uint32_t ll = f.lineLength;
        const uint16_t t[] = {0x3001, 1, 0x3050, byteAt(s, 0), 0x3051, byteAt(s, 8),
                              0x3052, byteAt(s, 16, 0xF), 0x3028, byteAt(v, 0),
                              0x3029, byteAt(v, 8), 0x302A, byteAt(v, 16, 0xF),
                              0x302C, byteAt(ll, 0), 0x302D, byteAt(ll, 8), 0x3001, 0};
        return i2cBulk(d, t);
    }
    case SonyShape::M1012: {
        const uint16_t t[] = {pageReg(2), pageVal(0x08, 1), pageReg(2), pageVal(0x8D, s),
                              pageReg(2), pageVal(0x8E, s >> 8), pageReg(2),
                              pageVal(0x8F, (s >> 16) & 0xF), 0x4000, vHigh, 0x5000, vLow,
                              pageReg(2), pageVal(0x08, 0)};
        return regTable(d, t);
    }
    case SonyShape::M11:
        d.WriteSensorReg8(0x000B, static_cast<uint8_t>(s));
        d.WriteSensorReg8(0x000C, static_cast<uint8_t>(s >> 8));
        d.WriteReg(0x4000, vHigh);
        return d.WriteReg(0x5000, vLow);
    case SonyShape::M13: {
        const uint16_t t[] = {pageReg(0), pageVal(0x0B, s), pageReg(0), pageVal(0x0C, s >> 8),
                              0x4000, vHigh, 0x5000, vLow};
        return regTable(d, t);
    }
    case SonyShape::M14: {
        // The same 15-bit shutter line goes into two register pairs, 0x10/0x11 and 0x18/0x19,
        // which have to stay equal.
        const uint16_t t[] = {pageReg(0), pageVal(0x10, s), pageReg(0), pageVal(0x11, (s >> 8) & 0x7F),
                              pageReg(0), pageVal(0x18, s), pageReg(0), pageVal(0x19, (s >> 8) & 0x7F),
                              0x4000, vHigh, 0x5000, vLow};
        return regBulk(d, t);
    }
    }
    // Every enumerator returns above, so only a value outside the enum gets here. Without a
    // default case the compiler can warn when a new shape is left out.
    return E_UNEXPECTED;
}

uint16_t SonyGainCode(SonyShape shape, uint16_t gain)
{
    // Codes divide by and take the logarithm of the gain: below unity they are undefined.
    const uint32_t g = gain < 100 ? 100 : gain;
    // Unity gives code 0 and the code approaches n as the gain grows: with n = 2048, gain 200
    // gives 2048 - 1024 = 1024 and gain 400 gives 1536.
    const auto reciprocal = [g](int32_t n) {
        return static_cast<uint16_t>(n - static_cast<int32_t>(n * 100 / g));
    };
    // k sets the step: 200 counts tenths of a decibel and 200/3 counts steps of 0.3 dB, so gain
    // 200 gives 60 and 20.
    const auto logarithmic = [g](double k) {
        return static_cast<uint16_t>(static_cast<int32_t>(k * std::log10(g / 100.0)));
    };
    switch (shape) {
    case SonyShape::M05:
        // Also tenths of a decibel, with factor and offset chosen so that unity lands just above
        // zero: gain 100 gives 0.46, truncated to 0, and gain 200 gives 60.
        return static_cast<uint16_t>(
            static_cast<int32_t>((20.0 * std::log10(g * 0.0142) - 3.0) * 10.0));
    case SonyShape::M06:
    case SonyShape::M11:
    case SonyShape::M13:
        return reciprocal(2048);
    case SonyShape::M07:
    case SonyShape::M0809:
        return logarithmic(200.0 / 3.0);
    case SonyShape::M1012:
        return logarithmic(200.0);
    case SonyShape::M14:
        return reciprocal(1024);
    }
    return 0;
}

// The masks on the high byte follow each layout's register width. The reciprocal codes of M06 and
// M13 stay below 2048 and so fit the eleven bits written.
int32_t SonySetGain(CUsb &d, SonyShape shape, uint16_t gain)
{
    const uint32_t c = SonyGainCode(shape, gain);
    switch (shape) {
    case SonyShape::M05: {
        const uint16_t t[] = {0x3007, 1, 0x301F, byteAt(c, 0), 0x3020, byteAt(c, 8, 1), 0x3007, 0};
        return reg26Table(d, t);
    }
    case SonyShape::M06:
        d.WriteReg(pageReg(0), pageVal(0x0A, c));
        return d.WriteReg(pageReg(0), pageVal(0x0B, (c >> 8) & 7));
    case SonyShape::M07: {
        const uint16_t t[] = {0x3001, 1, 0x30E8, byteAt(c, 0), 0x30E9, byteAt(c, 8, 7), 0x3001, 0};
        return reg26Table(d, t);
    }
    case SonyShape::M0809: {
        const uint16_t t[] = {0x3001, 1, 0x3070, byteAt(c, 0), 0x3071, byteAt(c, 8, 7), 0x3001, 0};
        return i2cBulk(d, t);
    }
    case SonyShape::M1012: {
        const uint16_t t[] = {pageReg(2), pageVal(0x08, 1), pageReg(4), pageVal(0x04, c),
                              pageReg(4), pageVal(0x05, (c >> 8) & 1), pageReg(2), pageVal(0x08, 0)};
        return regTable(d, t);
    }
    case SonyShape::M11:
        d.WriteSensorReg8(0x0009, static_cast<uint8_t>(c));
        return d.WriteSensorReg8(0x000A, static_cast<uint8_t>(c >> 8));
    case SonyShape::M13:
        d.WriteReg(pageReg(0), pageVal(0x09, c));
        return d.WriteReg(pageReg(0), pageVal(0x0A, (c >> 8) & 7));
    case SonyShape::M14: {
        const uint16_t t[] = {pageReg(6), pageVal(0x00, c), pageReg(6), pageVal(0x01, (c >> 8) & 0xF),
                              pageReg(6), pageVal(0x02, c), pageReg(6), pageVal(0x03, (c >> 8) & 0xF)};
        return regBulk(d, t);
    }
    }
    return E_UNEXPECTED;
}

uint16_t SonyLevelLineLength(const SonyLevelTable &table, uint16_t level, bool usb2,
                             uint8_t resIndex, bool wide)
{
    const unsigned column = resIndex < 2 ? resIndex : 2;
    uint16_t value = table.other;
    if (level < table.count) {
        const SonyLevelRow &row = table.rows[level];
        if (usb2)
            value = row.usb2[column];
        else
            value = wide ? row.usb3Wide[column] : row.usb3[column];
    }
    // USB2 has no column for wide pixels, so its value is doubled here: 20000 becomes 40000. This
    // also applies to table.other, and an entry above 32767 would not fit after doubling.
    if (usb2 && wide)
        value = static_cast<uint16_t>(value * 2);
    return value;
}

// Scales the window width by 742.5 MHz over the link rate, but never goes below the row's minimum.
// At level 0 on USB3, index 0 and narrow pixels, a width of 4000 gives 3437, while a width of 1000
// gives 859 and returns 1334.
uint16_t Sony0809LineLength(uint16_t level, bool usb2, uint8_t resIndex, bool wide,
                            uint32_t roiWidth)
{
    struct Rate {
        uint16_t minimum;
        double narrow;
        double wide;
    };
    // Per level: USB3 index 0, USB3 other indexes, USB2 index 0, USB2 other indexes.
    static const Rate kRates[6][4] = {
        {{1334, 864e6, 432e6}, {1146, 864e6, 864e6}, {1334, 172.8e6, 86.4e6}, {1146, 302.4e6, 302.4e6}},
        {{1134, 1728e6, 864e6}, {946, 1296e6, 1296e6}, {1134, 172.8e6, 86.4e6}, {946, 388.8e6, 388.8e6}},
        {{934, 2592e6, 1296e6}, {746, 1728e6, 1728e6}, {934, 259.2e6, 129.6e6}, {746, 475.2e6, 475.2e6}},
        {{734, 3456e6, 1728e6}, {546, 1944e6, 1944e6}, {734, 345.6e6, 172.8e6}, {546, 561.6e6, 561.6e6}},
        {{534, 3888e6, 1944e6}, {446, 2592e6, 2592e6}, {534, 388.8e6, 190.08e6}, {446, 648e6, 648e6}},
        {{500, 25032704.0, 25032704.0}, {500, 2.16e9, 2.16e9}, {500, 25032704.0, 25032704.0}, {500, 2.16e9, 2.16e9}},
    };
    const Rate &r = kRates[level < 5 ? level : 5][(usb2 ? 2 : 0) + (resIndex == 0 ? 0 : 1)];
    const double rate = wide ? r.wide : r.narrow;
    const uint16_t value =
        static_cast<uint16_t>(static_cast<uint64_t>(roiWidth * 742500000.0 / rate) & 0xFFFF);
    return value > r.minimum ? value : r.minimum;
}

Sony14Line Sony14LineTiming(uint16_t level, bool usb2, uint8_t resIndex, bool wide)
{
    // [level 0, 1, other][USB3, USB2][index 0, 1, 2+][8-bit, wide]
    static const uint16_t kLines[3][2][3][2] = {
        {{{4760, 9520}, {2448, 4896}, {1680, 3360}}, {{40000, 65530}, {20000, 40000}, {14000, 28000}}},
        {{{3166, 6332}, {1628, 3256}, {1118, 2236}}, {{26600, 53200}, {13300, 26600}, {9310, 18620}}},
        {{{2380, 4760}, {1224, 2448}, {840, 1680}}, {{20000, 40000}, {10000, 20000}, {7000, 14000}}},
    };
    static const uint16_t kSensorLine[3][2] = {{2380, 4000}, {1500, 2480}, {900, 1600}};
    const unsigned l = level < 2 ? level : 2;
    const unsigned c = resIndex < 2 ? resIndex : 2;
    Sony14Line out{kLines[l][usb2 ? 1 : 0][c][wide ? 1 : 0], kSensorLine[c][wide ? 1 : 0]};
    // At the fastest setting the sensor line follows the line length instead of its own table:
    // index 1 uses 1224 rather than 1500.
    if (l == 2 && !usb2 && !wide)
        out.sensorLine = out.lineLength;
    return out;
}

// Describes a row as whole 512-byte blocks in the low byte of size and the remainder in 8-byte
// units in the high byte. An 8-bit row of 3000 pixels has 5 blocks and 55 units, so size is
// 0x3705.
int32_t Sony14WriteLine(CUsb &d, uint16_t width, uint16_t height, bool wide, Sony14Line line)
{
    const uint32_t w = width;
    uint32_t blocks;
    uint16_t size;
    if (wide) {
        size = static_cast<uint16_t>((((w % 256) >> 2) << 8) | (w >> 8));
        blocks = (w >> 8) + (w % 256 >= 4 ? 1 : 0);
    } else {
        size = static_cast<uint16_t>((((w % 512) >> 3) << 8) | (w >> 9));
        // A partial block counts as a full one, but a remainder under 8 bytes is dropped here just
        // as it is in size, so the two agree. Width 3000 takes 6 blocks a row, and 2000 rows give
        // a frame of 12000 blocks.
        blocks = (w >> 9) + (w % 512 >= 8 ? 1 : 0);
    }
    const uint32_t frame = height * blocks;
    d.WriteReg(0x5A00, size);
    d.WriteReg(0x5C00, u16(frame));
    d.WriteReg(0x5E00, u16(frame >> 16));
    const uint16_t t[] = {pageReg(0x1C), pageVal(0x02, line.sensorLine), pageReg(0x1C),
                          pageVal(0x03, line.sensorLine >> 8), 0x1E00, 6000, 0x8000,
                          line.lineLength};
    return regBulk(d, t);
}

} // namespace calvex
