#pragma once
// The library's own stand-in for the few Intel IPP primitives the pipeline uses. Nothing
// loads IPP; these routines give the same results with plain code.

#include <cstddef>
#include <cstdint>

namespace calvex::ipp
{

// In-place mirror of an image of w x h pixels with `ch` samples of `sampleBytes` (1 or 2)
// bytes each; `strideBytes` from row to row. Left-right mirrors every row, top-bottom
// exchanges rows, both does the two (a half turn). Only the first w * ch samples of a row
// move. Returns false (image unchanged) for a channel count other than 1, 3 or 4.
enum MirrorAxis : uint8_t {
    kMirrorLeftRight = 1,
    kMirrorTopBottom = 2,
    kMirrorBoth = 3,
};
bool ownMirrorInplace(void *buffer, size_t strideBytes, int32_t w, int32_t h, int32_t ch,
                      size_t sampleBytes, MirrorAxis axis);

// Gaussian filter with a replicated border: the sample beyond an edge is the edge sample.
// A filter set-up is prepared for one frame size, kernel size k (odd), sigma, channel count
// (1 or 3) and sample width (1 or 2 bytes); it owns its work rows. Null when the arguments
// are unusable or memory is short.
struct GaussSpec;
GaussSpec *ownGaussInit(int32_t w, int32_t h, int32_t k, float sigma, int32_t ch,
                        size_t sampleBytes);
void ownGaussFree(GaussSpec *spec);
// The kernel weights of a set-up (k of them, summing to 1).
const float *ownGaussWeights(const GaussSpec *spec);
// Filters src into dst (distinct buffers) with the set-up's frame size and channel count;
// strides in bytes. False when the set-up does not match the sample width.
bool ownGauss8u(GaussSpec *spec, const uint8_t *src, size_t srcStride, uint8_t *dst,
                size_t dstStride);
bool ownGauss16u(GaussSpec *spec, const uint16_t *src, size_t srcStride, uint16_t *dst,
                 size_t dstStride);

// Channel copies between 4-sample and 3-sample pixels (the fourth sample is skipped on the
// way to 3 and left untouched on the way back); strides in bytes.
// \todo replace with the channel copies of the demosaic operations once they are here.
void ownCopy4To3(const void *src, size_t srcStride, void *dst, size_t dstStride, int32_t w,
                 int32_t h, size_t sampleBytes);
void ownCopy3To4(const void *src, size_t srcStride, void *dst, size_t dstStride, int32_t w,
                 int32_t h, size_t sampleBytes);

} // namespace calvex::ipp
