/*
 * Fits a requested rectangle to what a Sony sensor can read out, then programs the sensor window
 * and the FPGA crop for it; black level and temperature conversion are separate helpers.
 * SonyAlignRoi has to run first, because the window functions divide and subtract without checking
 * their input. At index 0 the sensor itself moves to x, y and reads a margin around the window, so
 * the crop only cuts that margin off at a fixed start. At other indexes models 05 to 12 leave the
 * sensor window alone and put x and y into the crop, while model 14 programs both at every index.
 */
#include "camlib/models/sony_cmos_window.h"

#include <algorithm>

#include "camlib/api/calvexcam_types.h"
#include "camlib/models/sony_cmos_regs.h"
#include "camlib/usb/cusb.h"

namespace calvex
{

// vertical step, horizontal step at index 0 and others, every index, minimum size, centred
const SonyAlignRow kSonyAlign05 = {2, 8, 8, false, 360, 320, false};
// The horizontal step of 24 divides by both 4 and 6, the two units Sony06Window crops in, so the
// crop width is exact with either FPGA.
const SonyAlignRow kSonyAlign06 = {4, 24, 24, false, 240, 32, true};
const SonyAlignRow kSonyAlign07 = {4, 24, 24, false, 312, 372, false};
const SonyAlignRow kSonyAlign0809 = {4, 16, 4, false, 256, 372, false};
const SonyAlignRow kSonyAlign1012 = {4, 8, 8, false, 320, 16, false};
// The size rules hold at every index because Sony14Window programs the sensor at every index. The
// vertical step of 8 keeps its y / 4 and 3 * y / 4 exact.
const SonyAlignRow kSonyAlign14 = {8, 16, 16, true, 32, 32, false};

const uint16_t kSony1012TemperatureLayout[6] = {0x1002, 0x1D01, 0x1002, 0x1D00, 0x121E, 0x121F};
// Address and value pairs, except that 0xFFFF, 10 is the wait between setting and releasing the
// two registers.
const uint16_t kSony09ResetTable[10] = {0x3002, 1, 0x3000, 1, 0xFFFF, 10, 0x3000, 0, 0x3002, 0};

namespace
{

using sonycmos::pageReg;
using sonycmos::pageVal;

int32_t down(int32_t v, int32_t step)
{
    return v - v % step;
}
// The C++ remainder takes the sign of v, hence the two branches: with step 4, 5 goes up to 8 and
// -5 goes up to -4.
int32_t up(int32_t v, int32_t step)
{
    const int32_t r = v % step;
    return r == 0 ? v : (r > 0 ? v + step - r : v - r);
}

uint16_t lo(uint32_t v)
{
    return static_cast<uint16_t>(v & 0xFF);
}
uint16_t hi(uint32_t v, uint32_t mask)
{
    return static_cast<uint16_t>((v >> 8) & mask);
}

// Takes width, height, first column and first row. Width and column are in the model's unit of 4,
// 6 or 8 pixels, while height and row are in single rows.
void crop(CUsb &d, uint32_t a2, uint32_t a4, uint32_t a6, uint32_t a8)
{
    d.WriteReg(0xA200, static_cast<uint16_t>(a2));
    d.WriteReg(0xA400, static_cast<uint16_t>(a4));
    d.WriteReg(0xA600, static_cast<uint16_t>(a6));
    d.WriteReg(0xA800, static_cast<uint16_t>(a8));
}

// Callers use a 4-pixel crop unit for this version range, both ends included, and a wider one
// outside it.
bool midFpga(uint16_t fpga)
{
    return fpga >= 0x500 && fpga <= 0xFFF;
}

} // namespace

// Edges snap outward, so the result covers a request with non-negative coordinates: with a step of
// 8, columns 10 to 1001 become 8 to 1008.
Rect SonyAlignRoi(const SonyAlignRow &row, const Rect &rect, uint8_t resIndex, int32_t fullWidth,
                  int32_t fullHeight)
{
    const int32_t hStep = resIndex == 0 ? row.hStep : row.hStepOther;
    Rect r{down(rect.left, hStep), down(rect.top, row.vStep), up(rect.right, hStep),
           up(rect.bottom, row.vStep)};
    if (!row.everyIndex && resIndex != 0)
        return r;
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0)
        r = {0, 0, fullWidth, fullHeight};
    // Grows toward the side with more room. For a full width of 4000 and a minimum of 360, columns
    // 3800 to 3904 have only 96 free on the right, so left moves to 3544. The new edge is not
    // snapped again, which is why the minimum sizes in the rows are multiples of their steps.
    if (r.right - r.left < row.minWidth) {
        if (r.left < fullWidth - r.right)
            r.right = r.left + row.minWidth;
        else
            r.left = r.right - row.minWidth;
    }
    if (r.bottom - r.top < row.minHeight) {
        if (r.top < fullHeight - r.bottom)
            r.bottom = r.top + row.minHeight;
        else
            r.top = r.bottom - row.minHeight;
    }
    // Moves one edge outward until top + bottom is 2160: rows 200 to 1000 become 200 to 1960, and
    // rows 1400 to 2000 become 160 to 2000. As 2160 is a multiple of the vertical step of 4, the
    // edges stay aligned.
    if (row.centred) {
        const int32_t m = 2160 - r.bottom;
        if (r.top <= m)
            r.bottom = 2160 - r.top;
        else
            r.top = m;
    }
    return r;
}

void Sony05Window(CUsb &d, uint8_t resIndex, uint8_t deviceVersion, uint16_t w, uint16_t h,
                  uint16_t x, uint16_t y)
{
    if (resIndex != 0) {
        crop(d, w / 8, h, (x + 8) / 8, y + 20);
        return;
    }
    // The sensor counts rows from the bottom; early interfaces count the full frame from the top.
    const uint32_t ys = (deviceVersion < 50 && h == 2048) ? y + 8u : 4088u - y;
    // The sensor reads 16 columns and rows more than asked for, and the crop at the end cuts the
    // frame back to w by h.
    const uint32_t ww = w + 16u;
    const uint32_t hh = h + 16u;
    d.WriteReg26(0x31A5, 1);
    d.WriteReg26(0x31A4, 1);
    d.WriteReg26(0x319C, lo(x));
    d.WriteReg26(0x319D, hi(x, 0xFF));
    d.WriteReg26(0x31A0, lo(ys));
    d.WriteReg26(0x31A1, hi(ys, 0xFF));
    d.WriteReg26(0x319E, lo(ww));
    d.WriteReg26(0x319F, hi(ww, 0xFF));
    d.WriteReg26(0x31A2, lo(hh));
    d.WriteReg26(0x31A3, hi(hh, 0xFF));
    crop(d, (w / 8) & 0x1FFF, h, 2, 24);
}

// At index 0 the sensor takes an end column rather than a width, and half row counts. Rows 200 to
// 1960 give h = 1760, top = 100 and skip = 200. The height must not exceed 2160, or the unsigned
// skip wraps. An index above 1 writes nothing.
void Sony06Window(CUsb &d, uint8_t resIndex, uint16_t fpga, uint16_t w, uint16_t h, uint16_t x,
                  uint16_t y)
{
    if (resIndex == 0) {
        const uint32_t end = x + w + 24u;
        const uint32_t top = y / 2u;
        const uint32_t skip = (2160u - h) / 2u;
        const uint16_t t[] = {pageReg(0), pageVal(0x38, lo(x)),   pageReg(0), pageVal(0x39, hi(x, 0x1F)),
                              pageReg(0), pageVal(0x3A, lo(end)), pageReg(0), pageVal(0x3B, hi(end, 0x1F)),
                              pageReg(0), pageVal(0xE0, lo(top)), pageReg(0), pageVal(0xE1, hi(top, 0xF)),
                              pageReg(0), pageVal(0xDE, lo(skip)), pageReg(0), pageVal(0xDF, hi(skip, 7))};
        d.WriteRegTable(t, sizeof t / sizeof t[0]);
        if (midFpga(fpga))
            crop(d, w / 4, h, 4, 38);
        else
            crop(d, w / 6, h, 3, 38);
    } else if (resIndex == 1) {
        crop(d, w / 4, h, (x + 4) / 4, midFpga(fpga) ? y + 6 : y + 17);
    }
}

void Sony07Window(CUsb &d, uint8_t resIndex, uint16_t fpga, uint16_t w, uint16_t h, uint16_t x,
                  uint16_t y)
{
    if (resIndex == 0) {
        const uint32_t xs = x + 48u;
        const uint32_t ww = w + 16u;
        const uint32_t ys = 2u * y + 176u;
        const uint32_t hh = h + 16u;
        const uint32_t ys1 = 2u * y + 177u;
        // Start rows are counted in half rows here, so the limit of 276 is reached at y = 50.
        const bool far = ys >= 276;
        // The cap takes effect once y + h passes 2112, where 2 * 2112 + 416 is exactly 4640.
        const uint32_t end = std::min<uint32_t>(2u * y + 2u * h + 416u, 4640u);
        // hh goes into three register pairs, 0x3076, 0x3090 and 0x3308, and ys1 is ys plus one;
        // change them together.
        const uint16_t t[] = {0x302C, lo(xs),  0x302D, hi(xs, 0xFF),  0x302E, lo(ww),
                              0x302F, hi(ww, 0xFF), 0x3074, lo(ys),  0x3075, hi(ys, 0xFF),
                              0x3076, lo(hh),  0x3077, hi(hh, 0xFF),  0x308E, lo(ys1),
                              0x308F, hi(ys1, 0xFF), 0x3090, lo(hh), 0x3091, hi(hh, 0xFF),
                              0x3308, lo(hh),  0x3309, hi(hh, 0xFF),
                              0x30C6, static_cast<uint16_t>(far ? 18 : 0),
                              0x30CE, static_cast<uint16_t>(far ? 100 : 0),
                              0x30C7, 0,       0x30CF, 0,
                              0x30D8, lo(end), 0x30D9, hi(end, 0xFF)};
        d.WriteReg26Table(t, sizeof t / sizeof t[0]);
        crop(d, w / 4, h, 1, 12);
    } else if (resIndex == 1) {
        // Below FPGA version 0x500 the crop starts one 4-pixel unit further right for the same x.
        crop(d, w / 4, h, fpga < 0x500 ? (x + 4) / 4 : x / 4, y + 4);
    }
}

// Sensor registers go through the I2C bulk call and the crop through the register bulk call, so
// they are separate transfers, sensor first. Both lengths are in bytes.
void Sony0809Window(CUsb &d, uint8_t resIndex, uint16_t w, uint16_t h, uint16_t x, uint16_t y)
{
    if (resIndex == 0) {
        const uint32_t ww = w + 48u;
        const uint32_t hh = h + 48u;
        const uint16_t s[] = {0x303C, lo(x),  0x303D, hi(x, 0x1F),  0x303E, lo(ww),
                              0x303F, hi(ww, 0x1F), 0x3044, lo(y),  0x3045, hi(y, 0x1F),
                              0x3046, lo(hh), 0x3047, hi(hh, 0x1F)};
        d.bWriteSonyI2CBulk(sizeof s, s);
        const uint16_t c[] = {0xA200, static_cast<uint16_t>(w / 4), 0xA400, h, 0xA600, 4,
                              0xA800, 34};
        d.bWriteRegBulk(sizeof c, c);
    } else if (resIndex == 1) {
        const uint16_t c[] = {0xA200, static_cast<uint16_t>(w / 4), 0xA400, h, 0xA600,
                              static_cast<uint16_t>((x + 4) / 4), 0xA800,
                              static_cast<uint16_t>(y + 18)};
        d.bWriteRegBulk(sizeof c, c);
    }
}

void Sony1012Window(CUsb &d, uint8_t resIndex, uint16_t fpga, bool model12, uint16_t w,
                    uint16_t h, uint16_t x, uint16_t y)
{
    const uint32_t unit = midFpga(fpga) ? 4 : 8;
    if (resIndex == 0) {
        const uint32_t ww = w + 16u;
        const uint32_t hh = h + (model12 ? 8u : 16u);
        const uint16_t t[] = {pageReg(5), pageVal(0x10, lo(x)),  pageReg(5), pageVal(0x11, hi(x, 0x1F)),
                              pageReg(5), pageVal(0x12, lo(y)),  pageReg(5), pageVal(0x13, hi(y, 0xF)),
                              pageReg(5), pageVal(0x14, lo(ww)), pageReg(5), pageVal(0x15, hi(ww, 0x1F)),
                              pageReg(5), pageVal(0x16, lo(hh)), pageReg(5), pageVal(0x17, hi(hh, 0xF))};
        d.WriteRegTable(t, sizeof t / sizeof t[0]);
        // The first column is pixel 8 with either unit, as 2 * 4 or 1 * 8; a new unit needs a
        // start that keeps this product.
        crop(d, w / unit, h, unit == 4 ? 2 : 1, model12 ? 12 : 20);
    } else if (resIndex == 1) {
        crop(d, w / unit, h, (x + 8) / unit, y + (model12 ? 12u : 16u));
    }
}

void Sony14Window(CUsb &d, uint8_t resIndex, uint16_t w, uint16_t h, uint16_t x, uint16_t y)
{
    // These starting values serve index 0 and any index above 2. The vertical start scales y by
    // 1/4, 1/2 or 3/4 depending on the index, and m, the margins and the crop row k change with
    // it, so each set belongs together.
    uint32_t m = 8, hs = x + 256u, hw = w + 272u, vs = y / 4u + 44u, vh = (h + 26u) / 2u, k = 89;
    if (resIndex == 1) {
        m = 4, hs = x + 8u, hw = w + 272u, vs = y / 2u + 44u, vh = (h + 16u) / 2u, k = 54;
    } else if (resIndex == 2) {
        m = 6, hs = x + 62u, hw = w + 120u, vs = (3u * y) / 4u + 44u, vh = (h + 12u) / 2u, k = 43;
    }
    // The horizontal registers hold half the pixel value, and dividing by 512 gives the high byte
    // of that half: x = 1000 at index 0 makes hs 1256, half is 628 or 0x274, written as 0x74 and
    // 2.
    const uint16_t t[] = {pageReg(0), pageVal(0x36, 1),
                          pageReg(0), pageVal(0x86, 1),
                          pageReg(0), pageVal(0x89, m),
                          pageReg(0), pageVal(0x8A, 0),
                          pageReg(0), pageVal(0x8B, lo(hs / 2)),
                          pageReg(0), pageVal(0x8C, (hs / 512) & 0x3F),
                          pageReg(0), pageVal(0x8D, lo(hw / 2)),
                          pageReg(0), pageVal(0x8E, (hw / 512) & 0x7F),
                          pageReg(0), pageVal(0x37, lo(vs)),
                          pageReg(0), pageVal(0x38, hi(vs, 0x7F)),
                          pageReg(0), pageVal(0x39, lo(vh)),
                          pageReg(0), pageVal(0x3A, hi(vh, 0xFF)),
                          0xA200, static_cast<uint16_t>(w / 4),
                          0xA400, h,
                          0xA600, 4,
                          0xA800, static_cast<uint16_t>(k)};
    d.bWriteRegBulk(sizeof t, t);
}

// Wide levels are on a 12-bit scale and narrow ones on an 8-bit scale. M05 and M1012 take 12 bits
// and the other supported shapes 10, so a narrow level of 10 becomes 160 or 40, and a wide level
// of 160 gives the same two values.
int32_t SonySetBlackLevel(CUsb &d, SonyShape shape, uint16_t v, bool wide)
{
    switch (shape) {
    case SonyShape::M05: {
        const uint32_t b = wide ? v : v * 16u;
        d.WriteReg26(0x3015, lo(b));
        return d.WriteReg26(0x3016, hi(b, 0xF));
    }
    case SonyShape::M07: {
        const uint32_t b = wide ? v / 4u : v * 4u;
        d.WriteReg26(0x3302, lo(b));
        return d.WriteReg26(0x3303, static_cast<uint16_t>(b >> 8));
    }
    case SonyShape::M0809: {
        const uint32_t b = wide ? v / 4u : (v % 64u) * 4u;
        d.WriteReg26(0x30DC, lo(b));
        return d.WriteReg26(0x30DD, hi(b, 3));
    }
    case SonyShape::M1012: {
        const uint32_t b = wide ? v : v * 16u;
        d.WriteReg(pageReg(4), pageVal(0x54, lo(b)));
        return d.WriteReg(pageReg(4), pageVal(0x55, hi(b, 0xF)));
    }
    case SonyShape::M11: {
        const uint32_t b = wide ? v / 4u : v * 4u;
        return d.WriteSensorReg8(0x0045, static_cast<uint8_t>(b));
    }
    case SonyShape::M14: {
        const uint32_t b = wide ? v / 4u : v * 4u;
        // The same level is written to both register pairs, 0x80/0x81 and 0x82/0x83, in one
        // transfer.
        const uint16_t t[] = {pageReg(0), pageVal(0x80, lo(b)), pageReg(0), pageVal(0x81, hi(b, 0x3F)),
                              pageReg(0), pageVal(0x82, lo(b)), pageReg(0), pageVal(0x83, hi(b, 0x3F))};
        return d.bWriteRegBulk(sizeof t, t);
    }
    // Listed by name so that the compiler can still warn about a new shape; nothing is written for
    // these two.
    case SonyShape::M06:
    case SonyShape::M13:
        break;
    }
    return E_NOTIMPL;
}

int32_t SonySensorTemperature(float celsius, int16_t *out)
{
    // The limit lies far below absolute zero, so no real temperature can be taken for a failed
    // reading.
    if (celsius <= -2730.0f)
        return E_FAIL;
    // A null out is allowed and still returns S_OK. The conversion truncates toward zero: 36.57
    // becomes 365.
    if (out)
        *out = static_cast<int16_t>(celsius * 10.0f);
    return S_OK;
}

} // namespace calvex
