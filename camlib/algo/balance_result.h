#pragma once
// Turning white- and black-balance measurements into pipeline settings, and the stand-alone
// one-shot white balance of an RGB image.

#include <cstdint>

struct PLPipeline;

// White-balance gains from per-channel sums and sample counts: stored in the pipeline in its
// white-balance mode, applied to its tables and saved in the camera's settings tree.
void AwbApplyResult(PLPipeline *pl, uint32_t countR, uint32_t countG, uint32_t countB,
                    double sumR, double sumG, double sumB);
// Reports the current white balance through the pipeline's upcalls.
void RaiseAwbCallback(PLPipeline *pl);
// Black offsets from per-channel sums and counts; forwarded to a camera that balances black
// itself.
void StoreChannelAvg(PLPipeline *pl, uint32_t countR, uint32_t countG, uint32_t countB,
                     double sumR, double sumG, double sumB);

namespace calvex
{

// White-balances a bottom-up RGB image in place from the averages over a rectangle
// (x0, y0 inclusive, x1, y1 exclusive; clamped to the image). bits <= 8: RGB24 rows padded to
// 4 bytes; 9..16: three 16-bit samples per pixel, rows padded to an even sample count.
// Returns 0 when the image was changed, 1 when it was left as it was (already balanced, no
// usable average, or arguments that describe no image).
int32_t AwbOnceImage(void *image, int32_t width, int32_t height, int32_t x0, int32_t y0,
                     int32_t x1, int32_t y1, int32_t bits);

} // namespace calvex
