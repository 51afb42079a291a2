#pragma once
// Unsharp-mask kernels: Gaussian weights, the own separable blur, the blur through the own
// IPP layer, and the combination of source and blur.
//
// Frames are rows of interleaved pixels with c samples (1, 3 or 4):
//   8-bit rows:  ((c * w + 3) / 4) * 4 bytes
//   16-bit rows: (c * w + 1) & ~1 samples
// A fourth channel is never sharpened.

#include <cstddef>
#include <cstdint>

namespace calvex
{
struct CpuFacts;
}
namespace calvex::ipp
{
struct GaussSpec;
}

namespace calvex::algo
{

inline size_t sharpenStride8(int32_t w, int32_t c)
{
    return (size_t(c) * size_t(w) + 3) / 4 * 4;
}
inline size_t sharpenStride16(int32_t w, int32_t c)
{
    return (size_t(c) * size_t(w) + 1) & ~size_t{1};
}

// Sigma of the replicated-border Gaussian of kernel size k, in single precision for every k.
inline float gaussSigma(int32_t k)
{
    return ((float(k) - 1.0f) * 0.5f - 1.0f) * 0.3f + 0.8f;
}

// Scalar combination rule of one sample: s + ((a * (s - b)) >> 7) limited to 0..max, or
// min(s, max) when t > 0 and |s - b| <= t.
inline int32_t sharpenSample(int32_t s, int32_t b, int32_t a, int32_t t, int32_t max)
{
    const int32_t d = s - b;
    if (t > 0 && (d < 0 ? -d : d) <= t)
        return s < max ? s : max;
    const int32_t v = s + ((a * d) >> 7);
    return v < 0 ? 0 : v > max ? max : v;
}

// The plain combination loop over a frame: channels 0..2 (`threeChannels`) or channel 0.
void sharpenCombine16(const uint16_t *src, const uint16_t *blur, uint16_t *out, int32_t w,
                      int32_t h, int32_t c, bool threeChannels, int32_t a, int32_t t,
                      int32_t max);
void sharpenCombine8(const uint8_t *src, const uint8_t *blur, uint8_t *out, int32_t w, int32_t h,
                     int32_t c, bool threeChannels, int32_t a, int32_t t);

// The vector combination on a processor with AVX2 (declared for the dispatcher).
void sharpenRun16Avx2(const uint16_t *src, const uint16_t *blur, uint16_t *out, size_t n,
                      int32_t c, int32_t a, int32_t t, int32_t max);
void sharpenRun8Avx2(const uint8_t *src, const uint8_t *blur, uint8_t *out, size_t n, int32_t c,
                     int32_t a, int32_t t);

// SharpenSimd16/SharpenSimd8 for the processor described by `cpu`.
bool sharpenSimd16For(const CpuFacts &cpu, const uint16_t *src, const uint16_t *blur,
                      uint16_t *out, int32_t w, int32_t h, int32_t c, int32_t bits, int32_t a,
                      int32_t t);
bool sharpenSimd8For(const CpuFacts &cpu, const uint8_t *src, const uint8_t *blur, uint8_t *out,
                     int32_t w, int32_t h, int32_t c, int32_t a, int32_t t);

} // namespace calvex::algo

// Fills k weights that sum to 1: fixed for k = 1, 3, 5, 7, else exp(-(i - (k-1)/2)^2 / 2s^2)
// with s = 0.3 ((k - 1)/2 - 1) + 0.8, normalised.
void GaussianKernel(double *weights, int32_t k);

// Own separable blur, double precision, the kernel cut and renormalised at the edges: "A"
// blurs channels 0..2 of every pixel, "B" channel 0; unprocessed channels of `blur` are not
// written. `tmp` has the frame's size.
void SharpenPass16A(const uint16_t *src, uint16_t *blur, uint16_t *tmp, int32_t c, int32_t w,
                    int32_t h, int32_t k);
void SharpenPass16B(const uint16_t *src, uint16_t *blur, uint16_t *tmp, int32_t c, int32_t w,
                    int32_t h, int32_t k);
void SharpenPass8A(const uint8_t *src, uint8_t *blur, uint8_t *tmp, int32_t c, int32_t w,
                   int32_t h, int32_t k);
void SharpenPass8B(const uint8_t *src, uint8_t *blur, uint8_t *tmp, int32_t c, int32_t w,
                   int32_t h, int32_t k);

// Blur through the own IPP layer's replicated-border Gaussian prepared in `spec` (1 channel
// for c = 1, else 3). 4-channel frames go through scratch1 and scratch2 (3-channel frames of
// the same size) and keep the fourth channel of `blur` unwritten. `work` is unused (the
// set-up holds its own work rows); kept for the call shape.
void GaussRaw16(const uint16_t *src, uint16_t *blur, uint8_t *work, calvex::ipp::GaussSpec *spec,
                uint16_t *scratch1, uint16_t *scratch2, int32_t c, int32_t w, int32_t h);
void GaussBmp(const uint8_t *src, uint8_t *blur, uint8_t *work, calvex::ipp::GaussSpec *spec,
              uint8_t *scratch1, uint8_t *scratch2, int32_t c, int32_t w, int32_t h);

// Combination of a whole frame with 256-bit vectors; false (nothing written) without AVX2.
// The 16-bit form limits to 2^bits - 1, the 8-bit one to 255.
bool SharpenSimd16(const uint16_t *src, const uint16_t *blur, uint16_t *out, int32_t w, int32_t h,
                   int32_t c, int32_t bits, int32_t a, int32_t t);
bool SharpenSimd8(const uint8_t *src, const uint8_t *blur, uint8_t *out, int32_t w, int32_t h,
                  int32_t c, int32_t a, int32_t t);
