/*
 * Copies a finished frame into the caller's buffer, changing the channel count and row pitch where
 * asked. CheckBits turns the requested bits into a definite pixel size, and pullbuffer relies on
 * such a value. pullRowPitch then settles the distance between output rows. Raw frames and equal
 * channel counts are plain copies; other frames are converted row by row. Channel depth is not
 * changed on the way: 8-bit sources stay 8-bit and 16-bit ones stay 16-bit.
 */
#include "camlib/core/pull_copy.h"

#include <cstring>

#include "camlib/core/frame_prep.h"
#include "camlib/core/trace_log.h"

namespace calvex
{

namespace
{

// Channels per pixel of an output format (RGB24, RGB48, RGB32, GREY8, GREY16, RGB64).
constexpr uint32_t kChannels[6] = {3, 3, 4, 1, 1, 4};

// Formats 1, 4 and 5 are RGB48, GREY16 and RGB64, the ones with 16-bit channels.
bool deepFormat(uint32_t outFormat)
{
    return outFormat == 1 || outFormat == 4 || outFormat == 5;
}

// Pixel by pixel from CS to CD channels of T:
//   CD 1: the first channel;            CD 3 from 4: the fourth dropped;
//   CD 3 or 4 from 1: grey in the first three channels;
//   CD 4 from 3: the fourth channel 0 when ZeroFourth, else left as the caller had it.
template <typename T, uint32_t CS, uint32_t CD, bool ZeroFourth>
void convertRow(const T *src, T *dst, uint32_t width)
{
    if constexpr (sizeof(T) == 1 && CS == 3 && CD == 4 && ZeroFourth) {
        // Whole 32-bit pixels: three loads, one store, the fourth byte 0.
        for (uint32_t x = 0; x < width; ++x, src += 3) {
            const uint32_t px = uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16;
            // On a little-endian machine the low byte is stored first, so the output bytes are
            // src[0], src[1], src[2], 0.
            std::memcpy(dst + 4 * x, &px, 4);
        }
        return;
    }
    for (uint32_t x = 0; x < width; ++x, src += CS, dst += CD) {
        if constexpr (CD == 1) {
            dst[0] = src[0];
        } else if constexpr (CS == 1) {
            dst[0] = dst[1] = dst[2] = src[0];
        } else {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            if constexpr (CD == 4 && ZeroFourth)
                dst[3] = 0;
        }
    }
}

template <typename T, uint32_t CS, uint32_t CD, bool ZeroFourth = false>
void convertRows(const uint8_t *src, size_t srcPitch, uint8_t *dst, size_t dstPitch, uint32_t w,
                 uint32_t h)
{
    // Pitches are in bytes even for 16-bit channels, so the row offset is added before the cast to
    // T.
    for (uint32_t y = 0; y < h; ++y)
        convertRow<T, CS, CD, ZeroFourth>(reinterpret_cast<const T *>(src + y * srcPitch),
                                          reinterpret_cast<T *>(dst + y * dstPitch), w);
}

// One block copy when the pitches match and the gaps between rows are the caller's padding
// (rowPitch 0) or there are none; otherwise row by row, leaving the caller's gaps alone.
void copyRows(const uint8_t *src, size_t srcPitch, uint8_t *dst, size_t dstPitch, size_t row,
              uint32_t h, bool paddedPitch)
{
    if (srcPitch == dstPitch && (paddedPitch || row == dstPitch)) {
        // The last row is copied without its padding, so nothing is written past the end of its
        // pixels. Pitch 12, row 9 and 3 rows give 12 * 2 + 9 = 33 bytes; zero rows give 0.
        std::memcpy(dst, src, srcPitch * (h ? h - 1 : 0) + (h ? row : 0));
        return;
    }
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(dst + y * dstPitch, src + y * srcPitch, row);
}

// Expects cs and cd to differ, since pullbuffer handles equal counts itself. That is why each
// branch tests for one source count and takes the other for granted. Only 8-bit output has its
// fourth channel zeroed when it comes from three.
template <typename T>
void convert(uint32_t cs, uint32_t cd, const uint8_t *s, size_t sp, uint8_t *d, size_t dp,
             uint32_t w, uint32_t h)
{
    constexpr bool kBytes = sizeof(T) == 1;
    if (cd == 1) {
        if (cs == 3)
            convertRows<T, 3, 1>(s, sp, d, dp, w, h);
        else
            convertRows<T, 4, 1>(s, sp, d, dp, w, h);
    } else if (cd == 3) {
        if (cs == 1)
            convertRows<T, 1, 3>(s, sp, d, dp, w, h);
        else
            convertRows<T, 4, 3>(s, sp, d, dp, w, h);
    } else {
        if (cs == 1)
            convertRows<T, 1, 4>(s, sp, d, dp, w, h);
        else
            convertRows<T, 3, 4, kBytes>(s, sp, d, dp, w, h);
    }
}

} // namespace

// Zero bits selects the format's natural size. Otherwise the depth must match but the channel
// count may differ: RGB24 accepts 8, 24 or 32 and refuses 48. *resolved is written only on
// success.
HRESULT CheckBits(uint32_t outFormat, int bits, int *resolved)
{
    const uint32_t natural = outputFormatBits(outFormat);
    if (natural == 0) {
        logError("%s: invalidarg, e = %u", "CheckBits", outFormat);
        return E_INVALIDARG;
    }
    if (bits == 0) {
        *resolved = static_cast<int>(natural);
        return S_OK;
    }
    const bool eight = bits == 8 || bits == 24 || bits == 32;
    const bool sixteen = bits == 16 || bits == 48 || bits == 64;
    if (!eight && !sixteen) {
        logError("%s: invalidarg, bits = %d", "CheckBits", bits);
        return E_INVALIDARG;
    }
    if (sixteen != deepFormat(outFormat)) {
        logError("%s: invalidarg, e = %u, bits = %d", "CheckBits", outFormat, bits);
        return E_INVALIDARG;
    }
    *resolved = bits;
    return S_OK;
}

// A result of 0 means the pitch is unusable. Ten pixels of 3 bytes need 30, so a rowPitch of 32 is
// taken as is, while 20 or -2 gives 0. Zero means packed rows for raw data and the rowBytes pitch
// otherwise.
size_t pullRowPitch(uint32_t width, uint32_t bytesPerPixel, int rowPitch, bool raw)
{
    const size_t packed = size_t{width} * bytesPerPixel;
    if (rowPitch == -1 || (rowPitch == 0 && raw))
        return packed;
    if (rowPitch == 0)
        return rowBytes(width, bytesPerPixel * 8);
    return rowPitch > 0 && static_cast<size_t>(rowPitch) >= packed ? static_cast<size_t>(rowPitch)
                                                                   : 0;
}

HRESULT pullbuffer(const PullSource &src, void *dst, int bits, int rowPitch)
{
    auto *out = static_cast<uint8_t *>(dst);
    const uint32_t w = src.width;
    const uint32_t h = src.height;
    if (src.raw) {
        const uint32_t bpp = calvexPixelFormatBytes(src.rawFormat);
        const size_t pitch = pullRowPitch(w, bpp, rowPitch, true);
        if (pitch == 0) {
            logError("%s: E_OUTOFMEMORY, rowpitch = %d", "pullbuffer", rowPitch);
            return E_OUTOFMEMORY;
        }
        // Raw source rows are packed. Passing false keeps any gaps in the caller's buffer
        // untouched. The bits argument plays no part for raw frames.
        copyRows(src.data, size_t{w} * bpp, out, pitch, size_t{w} * bpp, h, false);
        return S_OK;
    }
    // Channels follow from the bits and the source depth: 32 bits from RGB24 is 32 / 8 = 4
    // channels, and 48 bits from RGB48 is 48 / 16 = 3.
    const uint32_t cd = static_cast<uint32_t>(bits) / (deepFormat(src.outFormat) ? 16 : 8);
    const uint32_t dstPixel = static_cast<uint32_t>(bits) / 8;
    const size_t pitch = pullRowPitch(w, dstPixel, rowPitch, false);
    if (pitch == 0) {
        logError("%s: E_OUTOFMEMORY, rowpitch = %d", "pullbuffer", rowPitch);
        return E_OUTOFMEMORY;
    }
    const uint32_t cs = kChannels[src.outFormat];
    const size_t srcPitch = rowBytes(w, outputFormatBits(src.outFormat));
    if (cs == cd) {
        // With rowPitch 0 the gaps may be overwritten, so matching pitches allow a single block
        // copy.
        copyRows(src.data, srcPitch, out, pitch, size_t{w} * dstPixel, h, rowPitch == 0);
        return S_OK;
    }
    if (deepFormat(src.outFormat))
        convert<uint16_t>(cs, cd, src.data, srcPitch, out, pitch, w, h);
    else
        convert<uint8_t>(cs, cd, src.data, srcPitch, out, pitch, w, h);
    return S_OK;
}

} // namespace calvex
