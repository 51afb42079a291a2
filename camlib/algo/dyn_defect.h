#pragma once
// Dynamic defect correction: isolated dark and hot samples found without a list. Every
// sample off the outermost rows and columns is compared with the samples of its own channel
// at distance 2 (the same Bayer colour on a raw frame):
//
//   n . n . n
//   . . . . .
//   n . v . n
//   . . . . .
//   n . n . n
//
// v is dark when v < T1 % of every neighbour, hot when every neighbour n has v >= T1 % of n
// and n < T2 % of v; either way v becomes the median of its k neighbours (k = 8 inside, 3 or
// 5 next to the border; for even k the mean of the middle two, shifted). Corrections are
// written at once, so later samples see them. T1 or T2 = 0 switches its test off.
//
// Row strides: DynDefect16 (w + 1) & ~1 samples, DynDefect8 w rounded up to 4 bytes,
// DynDefectRgb48 (3w + 1) & ~1 samples, DynDefectRgb64 4w samples (fourth channel kept).

#include <cstdint>

void DynDefect16(uint16_t *samples, int32_t w, int32_t h, uint8_t t1, uint8_t t2);
void DynDefect8(uint8_t *samples, int32_t w, int32_t h, uint8_t t1, uint8_t t2);
// These two return at once when both thresholds are 0.
void DynDefectRgb48(uint16_t *samples, int32_t w, int32_t h, uint8_t t1, uint8_t t2);
void DynDefectRgb64(uint16_t *samples, int32_t w, int32_t h, uint8_t t1, uint8_t t2);
// 8-bit pixels of `bytesPerPixel` samples, rows padded to 4 bytes: the first three channels
// (all of them for fewer); returns at once when both thresholds are 0.
void DynDefectBmp(uint8_t *samples, int32_t w, int32_t h, uint8_t bytesPerPixel, uint8_t t1,
                  uint8_t t2);
