#pragma once
// The border of every demosaic: the two outermost rows and columns, where the interior rules
// of the kernels would read outside the frame. Each kernel calls it first with its own
// arguments and then overwrites what its interior covers.

#include <cstdint>

// Pattern p (0..3), its colour-code table (16 bytes: four per pattern, entry (y & 1) +
// 2 (x & 1) is the output channel of the site's own colour), frame W x H, bit depth, c = 3 or
// 4 samples per output pixel, row order flag (0 = bottom-up output). Frames with
// min(W, H) <= 3 are left alone. Output rows have the stride of the demosaic kernels.
void DemosaicBorder16(uint8_t p, const uint8_t *table, const uint16_t *src, uint16_t *dst,
                      int32_t w, int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder);
void DemosaicBorder8(uint8_t p, const uint8_t *table, const uint8_t *src, uint8_t *dst, int32_t w,
                     int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder);

// The border pixels of input rows y0 .. y1 - 1 only, for kernels that write the border of a
// band of rows just before its interior, while the band's output rows are in the cache.
void DemosaicBorderRows16(uint8_t p, const uint8_t *table, const uint16_t *src, uint16_t *dst,
                          int32_t w, int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder,
                          int32_t y0, int32_t y1);
void DemosaicBorderRows8(uint8_t p, const uint8_t *table, const uint8_t *src, uint8_t *dst,
                         int32_t w, int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder,
                         int32_t y0, int32_t y1);
