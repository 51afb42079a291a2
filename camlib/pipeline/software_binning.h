#pragma once
// Software binning of a raw frame in place, before any other processing: each factor x factor
// block of samples becomes one. The dispatcher bins the common cases (factors 2 to 4) with
// loops it instantiates itself and hands the rarer ones to the named kernels of
// camlib/algo/binning_kernels.h; both give the same bytes.
//
// Handled data:
//   Bayer formats (RAW8..RAW16, RAW12PACK once unpacked, RAW11, HDR8HL..HDR14HL): one sample
//     per pixel, bytes for a sample depth of 8, 16-bit words above that, rows packed;
//   RGB888: three bytes per pixel, rows packed, each channel binned on its own.
// Every other format, factors outside 2..8 and frames narrower or lower than 2 x factor are
// left as they are.
//
// Output: (width / factor) x (height / factor), each rounded down to even, rows packed from
// the start of the same buffer. Colour Bayer data keeps its 2 x 2 cell (each output sample
// combines the same-colour samples of its 2F x 2F super-block, two apart); mono data and
// RGB combine adjacent samples.

#include <cstdint>

// mode is the binning byte's high nibble in place (0x00 Add = clamped sum, 0x40 Sum = sum
// modulo the sample width, anything else the average); colour keeps the Bayer mosaic.
void SoftwareBinning(void *data, uint32_t width, uint32_t height, uint8_t factor, uint8_t mode,
                     uint8_t pixelFormat, bool colour);

namespace calvex
{

// True when SoftwareBinning changes frames of this pixel format (for a factor of 2 to 8).
bool binsPixelFormat(uint8_t pixelFormat);

} // namespace calvex
