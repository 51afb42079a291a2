/*
 * Shrinks a frame in place by picking one kernel out of three tables and calling it on the buffer.
 * SoftwareBinning turns the factor into a row and the mode byte into a column, then chooses the
 * table: kRgb for RGB888, otherwise kRaw16 or kRaw8 by sample depth. binsPixelFormat serves both
 * as its entry check and as a query for callers, so the two cannot disagree about which formats
 * are handled.
 */
#include "camlib/pipeline/software_binning.h"

#include "camlib/algo/binning_kernels.h"
#include "camlib/api/calvexcam_types.h"

using calvex::algo::BinMode;
using calvex::algo::binRaw;
using calvex::algo::binRgb24;

namespace
{

// Who bins which combination: the factors 2 to 4 mostly here (the same loops the kernels are
// built from, instantiated for this file), the rest through the named kernels.
template <typename T> using RawFn = void (*)(T *, uint32_t, uint32_t, uint32_t, uint8_t);
using RgbFn = void (*)(uint8_t *, uint32_t, uint32_t);

// Index: [factor - 2][mode].
const RawFn<uint16_t> kRaw16[7][3] = {
    {binRaw<2, BinMode::Add, uint16_t>, binRaw<2, BinMode::Sum, uint16_t>,
     binRaw<2, BinMode::Avg, uint16_t>},
    {binRaw<3, BinMode::Add, uint16_t>, BinRawSum16_3, binRaw<3, BinMode::Avg, uint16_t>},
    {binRaw<4, BinMode::Add, uint16_t>, BinRawSum16_4, binRaw<4, BinMode::Avg, uint16_t>},
    {BinRawAdd16_5, BinRawSum16_5, BinRawAvg16_5},
    {BinRawAdd16_6, BinRawSum16_6, BinRawAvg16_6},
    {BinRawAdd16_7, BinRawSum16_7, BinRawAvg16_7},
    {BinRawAdd16_8, BinRawSum16_8, BinRawAvg16_8},
};

// Columns run Add, Sum, Avg in all three tables and must match the numeric values of BinMode,
// because the enum is cast straight to the index.
const RawFn<uint8_t> kRaw8[7][3] = {
    {binRaw<2, BinMode::Add, uint8_t>, binRaw<2, BinMode::Sum, uint8_t>,
     binRaw<2, BinMode::Avg, uint8_t>},
    {binRaw<3, BinMode::Add, uint8_t>, binRaw<3, BinMode::Sum, uint8_t>,
     binRaw<3, BinMode::Avg, uint8_t>},
    {binRaw<4, BinMode::Add, uint8_t>, BinRawSum8_4, binRaw<4, BinMode::Avg, uint8_t>},
    {BinRawAdd8_5, BinRawSum8_5, BinRawAvg8_5},
    {BinRawAdd8_6, BinRawSum8_6, BinRawAvg8_6},
    {BinRawAdd8_7, BinRawSum8_7, BinRawAvg8_7},
    {BinRawAdd8_8, BinRawSum8_8, BinRawAvg8_8},
};

const RgbFn kRgb[7][3] = {
    {binRgb24<2, BinMode::Add>, binRgb24<2, BinMode::Sum>, binRgb24<2, BinMode::Avg>},
    {BinRgb24Add_3, binRgb24<3, BinMode::Sum>, binRgb24<3, BinMode::Avg>},
    {BinRgb24Add_4, BinRgb24Sum_4, binRgb24<4, BinMode::Avg>},
    {BinRgb24Add_5, BinRgb24Sum_5, BinRgb24Avg_5},
    {BinRgb24Add_6, BinRgb24Sum_6, BinRgb24Avg_6},
    {BinRgb24Add_7, BinRgb24Sum_7, BinRgb24Avg_7},
    {BinRgb24Add_8, BinRgb24Sum_8, BinRgb24Avg_8},
};

bool isBayer(uint8_t format)
{
    switch (format) {
    case RAW8:
    case RAW10:
    case RAW12:
    case RAW14:
    case RAW16:
    case RAW12PACK:
    case RAW11:
    case HDR8HL:
    case HDR10HL:
    case HDR11HL:
    case HDR12HL:
    case HDR14HL:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace calvex
{

bool binsPixelFormat(uint8_t pixelFormat)
{
    return pixelFormat == RGB888 || isBayer(pixelFormat);
}

} // namespace calvex

void SoftwareBinning(void *data, uint32_t width, uint32_t height, uint8_t factor, uint8_t mode,
                     uint8_t pixelFormat, bool colour)
{
    // The factor test has to come before the subtraction below: a factor of 1 would wrap to a huge
    // unsigned row. Frame size is not tested here, so small frames are left to the kernels.
    if (!data || factor < 2 || factor > 8 || !calvex::binsPixelFormat(pixelFormat))
        return;
    const size_t f = factor - 2u;
    // Factor 5 with mode 0x40 gives row 3, column 1, the Sum kernels for 5 x 5 blocks.
    const size_t m = static_cast<size_t>(calvex::algo::binModeFromByte(mode));
    if (pixelFormat == RGB888) {
        kRgb[f][m](static_cast<uint8_t *>(data), width, height);
        return;
    }
    const uint32_t depth = calvexPixelFormatDepth(pixelFormat);
    const uint8_t colourFlag = colour ? 1 : 0;
    if (depth > 8)
        kRaw16[f][m](static_cast<uint16_t *>(data), width, height, depth, colourFlag);
    else
        kRaw8[f][m](static_cast<uint8_t *>(data), width, height, depth, colourFlag);
}
