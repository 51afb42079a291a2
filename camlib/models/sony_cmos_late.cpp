/*
 * Converts exposure times, gains, windows and speed levels into register values and sends them
 * through the CUsb object that the caller passes in. Exposure takes two steps: microseconds become
 * a count of lines, and that count becomes a frame length (vmax) and a value shs, normally with
 * vmax - shs equal to the count. The line length must therefore be known before an exposure can be
 * set. Writes go out singly, as a register table, or gathered in one HwTriples block. No state is
 * kept here between calls; the cooler state that the thermometers consult belongs to the device.
 */
#include "camlib/models/sony_cmos_late.h"

#include <algorithm>
#include <cmath>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/sony_cmos_regs.h"
#include "camlib/usb/csony_cmos.h"

namespace calvex
{

namespace
{

using sonycmos::pageReg;
using sonycmos::pageVal;
using sonycmos::regTable;

uint16_t lo16(uint64_t v)
{
    return static_cast<uint16_t>(v & 0xFFFF);
}

// The temperature register of a board: a signed count of tenths. E_FAIL (output unchanged)
// when it cannot be read or lies at or below -2730.0 degC. viaFloat: the value makes the round
// trip through degrees in single precision, as those boards report it.
int32_t readTenths(CUsb &d, uint16_t reg, bool viaFloat, int16_t *out)
{
    uint16_t raw = 0;
    if (d.ReadReg(reg, &raw) < 0)
        return E_FAIL;
    // The raw word is reinterpreted as signed, so 0xFFF6 reads as -10, which is -1.0 degC.
    const int16_t v = static_cast<int16_t>(raw);
    if (v <= -27300)
        return E_FAIL;
    int16_t t = v;
    if (viaFloat)
        t = static_cast<int16_t>(static_cast<float>(v) / 10.0f * 10.0f);
    // A null out is allowed and turns the call into a plain check that the reading is valid.
    if (out)
        *out = t;
    return S_OK;
}

// The exposure ticks the I/O block keeps in 32 bits: longer exposures saturate instead of
// wrapping into a short count.
uint32_t ticks32(uint64_t ticks)
{
    return ticks > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(ticks);
}

} // namespace

// --- Shared --------------------------------------------------------------------------------

HwTriples &HwTriples::add(uint16_t reg, uint32_t value)
{
    // The block holds at most 24 triples and a further one is dropped without an error, so a
    // longer list needs a larger array. The longest list built here, in SonyGen2SetExpoTime, has
    // 18.
    if (count_ < 24) {
        words_[3 * count_] = 0x02BA;
        words_[3 * count_ + 1] = reg;
        // Only the low 16 bits are kept, which lets callers pass value >> 16 and then value
        // without masking either.
        words_[3 * count_ + 2] = lo16(value);
        ++count_;
    }
    return *this;
}

HwTriples &HwTriples::page(uint8_t page, uint8_t address, uint32_t data)
{
    return add(pageReg(page), pageVal(address, data));
}

int32_t HwTriples::send(CUsb &device) const
{
    // Only the filled part goes out: 6 bytes for each triple, that is three 16-bit words.
    return device.bWriteHwBulk(bytes(), words_);
}

// Gain 200 gives log10(2) * 200 = 60.2, truncated to 60; gain 2000 gives 260, which no longer fits
// a byte. Callers therefore write bit 8 to a second register.
uint16_t SonyDecibelGainCode(uint16_t gain)
{
    const double g = gain < 100 ? 100.0 : gain;
    return static_cast<uint16_t>(static_cast<int32_t>(std::log10(g / 100.0) * 200.0));
}

uint16_t SonyReciprocalGainCode(uint16_t gain)
{
    // Holding the gain at 100 or more prevents a division by zero and keeps the quotient at 2048
    // or less. A gain of 90 would give 2275, which wraps in 11 bits to 1821, the code of a high
    // gain. In range, gain 100 gives 0, 200 gives 1024 and 400 gives 1536.
    const int32_t g = gain < 100 ? 100 : gain;
    return static_cast<uint16_t>(-(204800 / g) & 0x7FF);
}

// Gain 100 gives log10(1.15) * 213.33 + 256 = 268.9, so c = 268 and the result is 0x610C. Gain
// 1400 gives c = 513, which is held to 0x61FF.
uint16_t Sony16mpGainValue(uint16_t gain)
{
    const double g = gain < 100 ? 100.0 : gain;
    const uint16_t c = static_cast<uint16_t>(
        static_cast<int32_t>(std::log10(g * 0.0115) * 213.33333333333334 + 256.0));
    if (c <= 127)
        return 0x6080;
    if (c >= 511)
        return 0x61FF;
    return static_cast<uint16_t>(0x6000 + c);
}

const SonyAlignRow kSonyAlignGen1 = {4, 8, 8, true, 64, 64, false};
const SonyAlignRow kSonyAlignGen2 = {4, 16, 16, true, 256, 32, false};
const SonyAlignRow kSonyAlign1921 = {4, 8, 8, false, 240, 240, false};

// --- 15/17 ---------------------------------------------------------------------------------

SonyLines SonyGen1Frame(uint32_t lineLength, uint16_t frameHeight, uint32_t timeUs)
{
    const uint64_t t = std::max<uint32_t>(timeUs, 5);
    // 20 ticks per microsecond after a 5 us offset, rounded to the nearest line by adding half a
    // line. A zero line length, a zero count or one beyond 32 bits becomes a single line.
    uint64_t l = lineLength ? (20 * (t - 5) + lineLength / 2) / lineLength : 0;
    if (l == 0 || l > 0xFFFFFFFFull)
        l = 1;
    const uint32_t vmax = frameHeight + 76u;
    // While the exposure fits, the frame keeps its length and shs stays above 12; beyond that shs
    // is pinned at 12 and the frame grows. With line length 360 and height 1100, 10000 us is 555
    // lines, giving vmax 1176 and shs 621. 100000 us is 5555 lines, giving vmax 5567 and shs 12.
    if (l < frameHeight + 64u)
        return {vmax, static_cast<uint32_t>(vmax - l)};
    return {l > 0xFFFFFFF2ull ? 0xFFFFFFF3u : static_cast<uint32_t>(l + 12), 12};
}

int32_t SonyGen1SetExpoTime(CUsb &d, uint32_t lineLength, uint16_t frameHeight, uint32_t timeUs)
{
    const SonyLines f = SonyGen1Frame(lineLength, frameHeight, timeUs);
    // Equals 20 * (t - 5), the same offset as in SonyGen1Frame, so 5 us or less gives 0 and cannot
    // go negative. 10000 us gives 199900 = 0x30CDC, split into 3 and 0x0CDC.
    const uint32_t ticks = ticks32(20ull * std::max<uint32_t>(timeUs, 5) - 100);
    // The three bytes of shs lie between page 2 register 0x34 = 1 and its return to 0; keep any
    // further part of the value inside that bracket.
    const uint16_t t[] = {pageReg(2), pageVal(0x34, 1),
                          pageReg(4), pageVal(0x40, f.shs),
                          pageReg(4), pageVal(0x41, f.shs >> 8),
                          pageReg(4), pageVal(0x42, f.shs >> 16),
                          pageReg(2), pageVal(0x34, 0),
                          0x4000,     lo16(f.vmax >> 16),
                          0x5000,     lo16(f.vmax),
                          0xEC05,     lo16(ticks >> 16),
                          0xEC06,     lo16(ticks)};
    return regTable(d, t);
}

int32_t SonyGen1SetGain(CUsb &d, uint16_t gain)
{
    const uint16_t code = SonyDecibelGainCode(gain);
    // The code is split over two registers: gain 2000 gives 260 = 0x104, so 0x14 takes 4 and 0x15
    // takes the ninth bit, 1.
    const uint16_t t[] = {pageReg(2), pageVal(0x34, 1), pageReg(7), pageVal(0x14, code),
                          pageReg(7), pageVal(0x15, (code >> 8) & 1), pageReg(2),
                          pageVal(0x34, 0)};
    return regTable(d, t);
}

uint32_t SonyGen1LineLength(bool model17, uint16_t level, bool usb2, bool wide)
{
    static const uint16_t k15[] = {360, 240, 180};
    static const uint16_t k17[] = {1040, 720, 520};
    static const uint16_t kUsb2[] = {1800, 1200, 900};
    // This check must precede the table lookups, which have entries for levels 0 to 2 only. On
    // USB2 wide pixels double the line length and the model makes no difference; on USB3 the model
    // decides and wide is ignored.
    if (level > 2)
        return usb2 && wide ? 4000 : 2000;
    if (usb2)
        return kUsb2[level] * (wide ? 2u : 1u);
    return model17 ? k17[level] : k15[level];
}

int32_t SonyGen1Window(CUsb &d, uint16_t w, uint16_t h, uint16_t x, uint16_t y)
{
    // The sensor window is 16 columns and 8 rows larger than the picture, while the 0xA200 and
    // 0xA400 crop registers get the requested size. A width of 1600 gives ww = 1616 = 0x650,
    // written as 0x50 and 0x06, and 400 in 0xA200.
    const uint32_t ww = w + 16u, hh = h + 8u;
    const uint16_t t[] = {pageReg(3), pageVal(0x04, 3),
                          pageReg(3), pageVal(0x20, x),
                          pageReg(3), pageVal(0x21, (x >> 8) & 0x1F),
                          pageReg(3), pageVal(0x22, y),
                          pageReg(3), pageVal(0x23, (y >> 8) & 0xF),
                          pageReg(3), pageVal(0x24, ww),
                          pageReg(3), pageVal(0x25, (ww >> 8) & 0x1F),
                          pageReg(3), pageVal(0x26, hh),
                          pageReg(3), pageVal(0x27, (hh >> 8) & 0xF),
                          0xA200,     static_cast<uint16_t>(w / 4),
                          0xA400,     h,
                          0xA600,     2,
                          0xA800,     35};
    return regTable(d, t);
}

int32_t SonyGen1Blocks(CUsb &d, uint16_t w, uint16_t h, bool wide)
{
    d.WriteReg(0xB200, 1);
    uint16_t line = 0;
    uint32_t blocks = 0;
    if (!wide) {
        // The low byte holds the whole blocks of a line and the high byte the remainder in steps
        // of 8 pixels. Width 1600 is 3 blocks of 512 plus 64 pixels, so line = 0x0803. The
        // remainder counts as a fourth block, and 1100 rows make 4400. Wide pixels halve both the
        // block and the step.
        line = static_cast<uint16_t>((((w % 512) >> 3) << 8) | ((w >> 9) & 0x7F));
        blocks = (w >> 9) + (w % 512 >= 8 ? 1u : 0u);
    } else {
        line = static_cast<uint16_t>((((w % 256) >> 2) << 8) | (w >> 8));
        blocks = (w >> 8) + (w % 256 >= 4 ? 1u : 0u);
    }
    d.WriteReg(0x5C00, line);
    d.WriteReg(0x5E00, lo16(h * blocks));
    return d.WriteReg(0xB200, 0);
}

int32_t SonyGen1TecEnable(CUsb &d, bool on)
{
    // The cooler register is cleared first in both directions and set to 1 only after the start
    // table has run. Write results are dropped and S_OK is returned regardless.
    SetCoolerReg(d, 0);
    if (on) {
        static const uint16_t kStart[] = {0xFFFF, 20, 0xB000, 0,  0xFFFF, 20, 0xD000, 0,
                                          0xFFFF, 20, 0xA000, 48, 0xFFFF, 20};
        regTable(d, kStart);
        SetCoolerReg(d, 1);
    } else {
        d.clock().SleepMs(20);
        d.WriteReg(0xF000, 0);
    }
    return S_OK;
}

int32_t SonyGen1Temperature(CUsb &d, bool viaFloat, int16_t *tenthsC)
{
    // With the cooler off, a reading has to be triggered by writing the register, twice with a
    // pause after each; otherwise the register is just read. A failed trigger ends in E_FAIL and
    // leaves the output untouched.
    if (d.coolerState_ == 0) {
        for (int i = 0; i < 2; ++i) {
            if (d.WriteReg(0x6000, 0) < 0)
                return E_FAIL;
            d.clock().SleepMs(1);
        }
    }
    return readTenths(d, 0x6000, viaFloat, tenthsC);
}

// --- 16/18 and 20/22 -------------------------------------------------------------------------

int32_t SonyGen2SetExpoTime(CUsb &d, uint32_t initlength, uint32_t minVmax, uint32_t precise,
                            double clockFactor, uint32_t timeUs)
{
    // Without a line length or a frame-rate limit there is no frame to fit the exposure into.
    if (initlength == 0 || precise == 0)
        return E_UNEXPECTED;
    const uint64_t t = timeUs > 5 ? timeUs - 5u : 0u;
    const uint64_t g = static_cast<uint64_t>(static_cast<double>(t) * clockFactor);
    uint64_t l = (50 * t + initlength / 2) / initlength;
    // The frame-rate limit sets a second lower bound for vmax. At 50 clocks per microsecond,
    // precise works out as tenths of a frame per second: initlength 436 and precise 1000 give 1146
    // lines, and the larger of that and minVmax wins. The product is formed in 64 bits so that it
    // cannot wrap.
    const uint64_t limited = 500000000ull / (uint64_t{initlength} * precise);
    const uint32_t vmax = static_cast<uint32_t>(std::max<uint64_t>(minVmax, limited));
    logInfo("%s: vmax = %u, precise = %u, initlength = %u", "SetExpoTimeInternal", vmax, precise,
            initlength);
    if (l == 0 || l > 0xFFFFFFFFull)
        l = 1;
    uint32_t shs = 16, frame = 0;
    // Signed arithmetic matters here: a vmax below 16 would wrap around if subtracted unsigned.
    // With vmax 1146 and initlength 436, 2005 us is 229 lines, so shs = 917 and the frame stays
    // 1146. Longer exposures pin shs at 16 and stretch the frame to l + 16.
    if (static_cast<int64_t>(l) < static_cast<int64_t>(vmax) - 16) {
        shs = static_cast<uint32_t>(vmax - l);
        frame = vmax;
    } else {
        frame = l > 0xFFFFFFEEull ? 0xFFFFFFFFu : static_cast<uint32_t>(l + 16);
    }
    const uint32_t start = initlength * shs;
    const uint64_t shortest = uint64_t{initlength} * minVmax;
    const uint32_t l1 = static_cast<uint32_t>(l + 1);
    HwTriples b;
    b.page(2, 0x34, 1).page(4, 0x40, shs).page(4, 0x41, shs >> 8).page(4, 0x42, shs >> 16);
    b.page(2, 0x34, 0).add(0x0500, frame >> 16).add(0x0600, frame);
    b.add(0xEC30, start >> 16).add(0xEC31, start);
    // g is spread over three registers from high to low, bits 47..32, 31..16 and 15..0. The
    // register numbers are not consecutive, so the order must be taken from the shifts; the same
    // goes for shortest below.
    b.add(0xEC05, g >> 32).add(0xEC06, g >> 16).add(0xEC10, g);
    b.add(0xEC24, shortest >> 32).add(0xEC0C, shortest >> 16).add(0xEC25, shortest);
    b.add(0xEC62, l1 >> 16).add(0xEC63, l1).add(0xEC66, minVmax);
    return b.send(d);
}

int32_t Sony2022SetExpoTime(CUsb &d, uint32_t initlength, uint32_t minVmax, uint32_t precise,
                            double clockFactor, uint8_t resIndex, uint32_t timeUs)
{
    if (initlength == 0 || precise == 0)
        return E_UNEXPECTED;
    // Only two registers carry this count on these boards, hence the saturation to 32 bits. Unlike
    // on 16/18, no 5 us are subtracted first.
    const uint32_t g = ticks32(static_cast<uint64_t>(timeUs * clockFactor));
    const uint64_t limited = 490050000ull / (uint64_t{precise} * initlength);
    const uint32_t vmax = static_cast<uint32_t>(std::max<uint64_t>(minVmax, limited));
    logInfo("%s: vmax = %u, precise = %u, initlength = %u", "SetExpoTimeInternal", vmax, precise,
            initlength);
    static const double kOffset[] = {209, 157, 135};
    // The line count is truncated, not rounded, after a start offset that depends on the index. At
    // index 0 with initlength 690, 10000 us gives (490050 - 209) / 690 = 709 lines; with vmax
    // 7102, shs becomes 6393.
    const double lines = (49.005 * timeUs - kOffset[std::min<uint8_t>(resIndex, 2)]) / initlength;
    // An exposure shorter than the sensor's start clocks is no line at all.
    uint32_t l = lines <= 0 ? 0u : static_cast<uint32_t>(static_cast<uint64_t>(lines));
    uint32_t shs = 15, frame = 16;
    // A zero count is raised to one line if vmax leaves room for it. Otherwise the preset pair of
    // frame 16 and shs 15 remains, which is also one line apart.
    if (l == 0 && vmax > 15)
        l = 1;
    if (l != 0) {
        if (static_cast<int64_t>(l) < static_cast<int64_t>(vmax) - 14) {
            shs = vmax - l;
            frame = vmax;
        } else {
            frame = l >= 0xFFFFFFF0u ? 0xFFFFFFFFu : l + 15;
        }
    }
    const uint32_t start = initlength * shs;
    const uint64_t shortest = uint64_t{initlength} * minVmax;
    HwTriples b;
    b.page(0, 0x0B, shs).page(0, 0x0C, shs >> 8).add(0x0500, frame >> 16).add(0x0600, frame);
    b.add(0xEC06, g >> 16).add(0xEC10, g).add(0xEC30, start >> 16).add(0xEC31, start);
    b.add(0xEC24, shortest >> 32).add(0xEC0C, shortest >> 16).add(0xEC25, shortest);
    return b.send(d);
}

int32_t SonyGen2SetGain(CUsb &d, uint16_t gain)
{
    const uint16_t code = SonyDecibelGainCode(gain);
    HwTriples b;
    // Same register sequence as SonyGen1SetGain, but sent as one bulk block.
    b.page(2, 0x34, 1).page(7, 0x14, code).page(7, 0x15, (code >> 8) & 1).page(2, 0x34, 0);
    return b.send(d);
}

int32_t Sony2022SetGain(CUsb &d, uint16_t gain)
{
    const uint16_t code = SonyReciprocalGainCode(gain);
    HwTriples b;
    // Low byte first, then the upper three of the 11 bits: gain 400 gives 1536 = 0x600, written as
    // 0 and 6.
    b.page(0, 0x09, code).page(0, 0x0A, (code >> 8) & 7);
    return b.send(d);
}

uint32_t SonyInitLength(uint32_t baseLineLength, uint8_t percent)
{
    // A percentage of 0 selects the longest line instead of dividing by zero. Base 690 at 70
    // percent gives 985, which the last line rounds up to 986. The cap is itself even, so that
    // rounding cannot pass 0xFFFE.
    uint32_t v = percent ? baseLineLength * 100u / percent : 0xFFFEu;
    if (v >= 0xFFFF)
        v = 0xFFFE;
    if (v == 0)
        v = 2;
    return v + (v & 1);
}

uint32_t SonyGen2BaseLine(bool usb2, bool wide)
{
    return usb2 ? (wide ? 6640 : 3320) : 436;
}

uint32_t Sony2022BaseLine(uint8_t resIndex, bool usb2, bool wide)
{
    // Indexes above 2 use the last entry. Wide pixels double the line on USB2, but on USB3 they
    // have a table of their own: at index 2 both widths need 220.
    const uint8_t i = std::min<uint8_t>(resIndex, 2);
    if (usb2) {
        static const uint32_t kUsb2[] = {8193, 2066, 909};
        return kUsb2[i] * (wide ? 2u : 1u);
    }
    static const uint32_t kNarrow[] = {690, 270, 220};
    static const uint32_t kWide[] = {1380, 367, 220};
    return wide ? kWide[i] : kNarrow[i];
}

uint32_t Sony2022MinVmax(uint8_t resIndex)
{
    static const uint32_t k[] = {3728, 3713, 3744};
    return k[std::min<uint8_t>(resIndex, 2)];
}

uint16_t SonyGen2LineTiming(CUsb &d, uint32_t w, uint32_t h, bool wide, bool realTime,
                            bool model2022)
{
    // The added 4096 also keeps the divisor from being zero for an empty window. For 1600 x 1100
    // narrow pixels p = 1764096, so period = 290 - 1 = 289 and pacing = 509823744.
    const uint32_t p = w * h * (wide ? 2u : 1u) + 4096u;
    const uint16_t period = lo16(512000000u / p - 1);
    const uint32_t pacing = period * p;
    HwTriples b;
    b.add(0xB600, realTime ? 0 : period).add(0xB800, p & 0xFFF8).add(0xBA00, p >> 16);
    b.add(0xBC00, pacing).add(0xBE00, pacing >> 16);
    b.send(d);
    if (!model2022) {
        // Counts units of 16 narrow or 8 wide pixels, plus 4, in groups of 64. 1600 x 1100 narrow
        // gives q = 110004: 1718 groups in 0x5C00 and the remaining 52 in the high byte of 0x5A00.
        const uint32_t q = w * h / (wide ? 8u : 16u) + 4u;
        d.WriteReg(0x5A00, lo16((q % 64) << 8));
        d.WriteReg(0x5C00, lo16(q / 64));
        d.WriteReg(0x5E00, lo16((q / 64) >> 16));
    } else {
        const uint32_t size = wide ? 512 : 1024;
        const uint32_t n = w / size, r = w % size;
        // Same layout as in SonyGen1Blocks, with blocks twice as large. 5440 narrow pixels are 5
        // blocks of 1024 plus 320, written as 0x1405; over 3648 rows the count is 6 * 3648 =
        // 21888.
        d.WriteReg(0x5A00, lo16(((r / (wide ? 8 : 16)) << 8) + n));
        d.WriteReg(0x5C00, lo16(h * (n + (r >= (wide ? 8u : 16u) ? 1u : 0u))));
    }
    return period;
}

void SonyGen2Window(CUsb &d, uint16_t w, uint16_t h, uint16_t x, uint16_t y)
{
    // The sensor again gets 16 columns and 8 rows more than the crop registers 0x0800 and 0x0900.
    // The result of the send is dropped.
    const uint32_t ww = w + 16u, hh = h + 8u;
    HwTriples b;
    b.page(3, 0x04, 3).page(3, 0x20, x).page(3, 0x21, (x >> 8) & 0x1F).page(3, 0x22, y);
    b.page(3, 0x23, (y >> 8) & 0xF).page(3, 0x24, ww).page(3, 0x25, (ww >> 8) & 0x1F);
    b.page(3, 0x26, hh).page(3, 0x27, (hh >> 8) & 0xF);
    b.add(0x0800, w / 4).add(0x0900, h).add(0x0A00, 1).add(0x0B00, 35);
    b.send(d);
}

void Sony2022Window(CUsb &d, uint8_t resIndex, uint16_t w, uint16_t h, uint16_t x, uint16_t y,
                    uint16_t yOffset0, uint16_t yOffset)
{
    static const uint32_t kX[] = {92, 48, 32};
    HwTriples b;
    b.add(0x0800, w / 4).add(0x0900, h);
    // The offset is added before the division, so the sum is rounded down to a multiple of 4
    // pixels. At x = 0 the three indexes give 23, 12 and 8.
    b.add(0x0A00, (x + kX[std::min<uint8_t>(resIndex, 2)]) / 4);
    b.add(0x0B00, y + (resIndex == 0 ? yOffset0 : yOffset));
    b.send(d);
}

int32_t SonySwitchTriggerMode(CUsb &d, bool on)
{
    int32_t hr = 0;
    // The two directions mirror each other: 0x0100 is cleared before the flush when switching on,
    // and set to 0xFFFF only after it when switching off. 0xEC00 is reached only if both steps
    // succeed.
    if (on) {
        if ((hr = d.WriteReg(0x0100, 0)) < 0 || (hr = d.DdrFlush()) < 0)
            return hr;
    } else {
        if ((hr = d.DdrFlush()) < 0 || (hr = d.WriteReg(0x0100, 0xFFFF)) < 0)
            return hr;
    }
    return d.WriteReg(0xEC00, on ? 1 : 0);
}

int32_t SonyGen2TecEnable(CUsb &d, bool on)
{
    // The cast is unchecked, so this may only be called with a device that really is a CSonyCmos.
    CSonyCmos &s = static_cast<CSonyCmos &>(d);
    s.SetCoolerReg2(0);
    if (on) {
        static const uint16_t kStart[] = {0x4900, 0, 0x4400, 0, 0x4800, 0x30};
        regTable(d, kStart);
        s.SetCoolerReg2(1);
    } else {
        d.WriteReg(0x4500, 0);
    }
    return S_OK;
}

int32_t SonyGen2SetHeat(CUsb &d, uint16_t level)
{
    if (level == 0) {
        d.WriteReg(0x4D00, 0);
        return S_OK;
    }
    // Levels 1 to 4 write falling values, 350 down to 0, and a level above 4 is treated like level
    // 1. The value is in place before 0x4D00 switches to 1.
    static const uint16_t kHeat[] = {350, 250, 150, 0};
    d.WriteReg(0x4E00, level <= 4 ? kHeat[level - 1] : 350);
    return d.WriteReg(0x4D00, 1);
}

int32_t SonyGen2SetFan(CUsb &d, uint16_t level)
{
    // Any nonzero level has the same effect. Level 0 also clears the cooler register and 0x4500,
    // as SonyGen2TecEnable does when disabling, so turning the fan off takes the cooler with it.
    if (level != 0)
        return d.WriteReg(0x4900, 0);
    static_cast<CSonyCmos &>(d).SetCoolerReg2(0);
    d.WriteReg(0x4A00, 0);
    return d.WriteReg(0x4500, 0);
}

int32_t SonyGen2Temperature(CUsb &d, bool viaFloat, int16_t *tenthsC)
{
    // Same rule as in SonyGen1Temperature, except that a failed trigger is not reported; only the
    // read that follows decides the result.
    if (d.coolerState_ == 0) {
        static const uint16_t kTrigger[] = {0x4000, 0, 0xFFFF, 1, 0x4000, 0, 0xFFFF, 1};
        regTable(d, kTrigger);
    }
    return readTenths(d, 0x4000, viaFloat, tenthsC);
}

// --- 19/21 -----------------------------------------------------------------------------------

SonyLines Sony1921Frame(uint32_t lineLength, uint16_t frameHeight, uint8_t resIndex,
                        uint32_t timeUs)
{
    // 48 clocks per microsecond, rounded to the nearest line and never fewer than 4. At index 0
    // with line length 2160 and height 3648, 10000 us is 222 lines, giving vmax 3728 and shs 3506.
    uint64_t l = lineLength ? (48ull * timeUs + lineLength / 2) / lineLength : 0;
    if (lineLength == 0 || l > 0xFFFFFFFFull || l < 4)
        l = 4;
    static const uint32_t kVmax[] = {0, 2240, 3713, 3744};
    const uint8_t i = std::min<uint8_t>(resIndex, 3);
    const uint32_t vmax = i == 0 ? frameHeight + 80u : kVmax[i];
    // Index 3 has a higher minimum of 8 lines: 3744 - 3736.
    if (i == 3 && l < 8)
        return {3744, 3736};
    if (l < vmax - 15u)
        return {vmax, static_cast<uint32_t>(vmax - l)};
    return {l >= 0xFFFFFFF0ull ? 0xFFFFFFFFu : static_cast<uint32_t>(l + 15), 15};
}

int32_t Sony1921SetExpoTime(CUsb &d, uint32_t lineLength, uint16_t frameHeight,
                            uint8_t resIndex, uint32_t timeUs)
{
    const SonyLines f = Sony1921Frame(lineLength, frameHeight, resIndex, timeUs);
    const uint16_t t[] = {pageReg(0), pageVal(0x0B, f.shs), pageReg(0), pageVal(0x0C, f.shs >> 8),
                          0x4000,     lo16(f.vmax >> 16),   0x5000,     lo16(f.vmax)};
    return regTable(d, t);
}

int32_t Sony1921SetGain(CUsb &d, uint16_t gain)
{
    const uint16_t code = SonyReciprocalGainCode(gain);
    d.WriteReg(pageReg(0), pageVal(0x09, code));
    return d.WriteReg(pageReg(0), pageVal(0x0A, (code >> 8) & 7));
}

uint32_t Sony1921LineLength(bool model21, uint16_t level, bool usb2, uint8_t resIndex,
                            bool wide, uint16_t roiWidth)
{
    // Per level: index 0, 1, 2, 3 as (wide, 8-bit).
    static const uint16_t kUsb2[4][4][2] = {
        {{43200, 21600}, {31500, 15600}, {12000, 6000}, {4800, 2400}},
        {{28800, 14400}, {21000, 10400}, {8000, 4000}, {3200, 1600}},
        {{21600, 10800}, {14000, 6900}, {6000, 3000}, {2400, 1200}},
        {{14400, 7200}, {10500, 5200}, {4000, 2000}, {1600, 800}}};
    static const uint16_t kUsb3[4][4][2] = {
        {{4320, 2160}, {3150, 1560}, {1260, 750}, {600, 600}},
        {{2880, 1440}, {2100, 1040}, {840, 500}, {400, 400}},
        {{2160, 1080}, {1400, 690}, {630, 380}, {300, 300}},
        {{1440, 720}, {1050, 520}, {420, 250}, {200, 200}}};
    static const uint16_t kUsb3Colour[4][4] = {{6400, 5300, 1600, 840},
                                               {4260, 3530, 1278, 640},
                                               {3200, 2650, 1068, 508},
                                               {2560, 2120, 852, 420}};
    const uint8_t i = std::min<uint8_t>(resIndex, 3);
    const int w = wide ? 0 : 1;
    uint32_t v = 2160;
    // On USB2 both models share one table. On USB3 model21 has its own, which does not depend on
    // the pixel width. Levels above 3 keep the preset 2160.
    if (level <= 3)
        v = usb2 ? kUsb2[level][i][w] : model21 ? kUsb3Colour[level][i] : kUsb3[level][i][w];
    if (i != 0)
        return v;
    // The full-frame index reads only the window's width.
    const uint32_t scaled = static_cast<uint32_t>(v * (roiWidth / 5440.0)) + 32;
    return std::max<uint32_t>(scaled, usb2 ? 7200 : 720);
}

void Sony1921Window(CUsb &d, uint8_t resIndex, uint16_t w, uint16_t h, uint16_t x, uint16_t y)
{
    const uint16_t width = static_cast<uint16_t>((w / 4) & 0x3FFF);
    if (resIndex == 0) {
        // The rows left over from 3648 are halved: a height of 2048 gives m = 800 = 0x320, written
        // as 0x20 and 3. Only index 0 programs sensor registers; the other indexes set just the
        // four crop registers.
        const int32_t m = (3648 - static_cast<int32_t>(h)) / 2;
        const uint16_t t[] = {pageReg(0), pageVal(0x6F, y),
                              pageReg(0), pageVal(0x70, (y >> 8) & 0xF),
                              pageReg(0), pageVal(0x71, static_cast<uint32_t>(m)),
                              pageReg(0), pageVal(0x72, (static_cast<uint32_t>(m) >> 8) & 7),
                              0xA200,     width,
                              0xA400,     h,
                              0xA600,     static_cast<uint16_t>(x / 4 + 30),
                              0xA800,     41};
        regTable(d, t);
        return;
    }
    static const uint16_t kX[] = {0, 20, 17, 11};
    static const uint16_t kY[] = {0, 17, 15, 15};
    const uint8_t i = std::min<uint8_t>(resIndex, 3);
    d.WriteReg(0xA200, width);
    d.WriteReg(0xA400, h);
    d.WriteReg(0xA600, static_cast<uint16_t>(x / 4 + kX[i]));
    d.WriteReg(0xA800, static_cast<uint16_t>(y + kY[i]));
}

int32_t Sony1921Blocks(CUsb &d, uint16_t w, uint16_t h, bool wide)
{
    d.WriteReg(0xE800, 0);
    const uint32_t size = wide ? 256 : 512, step = wide ? 4 : 8;
    const uint32_t n = w / size, r = w % size;
    d.WriteReg(0x5A00, lo16(((r / step) << 8) + n));
    // The count needs both halves: 5440 wide pixels are 21 blocks of 256 plus a remainder, so 3648
    // rows make 22 * 3648 = 80256 = 0x13980. That puts 1 in 0x5E00 and 0x3980 in 0x5C00.
    const uint32_t blocks = h * (n + (r >= step ? 1u : 0u));
    d.WriteReg(0x5C00, lo16(blocks));
    d.WriteReg(0x5E00, lo16(blocks >> 16));
    return d.WriteReg(0xE800, 1);
}

const uint16_t kSony1921Stop[10] = {0xB600, 0, 0x1000, 0x0800, 0x1000, 0x0000, 0x0A00, 0,
                                    0xFFFF, 1};
const uint16_t kSony1921Flush[10] = {0xFFFF, 1, 0xE800, 0, 0xFFFF, 1, 0xE800, 1, 0xFFFF, 1};
// Equals the first three pairs of kSony1921Stop, without the write to 0x0A00 and the pause that
// end that table.
const uint16_t kSony1921Release[6] = {0xB600, 0, 0x1000, 0x0800, 0x1000, 0x0000};
const uint16_t kSony1921Arm1[16] = {0x1000, 0x0800, 0xE600, 0, 0x0A00, 0,      0x0A00, 1,
                                    0xFFFF, 10,     0x0A00, 0, 0xFFFF, 1,      0xE600, 1};
// Leaves 0x0A00 at 1, whereas kSony1921Arm1 raises it only for a pause of 10 and ends with it at
// 0.
const uint16_t kSony1921Arm2[22] = {0xFFFF, 1,  0x1000, 0x0801, 0xB600, 1,      0xE800, 0,
                                    0xFFFF, 1,  0xE800, 1,      0xFFFF, 1,      0x0A00, 1,
                                    0xFFFF, 10, 0x1000, 0x0010, 0xB600, 1};

// --- 23/24 -----------------------------------------------------------------------------------

SonyLines Sony16mpFrame(bool model24, uint16_t fpga, uint32_t lineLength, uint8_t resIndex,
                        uint32_t timeUs)
{
    static const uint32_t kVmax0[] = {3620, 2275, 1226};
    const uint32_t vmax0 = kVmax0[std::min<uint8_t>(resIndex, 2)];
    uint64_t l = 0;
    bool fits = lineLength != 0;
    if (fits && model24) {
        l = (54ull * timeUs + lineLength / 2) / lineLength;
    } else if (fits) {
        const double clock = (fpga >= 0x0500 && fpga <= 0x0FFF) ? 54.0 : 53.539;
        const double x = timeUs * clock / lineLength + 0.5;
        // Converting a double beyond the 64-bit range is undefined in C++, so such a value is
        // replaced by the maximum. The check after it then rejects any count beyond 32 bits and
        // uses a one-line exposure.
        l = x >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(x);
    }
    if (!fits || l == 0 || l > 0xFFFFFFFFull)
        return {vmax0, vmax0 - 1};
    // Short exposures keep the fixed frame: on model24 at index 0 with line length 2880, 10000 us
    // is 188 lines, so shs = 3432. From 3610 lines on, shs is 10 and vmax is l + 10. The other
    // model stops at 0x1FFFF, which is 0x1FFF5 + 10.
    if (l < vmax0 - 10)
        return {vmax0, static_cast<uint32_t>((vmax0 - l) & 0x1FFF)};
    if (!model24 && l >= 0x1FFF5)
        return {0x1FFFF, 10};
    if (model24 && l > 0xFFFFFFF4ull)
        return {0xFFFFFFFFu, 10};
    return {static_cast<uint32_t>(l + 10), 10};
}

int32_t Sony16mpSetExpoTime(CUsb &d, bool model24, uint16_t fpga, uint32_t lineLength,
                            uint8_t resIndex, uint32_t timeUs)
{
    const SonyLines f = Sony16mpFrame(model24, fpga, lineLength, resIndex, timeUs);
    d.WriteReg8x2(0x63, 0);
    // shs is at most vmax0 - 1, so 3619, and fits the 16 bits. Only the result of the last write
    // reaches the caller.
    d.WriteReg8x2(0x64, lo16(f.shs));
    d.WriteReg(0x4000, lo16(f.vmax >> 16));
    return d.WriteReg(0x5000, lo16(f.vmax));
}

uint32_t Sony16mpLineLength(bool model24, uint16_t level, bool usb2, uint8_t resIndex, bool wide)
{
    // By level: USB2 index 0..2, USB3 index 0..2, USB3 index 0 wide.
    static const uint16_t k23[3][7] = {{24860, 5900, 4400, 7440, 2376, 2936, 7440},
                                       {12430, 3950, 3600, 3720, 1900, 2200, 3720},
                                       {7440, 2970, 2930, 2480, 1548, 1638, 2480}};
    static const uint16_t k24[3][7] = {{16000, 6720, 5200, 2880, 2160, 2880, 4080},
                                       {11000, 4680, 3600, 1440, 1080, 2100, 2040},
                                       {8000, 3360, 2600, 930, 720, 1680, 1350}};
    const uint8_t i = std::min<uint8_t>(resIndex, 2);
    if (level > 2)
        return usb2 && wide ? 14880 : 7440;
    const uint16_t(&row)[7] = model24 ? k24[level] : k23[level];
    if (usb2)
        return lo16(row[i] * (wide ? 2u : 1u));
    // On USB3 wide pixels matter only at index 0, through the seventh column. In k23 that column
    // repeats the fourth, so only k24 changes: at level 1 from 1440 to 2040.
    return (i == 0 && wide) ? row[6] : row[3 + i];
}

} // namespace calvex
