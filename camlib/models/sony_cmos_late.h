#pragma once
// Sensor programming of the Sony CMOS models 15 to 24: the 1600 x 1100 sensor on its two board
// generations (15/17 and 16/18), the 5440 x 3648 sensor on its two (19/21 and 20/22), and the
// 16 MP sensor (23/24). The arithmetic and the register layouts live here; the model classes
// (sony_cmos_board_models.h) keep their members and call the pipeline around these writes.

#include <cstdint>

#include "camlib/core/front_buffer.h"
#include "camlib/models/sony_cmos_window.h"

class CUsb;

namespace calvex
{

// A list of (0x02BA, register, value) triples sent as one 0x22 bulk block.
class HwTriples
{
public:
    HwTriples &add(uint16_t reg, uint32_t value);
    // A paged sensor register page:address (camera register 0x1000 + page).
    HwTriples &page(uint8_t page, uint8_t address, uint32_t data);
    uint32_t bytes() const { return count_ * 6; }
    int32_t send(CUsb &device) const;

private:
    uint16_t words_[3 * 24] = {};
    uint32_t count_ = 0;
};

// Gain codes; a gain below 100 % counts as 100 %.
// 0.1 dB steps: trunc(log10(g / 100) * 200).
uint16_t SonyDecibelGainCode(uint16_t gain);
// The 11-bit reciprocal code -(204800 / g) of the 5440-wide sensor.
uint16_t SonyReciprocalGainCode(uint16_t gain);
// The 16 MP sensor's register value 0x6000 + c, c held to 0x80..0x1FF.
uint16_t Sony16mpGainValue(uint16_t gain);

// --- 15/17: first generation of the 1600 x 1100 sensor --------------------------------------

struct SonyLines {
    uint32_t vmax;
    uint32_t shs;
};
SonyLines SonyGen1Frame(uint32_t lineLength, uint16_t frameHeight, uint32_t timeUs);
// The frame and the I/O block's exposure ticks in one register table; its result.
int32_t SonyGen1SetExpoTime(CUsb &d, uint32_t lineLength, uint16_t frameHeight, uint32_t timeUs);
int32_t SonyGen1SetGain(CUsb &d, uint16_t gain);
uint32_t SonyGen1LineLength(bool model17, uint16_t level, bool usb2, bool wide);
// The sensor window and FPGA crop (result ignored by the caller).
int32_t SonyGen1Window(CUsb &d, uint16_t w, uint16_t h, uint16_t x, uint16_t y);
// The transfer blocks of a w x h frame between 0xB200 = 1 and 0xB200 = 0; the last result.
int32_t SonyGen1Blocks(CUsb &d, uint16_t w, uint16_t h, bool wide);
// Cooler start-up (enable) or stop of the first-generation boards (19/21 share it).
int32_t SonyGen1TecEnable(CUsb &d, bool on);
// The register 0x6000 thermometer, triggered twice while the cooler is off.
int32_t SonyGen1Temperature(CUsb &d, bool viaFloat, int16_t *tenthsC);

extern const SonyAlignRow kSonyAlignGen1, kSonyAlignGen2, kSonyAlign1921;

// --- 16/18 and 20/22: second generation -------------------------------------------------

struct SonyGen2Frame {
    uint32_t vmax;
    uint32_t shs;
    uint32_t lines; // L as programmed (at least 1)
};
// 16/18: E_UNEXPECTED without a line length or precise value (nothing written).
int32_t SonyGen2SetExpoTime(CUsb &d, uint32_t initlength, uint32_t minVmax, uint32_t precise,
                            double clockFactor, uint32_t timeUs);
// 20/22 at resolution index: the same refusal.
int32_t Sony2022SetExpoTime(CUsb &d, uint32_t initlength, uint32_t minVmax, uint32_t precise,
                            double clockFactor, uint8_t resIndex, uint32_t timeUs);
int32_t SonyGen2SetGain(CUsb &d, uint16_t gain);
int32_t Sony2022SetGain(CUsb &d, uint16_t gain);

// The line length of a bandwidth percentage: base * 100 / percent, capped at 0xFFFE, even.
uint32_t SonyInitLength(uint32_t baseLineLength, uint8_t percent);
uint32_t SonyGen2BaseLine(bool usb2, bool wide);
uint32_t Sony2022BaseLine(uint8_t resIndex, bool usb2, bool wide);
uint32_t Sony2022MinVmax(uint8_t resIndex);

// Frame pacing of a w x h window; returns the real-time period it programs (written unless
// realTime). model2022 picks that board's transfer-block registers.
uint16_t SonyGen2LineTiming(CUsb &d, uint32_t w, uint32_t h, bool wide, bool realTime,
                            bool model2022);
void SonyGen2Window(CUsb &d, uint16_t w, uint16_t h, uint16_t x, uint16_t y);
// yOffset0 / yOffset: vertical start offsets at index 0 and at the others.
void Sony2022Window(CUsb &d, uint8_t resIndex, uint16_t w, uint16_t h, uint16_t x, uint16_t y,
                    uint16_t yOffset0, uint16_t yOffset);
// Stream on or waiting for triggers: 0x0100 and the frame-memory flush in their order, then
// 0xEC00 = on. The first failure, else the last write's result.
int32_t SonySwitchTriggerMode(CUsb &d, bool on);
// Cooling of the second-generation boards.
int32_t SonyGen2TecEnable(CUsb &d, bool on);
int32_t SonyGen2SetHeat(CUsb &d, uint16_t level);
int32_t SonyGen2SetFan(CUsb &d, uint16_t level);
int32_t SonyGen2Temperature(CUsb &d, bool viaFloat, int16_t *tenthsC);

// --- 19/21 ------------------------------------------------------------------------------

SonyLines Sony1921Frame(uint32_t lineLength, uint16_t frameHeight, uint8_t resIndex,
                        uint32_t timeUs);
int32_t Sony1921SetExpoTime(CUsb &d, uint32_t lineLength, uint16_t frameHeight,
                            uint8_t resIndex, uint32_t timeUs);
int32_t Sony1921SetGain(CUsb &d, uint16_t gain);
uint32_t Sony1921LineLength(bool model21, uint16_t level, bool usb2, uint8_t resIndex,
                            bool wide, uint16_t roiWidth);
// The window registers of the index (stores nothing).
void Sony1921Window(CUsb &d, uint8_t resIndex, uint16_t w, uint16_t h, uint16_t x, uint16_t y);
// 0xE800 = 0, the transfer blocks of a w x h frame, 0xE800 = 1; the last result.
int32_t Sony1921Blocks(CUsb &d, uint16_t w, uint16_t h, bool wide);

// The tables of the 19/21 frame release (pairs; register 0xFFFF pauses).
extern const uint16_t kSony1921Stop[10], kSony1921Flush[10], kSony1921Release[6],
    kSony1921Arm1[16], kSony1921Arm2[22];

// --- 23/24 ------------------------------------------------------------------------------

SonyLines Sony16mpFrame(bool model24, uint16_t fpga, uint32_t lineLength, uint8_t resIndex,
                        uint32_t timeUs);
int32_t Sony16mpSetExpoTime(CUsb &d, bool model24, uint16_t fpga, uint32_t lineLength,
                            uint8_t resIndex, uint32_t timeUs);
uint32_t Sony16mpLineLength(bool model24, uint16_t level, bool usb2, uint8_t resIndex, bool wide);

} // namespace calvex
