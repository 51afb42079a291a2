#pragma once
// Exposure, gain and line timing of the Sony CMOS models 05 to 14. The arithmetic is shared; the
// per-model constants are rows (sony_cmos_tables.cpp) and the register layout of each sensor is a
// write shape. Every routine only writes registers: the model class keeps its members and calls
// the pipeline around them.

#include <cstdint>

class CUsb;

namespace calvex
{

// The register layout a model writes its exposure and gain with.
enum class SonyShape : uint8_t { M05, M06, M07, M0809, M1012, M11, M13, M14 };

// Base frame length of one resolution index: fixed + roiHeight * num / den.
struct SonyVmaxRule {
    uint32_t fixed;
    uint8_t num;
    uint8_t den;
};

struct SonyExpoRow {
    SonyShape shape;
    double clock;      // sensor clock in MHz
    bool integral;     // 64-bit integer rounding instead of double precision
    uint32_t offset[3]; // clocks subtracted first, by index (0: not used); truncates
    SonyVmaxRule vmax[4]; // index 0, 1, 2, 3 and above
    uint32_t margin;
    uint32_t shsMin;
    uint32_t minLines[3]; // by index 0, 1, 2 and above
    uint32_t lineLimit;   // L is halved while above it, doubling the written line length (0: none)
    uint32_t vmaxCap;     // saturation of a frame grown by a long exposure
};

extern const SonyExpoRow kSonyExpo05, kSonyExpo06, kSonyExpo07, kSonyExpo0809, kSonyExpo10,
    kSonyExpo11, kSonyExpo12, kSonyExpo13, kSonyExpo14;

// What one exposure programs: frame length, shutter line and the line length written with it.
struct SonyFrame {
    uint32_t vmax;
    uint32_t shs;
    uint32_t lineLength;
};

SonyFrame SonyExposure(const SonyExpoRow &row, uint32_t lineLength, uint32_t roiHeight,
                       uint8_t resIndex, uint32_t timeUs);
// The frame of the exposure in the model's registers; the last write's result.
int32_t SonySetExpoTime(CUsb &device, const SonyExpoRow &row, uint32_t lineLength,
                        uint32_t roiHeight, uint8_t resIndex, uint32_t timeUs);

// The sensor's gain code of gain percent (below 100 counts as 100), and its writes.
uint16_t SonyGainCode(SonyShape shape, uint16_t gain);
int32_t SonySetGain(CUsb &device, SonyShape shape, uint16_t gain);

// Line length of a level: one row per level, columns by resolution index 0, 1, 2 and above.
// USB2 values are doubled (in 16 bits) for wide pixels.
struct SonyLevelRow {
    uint16_t usb3[3];
    uint16_t usb3Wide[3];
    uint16_t usb2[3];
};
struct SonyLevelTable {
    const SonyLevelRow *rows;
    uint8_t count;
    uint16_t other; // every level past the rows, any link and index
};
extern const SonyLevelTable kSonyLevels05, kSonyLevels06, kSonyLevels07, kSonyLevels10,
    kSonyLevels11, kSonyLevels12, kSonyLevels13;

uint16_t SonyLevelLineLength(const SonyLevelTable &table, uint16_t level, bool usb2,
                             uint8_t resIndex, bool wide);
// The rate-bound line length of models 08 and 09 for a window width.
uint16_t Sony0809LineLength(uint16_t level, bool usb2, uint8_t resIndex, bool wide,
                            uint32_t roiWidth);

// Line length and the sensor line value of model 14.
struct Sony14Line {
    uint16_t lineLength;
    uint16_t sensorLine;
};
Sony14Line Sony14LineTiming(uint16_t level, bool usb2, uint8_t resIndex, bool wide);
// Frame size in 512-byte blocks, then the line timing; the bulk block's result.
int32_t Sony14WriteLine(CUsb &device, uint16_t width, uint16_t height, bool wide,
                        Sony14Line line);

} // namespace calvex
