/*
 * Adapts calls with byte steps and grid codes to the demosaic kernels, and copies pixels between
 * three and four channels. The demosaic entry points share one template: it checks the arguments,
 * turns the destination step into a base address and a row order flag, notes the stage name, and
 * then runs the kernel lambda with the pattern index for the grid. Demands of one method, such as
 * unit scales or a pipeline, are tested before that. A refused call returns -1 before any kernel
 * runs.
 */
#include "camlib/algo/own_ipp.h"

#include <cstddef>

#include "camlib/algo/demosaic_ahd.h"
#include "camlib/algo/demosaic_bilinear.h"
#include "camlib/algo/demosaic_layout.h"
#include "camlib/algo/demosaic_vng.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_stage_standins.h"

namespace calvex::ipp
{

namespace
{

// Colour-code tables of the kernels (entry 4 p + (y & 1) + 2 (x & 1)) for R, G, B and for
// B, G, R output.
constexpr uint8_t kRgbTable[16] = {1, 2, 0, 1, 0, 1, 1, 2, 2, 1, 1, 0, 1, 0, 2, 1};
// The same table as kRgbTable with 0 and 2 exchanged, so red and blue trade places in the output
// pixel: entry 4 is 0 there and 2 here.
constexpr uint8_t kBgrTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};

// Pattern index of a grid code (the pattern's first row pair spelled out).
constexpr uint8_t kPatternOfGrid[4] = {2, 1, 3, 0};

// The pattern with red and blue exchanged: 0 GRBG <-> 3 GBRG, 1 RGGB <-> 2 BGGR.
constexpr uint8_t kSwapped[4] = {3, 2, 1, 0};

// Names the probe sees: the operation and the grid code it was given.
constexpr const char *kBilinearNames[4] = {"ipp.bilinear.0", "ipp.bilinear.1", "ipp.bilinear.2",
                                           "ipp.bilinear.3"};
constexpr const char *kVngNames[4] = {"ipp.vng.0", "ipp.vng.1", "ipp.vng.2", "ipp.vng.3"};
constexpr const char *kAhdNames[4] = {"ipp.ahd.0", "ipp.ahd.1", "ipp.ahd.2", "ipp.ahd.3"};

// The first output row and the row order flag of the kernels for a destination and its step;
// false when the step is not the kernels' stride.
template <typename T>
bool placeOutput(T *dst, int dstStep, int w, int h, uint8_t c, T **base, uint8_t *rowOrder)
{
    // The null pointer only carries the sample type. The stride is in samples, so it is scaled to
    // bytes for comparing with dstStep.
    const long stride = static_cast<long>(demosaicStride(static_cast<const T *>(nullptr), w, c));
    const long bytes = stride * static_cast<long>(sizeof(T));
    if (dstStep == bytes) {
        *base = dst;
        *rowOrder = 1;
        return true;
    }
    // With a negative step dst is the row at the highest address. The kernels take the lowest one,
    // so h = 4 moves the base back by three strides, and the flag tells them the order.
    if (dstStep == -bytes) {
        *base = dst - stride * (h - 1);
        *rowOrder = 0;
        return true;
    }
    return false;
}

// The source must be packed, for 16-bit samples w = 640 means a step of 1280, because the kernels
// are handed no source step. The grid range matters as the code later indexes the name and pattern
// tables.
template <typename T> bool usable(const T *src, int srcStep, int w, int h, const T *dst, int grid)
{
    return src && dst && w > 0 && h > 0 && grid >= 0 && grid <= 3 &&
           srcStep == w * static_cast<int>(sizeof(T));
}

template <typename T, typename Kernel>
int demosaic(const T *src, int srcStep, int w, int h, T *dst, int dstStep, int grid, uint8_t c,
             const char *const *names, Kernel kernel)
{
    if (!usable(src, srcStep, w, h, dst, grid))
        return -1;
    T *base = nullptr;
    uint8_t rowOrder = 0;
    if (!placeOutput(dst, dstStep, w, h, c, &base, &rowOrder))
        return -1;
    // Noted only after both checks, so a refused call leaves no stage name behind.
    noteStage(names[grid]);
    // The kernels number the patterns differently from the grid codes: kGridBggr is 0 but becomes
    // pattern 2, while kGridRggb is 1 in both.
    kernel(kPatternOfGrid[grid], base, rowOrder);
    return 0;
}

bool unitScales(const float scale[4])
{
    // A null pointer counts as all ones. Other scales are refused because the kernels have no
    // parameter to apply them.
    if (!scale)
        return true;
    for (int i = 0; i < 4; ++i)
        if (scale[i] != 1.0f)
            return false;
    return true;
}

template <typename T>
int copyChannels(const T *src, int srcStep, T *dst, int dstStep, int w, int h, int srcC, int dstC)
{
    if (!src || !dst || w <= 0 || h <= 0)
        return -1;
    for (int y = 0; y < h; ++y) {
        // Steps are in bytes and may be negative, so the row address is formed on byte pointers;
        // widening y first keeps the product from overflowing int in large frames.
        const T *s = reinterpret_cast<const T *>(reinterpret_cast<const uint8_t *>(src) +
                                                 static_cast<ptrdiff_t>(y) * srcStep);
        T *d = reinterpret_cast<T *>(reinterpret_cast<uint8_t *>(dst) +
                                     static_cast<ptrdiff_t>(y) * dstStep);
        for (int x = 0; x < w; ++x, s += srcC, d += dstC) {
            // Three samples move whatever the pixel sizes are, so a fourth source channel is
            // skipped and a fourth destination channel keeps its value.
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    return 0;
}

} // namespace

int demosaicBilinear16(const uint16_t *src, int srcStep, int w, int h, uint16_t *dst, int dstStep,
                       int grid)
{
    // The channel count given here sets the stride placeOutput expects, so it has to agree with
    // the pixel size the kernel writes.
    return demosaic(src, srcStep, w, h, dst, dstStep, grid, 3, kBilinearNames,
                    [&](uint8_t p, uint16_t *out, uint8_t order) {
                        calvex::DemosaicBilinearRgb16(p, kRgbTable, w, h, src, out, 16, 3, order);
                    });
}

int demosaicBilinear8(const uint8_t *src, int srcStep, int w, int h, uint8_t *dst, int dstStep,
                      int grid)
{
    return demosaic(src, srcStep, w, h, dst, dstStep, grid, 3, kBilinearNames,
                    [&](uint8_t p, uint8_t *out, uint8_t order) {
                        calvex::DemosaicBilinearRgb8(p, kRgbTable, w, h, src, out, 8, 3, order);
                    });
}

int demosaicVng16(const uint16_t *src, int srcStep, int w, int h, uint16_t *dst, int dstStep,
                  int grid, const float scale[4])
{
    if (!unitScales(scale))
        return -1;
    // Pixels are four samples wide here, so the destination step must be that of a four-channel
    // row.
    return demosaic(src, srcStep, w, h, dst, dstStep, grid, 4, kVngNames,
                    [&](uint8_t p, uint16_t *out, uint8_t order) {
                        DemosaicVngBgr16(p, kBgrTable, w, h, src, out, 16, 4, order);
                    });
}

int demosaicVng8(const uint8_t *src, int srcStep, int w, int h, uint8_t *dst, int dstStep, int grid,
                 const float scale[4])
{
    if (!unitScales(scale))
        return -1;
    return demosaic(src, srcStep, w, h, dst, dstStep, grid, 4, kVngNames,
                    [&](uint8_t p, uint8_t *out, uint8_t order) {
                        DemosaicVngBgr8(p, kBgrTable, w, h, src, out, 8, 4, order);
                    });
}

// The homogeneity test weighs red and blue differently. A pipeline in BGR order hands over
// the grid with red and blue exchanged; the computation then weighs the grid's blue as red,
// so that the result equals the own kernel's in that order.
int demosaicAhd16(const uint16_t *src, int srcStep, int w, int h, uint16_t *dst, int dstStep,
                  int grid, PLPipeline *work)
{
    if (!work)
        return -1;
    const bool bgr = work->ColorBGR != 0;
    return demosaic(src, srcStep, w, h, dst, dstStep, grid, 3, kAhdNames,
                    [&](uint8_t p, uint16_t *out, uint8_t order) {
                        // kSwapped undoes the caller's exchange. An RGGB sensor arrives as
                        // kGridBggr, which gives p = 2 and then pattern 1, RGGB again, so
                        // luminance weighs the true red. Writing B, G, R of that pattern equals R,
                        // G, B of the grid passed in, which keeps the output order promised to the
                        // caller.
                        if (bgr)
                            DemosaicAhdBgr16(work, kSwapped[p], kBgrTable, w, h, src, out, 3,
                                             order);
                        else
                            DemosaicAhdRgb16(work, p, kRgbTable, w, h, src, out, 3, order);
                    });
}

int demosaicAhd8(const uint8_t *src, int srcStep, int w, int h, uint8_t *dst, int dstStep, int grid,
                 PLPipeline *work)
{
    // Tested ahead of the shared checks because ColorBGR is read from the pipeline next.
    if (!work)
        return -1;
    const bool bgr = work->ColorBGR != 0;
    return demosaic(src, srcStep, w, h, dst, dstStep, grid, 3, kAhdNames,
                    [&](uint8_t p, uint8_t *out, uint8_t order) {
                        if (bgr)
                            DemosaicAhdBgr8(work, kSwapped[p], kBgrTable, w, h, src, out, 3, order);
                        else
                            DemosaicAhdRgb8(work, p, kRgbTable, w, h, src, out, 3, order);
                    });
}

int copy3to4_16(const uint16_t *src, int srcStep, uint16_t *dst, int dstStep, int w, int h)
{
    return copyChannels(src, srcStep, dst, dstStep, w, h, 3, 4);
}
int copy3to4_8(const uint8_t *src, int srcStep, uint8_t *dst, int dstStep, int w, int h)
{
    return copyChannels(src, srcStep, dst, dstStep, w, h, 3, 4);
}
int copy4to3_16(const uint16_t *src, int srcStep, uint16_t *dst, int dstStep, int w, int h)
{
    // The last two arguments are source and destination samples per pixel; swapping them would
    // walk both rows at the wrong pace.
    return copyChannels(src, srcStep, dst, dstStep, w, h, 4, 3);
}
int copy4to3_8(const uint8_t *src, int srcStep, uint8_t *dst, int dstStep, int w, int h)
{
    return copyChannels(src, srcStep, dst, dstStep, w, h, 4, 3);
}

} // namespace calvex::ipp
