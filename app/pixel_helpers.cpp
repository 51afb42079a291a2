#include "app/pixel_helpers.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

// Bytes per padded row, in unsigned 32-bit arithmetic as the frame format defines it.
uint32_t rowBytes(int width)
{
    return ((uint32_t(width) * 24 + 31) & ~31u) / 8;
}

} // namespace

void vFlipData(void *buf, int width, int height)
{
    if (height < 2 || width < 1)
        return;
    const size_t row = rowBytes(width);
    auto *p = static_cast<uint8_t *>(buf);
    std::vector<uint8_t> tmp(row);
    for (int i = 0; i < height / 2; ++i) {
        uint8_t *a = p + row * size_t(i);
        uint8_t *b = p + row * size_t(height - 1 - i);
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
}

void hFlipData(void *buf, int width, int height)
{
    if (height < 1 || width < 2)
        return;
    const size_t row = rowBytes(width);
    auto *p = static_cast<uint8_t *>(buf);
    for (int y = 0; y < height; ++y) {
        uint8_t *l = p + row * size_t(y);
        uint8_t *r = l + size_t(width - 1) * 3;
        for (; l < r; l += 3, r -= 3) {
            std::swap(l[0], r[0]);
            std::swap(l[1], r[1]);
            std::swap(l[2], r[2]);
        }
    }
}

int bgr2rgb(void *buf, int n)
{
    auto *p = static_cast<uint8_t *>(buf);
    int off = 0;
    for (; off < n - 2; off += 3)
        std::swap(p[off], p[off + 2]);
    return off;
}

void bgr2rgbRows(void *buf, int width, int height)
{
    if (width < 1 || height < 1)
        return;
    const size_t row = rowBytes(width);
    auto *p = static_cast<uint8_t *>(buf);
    for (int y = 0; y < height; ++y)
        bgr2rgb(p + row * size_t(y), width * 3);
}
