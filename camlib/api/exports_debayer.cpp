// The stand-alone demosaic of caller images: packed YUV, grey and Bayer inputs to RGB rows.

#include "camlib/api/calvexcam.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "camlib/algo/demosaic_bilinear.h"
#include "camlib/algo/raw_prep.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/yuv_convert.h"

namespace
{

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Colour of each site of the 2 x 2 cell per arrangement number (0 red, 1 green, 2 blue).
constexpr uint8_t kColourPositions[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};

uint8_t arrangementOf(uint32_t code)
{
    if (code == fourcc('R', 'G', 'G', 'B'))
        return 1;
    if (code == fourcc('B', 'G', 'G', 'R'))
        return 2;
    if (code == fourcc('G', 'R', 'B', 'G'))
        return 3;
    return 0;
}

// Output row size: RGB24 and RGB48 rows are padded to 4 bytes, RGB32/RGB64 are not.
size_t outStride(size_t w, unsigned bpp)
{
    return (w * bpp + 31) / 32 * 4;
}

template <typename In, typename Out>
void greyRows(const In *in, Out *out, size_t w, size_t h, unsigned channels, unsigned bpp,
              unsigned shift)
{
    const size_t stride = outStride(w, bpp);
    for (size_t y = 0; y < h; ++y) {
        Out *o = reinterpret_cast<Out *>(reinterpret_cast<uint8_t *>(out) + stride * y);
        for (size_t x = 0; x < w; ++x) {
            const Out v = static_cast<Out>(in[y * w + x] >> shift);
            o[0] = o[1] = o[2] = v;
            if (channels == 4)
                o[3] = 0;
            o += channels;
        }
    }
}

HRESULT grey(const void *input, void *output, size_t w, size_t h, unsigned depth, unsigned bpp)
{
    if (depth <= 8) {
        if (bpp != 24 && bpp != 32)
            return E_INVALIDARG;
        greyRows(static_cast<const uint8_t *>(input), static_cast<uint8_t *>(output), w, h,
                 bpp / 8, bpp, 0);
        return S_OK;
    }
    if (depth >= 16)
        return E_INVALIDARG;
    const auto *in = static_cast<const uint16_t *>(input);
    if (bpp == 24 || bpp == 32)
        greyRows(in, static_cast<uint8_t *>(output), w, h, bpp / 8, bpp, depth - 8);
    else if (bpp == 48 || bpp == 64)
        greyRows(in, static_cast<uint16_t *>(output), w, h, bpp / 16, bpp, 0);
    else
        return E_INVALIDARG;
    return S_OK;
}

// Rows of input per band of the narrowed demosaic; even, so a band starts on the pattern's
// first row. The band buffer stays in the processor's cache, where a whole 16-bit frame
// would be written to memory and read back.
constexpr int32_t kBandRows = 64;

// The 16-bit demosaic narrowed to 8 bits, band by band through a small 16-bit buffer instead
// of a whole 16-bit frame: the result is the whole frame's. Each band is demosaicked as a
// frame of its own rows and two rows of context above and below (top-down); rows of the frame
// border lie only in the first and last band, whose context ends with the frame, and every
// other band row is an interior row of both frames, computed from the same neighbours. The
// last band takes the remainder, so it has at least kBandRows rows and its frame the height
// parity of the whole, which decides whether row H - 2 is an interior row.
void narrowedBayer(uint8_t arrangement, const uint16_t *in, uint8_t *out, int32_t w, int32_t h,
                   uint8_t depth, uint8_t channels)
{
    const size_t wideStride = (size_t(w) * channels + 1) & ~size_t{1};
    const size_t narrowStride = outStride(size_t(w), 8u * channels);
    const uint8_t vector = (calvex::privateFlags() & PRIVFLAG_SIMD) ? 1 : 0;
    // The last band is the largest: under 2 kBandRows rows and its context above.
    std::vector<uint16_t> band(wideStride * size_t(h < 2 * kBandRows + 2 ? h : 2 * kBandRows + 2));
    // Bands start every kBandRows rows, the last one taking the remainder. They run last band
    // first and rows last to first, so the bottom-up output is stored in ascending order.
    const int32_t bands = h < 2 * kBandRows ? 1 : h / kBandRows;
    for (int32_t b = bands - 1; b >= 0; --b) {
        const int32_t y0 = b * kBandRows;
        const int32_t y1 = b == bands - 1 ? h : y0 + kBandRows;
        const int32_t top = y0 < 2 ? 0 : y0 - 2;
        const int32_t bottom = y1 + 2 > h ? h : y1 + 2;
        DemosaicBilinear16(arrangement, kColourPositions, w, bottom - top,
                           in + size_t(top) * size_t(w), band.data(), depth, channels, 1);
        // Output rows are bottom-up: input row y goes to row H - 1 - y.
        for (int32_t y = y1 - 1; y >= y0; --y)
            Raw16To8(band.data() + wideStride * size_t(y - top),
                     out + narrowStride * size_t(h - 1 - y), uint32_t(w), 1, channels, depth,
                     vector);
    }
}

HRESULT bayer(uint8_t arrangement, const void *input, void *output, int32_t w, int32_t h,
              unsigned depth, unsigned bpp)
{
    if (depth <= 8) {
        if (bpp != 24 && bpp != 32)
            return E_INVALIDARG;
        DemosaicBilinear8(arrangement, kColourPositions, w, h, static_cast<const uint8_t *>(input),
                          static_cast<uint8_t *>(output), 8, uint8_t(bpp / 8), 0);
        return S_OK;
    }
    if (depth > 16)
        return E_INVALIDARG;
    const auto *in = static_cast<const uint16_t *>(input);
    if (bpp == 48 || bpp == 64) {
        DemosaicBilinear16(arrangement, kColourPositions, w, h, in, static_cast<uint16_t *>(output),
                           uint8_t(depth), uint8_t(bpp / 16), 0);
        return S_OK;
    }
    if (bpp != 24 && bpp != 32)
        return E_INVALIDARG;
    narrowedBayer(arrangement, in, static_cast<uint8_t *>(output), w, h, uint8_t(depth),
                  uint8_t(bpp / 8));
    return S_OK;
}

} // namespace

HRESULT Calvexcam_deBayer(unsigned fourcc, int width, int height, const void *input, void *output,
                          unsigned char bitDepth) noexcept
{
    return Calvexcam_deBayerV2(fourcc, width, height, input, output, bitDepth, 24);
}

HRESULT Calvexcam_deBayerV2(unsigned code, int width, int height, const void *input,
                            void *output, unsigned char bitDepth, unsigned char bitCount) noexcept
{
    if (!input || !output)
        return E_POINTER;
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    try {
        if (code == fourcc('Y', 'U', 'Y', 'V') || code == fourcc('Y', 'U', 'Y', '2')) {
            YuyvToRgb24(static_cast<const uint8_t *>(input), static_cast<uint8_t *>(output),
                        width, height, calvex::ChannelOrder::Bgr);
            return 0;
        }
        if (code == fourcc('M', 'O', 'N', 'O') || code == fourcc('Y', 'Y', 'Y', 'Y'))
            return grey(input, output, size_t(width), size_t(height), bitDepth, bitCount);
        return bayer(arrangementOf(code), input, output, width, height, bitDepth, bitCount);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
