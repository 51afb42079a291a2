#pragma once
// Sensor, FPGA and camera register programming of the USB 2.0 CMOS models 07 to 14 on CCmos:
// exposure as frame length and shutter, gain codes, line timing per speed level, readout windows,
// bin/skip, black level, frame-buffer flush, real-time mode and the readout restart. Each routine
// writes registers only; the model class re-applies speed and exposure around them.
//
// Single writes inside a routine are not checked unless said so; a sensor table stops at its
// first failing pair and returns that result.

#include <cstdint>

#include "camlib/core/front_buffer.h"

class CCmos;
class CUsb;

namespace calvex
{

// A window in pixels of the current resolution: size and offset.
struct RoiWindow {
    uint16_t width;
    uint16_t height;
    uint16_t left;
    uint16_t top;
};

// The rectangle as a window; all four zero is the full frame of the resolution.
RoiWindow RoiWindowOf(const Rect &rect, uint32_t frameWidth, uint32_t frameHeight);

// --- Exposure --------------------------------------------------------------------------------

// Lines of a 27 MHz line clock; the frame length is the window's (roiHeight + 145, doubled rows
// at resolution 1) or stretched to lines + 10. Sensor hold 0x3001, FPGA 0x4000/0x5000 = frame
// length, shutter 0x301E-0x3020; the shutter table's result.
int32_t Cmos10SetExpoTime(CCmos &device, int32_t lineLength, uint16_t roiHeight, uint8_t resIndex,
                          uint32_t timeUs);
// Lines of a 54 MHz clock against the frame length of the resolution (3620, 2275, 1226): shutter
// through the bridge (0x63, 0x64), frame length to camera 0x4000/0x5000; the last write's result.
int32_t Cmos08SetExpoTime(CUsb &device, int32_t lineLength, uint8_t resIndex, uint32_t timeUs);

// --- Gain (percent, 100 = x1) ----------------------------------------------------------------

// The per-channel code of the 5.1 MP sensor: 0x100 + v or 0x140 + v / 2 for v = 12 x / 100.
uint16_t Cmos11GainCode(uint32_t gain);
// The code of the 3.1 MP sensor (also the C7415 3.1 MP model's): v = 15 g / 100.
uint16_t Cmos09GainCode(uint32_t gain);
int32_t Cmos11SetGain(CCmos &device, uint16_t gain);
// One code to the four channel registers 0x2B-0x2E.
int32_t Cmos09SetGain(CCmos &device, uint16_t gain);
// Tenths of a decibel to 0x3014/0x3015 inside the register hold 0x3001.
int32_t Cmos10SetGain(CCmos &device, uint16_t gain);
// One code through the bridge register pair 0x61.
int32_t Cmos08SetGain(CUsb &device, uint16_t gain);
// The 10 MP sensor's four channel codes inside the grouped-update hold 0x0104.
int32_t Cmos07SetGain(CCmos &device, uint16_t gain);

// --- Line timing per speed level -------------------------------------------------------------

int32_t Cmos08LineLength(uint16_t level, uint8_t resIndex);
int32_t Cmos10LineLength(uint16_t level, uint8_t resIndex, uint16_t fpgaVersion);
uint16_t Cmos12LineLength(uint16_t lineBase, uint16_t level);
// The sensor PLL of the 5.1 MP sensor for the level and resolution.
int32_t Cmos11SetSpeed(CCmos &device, uint16_t level, uint8_t resIndex);
// Vendor request 0x0A, index 2 at level 0 and 3 above, unmasked.
int32_t Cmos13SetSpeed(CUsb &device, uint16_t level);
// The four FPGA pairs of the frame buffer: real-time bit (flag XOR 1) and the frame size in
// 8-pixel units, N = roiWidth / 8 x roiHeight, split into bits 0-4, 5-20 and 21 up.
void FrameBufferPairs(uint16_t pairs[8], uint8_t realTime, uint16_t roiWidth, uint16_t roiHeight);

// --- Readout windows -------------------------------------------------------------------------

// Sensor window, FPGA window size and mode of the 3.1 MP FPGA model; not checked.
void Cmos10WriteWindow(CCmos &device, const RoiWindow &w, uint8_t resIndex, uint16_t fpgaVersion);
// Sensor window, read mode and frame length, FPGA window size; the line-length base of the
// resolution is the result (not a result code).
uint16_t Cmos12WriteWindow(CCmos &device, const RoiWindow &w, uint8_t resIndex, bool skip);
// Window, read mode, output size, frame length and the line length of level and resolution
// (raised to the sensor's minimum), which is returned.
uint16_t Cmos07WriteWindow(CCmos &device, const RoiWindow &w, uint8_t resIndex, bool skip,
                           uint16_t level);
// The blanking a window of the 3.1 MP sensor gets.
struct Cmos09Blanking {
    uint16_t hblank;
    uint16_t vblank;
};
Cmos09Blanking Cmos09WriteWindow(CCmos &device, const RoiWindow &w, uint8_t resIndex,
                                 uint16_t level);
// One table of window, bin/skip mode and horizontal blank; its result.
int32_t Cmos11WriteWindow(CCmos &device, const RoiWindow &w, uint8_t resIndex, bool skip);
// Mode and horizontal blank of bin/skip at resolutions 1 and 2; at another resolution mode 0 and
// hblank unchanged.
void Cmos11SetBinSkip(CCmos &device, uint32_t &hblank, uint8_t resIndex, bool skip);

// --- Other overrides -------------------------------------------------------------------------

// (level x 16) & 0xF0 to 0x300A, then (level >> 4) & 3 to 0x300B, both by request 0x26.
int32_t Cmos10SetBlackLevel(CUsb &device, uint16_t level);
// The frame buffer of the FPGA models: FPGA 0xB200 = 1, 1 ms, request 0x2A, 30 ms, 0xB200 = 0,
// 1 ms; 0 or the first failure. Logs nothing.
int32_t CmosFpgaDdrFlush(CUsb &device);
// FPGA 0xB600 = (mode & 0xFF) XOR 1.
int32_t CmosFpgaSetRealTime(CUsb &device, int32_t mode);
// FPGA 0x0A00 = 0, then = mode, without a pause; the second write's result.
int32_t Cmos10RestartReadoutNoWait(CUsb &device, uint16_t mode);

} // namespace calvex
