/*
 * Mirrors, turns and inverts a frame inside the buffer it arrives in. The exported functions fix
 * the sample type and direction; the templates behind them return on a null buffer or a size below
 * 1, then derive the row stride from the width. Mirrors, flips and half turns swap samples, while
 * a quarter turn changes the stride and so reads from a copy in a scratch block, sized beforehand
 * by the AllocScratch functions. Negatives go to a scalar kernel or to one picked for the
 * processor.
 */
#include "camlib/algo/orientation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "camlib/algo/own_ipp.h"
#include "camlib/algo/raw_prep.h"

using calvex::algo::strideBmp;
using calvex::algo::strideRaw16;

namespace
{

template <typename T> size_t strideOf(int32_t w, int32_t ch)
{
    // The result counts samples in both branches, as strideBmp's bytes are 8-bit samples. For w =
    // 5 and ch = 1 it is 8 for bytes and 6 for words.
    if constexpr (sizeof(T) == 1)
        return strideBmp(w, ch);
    else
        return strideRaw16(w, ch);
}

// Swaps whole pixels x and w - 1 - x of one row.
template <typename T> void reverseRow(T *row, int32_t w, int32_t ch)
{
    T *a = row;
    T *b = row + size_t(w - 1) * size_t(ch);
    // An odd width leaves the middle pixel alone: w = 5 swaps 0 with 4 and 1 with 3.
    for (int32_t x = 0; x < w / 2; ++x, a += ch, b -= ch)
        for (int32_t c = 0; c < ch; ++c)
            std::swap(a[c], b[c]);
}

template <typename T> void mirrorRows(T *buf, int32_t w, int32_t h, int32_t ch)
{
    const size_t stride = strideOf<T>(w, ch);
    for (int32_t y = 0; y < h; ++y)
        reverseRow(buf + size_t(y) * stride, w, ch);
}

// Row y against row h - 1 - y; the used part of a row only (padding stays).
template <typename T> void flipRows(T *buf, int32_t w, int32_t h, int32_t ch)
{
    const size_t stride = strideOf<T>(w, ch);
    const size_t used = size_t(w) * size_t(ch);
    std::vector<T> tmp(used);
    for (int32_t y = 0; y < h / 2; ++y) {
        T *a = buf + size_t(y) * stride;
        T *b = buf + size_t(h - 1 - y) * stride;
        std::memcpy(tmp.data(), a, used * sizeof(T));
        std::memcpy(a, b, used * sizeof(T));
        std::memcpy(b, tmp.data(), used * sizeof(T));
    }
}

template <typename T>
void mirror(uint8_t bits, int32_t w, int32_t h, T *buf, int32_t ch, bool accelerated)
{
    // Only bits 0 and 1 count, so a word such as 4 leaves the image alone.
    if (!buf || w <= 0 || h <= 0 || ch <= 0 || !(bits & 3))
        return;
    const size_t strideBytes = strideOf<T>(w, ch) * sizeof(T);
    if (accelerated) {
        if ((bits & 3) == 3) {
            if (ch == 1 || ch == 3 || ch == 4)
                calvex::ipp::ownMirrorInplace(buf, strideBytes, w, h, ch, sizeof(T),
                                              calvex::ipp::kMirrorBoth);
            return;
        }
        if (bits & 1) {
            calvex::ipp::ownMirrorInplace(buf, strideBytes, w, h, ch, sizeof(T),
                                          calvex::ipp::kMirrorLeftRight);
            return;
        }
        flipRows(buf, w, h, ch);
        return;
    }
    // With both bits set the two passes add up to a half turn, in either order.
    if (bits & 1)
        mirrorRows(buf, w, h, ch);
    if (bits & 2)
        flipRows(buf, w, h, ch);
}

// Quarter turn: the input is copied into the scratch block, then scattered back with the
// stride of the new width (h).
template <typename T, bool kClockwise>
void quarterTurn(T *buf, T *scratch, int32_t w, int32_t h, int32_t ch)
{
    if (!buf || !scratch || w <= 0 || h <= 0 || ch <= 0)
        return;
    const size_t in = strideOf<T>(w, ch);
    // The turned frame takes w rows of this stride and can outgrow the input: 5 x 2 single-channel
    // bytes take 8 * 2 = 16 before and 4 * 5 = 20 after, so the buffer must have room for both.
    const size_t out = strideOf<T>(h, ch);
    // Reads come from the copy because the writes land on source pixels that have not moved yet.
    std::memcpy(scratch, buf, in * size_t(h) * sizeof(T));
    for (int32_t y = 0; y < h; ++y) {
        const T *src = scratch + size_t(y) * in;
        // 90:  (y, x) -> (w - 1 - x, y); 270: (y, x) -> (x, h - 1 - y)
        const size_t col = size_t(kClockwise ? y : h - 1 - y) * size_t(ch);
        for (int32_t x = 0; x < w; ++x) {
            // With w = 4 the true form sends x = 3 to row 0, so the last column becomes the first
            // row; the false form sends x = 0 there.
            const size_t row = size_t(kClockwise ? w - 1 - x : x);
            T *dst = buf + row * out + col;
            for (int32_t c = 0; c < ch; ++c)
                dst[c] = src[size_t(x) * size_t(ch) + size_t(c)];
        }
    }
}

template <typename T> void halfTurn(T *buf, int32_t w, int32_t h, int32_t ch)
{
    if (!buf || w <= 0 || h <= 0 || ch <= 0)
        return;
    const size_t stride = strideOf<T>(w, ch);
    for (int32_t y = 0; y < h / 2; ++y) {
        T *a = buf + size_t(y) * stride;
        T *b = buf + size_t(h - 1 - y) * stride + size_t(w - 1) * size_t(ch);
        // a runs right while b runs left from the opposite corner. Stopping at h / 2 visits each
        // pair once, so no pixel is swapped back.
        for (int32_t x = 0; x < w; ++x, a += ch, b -= ch)
            for (int32_t c = 0; c < ch; ++c)
                std::swap(a[c], b[c]);
    }
    // The middle row of an odd height is its own partner and has to be reversed within itself.
    if (h & 1)
        reverseRow(buf + size_t(h / 2) * stride, w, ch);
}

size_t scratchBytes(size_t (*stride)(int32_t, int32_t), size_t sample, int32_t maxW,
                    int32_t maxH, int32_t w, int32_t h, int32_t ch)
{
    auto area = [&](int32_t a, int32_t b) {
        return stride(a, ch) * sample * size_t(std::max(b, 0));
    };
    // Both orientations count because padding makes their areas differ, and the same block serves
    // a turn from either one. Negative sizes give an area of 0.
    return std::max({area(maxW, maxH), area(maxH, maxW), area(w, h), area(h, w)});
}

} // namespace

void MirrorBmp(uint8_t mirrorWord, int32_t w, int32_t h, uint8_t *buffer, int32_t ch,
               bool accelerated)
{
    mirror(mirrorWord, w, h, buffer, ch, accelerated);
}

void MirrorRaw16(uint8_t mirrorWord, int32_t w, int32_t h, uint16_t *buffer, int32_t ch,
                 bool accelerated)
{
    mirror(mirrorWord, w, h, buffer, ch, accelerated);
}

void Rotate90Bmp(uint8_t *buffer, uint8_t *scratch, int32_t w, int32_t h, int32_t ch)
{
    quarterTurn<uint8_t, true>(buffer, scratch, w, h, ch);
}
void Rotate270Bmp(uint8_t *buffer, uint8_t *scratch, int32_t w, int32_t h, int32_t ch)
{
    quarterTurn<uint8_t, false>(buffer, scratch, w, h, ch);
}
void Rotate90Raw16(uint16_t *buffer, uint16_t *scratch, int32_t w, int32_t h, int32_t ch)
{
    quarterTurn<uint16_t, true>(buffer, scratch, w, h, ch);
}
void Rotate270Raw16(uint16_t *buffer, uint16_t *scratch, int32_t w, int32_t h, int32_t ch)
{
    quarterTurn<uint16_t, false>(buffer, scratch, w, h, ch);
}
void Rotate180Bmp(uint8_t *buffer, int32_t w, int32_t h, int32_t ch)
{
    halfTurn(buffer, w, h, ch);
}
void Rotate180Raw16(uint16_t *buffer, int32_t w, int32_t h, int32_t ch)
{
    halfTurn(buffer, w, h, ch);
}

void Negative16(uint16_t *buffer, int32_t w, int32_t h, int32_t ch, uint8_t depth, bool vector)
{
    // The check comes before the casts, which would turn a negative size into a huge unsigned one.
    if (!buffer || w <= 0 || h <= 0 || ch <= 0)
        return;
    const auto fn = vector ? calvex::algo::hostRawPrepKernels().negative16
                           : calvex::algo::negative16Scalar;
    fn(buffer, uint32_t(w), uint32_t(h), uint8_t(ch), depth);
}

void NegativeBmp(uint8_t *buffer, int32_t w, int32_t h, int32_t ch, bool vector)
{
    if (!buffer || w <= 0 || h <= 0 || ch <= 0)
        return;
    const auto fn = vector ? calvex::algo::hostRawPrepKernels().negativeBmp
                           : calvex::algo::negativeBmpScalar;
    fn(buffer, uint32_t(w), uint32_t(h), uint8_t(ch));
}

size_t AllocScratchBmp(int32_t maxW, int32_t maxH, int32_t w, int32_t h, int32_t ch)
{
    return scratchBytes(strideBmp, 1, maxW, maxH, w, h, ch);
}

size_t AllocScratchRaw(int32_t maxW, int32_t maxH, int32_t w, int32_t h, int32_t ch)
{
    // strideRaw16 counts samples, hence the factor 2 to reach bytes.
    return scratchBytes(strideRaw16, 2, maxW, maxH, w, h, ch);
}
