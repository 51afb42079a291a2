#pragma once
// The image primitives the pipeline uses where its IPP switch is on, in the form of the
// primitive library's calls: whole frames, row steps in bytes (a negative step writes rows
// upwards from the given row), Bayer grids by the library's codes. This layer computes them
// with the system's own kernels, so switching the primitives on changes no pixel.
//
// Results: 0 done, a negative value for arguments the layer does not take (null pointers,
// sizes below 1, an unknown grid, or a step other than the packed layout of the kernels: a
// source step of w samples, a destination step of the demosaic output stride, either sign).
// A destination's fourth channel, where there is one, keeps its value. The mirror and the
// Gaussian filter at the end are plain code as well; nothing loads the primitive library.

#include <cstddef>
#include <cstdint>

struct PLPipeline;

namespace calvex::ipp
{

// Bayer grid codes: the colours of the first two samples of the first two rows.
constexpr int kGridBggr = 0;
constexpr int kGridRggb = 1;
constexpr int kGridGbrg = 2;
constexpr int kGridGrbg = 3;

// Bilinear demosaic into three channels R, G, B of the grid.
int demosaicBilinear16(const uint16_t *src, int srcStep, int w, int h, uint16_t *dst, int dstStep,
                       int grid);
int demosaicBilinear8(const uint8_t *src, int srcStep, int w, int h, uint8_t *dst, int dstStep,
                      int grid);
// Variable-number-of-gradients demosaic into four channels B, G, R of the grid (the fourth is
// not written); all four channel scales must be 1.
int demosaicVng16(const uint16_t *src, int srcStep, int w, int h, uint16_t *dst, int dstStep,
                  int grid, const float scale[4]);
int demosaicVng8(const uint8_t *src, int srcStep, int w, int h, uint8_t *dst, int dstStep, int grid,
                 const float scale[4]);
// Homogeneity-directed demosaic into three channels R, G, B of the grid; `work` is the
// pipeline whose scratch, bit depth and channel order (which of the grid's colours its
// luminance weighs as red) the computation uses.
int demosaicAhd16(const uint16_t *src, int srcStep, int w, int h, uint16_t *dst, int dstStep,
                  int grid, PLPipeline *work);
int demosaicAhd8(const uint8_t *src, int srcStep, int w, int h, uint8_t *dst, int dstStep, int grid,
                 PLPipeline *work);
// Channel copies between three- and four-channel pixels: channels 0-2 move, a destination's
// fourth channel is left as it was.
int copy3to4_16(const uint16_t *src, int srcStep, uint16_t *dst, int dstStep, int w, int h);
int copy3to4_8(const uint8_t *src, int srcStep, uint8_t *dst, int dstStep, int w, int h);
int copy4to3_16(const uint16_t *src, int srcStep, uint16_t *dst, int dstStep, int w, int h);
int copy4to3_8(const uint8_t *src, int srcStep, uint8_t *dst, int dstStep, int w, int h);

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

} // namespace calvex::ipp
