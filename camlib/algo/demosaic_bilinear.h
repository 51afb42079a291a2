#pragma once
// Bayer conventions shared by every demosaic, and the bilinear demosaic built on them.
//
// Pattern index p: the colours of the 2 x 2 cell whose top-left pixel has even coordinates
// (x to the right, y downwards, row 0 first in the buffer):
//
//   p   row y even (x even, x odd)   row y odd (x even, x odd)
//   0   G R                          B G
//   1   R G                          G B
//   2   B G                          G R
//   3   G B                          R G
//
// Input: W samples per row, no padding. Output: c = 3 or 4 samples per pixel, channels 0..2
// B, G, R (BGR entries) or R, G, B (RGB entries); 16-bit rows hold (W c + 1) & ~1 samples,
// 8-bit rows are padded to 4 bytes; padding and the fourth sample are never written. Row
// order flag 0 writes input row y to output row H - 1 - y, any other value to row y.

#include <cstdint>

// The pattern index of a cut-out that starts at (x0, y0) of a frame of pattern p: an odd x0
// swaps the columns of the cell, an odd y0 its rows.
uint8_t BayerShiftForOffset(uint8_t p, int32_t x0, int32_t y0);

// Bilinear demosaic, BGR output. The border routine (table = colour-code table) fills the two
// outermost rows and columns; the interior cells then follow the bilinear rule. Frames of 4
// or fewer rows or columns get the border routine only.
void DemosaicBilinear16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                        uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);
void DemosaicBilinear8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                       uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);

// Clamps every sample of a 16-bit RGB frame (rows as above) to 2^bits - 1; depth 16 returns
// at once. The padding sample of a row is left alone.
void ClipBits16(uint16_t *buffer, uint8_t bits, int32_t w, int32_t h, uint8_t c);

namespace calvex
{

// The same bilinear demosaic with RGB output: the values of the BGR entries with channels 0
// and 2 exchanged. The demosaic stage uses it for RGB order (table = the RGB-order table).
void DemosaicBilinearRgb16(uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                           const uint16_t *src, uint16_t *dst, uint8_t bits, uint8_t c,
                           uint8_t rowOrder);
void DemosaicBilinearRgb8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                          uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);

// The interior rows y0 .. y1 - 1 of the bilinear demosaic alone (rows outside the interior
// are skipped), BGR or RGB output: after the border routine, calls over rows that cover the
// frame give the whole-frame entries' image, so the rows can be shared among threads.
void DemosaicBilinearRows16(bool bgr, uint8_t p, int32_t w, int32_t h, const uint16_t *src,
                            uint16_t *dst, uint8_t c, uint8_t rowOrder, int32_t y0, int32_t y1);
void DemosaicBilinearRows8(bool bgr, uint8_t p, int32_t w, int32_t h, const uint8_t *src,
                           uint8_t *dst, uint8_t c, uint8_t rowOrder, int32_t y0, int32_t y1);

} // namespace calvex
