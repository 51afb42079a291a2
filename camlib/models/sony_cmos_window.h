#pragma once
// Windows, black level and temperature of the Sony CMOS models 05 to 14: how a requested
// rectangle is aligned to the sensor's steps and minimum size, and the sensor window and FPGA
// crop each model programs for it. The model classes store the window and run the forced speed
// setting after these writes.

#include <cstdint>

#include "camlib/core/front_buffer.h"
#include "camlib/models/sony_cmos_timing.h"

class CUsb;

namespace calvex
{

struct SonyAlignRow {
    int32_t vStep;
    int32_t hStep;      // at index 0
    int32_t hStepOther; // at the other indexes
    bool everyIndex;    // the size rules hold at every index, not only at 0
    int32_t minWidth;
    int32_t minHeight;
    bool centred;       // the sensor reads a window symmetric about the middle row
};

extern const SonyAlignRow kSonyAlign05, kSonyAlign06, kSonyAlign07, kSonyAlign0809,
    kSonyAlign1012, kSonyAlign14;

// The rectangle snapped to the steps; at the indexes the rules hold, the all-zero rectangle
// becomes the full frame and a small one grows to the minimum size inside it.
Rect SonyAlignRoi(const SonyAlignRow &row, const Rect &rect, uint8_t resIndex, int32_t fullWidth,
                  int32_t fullHeight);

// The sensor window and FPGA crop of each model for width w, height h and starts x, y as the
// model passes them; single writes, results not checked.
void Sony05Window(CUsb &d, uint8_t resIndex, uint8_t deviceVersion, uint16_t w, uint16_t h,
                  uint16_t x, uint16_t y);
void Sony06Window(CUsb &d, uint8_t resIndex, uint16_t fpga, uint16_t w, uint16_t h, uint16_t x,
                  uint16_t y);
void Sony07Window(CUsb &d, uint8_t resIndex, uint16_t fpga, uint16_t w, uint16_t h, uint16_t x,
                  uint16_t y);
void Sony0809Window(CUsb &d, uint8_t resIndex, uint16_t w, uint16_t h, uint16_t x, uint16_t y);
// model12: the 12 MP sensor's height margin and crop offsets instead of the 10 MP sensor's.
void Sony1012Window(CUsb &d, uint8_t resIndex, uint16_t fpga, bool model12, uint16_t w,
                    uint16_t h, uint16_t x, uint16_t y);
void Sony14Window(CUsb &d, uint8_t resIndex, uint16_t w, uint16_t h, uint16_t x, uint16_t y);

// The black level v (in the current pixel width) in the model's sensor width; the last write's
// result. Models 06 and 13 have none.
int32_t SonySetBlackLevel(CUsb &d, SonyShape shape, uint16_t v, bool wide);

// Tenths of a degree from the sensor thermometer of 07 to 09: E_FAIL with *out unchanged when
// the reading fails.
int32_t SonySensorTemperature(float celsius, int16_t *out);
// The temperature register set and read of 10 and 12.
extern const uint16_t kSony1012TemperatureLayout[6];

// Master stop and standby, 10 ms, then both released (model 09's sensor reset).
extern const uint16_t kSony09ResetTable[10];

} // namespace calvex
