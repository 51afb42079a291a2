#pragma once
// Sensor operations of the USB 2 CMOS models 07 to 14: each drives another sensor, so each has
// its own exposure, gain or speed formula; ROI alignment by 16-pixel blocks or by a column step.
// Exposure counts that do not fit the 16-bit registers are written as 0xFFFF.

#include <cstdint>

#include "camlib/core/front_buffer.h"

class CCmos;

namespace calvex
{

// Line length doubled at a binned resolution other than 0; 0x3012 = lines at 72 MHz.
int32_t Cmos07SetExpoTime(CCmos &device, uint16_t lineLength, uint32_t timeUs, uint8_t resIndex,
                          bool skip);
// Register 0x09 = rows of (hblank + roiWidth + K, at least M) x the speed's factor at 48 MHz.
int32_t Cmos09SetExpoLines(CCmos &device, uint16_t hblank, uint16_t roiWidth, uint32_t timeUs,
                           uint16_t speed, uint8_t resIndex);
// 0x08 = 0, then 0x09 = rows of 2 x hblank + roiWidth at the clock of speed and resolution.
int32_t Cmos11SetExpoLines(CCmos &device, uint32_t hblank, uint32_t roiWidth, uint32_t timeUs,
                           uint16_t speed, uint8_t resIndex);
uint32_t Cmos11Clock(uint16_t speed, uint8_t resIndex);
// Lines at 191.325 MHz; a doubled line length is stored back and written to 0x300C.
int32_t Cmos12SetExpoTime(CCmos &device, uint16_t &lineLength, uint32_t timeUs);
int32_t Cmos13SetExpoTime(CCmos &device, uint32_t timeUs, uint16_t speed);
int32_t Cmos14SetExpoTime(CCmos &device, uint32_t lineLength, uint32_t &lineLengthWritten,
                          uint32_t timeUs);

int32_t Cmos12SetGain(CCmos &device, uint16_t gain);
int32_t Cmos13SetGain(CCmos &device, uint16_t gain);
int32_t Cmos14SetGain(CCmos &device, uint16_t gain);
int32_t Cmos14SetSpeed(CCmos &device, uint32_t &lineLength, uint32_t &lineLengthWritten,
                       uint16_t speed);

// 16-pixel blocks, at least 368 x 304, widened towards the side with more room; all zero is the
// full frame. Not held to the frame.
Rect AlignRoiBlocks(const Rect &rect, int32_t frameWidth, int32_t frameHeight);
// Columns to multiples of step, rows to even values; all zero stays all zero.
Rect AlignRoiStep(const Rect &rect, int32_t step);

} // namespace calvex
