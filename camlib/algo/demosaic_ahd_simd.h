#pragma once
// Vector bodies of the AHD demosaic's fast form (demosaic_ahd.cpp), for processors with AVX2.
//
// The artefact pass updates the interior pixels in raster order, each from its eight
// neighbours, those above and to the left already updated. Pixel (x, y) therefore needs
// (x + 1, y - 1) done and (x - 1, y + 1) not yet done; with row y + k shifted 2k columns to
// the right, eight rows advance together, one pixel per row per step (a wavefront), and every
// pixel sees exactly the neighbours the raster order gives it. Only demosaic_ahd.cpp and the
// tests call these.

#include <cstddef>
#include <cstdint>

namespace calvex::algo::simd
{

// 32-bit words of work area the artefact pass needs for a width.
size_t ahdArtefactScratchWords(int32_t w);

// Luminance of n interleaved pixels (c samples each, red at rc, green at 1, blue at 2 - rc),
// o = max / 255 as a double, limited to 0 .. max: the scalar expression's value. Done in steps
// of four from the start; returns the first pixel not done.
int32_t ahdLuma16Avx2(const uint16_t *px, int c, int rc, int32_t n, double o, int32_t max,
                      uint16_t *out);
int32_t ahdLuma8Avx2(const uint8_t *px, int c, int rc, int32_t n, double o, int32_t max,
                     uint8_t *out);

// Homogeneity difference of one row (luminance rows yh, yv of width w, rows above and below
// at -w and +w): dd[x] = points of the plus-shaped neighbourhood within the luminance
// tolerance in yh minus those in yv, from x = 2 in steps of eight; returns the first x not
// done (at most w - 2).
int32_t ahdHomogeneity16Avx2(const uint16_t *yh, const uint16_t *yv, int32_t w, int8_t *dd);
int32_t ahdHomogeneity8Avx2(const uint8_t *yh, const uint8_t *yv, int32_t w, int8_t *dd);

// The fast form's stages before the artefact pass on planes: the ring one step outside the
// interior from dst into both images, green along rows and columns, red and blue by colour
// differences, luminance, the homogeneity difference map and the choice written into dst's
// channels 0-2. planes[i][k]: image i (0 rows, 1 columns), colour channel k, w x h samples;
// lum[i]: w x h; diff: w x h bytes. The colour-code table `code` must give every row one
// green (1) and one other site (0 or 2). rc: channel of red. Then the artefact pass on the
// chosen planes (work: ahdArtefactScratchWords(w) words, 32-byte aligned) and the interior
// into dst.
void ahdPlanarStages16Avx2(const uint16_t *src, uint16_t *dst, size_t stride, int32_t w, int32_t h,
                           uint8_t c, uint8_t rowOrder, int32_t max, const uint8_t *code, int rc,
                           uint16_t *const planes[2][3], uint16_t *const lum[2], int8_t *diff,
                           int32_t *work);
void ahdPlanarStages8Avx2(const uint8_t *src, uint8_t *dst, size_t stride, int32_t w, int32_t h,
                          uint8_t c, uint8_t rowOrder, int32_t max, const uint8_t *code, int rc,
                          uint8_t *const planes[2][3], uint8_t *const lum[2], int8_t *diff,
                          int32_t *work);

} // namespace calvex::algo::simd
