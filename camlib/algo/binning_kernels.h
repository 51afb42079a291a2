#pragma once
// Software binning kernels: shrink a frame in place by an integer factor F (2 to 8) in both
// directions; every output sample combines F x F input samples.
//
// Output size: width / F and height / F, each rounded down to an even number. Columns and
// rows beyond F times that are ignored; a frame narrower or lower than 2F is left as it is.
// Output rows are packed from the first byte of the buffer; the rest of the buffer keeps
// its old contents.
//
// Two block shapes:
//
//   plain (mono raw, RGB):          Bayer phase (colour raw), F = 2:
//   output (i, j) <- rows Fi..Fi+F-1,  super-block of 2F x 2F -> one 2 x 2 output tile
//                    cols Fj..Fj+F-1   R . R .      output (2k+a, 2l+b) sums the samples at
//                                     . . . .      rows 2Fk+a+2m, cols 2Fl+b+2n, m,n < F:
//                                     R . R .      same colour, two apart, so the output is
//                                     . . . .      again a mosaic of the input's phase
//
// Modes, on the block sum S (32 bits; 64 x 65535 fits):
//   Add: min(S, ceiling), ceiling 2^depth - 1 for raw samples, 255 for RGB;
//   Sum: S modulo 2^16 for 16-bit samples, 2^8 for bytes (wraps, never saturates);
//   Avg: floor(S / F^2).
//
// In place: output (i, j) lands at i x outWidth + j, never after the first input sample of
// that output or of any later one, so no input is overwritten before it is read.
//
// The straight-line loops below are templates over the factor and the mode, so the block
// offsets and the divisor are compile-time constants; the named kernels are instantiations
// of them, and the binning dispatcher instantiates the same loops for the factors it does
// itself.

#include <cstddef>
#include <cstdint>

namespace calvex::algo
{

enum class BinMode : uint8_t { Add, Sum, Avg };

// The mode selected by the high nibble of the binning setting: 0x00 Add, 0x40 Sum, any other
// value the average.
constexpr BinMode binModeFromByte(uint8_t modeByte)
{
    return modeByte == 0x00 ? BinMode::Add : modeByte == 0x40 ? BinMode::Sum : BinMode::Avg;
}

// Output extent of one dimension: n / factor rounded down to even.
constexpr uint32_t binnedExtent(uint32_t n, uint32_t factor)
{
    return factor == 0 ? 0 : (n / factor) & ~1u;
}

namespace detail
{

// The Add ceiling for samples of type T at the given depth; a depth of 0 or above the sample
// width means the full sample range.
template <typename T> constexpr uint32_t binCeiling(uint32_t depth)
{
    constexpr uint32_t bits = 8 * sizeof(T);
    return (depth == 0 || depth >= bits) ? (1u << bits) - 1 : (1u << depth) - 1;
}

template <uint32_t F, BinMode M, typename T> inline T binFinish(uint32_t sum, uint32_t ceiling)
{
    if constexpr (M == BinMode::Avg)
        return static_cast<T>(sum / (F * F));
    else if constexpr (M == BinMode::Sum)
        return static_cast<T>(sum);
    else
        return static_cast<T>(sum < ceiling ? sum : ceiling);
}

// Sum of F x F samples spaced step apart in columns, starting at column col of the F rows.
// The unroll pragmas here and in binRaw make the block straight-line code: at -O2 the
// compiler would otherwise keep the factor loops, which costs three to four times as much.
template <uint32_t F, uint32_t Step, typename T>
inline uint32_t blockSum(const T *const (&rows)[F], size_t col)
{
    uint32_t s = 0;
#pragma GCC unroll 8
    for (uint32_t m = 0; m < F; ++m)
#pragma GCC unroll 8
        for (uint32_t n = 0; n < F; ++n)
            s += rows[m][col + Step * n];
    return s;
}

} // namespace detail

// Raw samples (uint16_t or uint8_t), width samples per row. depth is read by Add only.
template <uint32_t F, BinMode M, typename T>
void binRaw(T *buffer, uint32_t width, uint32_t height, uint32_t depth, uint8_t colour)
{
    static_assert(F >= 2 && F <= 8, "binning factors are 2 to 8");
    const uint32_t outW = binnedExtent(width, F);
    const uint32_t outH = binnedExtent(height, F);
    if (outW == 0 || outH == 0)
        return;
    const uint32_t ceiling = detail::binCeiling<T>(depth);
    const size_t w = width;
    const T *rows[F];
    if (colour != 0) {
        for (uint32_t i = 0; i < outH; ++i) {
            // Output row 2k + a starts at input row 2Fk + a and takes every other row.
            const size_t first = size_t{2 * F} * (i / 2) + (i & 1);
            for (uint32_t m = 0; m < F; ++m)
                rows[m] = buffer + (first + 2 * m) * w;
            T *out = buffer + size_t{i} * outW;
            // One super-block column gives the output pair (2l, 2l + 1), of the two colours
            // of this row, from 2F adjacent samples of each of the F rows.
            for (uint32_t l = 0; l < outW / 2; ++l) {
                const size_t col = size_t{2 * F} * l;
                uint32_t even = 0;
                uint32_t odd = 0;
#pragma GCC unroll 8
                for (uint32_t m = 0; m < F; ++m)
#pragma GCC unroll 8
                    for (uint32_t n = 0; n < F; ++n) {
                        even += rows[m][col + 2 * n];
                        odd += rows[m][col + 2 * n + 1];
                    }
                out[2 * l] = detail::binFinish<F, M, T>(even, ceiling);
                out[2 * l + 1] = detail::binFinish<F, M, T>(odd, ceiling);
            }
        }
        return;
    }
    for (uint32_t i = 0; i < outH; ++i) {
        for (uint32_t m = 0; m < F; ++m)
            rows[m] = buffer + (size_t{F} * i + m) * w;
        T *out = buffer + size_t{i} * outW;
        for (uint32_t j = 0; j < outW; ++j)
            out[j] =
                detail::binFinish<F, M, T>(detail::blockSum<F, 1>(rows, size_t{F} * j), ceiling);
    }
}

// RGB888: 3 x width bytes per row, each channel binned in plain blocks; Add clamps at 255.
template <uint32_t F, BinMode M> void binRgb24(uint8_t *buffer, uint32_t width, uint32_t height)
{
    static_assert(F >= 2 && F <= 8, "binning factors are 2 to 8");
    const uint32_t outW = binnedExtent(width, F);
    const uint32_t outH = binnedExtent(height, F);
    if (outW == 0 || outH == 0)
        return;
    const size_t rowBytes = size_t{3} * width;
    const uint8_t *rows[F];
    for (uint32_t i = 0; i < outH; ++i) {
        for (uint32_t m = 0; m < F; ++m)
            rows[m] = buffer + (size_t{F} * i + m) * rowBytes;
        uint8_t *out = buffer + size_t{3} * i * outW;
        for (uint32_t j = 0; j < outW; ++j) {
            const size_t col = size_t{3} * F * j;
            for (uint32_t c = 0; c < 3; ++c)
                out[3 * j + c] =
                    detail::binFinish<F, M, uint8_t>(detail::blockSum<F, 3>(rows, col + c), 255);
        }
    }
}

} // namespace calvex::algo

// The named kernels, instantiations of the loops above: raw (buffer, width, height, depth,
// colour flag) and RGB (buffer, width, height). Depth is read by the Add kernels only; a
// nonzero colour flag selects the Bayer-phase blocks. Factor 2, and the other combinations
// missing here, are binned by the dispatcher with the same loops.
using BinRaw16Kernel = void(uint16_t *buffer, uint32_t width, uint32_t height, uint32_t depth,
                            uint8_t colour);
using BinRaw8Kernel = void(uint8_t *buffer, uint32_t width, uint32_t height, uint32_t depth,
                           uint8_t colour);
using BinRgb24Kernel = void(uint8_t *buffer, uint32_t width, uint32_t height);

BinRaw16Kernel BinRawAvg16_8, BinRawSum16_8, BinRawAdd16_8;
BinRaw8Kernel BinRawAvg8_8, BinRawSum8_8, BinRawAdd8_8;
BinRgb24Kernel BinRgb24Avg_8, BinRgb24Sum_8, BinRgb24Add_8;
BinRaw16Kernel BinRawAvg16_7, BinRawSum16_7, BinRawAdd16_7;
BinRaw8Kernel BinRawAvg8_7, BinRawSum8_7, BinRawAdd8_7;
BinRgb24Kernel BinRgb24Avg_7, BinRgb24Sum_7, BinRgb24Add_7;
BinRaw16Kernel BinRawAvg16_6, BinRawSum16_6, BinRawAdd16_6;
BinRaw8Kernel BinRawAvg8_6, BinRawSum8_6, BinRawAdd8_6;
BinRgb24Kernel BinRgb24Avg_6, BinRgb24Sum_6, BinRgb24Add_6;
BinRaw16Kernel BinRawAvg16_5, BinRawSum16_5, BinRawAdd16_5;
BinRaw8Kernel BinRawAvg8_5, BinRawSum8_5, BinRawAdd8_5;
BinRgb24Kernel BinRgb24Avg_5, BinRgb24Sum_5, BinRgb24Add_5;
BinRaw16Kernel BinRawSum16_4, BinRawSum16_3;
BinRaw8Kernel BinRawSum8_4;
BinRgb24Kernel BinRgb24Sum_4, BinRgb24Add_4, BinRgb24Add_3;
