#pragma once
// Raw sample preparation kernels: each transforms every sample of a frame with one fixed
// operation, in place (or, for the 16-to-8-bit narrowing, into a second buffer).
//
// Row convention of every kernel except ShiftTo16: a row holds n = width x channels samples;
// a 16-bit row occupies n rounded up to even words, an 8-bit row n rounded up to a multiple
// of 4 bytes. Padding between rows is never read or written. Frames whose rows are packed
// with no padding (raw frames of an odd width) are handed over as one row of
// width x height samples.
//
// Every kernel has a scalar form that defines the result, and 256-bit (AVX2) and 128-bit
// (SSE2/SSSE3) forms that give exactly the same bytes. The named Avx2 kernels may only be
// called on a processor with AVX2; RawPrepKernels picks the forms once from CpuFacts.

#include <cstddef>
#include <cstdint>

#include "camlib/algo/simd_dispatch.h"

// Unpacks a "RAW12PACK" frame in place: height rows of 3 x width / 2 bytes, every two
// samples in three bytes b0 b1 b2, become one 16-bit word per sample:
//
//   b0 = s0[7:0]   b1 = s1[3:0] << 4 | s0[11:8]   b2 = s1[11:4]
//
// A trailer of trailerLen bytes that follows the packed image at its byte size rounded up
// to a multiple of 16 is first moved to 2 x width x height, right behind the samples.
// capacity is the byte size of the buffer. Returns false, with the buffer untouched, for an
// odd or negative width, a negative height, or when the unpacked frame plus its trailer (or
// the trailer's packed position) would reach beyond capacity.
bool ShiftTo16(uint8_t *buffer, uint32_t trailerLen, int32_t width, int32_t height,
               size_t capacity);

// Zero offset: v := (v - offset) mod 2^16 (low 16 bits of offset used); no clamp at 0.
void BlackLevelRaw16Avx2(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                         uint32_t offset);
void BlackLevelRaw16Sse(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                        uint32_t offset);
// 8-bit twin: v := (v - offset) mod 256 (low 8 bits of offset used). Negative sizes do nothing.
void BlackLevelRaw8Avx2(uint8_t *buffer, int32_t width, int32_t height, uint8_t channels,
                        uint32_t offset);
void BlackLevelRaw8Sse(uint8_t *buffer, int32_t width, int32_t height, uint8_t channels,
                       uint32_t offset);

// Zero padding: v := (v << shift) mod 2^16 (a shift of 16 or more gives 0).
void ShiftUp16Avx2(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                   uint16_t shift);
void ShiftUp16Sse(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                  uint16_t shift);

// Negative image: v := ((0xFFFF >> (16 - depth)) - v) mod 2^16; a depth above 16 counts as 16.
void Negative16Avx2(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                    uint8_t depth);
void Negative16Sse(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                   uint8_t depth);
// 8-bit negative: v := 255 - v.
void NegativeBmpAvx2(uint8_t *buffer, uint32_t width, uint32_t height, uint8_t channels);
void NegativeBmpSse(uint8_t *buffer, uint32_t width, uint32_t height, uint8_t channels);

// Narrows 16-bit samples to 8 bits: out := (v >> (depth - 8)) mod 256, no saturation; depth is
// taken within 8..16. Source rows have the 16-bit stride, destination rows the 8-bit stride.
// With vectorAllowed set the vector routine of this processor runs first; without a usable
// vector unit, or with the flag clear, the scalar loop does the work.
void Raw16To8(const uint16_t *src, uint8_t *dst, uint32_t width, uint32_t height, uint8_t channels,
              uint8_t depth, uint8_t vectorAllowed);
// The vector routine of Raw16To8 on this processor: true when it converted the frame, false
// (nothing written) when the processor has neither AVX2 nor SSSE3.
bool Raw16To8Simd(const uint16_t *src, uint8_t *dst, uint32_t width, uint32_t height,
                  uint8_t channels, uint8_t depth);

namespace calvex::algo
{

// Scalar references: the definition of every kernel above, over the same rows.
bool shiftTo16Scalar(uint8_t *buffer, uint32_t trailerLen, int32_t width, int32_t height,
                     size_t capacity);
void blackLevel16Scalar(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                        uint32_t offset);
void blackLevel8Scalar(uint8_t *buffer, int32_t width, int32_t height, uint8_t channels,
                       uint32_t offset);
void shiftUp16Scalar(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                     uint16_t shift);
void negative16Scalar(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                      uint8_t depth);
void negativeBmpScalar(uint8_t *buffer, uint32_t width, uint32_t height, uint8_t channels);
void raw16To8Scalar(const uint16_t *src, uint8_t *dst, uint32_t width, uint32_t height,
                    uint8_t channels, uint8_t depth);

// The narrowing's vector routine where there is no vector unit for it: returns false and
// writes nothing.
bool raw16To8Declined(const uint16_t *src, uint8_t *dst, uint32_t width, uint32_t height,
                      uint8_t channels, uint8_t depth);

// One set of raw preparation kernels, chosen once for a processor and the vector switch.
struct RawPrepKernels {
    SimdPath path = SimdPath::Scalar; // width of the element-wise kernels below
    bool (*shiftTo16)(uint8_t *, uint32_t, int32_t, int32_t, size_t) = shiftTo16Scalar;
    void (*blackLevel16)(uint16_t *, uint32_t, uint32_t, uint8_t, uint32_t) = blackLevel16Scalar;
    void (*blackLevel8)(uint8_t *, int32_t, int32_t, uint8_t, uint32_t) = blackLevel8Scalar;
    void (*shiftUp16)(uint16_t *, uint32_t, uint32_t, uint8_t, uint16_t) = shiftUp16Scalar;
    void (*negative16)(uint16_t *, uint32_t, uint32_t, uint8_t, uint8_t) = negative16Scalar;
    void (*negativeBmp)(uint8_t *, uint32_t, uint32_t, uint8_t) = negativeBmpScalar;
    // The vector routine of the narrowing; declines (false, nothing written) when the table
    // has no vector unit for it.
    bool (*raw16To8Simd)(const uint16_t *, uint8_t *, uint32_t, uint32_t, uint8_t,
                         uint8_t) = raw16To8Declined;

    // The narrowing with this table's vector routine, finished by the scalar loop.
    void raw16To8(const uint16_t *src, uint8_t *dst, uint32_t width, uint32_t height,
                  uint8_t channels, uint8_t depth) const;
};

// The kernels for a processor: the AVX2 forms when it has AVX2, else the 128-bit forms (the
// unpack and the narrowing need SSSE3 for theirs and stay scalar without it); all scalar
// when simdEnabled is false.
RawPrepKernels selectRawPrepKernels(const CpuFacts &cpu, bool simdEnabled);

// The kernels of this processor with vector code enabled, chosen on first use.
const RawPrepKernels &hostRawPrepKernels();

} // namespace calvex::algo
