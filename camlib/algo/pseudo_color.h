#pragma once
// Pseudo-colour: palettes, the ramps that turn a palette or two colours into per-level colour
// tables, and the per-pixel kernels that replace a grey level or a luminance by a table
// colour. Kernels colour the first three samples of a pixel and leave a fourth alone.
//   8-bit rows:  ((ch * 8 * w + 31) & ~31) / 8 bytes
//   16-bit rows: (w * ch + 1) & ~1 samples

#include <cstddef>
#include <cstdint>

namespace calvex::algo
{

constexpr int kPseudoPaletteCount = 26;

// One built-in palette: n evenly spaced control values per colour, each in 0..1.
struct PseudoPalette {
    const char *name;
    int32_t n;
    const float *red;
    const float *green;
    const float *blue;
};

// Palette 1..26 (see pseudo_palettes.cpp); null outside that range.
const PseudoPalette *pseudoPalette(int32_t index);

// Ramp of N entries per colour through the n control values (n >= 2, N >= 2), each entry
// trunc(value * scale) in single precision; false when the arguments cannot give a whole ramp.
bool pseudoRamp(uint16_t *red, uint16_t *green, uint16_t *blue, int32_t entries,
                const float *cr, const float *cg, const float *cb, int32_t n, float scale);
// HSL ramp of N entries from one colour to another (components 0..1), each entry
// trunc(value * (N - 1)).
bool pseudoHslRamp(uint16_t *red, uint16_t *green, uint16_t *blue, int32_t entries,
                   const double start[3], const double end[3]);

// Hue (degrees), saturation and lightness of a colour, the ramp's conversion.
void rgbToHsl(const double rgb[3], double &hue, double &sat, double &light);

} // namespace calvex::algo

// The 768-byte forms (entries 0..255 red, 256..511 green, 512..767 blue) with 256 entries.
bool PseudoColorRamp(uint8_t *out, const float *red, const float *green, const float *blue,
                     int32_t n, float scale);
bool PseudoColorHsl(uint8_t *out, const double start[3], const double end[3]);

// Index kernels: the first sample of a pixel picks the colour.
void PseudoColorBmp(int32_t w, int32_t h, uint8_t *buf, int32_t ch, const uint8_t *r,
                    const uint8_t *g, const uint8_t *b);
void PseudoColorBmpBgr(int32_t w, int32_t h, uint8_t *buf, int32_t ch, const uint8_t *r,
                       const uint8_t *g, const uint8_t *b);
void PseudoColorMono16(int32_t w, int32_t h, uint16_t *buf, int32_t ch, const uint16_t *r,
                       const uint16_t *g, const uint16_t *b);
void PseudoColorMono16Bgr(int32_t w, int32_t h, uint16_t *buf, int32_t ch, const uint16_t *r,
                          const uint16_t *g, const uint16_t *b);
// Luminance kernels: trunc(wR[R] + wG[G] + wB[B]), capped at maxIndex (255 for 8 bits).
void PseudoColorRgb16(int32_t w, int32_t h, uint16_t *buf, int32_t ch, const uint16_t *r,
                      const uint16_t *g, const uint16_t *b, const double *wr, const double *wg,
                      const double *wb, uint32_t maxIndex);
void PseudoColorRgb16Bgr(int32_t w, int32_t h, uint16_t *buf, int32_t ch, const uint16_t *r,
                         const uint16_t *g, const uint16_t *b, const double *wr, const double *wg,
                         const double *wb, uint32_t maxIndex);
void PseudoColorRgb8(int32_t w, int32_t h, uint8_t *buf, int32_t ch, const uint8_t *r,
                     const uint8_t *g, const uint8_t *b, const double *wr, const double *wg,
                     const double *wb);
void PseudoColorRgb8Bgr(int32_t w, int32_t h, uint8_t *buf, int32_t ch, const uint8_t *r,
                        const uint8_t *g, const uint8_t *b, const double *wr, const double *wg,
                        const double *wb);
