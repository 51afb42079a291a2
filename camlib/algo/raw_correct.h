#pragma once
// Per-sample photometric corrections of raw frames (one sample per pixel, rows without
// padding, so a frame is one run of width x height samples), the flat-field gain formula and
// the histogram conversion of the single-channel path.
//
// The vector kernels (FfcApply*, DfcApply*) either correct the whole frame and return true, or
// do nothing and return false; the pipeline stage then runs its plain loop, which gives the
// same frame. The vector width is chosen once from the processor facts: 256-bit with AVX2,
// else 128-bit (FFC needs SSE4.1 there; the subtractions only SSE2).

#include <cstddef>
#include <cstdint>

#include "camlib/algo/simd_dispatch.h"

// Flat field: v := min((v g mod 2^32) >> 12, 2^bits - 1) (8-bit: limit 255; bits ignored).
bool FfcApply16(int32_t w, int32_t h, uint16_t *samples, uint8_t bits, const uint32_t *gains);
bool FfcApply8(int32_t w, int32_t h, uint8_t *samples, uint8_t bits, const uint32_t *gains);
// Dark field: v := v > d ? v - d : 0. False (nothing done) when the frame and the dark frame
// lie at different distances from the vector alignment.
bool DfcApply16(int32_t w, int32_t h, uint16_t *samples, const uint16_t *dark);
bool DfcApply8(int32_t w, int32_t h, uint8_t *samples, const uint8_t *dark);
// Black level: v := v > k ? v - k : 0.
void SubtractBlack16(int32_t w, int32_t h, uint16_t *samples, uint16_t k);
void SubtractBlack8(int32_t w, int32_t h, uint8_t *samples, uint8_t k);
// Fixed pattern: v := clamp(v - o, 0, 2^bits - 1) in signed 32-bit arithmetic (plain loop).
void SubtractDarkFrame16(int32_t w, int32_t h, uint16_t *samples, const int32_t *offsets,
                         uint8_t bits);

// Q12 flat-field gain of a pixel with sum s in a class of total t over n pixels:
// t 4096 / (max(s, 1) n), capped at FfcGainCap(bits) so that v g stays below 2^32.
uint32_t FfcGainQ12(uint8_t bits, uint32_t s, double t, double n);
// The largest gain of bits-deep samples: 0xFFFFFFFF >> bits (0 from 32 bits on).
uint32_t FfcGainCap(uint8_t bits);

// 256 bin counts to four identical float histograms (rounded to nearest).
void InitFloatLut4(const uint64_t *src, float *a, float *b, float *c, float *d);

namespace calvex
{
struct CpuFacts;
}

namespace calvex::algo
{

// Plain loops: the definition of each correction.
void ffcApply16Scalar(int32_t w, int32_t h, uint16_t *samples, uint8_t bits, const uint32_t *gains);
void ffcApply8Scalar(int32_t w, int32_t h, uint8_t *samples, const uint32_t *gains);
void dfcApply16Scalar(int32_t w, int32_t h, uint16_t *samples, const uint16_t *dark);
void dfcApply8Scalar(int32_t w, int32_t h, uint8_t *samples, const uint8_t *dark);
void clipBits16Scalar(uint16_t *buffer, uint8_t bits, int32_t w, int32_t h, uint8_t c);

// One set of correction kernels, chosen once for a processor. The FFC and DFC entries
// decline (false) where the set has no vector form for them.
struct RawCorrectKernels {
    SimdPath path = SimdPath::Scalar;
    bool (*ffcApply16)(int32_t, int32_t, uint16_t *, uint8_t, const uint32_t *) = nullptr;
    bool (*ffcApply8)(int32_t, int32_t, uint8_t *, uint8_t, const uint32_t *) = nullptr;
    bool (*dfcApply16)(int32_t, int32_t, uint16_t *, const uint16_t *) = nullptr;
    bool (*dfcApply8)(int32_t, int32_t, uint8_t *, const uint8_t *) = nullptr;
    void (*subtractBlack16)(int32_t, int32_t, uint16_t *, uint16_t) = nullptr;
    void (*subtractBlack8)(int32_t, int32_t, uint8_t *, uint8_t) = nullptr;
    void (*clipBits16)(uint16_t *, uint8_t, int32_t, int32_t, uint8_t) = clipBits16Scalar;
    // One row of a Bayer black level: samples at even indexes lose `even`, at odd ones `odd`
    // (saturating). Returns the samples done from the start (an even count); null: none.
    size_t (*subPair16)(uint16_t *, size_t, uint16_t, uint16_t) = nullptr;
    size_t (*subPair8)(uint8_t *, size_t, uint8_t, uint8_t) = nullptr;
};

// AVX2 when the processor has it, else 128-bit (FFC only with SSE4.1), else plain loops.
RawCorrectKernels selectRawCorrectKernels(const CpuFacts &cpu);
// The kernels of this processor, chosen on first use.
const RawCorrectKernels &hostRawCorrectKernels();

} // namespace calvex::algo
