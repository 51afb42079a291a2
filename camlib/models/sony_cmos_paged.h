#pragma once
// The 3.1 MP and 5 MP Sony CMOS models whose sensor sits behind the FPGA: 01, 03 and 04 reach
// it through the FPGA's register pages (0x1000 + page := address << 8 | data), 02 by full
// 16-bit sensor addresses (request 0x26). The FPGA's own registers are common to all four:
// 0x0A00 readout, 0x8000 line length, 0x4000/0x5000 frame length, 0xA200-0xA800 output window,
// 0x0200 wide format, 0x2000 readout mode.

#include <array>
#include <cstddef>
#include <cstdint>

#include "camlib/core/front_buffer.h"

class CUsb;

namespace calvex
{

struct SonyAlignRow;

// Line lengths by speed level 0, 1, 2, 3 and above, per link, index (0 or other) and
// format. doubleUsb2Wide: the USB 2.0 value is doubled for a wide format; round4: every
// USB 2.0 value is then rounded down to a multiple of 4.
struct PagedLineTable {
    uint16_t usb3Index0[4];
    uint16_t usb3Index0Wide[4];
    uint16_t usb3Index1[4];
    uint16_t usb2Index0[4];
    uint16_t usb2Index0Wide[4];
    uint16_t usb2Index1[4];
    uint16_t usb2Index1Wide[4];
    bool doubleUsb2Wide;
    bool round4;
};
uint32_t PagedLineLength(const PagedLineTable &table, uint16_t level, bool usb2, uint8_t index,
                         bool wide);

// The exposure in lines: t x k / line length + 0.5, truncated; 0 for a line length of 0 and
// for a quotient that does not fit 32 bits.
uint32_t PagedExposureLines(double k, uint32_t timeUs, uint32_t lineLength);

struct PagedFrame {
    uint32_t vmax;
    uint32_t shs;
};
// Frame length v (before any lengthening) and the shutter line for n lines: n = 0 reads the
// whole frame, n below v - margin shortens the shutter, a longer exposure lengthens the frame
// to n + 10 (all ones past 0xFFFFFFF4) with the shutter at 10. shortFrame: a frame of 10 or 11
// lines (paged: at an index other than 1; direct: a window height + 90 of 0 or 1) becomes 11
// with the shutter at 10.
PagedFrame PagedExposureFrame(uint32_t v, uint32_t margin, uint32_t n, bool shortFrame);

// Per-model constants of the paged models.
struct SonyPagedRow {
    uint8_t model;         // 1, 3 or 4
    int32_t fullHeight;    // H of the mirrored rows at index 0
    uint16_t windowHeight; // initial window height
    double expoClock;      // K of the exposure
    uint32_t binnedFrame;  // the fixed frame length at index 1
    bool eighthWidth;      // the window's width code is w >> 3 (model 03) instead of w >> 2
    const PagedLineTable *lines;
    const SonyAlignRow *align;
    int32_t alignWidth;
    int32_t alignHeight;
};
extern const SonyPagedRow kSonyPaged01, kSonyPaged03, kSonyPaged04;

// The writes of the paged models; each returns the result of its last write or table.
int32_t PagedSetExpoTime(CUsb &d, const SonyPagedRow &row, uint32_t lineLength,
                         uint32_t windowHeight, uint8_t index, uint32_t timeUs);
int32_t PagedSetGain(CUsb &d, uint16_t gain);
// The sensor window at index 0 (and the FPGA window), or the FPGA window alone at index 1;
// nothing at another index. Not checked.
void PagedWindow(CUsb &d, const SonyPagedRow &row, uint8_t index, uint16_t w, uint16_t h,
                 uint16_t x, uint16_t y);

// The direct-addressed model 02.
int32_t DirectSetExpoTime(CUsb &d, uint32_t lineLength, uint32_t windowHeight, uint8_t index,
                          uint32_t timeUs);
int32_t DirectSetGain(CUsb &d, uint16_t gain);
void DirectWindow(CUsb &d, uint8_t index, uint16_t w, uint16_t h, uint16_t x, uint16_t y);
extern const PagedLineTable kDirectLines02;
extern const SonyAlignRow kSonyAlign02;

// The start tables (sony_cmos_paged_tables.cpp): pairs of (register, value), register 0xFFFF
// a pause, rows whose register data is not known marked absent (not sent). Paged tables write
// camera register 0x1000 + page with address << 8 | data.
template <size_t Pairs> using PagedPairs = std::array<uint16_t, 2 * Pairs>;
extern const PagedPairs<198> kSony04TableB;
extern const PagedPairs<200> kSony01TableB;
extern const PagedPairs<186> kSony03TableB;
extern const PagedPairs<9> kSony0104TableC;
extern const PagedPairs<14> kSony03TableC;
// Model 02's sensor settings (request 0x26), 0x3012 to 0x333D.
extern const PagedPairs<70> kSony02Settings;
// CCmosModel08's bridge init table (WriteReg8x2), the pause its last entry.
extern const PagedPairs<269> kCmos08BridgeInit;

} // namespace calvex
