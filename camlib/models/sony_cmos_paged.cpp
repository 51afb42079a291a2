/*
 * Turns an exposure time, a gain or a window into register writes for a Sony sensor and the FPGA
 * in front of it. The speed level gives a line length, the exposure becomes a count of such lines,
 * and that count with the window height gives a frame length and a shutter line, which are split
 * over registers. The paged and the direct functions share this arithmetic and differ in how they
 * address the sensor. No state is kept here: the caller has to pass the line length and window
 * height last programmed, or the exposure comes out wrong.
 */
#include "camlib/models/sony_cmos_paged.h"

#include <cmath>

#include "camlib/api/calvexcam_types.h"
#include "camlib/models/sony_cmos_late.h"
#include "camlib/models/sony_cmos_regs.h"
#include "camlib/models/sony_cmos_window.h"
#include "camlib/usb/cusb.h"

namespace calvex
{

namespace
{

using sonycmos::pageReg;
using sonycmos::pageVal;

uint16_t byteOf(uint32_t v, unsigned shift, uint32_t mask = 0xFF)
{
    return static_cast<uint16_t>((v >> shift) & mask);
}

// Width code, height, horizontal start code and vertical start, each cut to 16 bits; the results
// of the writes are dropped.
void fpgaWindow(CUsb &d, uint32_t a2, uint32_t a4, uint32_t a6, uint32_t a8)
{
    d.WriteReg(0xA200, static_cast<uint16_t>(a2));
    d.WriteReg(0xA400, static_cast<uint16_t>(a4));
    d.WriteReg(0xA600, static_cast<uint16_t>(a6));
    d.WriteReg(0xA800, static_cast<uint16_t>(a8));
}

// vertical step, horizontal step at index 0 and others, every index, minimum size, centred
const SonyAlignRow kSonyAlign0304 = {4, 8, 8, false, 272, 64, false};
const SonyAlignRow kSonyAlign01 = {4, 8, 8, false, 272, 64, false};

// Line lengths: speed 0, 1, 2, 3 and above.
const PagedLineTable kPagedLines04 = {{1320, 920, 660, 660},
                                      {1840, 1200, 920, 660},
                                      {1800, 1220, 900, 660},
                                      {7680, 5200, 3840, 660},
                                      {7680, 5200, 3840, 660},
                                      {3600, 2400, 1800, 660},
                                      {3600, 2400, 1800, 660},
                                      true,
                                      true};
// The last column is 736 in each row, so from speed 3 up model 03 has one line length whatever the
// link, index or format.
const PagedLineTable kPagedLines03 = {{656, 456, 328, 736},
                                      {912, 616, 456, 736},
                                      {720, 480, 360, 736},
                                      {3850, 2560, 1890, 736},
                                      {7700, 5120, 3850, 736},
                                      {1925, 1280, 945, 736},
                                      {3850, 2560, 1890, 736},
                                      false,
                                      false};
// The wide USB 2.0 rows repeat the narrow ones and are not read: with doubleUsb2Wide set,
// PagedLineLength doubles the narrow row, so a change belongs there.
const PagedLineTable kPagedLines01 = {{1160, 840, 580, 660},
                                      {1160, 840, 580, 660},
                                      {1400, 900, 700, 660},
                                      {6000, 4000, 3200, 660},
                                      {6000, 4000, 3200, 660},
                                      {3000, 2000, 1600, 660},
                                      {3000, 2000, 1600, 660},
                                      true,
                                      true};

} // namespace

const SonyAlignRow kSonyAlign02 = {4, 8, 8, false, 400, 320, false};
const PagedLineTable kDirectLines02 = {{540, 390, 330, 330},
                                       {540, 390, 330, 330},
                                       {660, 510, 420, 330},
                                       {2700, 1950, 1650, 1650},
                                       {2700, 1950, 1650, 1650},
                                       {2640, 2040, 1680, 1320},
                                       {2640, 2040, 1680, 1320},
                                       false,
                                       false};

// The fixed frame at index 1 is half the full height plus the 46 lines PagedSetExpoTime adds
// elsewhere: 1536 / 2 + 46 = 814 here, and 2048 / 2 + 46 = 1070 for models 03 and 04.
const SonyPagedRow kSonyPaged01 = {1,     1536,           2048,          49.078, 814,
                                   false, &kPagedLines01, &kSonyAlign01, 2048,   1536};
const SonyPagedRow kSonyPaged03 = {
    3, 2048, 2448, 24.539, 1070, true, &kPagedLines03, &kSonyAlign0304, 2448, 2048};
const SonyPagedRow kSonyPaged04 = {
    4, 2048, 2448, 49.078, 1070, false, &kPagedLines04, &kSonyAlign0304, 2448, 2048};

uint32_t PagedLineLength(const PagedLineTable &t, uint16_t level, bool usb2, uint8_t index,
                         bool wide)
{
    const unsigned s = level < 3 ? level : 3;
    const bool full = index == 0;
    if (!usb2)
        return full ? (wide ? t.usb3Index0Wide[s] : t.usb3Index0[s]) : t.usb3Index1[s];
    uint32_t v;
    // Model 04 at index 0, level 0 and a wide format gives 7680 x 2 = 15360.
    if (t.doubleUsb2Wide)
        v = (full ? t.usb2Index0[s] : t.usb2Index1[s]) * (wide ? 2u : 1u);
    else
        v = full ? (wide ? t.usb2Index0Wide[s] : t.usb2Index0[s])
                 : (wide ? t.usb2Index1Wide[s] : t.usb2Index1[s]);
    return t.round4 ? v & ~3u : v;
}

uint32_t PagedExposureLines(double k, uint32_t timeUs, uint32_t lineLength)
{
    if (lineLength == 0)
        return 0;
    // Adding 0.5 makes the truncation round to nearest. Model 04 at 10000 us with a line of 660:
    // 490780 / 660 + 0.5 = 744.1, so 744 lines.
    const double q = static_cast<double>(timeUs) * k / lineLength + 0.5;
    // Compared before converting: a quotient past 32 bits counts as no exposure at all.
    if (!(q < 4294967296.0))
        return 0;
    return static_cast<uint32_t>(q);
}

PagedFrame PagedExposureFrame(uint32_t v, uint32_t margin, uint32_t n, bool shortFrame)
{
    if (n == 0) {
        if (shortFrame)
            return {11, 10};
        return {v, v - 1};
    }
    // Testing v > margin first keeps the unsigned v - margin from wrapping. With v = 2094 and
    // margin 10, n = 744 puts the shutter at 1350. From n = 2084 on the frame grows instead,
    // starting at the same 2094 lines, so the two cases join without a jump.
    if (v > margin && n < v - margin)
        return {v, v - n};
    // Held at all ones because n + 10 would wrap to a tiny frame: 0xFFFFFFF6 + 10 is 0 in 32 bits.
    return {n > 0xFFFFFFF4u ? 0xFFFFFFFFu : n + 10, 10};
}

int32_t PagedSetExpoTime(CUsb &d, const SonyPagedRow &row, uint32_t lineLength,
                         uint32_t windowHeight, uint8_t index, uint32_t timeUs)
{
    const uint32_t n = PagedExposureLines(row.expoClock, timeUs, lineLength);
    const uint32_t v = index == 1 ? row.binnedFrame : windowHeight + 46;
    const PagedFrame f = PagedExposureFrame(v, 10, n, index != 1 && (v == 10 || v == 11));
    // The shutter line goes out as 8 + 8 + 4 bits, low byte first: 1350 is 0x0546, sent as 0x46,
    // 0x05 and 0. The first and last pair set and clear address 0x08 of page 2 around the change,
    // so a further register belongs between them.
    const uint16_t t[] = {0x1002,     0x0801,
                          pageReg(2), pageVal(0x8D, f.shs & 0xFF),
                          pageReg(2), pageVal(0x8E, (f.shs >> 8) & 0xFF),
                          pageReg(2), pageVal(0x8F, (f.shs >> 16) & 0x0F),
                          0x4000,     byteOf(f.vmax, 16, 0xFFFF),
                          0x5000,     byteOf(f.vmax, 0, 0xFFFF),
                          0x1002,     0x0800};
    return sonycmos::regTable(d, t);
}

int32_t PagedSetGain(CUsb &d, uint16_t gain)
{
    const uint16_t code = SonyDecibelGainCode(gain);
    const uint16_t t[] = {0x1002,     0x0801,
                          pageReg(4), pageVal(0x04, code & 0xFF),
                          pageReg(4), pageVal(0x05, (code >> 8) & 1),
                          0x1002,     0x0800};
    return sonycmos::regTable(d, t);
}

void PagedWindow(CUsb &d, const SonyPagedRow &row, uint8_t index, uint16_t w, uint16_t h,
                 uint16_t x, uint16_t y)
{
    // A width of 2448 becomes 306 on model 03 and 612 on model 04.
    const uint32_t widthCode = row.eighthWidth ? w >> 3 : w >> 2;
    if (index == 0) {
        // The sensor window is 16 columns and 8 rows larger than the output window. The position
        // goes to the sensor here, so the FPGA's start values stay fixed.
        const uint32_t ww = w + 16u;
        const uint32_t hh = h + 8u;
        const uint16_t t[] = {pageReg(5), pageVal(0x10, x & 0xFF),
                              pageReg(5), pageVal(0x11, (x >> 8) & 0x1F),
                              pageReg(5), pageVal(0x12, y & 0xFF),
                              pageReg(5), pageVal(0x13, (y >> 8) & 0x0F),
                              pageReg(5), pageVal(0x14, ww & 0xFF),
                              pageReg(5), pageVal(0x15, (ww >> 8) & 0x1F),
                              pageReg(5), pageVal(0x16, hh & 0xFF),
                              pageReg(5), pageVal(0x17, (hh >> 8) & 0x0F),
                              0xA200,     static_cast<uint16_t>(widthCode),
                              0xA400,     h,
                              0xA600,     2,
                              0xA800,     static_cast<uint16_t>(row.eighthWidth ? 16 : 12)};
        sonycmos::regTable(d, t);
    } else if (index == 1) {
        // The sensor window is left alone at index 1, so the position goes to the FPGA instead: x
        // = 96 gives 14 on model 03 and 25 on the others.
        if (row.eighthWidth)
            fpgaWindow(d, widthCode, h, (x + 16u) >> 3, y + 14u);
        else
            fpgaWindow(d, widthCode, h, (x + 4u) >> 2, y + 12u);
    }
}

int32_t DirectSetExpoTime(CUsb &d, uint32_t lineLength, uint32_t windowHeight, uint8_t index,
                          uint32_t timeUs)
{
    const uint32_t n = PagedExposureLines(index == 1 ? 24.759 : 27.0, timeUs, lineLength);
    const uint32_t edge = windowHeight + 90;
    // edge is the frame length less 10, so the test names frames of 10 and 11 lines, as in
    // PagedSetExpoTime. At index 0, 5000 us with a line of 330 is 409 lines; a window of 1536
    // gives a frame of 1636 and a shutter line of 1227.
    const PagedFrame f = PagedExposureFrame(windowHeight + 100, 10, n, edge == 0 || edge == 1);
    const uint16_t t[] = {0x3001, 1,
                          0x301E, byteOf(f.shs, 0),
                          0x301F, byteOf(f.shs, 8),
                          0x3020, byteOf(f.shs, 16, 1)};
    // A failure leaves the hold set; the next exposure or gain call releases it.
    int32_t hr = d.WriteReg26Table(t, 8);
    if (hr < 0)
        return hr;
    d.WriteReg(0x4000, byteOf(f.vmax, 16, 0xFFFF));
    d.WriteReg(0x5000, byteOf(f.vmax, 0, 0xFFFF));
    // The hold is released only after the FPGA has been sent the frame length that the shutter
    // line was computed against.
    return d.WriteReg26(0x3001, 0);
}

int32_t DirectSetGain(CUsb &d, uint16_t gain)
{
    const uint16_t code = SonyDecibelGainCode(gain);
    const uint16_t t[] = {0x3001, 1, 0x3014, byteOf(code, 0), 0x3015, byteOf(code, 8), 0x3001, 0};
    return d.WriteReg26Table(t, 8);
}

void DirectWindow(CUsb &d, uint8_t index, uint16_t w, uint16_t h, uint16_t x, uint16_t y)
{
    if (index != 0) {
        fpgaWindow(d, w >> 3, h, (x + 8u) >> 3, y + 19u);
        return;
    }
    // Both sizes carry 32 extra: 2048 columns become 2080, which is 0x0820 and goes out as 0x20,
    // then 0x08.
    const uint32_t ww = w + 32u;
    const uint32_t hh = h + 32u;
    const uint16_t t[] = {
        0x3036, 12,           0x303C, byteOf(x, 0),  0x303D, byteOf(x, 8),  0x3038, byteOf(y, 0),
        0x3039, byteOf(y, 8), 0x303E, byteOf(ww, 0), 0x303F, byteOf(ww, 8), 0x303A, byteOf(hh, 0),
        0x303B, byteOf(hh, 8)};
    d.WriteReg26Table(t, 18);
    fpgaWindow(d, w >> 3, h, 2, 15);
}

} // namespace calvex
