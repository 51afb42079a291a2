#pragma once
// Sensor programming of the camera models on the C7415 bridge, one set of routines per sensor:
// the start routine (format request, bridge stage 2, bridge table, chip-id wait, sensor tables,
// window, streaming), the window change behind a stopped bridge, and exposure, gain and line
// timing. The models of one sensor differ in a few rows; a Kind names the row set.
//
// Every routine takes the model twice: as its C7415 device and as its processing part, which
// holds the resolution index, speed level and skip flag and re-applies speed and exposure.

#include <cstdint>

#include "camlib/core/front_buffer.h"
#include "camlib/models/register_data.h"

class C7415;
class PlBase;

namespace calvex
{

// Both faces of one model object.
struct C7415Parts {
    C7415 &dev;
    PlBase &pl;
};

// The common alignment: left and right on multiples of 8, top and bottom even; all zero is the
// full frame; narrower than minWidth or lower than 32 widens toward the side with more room.
// minWidth 0: rounding only (all zero stays all zero).
Rect C7415AlignRoi(const Rect &rect, uint32_t frameWidth, uint32_t frameHeight, uint32_t minWidth);
// The bridge table A of the models on it (0x2C01, 0x18xx and 0x16xx sensors): the start's table
// that may lack register data.
DataTables C7415TableAStartTables();
// The full frame of the current resolution from the model's list.
void C7415FrameSize(const PlBase &pl, uint16_t *width, uint16_t *height);
// A window change whose sensor did not answer: the bridge stays stopped (a restart would bring
// no frames), the error is logged and EVT_ERROR tells the application that streaming stopped.
int32_t C7415RoiTimeout(C7415 &dev);

// --- 0x0577: 8-bit registers at 16-bit addresses (07, 08, 10, 04) ----------------------------
// M04 is M08 with its own settings table.
enum class S0577Kind : uint8_t { M08, M07, M10, M04 };
struct S0577State {
    uint16_t &lineLength;
    uint16_t &roiWidth;
    uint16_t &roiHeight;
};
int32_t S0577InitSensor(C7415Parts m, S0577Kind kind, S0577State s);
// The tables of the start that may lack register data (here and below).
DataTables S0577StartTables(S0577Kind kind);
void S0577ApplyRoiWindow(C7415Parts m, S0577Kind kind, S0577State s, uint16_t w, uint16_t h,
                         uint16_t x, uint16_t y);
int32_t S0577WriteRoiRegs(C7415Parts m, S0577Kind kind, S0577State s, const Rect &rect);
int32_t S0577SetSpeed(C7415Parts m, S0577Kind kind, S0577State s, uint16_t level);
int32_t S0577SetExpoTime(C7415Parts m, S0577Kind kind, S0577State s, uint32_t timeUs);
int32_t S0577SetExpoGain(C7415 &dev, uint16_t gain);
// The analog gain code: trunc((1 - 100 / g) x 1024).
uint16_t S0577GainCode(uint16_t gain);

// --- 0x0457: 16-bit registers (05, 06, 13, 02) -----------------------------------------------
enum class S0457Kind : uint8_t { M06, M13, M02 };
struct S0457State {
    uint16_t &lineLength;
    uint16_t &lineBase;
};
int32_t S0457InitSensor(C7415Parts m, S0457Kind kind, S0457State s);
DataTables S0457StartTables(S0457Kind kind);
void S0457ApplyRoiWindow(C7415Parts m, S0457Kind kind, S0457State s, uint16_t w, uint16_t h,
                         uint16_t x, uint16_t y);
int32_t S0457WriteRoiRegs(C7415Parts m, S0457Kind kind, S0457State s, const Rect &rect);
int32_t S0457SetSpeed(C7415Parts m, S0457Kind kind, S0457State s, uint16_t level);
int32_t S0457SetExpoTime(C7415 &dev, S0457State s, uint32_t timeUs);
int32_t S0457SetExpoGain(C7415 &dev, uint16_t gain);
uint16_t S0457GainCode(uint16_t gain);

// --- 0x2C01 (09, 03) --------------------------------------------------------------------------
enum class S2C01Kind : uint8_t { M09, M03 };
int32_t S2C01InitSensor(C7415Parts m, S2C01Kind kind, int32_t &lineLength);
void S2C01ApplyRoiWindow(C7415Parts m, S2C01Kind kind, int32_t &lineLength, uint16_t w, uint16_t h,
                         uint16_t x, uint16_t y);
int32_t S2C01WriteRoiRegs(C7415Parts m, S2C01Kind kind, int32_t &lineLength, const Rect &rect);
int32_t S2C01SetSpeed(C7415 &dev, uint16_t level);
int32_t S2C01SetExpoTime(C7415Parts m, S2C01Kind kind, int32_t &lineLength, uint32_t timeUs);

// --- 0x18xx: 8-bit addresses (12, 01) ---------------------------------------------------------
enum class S18Kind : uint8_t { M12, M01 };
int32_t S18InitSensor(C7415Parts m, S18Kind kind, uint16_t &lineLength);
void S18ApplyRoiWindow(C7415Parts m, uint16_t &lineLength, uint16_t w, uint16_t h, uint16_t x,
                       uint16_t y);
int32_t S18WriteRoiRegs(C7415Parts m, S18Kind kind, uint16_t &lineLength, const Rect &rect);
int32_t S18SetSpeed(C7415Parts m, S18Kind kind, uint16_t level);
int32_t S18SetExpoTime(C7415Parts m, S18Kind kind, uint16_t lineLength, uint32_t timeUs);
int32_t S18SetExpoGain(C7415 &dev, uint16_t gain);
// The register value of one channel's code c = x x 12 / 100.
uint16_t S18GainValue(uint32_t channelGain);

// --- 0x16xx (11) ------------------------------------------------------------------------------
struct S16State {
    uint16_t &lineLength;
    uint16_t &vblank;
    uint16_t &columnCount;
};
int32_t S16InitSensor(C7415Parts m, S16State s);
void S16ApplyRoiWindow(C7415Parts m, S16State s, uint16_t w, uint16_t h, uint16_t x, uint16_t y);
int32_t S16WriteRoiRegs(C7415Parts m, S16State s, const Rect &rect);
// The blanking and line length of the stored speed level (the argument is not used).
int32_t S16SetSpeed(C7415Parts m, S16State s);
int32_t S16SetExpoTime(C7415Parts m, uint16_t lineLength, uint32_t timeUs);

// --- 0xCB17 (14, 15) --------------------------------------------------------------------------
enum class SCB17Kind : uint8_t { M14, M15 };
int32_t SCB17InitSensor(C7415Parts m, SCB17Kind kind);
DataTables SCB17StartTables(SCB17Kind kind, uint8_t resIndex);
int32_t SCB17SetSpeed(C7415Parts m, SCB17Kind kind, uint16_t &lineLength, uint16_t level);
int32_t SCB17SetExpoTime(C7415Parts m, SCB17Kind kind, uint16_t lineLength, uint32_t timeUs);
// Coarse to 0x3E08, fine to 0x3E09; the first failing write's result, else 0.
int32_t SCB17SetExpoGain(C7415 &dev, uint16_t gain);

} // namespace calvex
