#pragma once
// Demosaic mode 2: green is interpolated along the smoothest of four directions, then the
// missing red and blue values from the two nearest samples of their colour, guided by how
// green varies between them. Arguments and layout as for the bilinear demosaic; the output
// frame holds the green plane between the passes, so no scratch memory is used. The Rgb and
// Bgr entries compute the same values; the colour-code table places R and B.

#include <cstdint>

// The value of a colour at a pixel of green g0 lying between two pixels of green g1 and g2
// whose samples of that colour are q1 and q2. Not clamped.
int32_t InterpolateByGreen(int32_t g1, int32_t g0, int32_t g2, int32_t q1, int32_t q2);

void Demosaic2Rgb16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                    uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);
void Demosaic2Bgr16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                    uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);
void Demosaic2Rgb8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                   uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);
void Demosaic2Bgr8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                   uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);

// The form Demosaic2* takes for a frame of these dimensions and depth with the vector switch as
// it is now ("avx512 frame", "avx2 rows", "plain", ...), for benchmarks and logs; a 16-bit frame
// with a sample above the form's range may still fall back to a narrower one.
const char *Demosaic2FormName(uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                              bool sixteenBit, uint8_t bits, uint8_t c);
