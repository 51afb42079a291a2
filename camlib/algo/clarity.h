#pragma once
// Clarity (focus) factor: the population variance of the luminance inside a rectangle of a
// caller's image. bitsPerPixel picks the layout:
//   8 grey, 24 BGR, 32 BGRx (8-bit samples); 16 grey, 30/33/36/42/48 BGR, 64 BGRx (16-bit).
// Returns -1 for an unknown layout, a null image, a rectangle narrower or lower than 2
// pixels, or one reaching past the image.

#include <cstdint>

double CalcClarityFactor(const void *data, int32_t bitsPerPixel, uint32_t width, uint32_t height,
                         uint32_t x, uint32_t y, uint32_t rw, uint32_t rh);
