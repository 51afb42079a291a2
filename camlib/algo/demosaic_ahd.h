#pragma once
// Demosaic mode 3, adaptive homogeneity-directed: the frame is interpolated along rows and
// along columns, both results are taken to a luminance/chrominance space, each pixel takes
// the direction that is more homogeneous around it (the column-wise one on equal counts), and
// a median pass on colour differences removes what is left of the artefacts.
//
// The scratch images belong to the pipeline (`AhdScratch`); they are sized for the model's
// largest frame at the first use and grow when a frame needs more, so the kernels of one
// pipeline must not run on two frames at once. Bit depth from the pipeline; the remaining
// arguments and the layout as for the bilinear demosaic. Should the scratch not be
// obtainable, the frame gets the bilinear demosaic instead.

#include <cstdint>

struct PLPipeline;

void DemosaicAhdRgb16(PLPipeline *pl, uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                      const uint16_t *src, uint16_t *dst, uint8_t c, uint8_t rowOrder);
void DemosaicAhdBgr16(PLPipeline *pl, uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                      const uint16_t *src, uint16_t *dst, uint8_t c, uint8_t rowOrder);
void DemosaicAhdRgb8(PLPipeline *pl, uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                     const uint8_t *src, uint8_t *dst, uint8_t c, uint8_t rowOrder);
void DemosaicAhdBgr8(PLPipeline *pl, uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                     const uint8_t *src, uint8_t *dst, uint8_t c, uint8_t rowOrder);

namespace calvex
{

// One pixel's luminance/chrominance form: Y, Cb, Cr from the BT.601 coefficients scaled to
// the depth's maximum, offsets 16, 128, 128 times max / 255 subtracted, each limited to
// 0 .. max and truncated. With these offsets Cb and Cr come out 0 for every input.
void ahdYCbCr(int32_t r, int32_t g, int32_t b, int32_t max, int32_t out[3]);

} // namespace calvex
