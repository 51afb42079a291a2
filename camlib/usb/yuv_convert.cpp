/*
 * Converts packed 4:2:2 images to 24-bit RGB or BGR. Both public converters pass through
 * convertImage, which checks the arguments and hands whole pixel pairs to a kernel set chosen once
 * per process. That set runs an optional vector kernel over the leading blocks and lets the scalar
 * loop finish the rest. The vector kernel is picked only if the lookup tables equal the products
 * it computes, so both paths give the same bytes.
 */
#include "camlib/usb/yuv_convert.h"

#include "camlib/algo/simd_dispatch.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/load_tables.h"
#include "camlib/core/trace_log.h"

namespace calvex
{

namespace
{

inline uint8_t clamp255(int32_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The reference: one group of four bytes, two pixels, per step.
void convertScalar(const uint8_t *src, uint8_t *dst, size_t pixels, YuvLayout layout,
                   ChannelOrder order, const YuvTables &t)
{
    // Byte offsets of Y0, U, Y1, V inside a group.
    const int y0At = layout == YuvLayout::Uyvy ? 1 : 0;
    const int uAt = layout == YuvLayout::Uyvy ? 0 : 1;
    const int y1At = layout == YuvLayout::Uyvy ? 3 : 2;
    const int vAt = layout == YuvLayout::Uyvy ? 2 : 3;
    const int rAt = order == ChannelOrder::Rgb ? 0 : 2;
    // Red and blue swap between offsets 0 and 2, while green stays at 1.
    const int bAt = 2 - rAt;
    for (size_t p = 0; p + 2 <= pixels; p += 2, src += 4, dst += 6) {
        const uint8_t u = src[uAt];
        const uint8_t v = src[vAt];
        // The chroma terms are looked up once and shared by both pixels. With U = V = 128 they are
        // 0, so Y = 235 gives trunc(219 * 1.164) = 254 in each channel.
        const int32_t r = t.cr1596[v];
        const int32_t g = t.cr813[v] + t.cb391[u];
        const int32_t b = t.cb2018[u];
        const int32_t y0 = t.y[src[y0At]];
        const int32_t y1 = t.y[src[y1At]];
        dst[rAt] = clamp255(y0 + r);
        dst[1] = clamp255(y0 - g);
        dst[bAt] = clamp255(y0 + b);
        dst[3 + rAt] = clamp255(y1 + r);
        dst[4] = clamp255(y1 - g);
        dst[3 + bAt] = clamp255(y1 + b);
    }
}

void convertImage(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, YuvLayout layout,
                  ChannelOrder order)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    // The product is formed in 64 bits because 65536 x 65536 would wrap to 0 in 32.
    const uint64_t pixels = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
    // Whole groups only: an odd last pixel has no group of its own.
    hostYuvKernels().convert(src, dst, static_cast<size_t>(pixels & ~uint64_t{1}), layout, order);
}

// True when every table entry is the single-precision product the vector path computes.
bool tablesAreProducts(const YuvTables &t)
{
    auto product = [](int k, int bias, float coef) {
        return static_cast<int32_t>(static_cast<float>(k - bias) * coef);
    };
    for (int k = 0; k < 256; ++k) {
        if (t.y[k] != product(k, 16, kYuvLumaScale) || t.cr1596[k] != product(k, 128, kYuvCr1596) ||
            t.cr813[k] != product(k, 128, kYuvCr813) || t.cb391[k] != product(k, 128, kYuvCb391) ||
            t.cb2018[k] != product(k, 128, kYuvCb2018))
            return false;
    }
    return true;
}

} // namespace

void YuvKernels::convert(const uint8_t *src, uint8_t *dst, size_t pixels, YuvLayout layout,
                         ChannelOrder order) const
{
    pixels &= ~size_t{1};
    const YuvTables &tables = yuvTables();
    const size_t done = blocks ? blocks(src, dst, pixels, layout, order, tables) : 0;
    // A pixel takes 2 source bytes and 3 output bytes. Of 38 pixels the AVX2 kernel does 32, and
    // the scalar loop resumes at source byte 64 and output byte 96.
    convertScalar(src + done * 2, dst + done * 3, pixels - done, layout, order, tables);
}

YuvKernels selectYuvKernels(const CpuFacts &cpu, bool simdEnabled)
{
    YuvKernels k;
    if (algo::widestSimdPath(cpu, simdEnabled) == algo::SimdPath::Avx2 &&
        tablesAreProducts(yuvTables()))
        k.blocks = yuv422ToRgb24Avx2;
    return k;
}

const YuvKernels &hostYuvKernels()
{
    // The SIMD flag is read only at this first call; changing it later has no effect on the chosen
    // path.
    static const YuvKernels kernels =
        selectYuvKernels(algo::hostCpuFacts(), (privateFlags() & PRIVFLAG_SIMD) != 0);
    return kernels;
}

} // namespace calvex

void UyvyToRgb24(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                 calvex::ChannelOrder order)
{
    calvex::convertImage(src, dst, width, height, calvex::YuvLayout::Uyvy, order);
}

void YuyvToRgb24(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                 calvex::ChannelOrder order)
{
    calvex::convertImage(src, dst, width, height, calvex::YuvLayout::Yuyv, order);
}
