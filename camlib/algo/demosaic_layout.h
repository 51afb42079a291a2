#pragma once
// Output layout shared by the demosaic kernels: row strides, the output row of an input row
// under the row order flag, and the largest sample value of a bit depth.

#include <cstddef>
#include <cstdint>

namespace calvex
{

// 16-bit rows hold (W c + 1) & ~1 samples; 8-bit rows are padded to a multiple of 4 bytes.
inline size_t demosaicStride(const uint16_t *, int32_t w, uint8_t c)
{
    return (static_cast<size_t>(w) * c + 1) & ~size_t{1};
}
inline size_t demosaicStride(const uint8_t *, int32_t w, uint8_t c)
{
    return ((static_cast<size_t>(w) * 8 * c + 31) & ~size_t{31}) / 8;
}

template <typename T> inline int32_t demosaicMax(uint8_t bits)
{
    return sizeof(T) == 2 ? (0xFFFF >> (16 - bits)) : (0xFF >> (8 - bits));
}

// Row order flag 0: input row y goes to output row H - 1 - y (bottom-up frame).
template <typename T>
inline T *demosaicRow(T *dst, size_t stride, int32_t h, int32_t y, uint8_t rowOrder)
{
    return dst + stride * static_cast<size_t>(rowOrder ? y : h - 1 - y);
}

inline int32_t clampTo(int32_t v, int32_t max)
{
    return v < 0 ? 0 : (v > max ? max : v);
}

} // namespace calvex
