#pragma once
// Vector bodies of the mode-2 interior, one translation unit per vector width. A row is
// handed over as planar rows: e / o hold the even / odd columns as 32-bit samples; s[r] is
// source row y - 2 + r (five rows), g[r] the green of row y - 1 + r (three rows). Sites i0 ..
// i0 + count - 1 (site i at column 2 i + par) are done, each result clamped to 0 .. maxValue:
//   pass 1, red/blue sites: their green (out);
//   pass 2, green sites: the colour left and right (outA) and above and below (outV);
//   pass 3, red/blue sites: the other colour (out).
// Planar rows and outputs need kDirSlack entries of slack past their last used entry. Only
// demosaic_dir.cpp and the tests call them; the AVX2 ones only on processors that have AVX2.
// The whole-frame forms below (512-bit and 256-bit) work on whole frames instead.

#include <cstdint>

namespace calvex::algo::simd
{

constexpr int32_t kDirSlack = 10;

struct DirRow {
    const int32_t *e;
    const int32_t *o;
};

struct DirPasses {
    void (*pass1)(const DirRow *s, int par, int32_t i0, int32_t count, int32_t maxValue,
                  int32_t *out);
    void (*pass2)(const DirRow *s, const DirRow *g, int par, int32_t i0, int32_t count,
                  int32_t maxValue, int32_t *outA, int32_t *outV);
    void (*pass3)(const DirRow *s, const DirRow *g, int par, int32_t i0, int32_t count,
                  int32_t maxValue, int32_t *out);
};

extern const DirPasses kDirSse;
extern const DirPasses kDirAvx2;

// The whole mode-2 demosaic (border included) of a frame of at least 5 x 5 pixels into three
// channels, on processors with AVX-512 F, BW and VBMI, for samples of at most 12 bits (bit
// depth up to 12) and a table whose rows each hold one green site per pair of columns. Gives
// the plain form's samples. False when a 16-bit input sample exceeds 4095: the output is then
// incomplete and the caller runs another form.
bool Demosaic2FrameAvx512(uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                          const uint16_t *src, uint16_t *dst, uint8_t bits, uint8_t rowOrder);
bool Demosaic2FrameAvx512(uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                          const uint8_t *src, uint8_t *dst, uint8_t bits, uint8_t rowOrder);

// The same on processors with AVX2 (16 lanes of 16 bits instead of 32), under the same
// conditions and with the same result.
bool Demosaic2FrameAvx2(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                        uint16_t *dst, uint8_t bits, uint8_t rowOrder);
bool Demosaic2FrameAvx2(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                        uint8_t *dst, uint8_t bits, uint8_t rowOrder);

} // namespace calvex::algo::simd
