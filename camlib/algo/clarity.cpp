/*
 * Measures how strongly brightness varies inside a rectangle of an image, in two passes: one for
 * the mean, one for the squared distances from it. The bit count is first resolved to samples per
 * pixel, sample width and row stride, which a single templated walk then uses for both sample
 * widths. Arguments are checked before a pixel is read.
 */
#include "camlib/algo/clarity.h"

#include <cstddef>

#include "camlib/core/load_tables.h"

namespace
{

struct Layout {
    int samples;   // per pixel
    bool wide;     // 16-bit samples
    size_t stride; // row to row, in samples
};

bool layoutOf(int32_t bits, uint32_t w, Layout &out)
{
    const size_t sw = w;
    switch (bits) {
    case 8:
        // Rows are padded to 4 bytes: width 5 gives (40 + 31) & ~31 = 64 bits, a stride of 8.
        out = {1, false, ((sw * 8 + 31) & ~size_t{31}) / 8};
        return true;
    case 24:
        out = {3, false, ((sw * 3 + 3) >> 2) * 4};
        return true;
    case 32:
        out = {4, false, sw * 4};
        return true;
    case 16:
        out = {1, true, (sw + 1) & ~size_t{1}};
        return true;
    case 30:
    case 33:
    case 36:
    case 42:
    case 48:
        out = {3, true, (sw * 3 + 1) & ~size_t{1}};
        return true;
    case 64:
        out = {4, true, sw * 4};
        return true;
    default:
        return false;
    }
}

// Value of one pixel: the sample itself, or the luminance of B, G, R.
template <typename T> inline double valueOf(const T *p, int samples)
{
    if (samples == 1)
        return p[0];
    if constexpr (sizeof(T) == 1) {
        const calvex::LumaTables &t = calvex::lumaTables();
        return t.r[p[2]] + t.g[p[1]] + t.b[p[0]];
    } else {
        // The fraction is dropped: B 100, G 200, R 50 sum to 143.75 and give 143.
        return static_cast<uint16_t>(p[1] * 0.587 + p[2] * 0.299 + p[0] * 0.114);
    }
}

template <typename T>
double variance(const T *img, const Layout &l, uint32_t x, uint32_t y, uint32_t rw, uint32_t rh)
{
    auto pixel = [&](uint32_t row, uint32_t col) {
        return img + size_t(y + row) * l.stride + size_t(x + col) * size_t(l.samples);
    };
    double sum = 0.0;
    for (uint32_t r = 0; r < rh; ++r)
        for (uint32_t c = 0; c < rw; ++c)
            sum += valueOf(pixel(r, c), l.samples);
    // Divided in two steps because rw * rh could wrap in 32 bits.
    const double mean = sum / rw / rh;
    double sq = 0.0;
    for (uint32_t r = 0; r < rh; ++r)
        for (uint32_t c = 0; c < rw; ++c) {
            const double d = valueOf(pixel(r, c), l.samples) - mean;
            sq += d * d;
        }
    // Luminances 10, 10, 20, 20 have mean 15 and give 100 / 4 = 25.
    return sq / rw / rh;
}

} // namespace

double CalcClarityFactor(const void *data, int32_t bitsPerPixel, uint32_t width, uint32_t height,
                         uint32_t x, uint32_t y, uint32_t rw, uint32_t rh)
{
    Layout l{};
    if (!layoutOf(bitsPerPixel, width, l) || !data || rw < 2 || rh < 2)
        return -1.0;
    // In 64 bits: x + rw must not wrap past the image edge.
    if (uint64_t{x} + rw > width || uint64_t{y} + rh > height)
        return -1.0;
    if (l.wide)
        return variance(static_cast<const uint16_t *>(data), l, x, y, rw, rh);
    return variance(static_cast<const uint8_t *>(data), l, x, y, rw, rh);
}
