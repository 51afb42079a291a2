#pragma once
// White balance as channel gains (R, G, B; 256 = x1.0) or as a colour temperature in kelvin
// with a tint (1000 = neutral). The neutral point 6503 K / 1000 maps to 256, 256, 256.

#include <cstdint>

namespace calvex
{

struct WhitePoint {
    double r;
    double g;
    double b;
};

// Normalised linear-sRGB colour of daylight of temperature t (the largest component is 1).
WhitePoint WhitePointRgb(double t);

} // namespace calvex

// Gains for a temperature (limited to 2000..15000) and a tint (limited to 200..2500).
void TempTintToGain(int32_t temperature, int32_t tint, int32_t gains[3]);
// Temperature and tint for three gains; both outputs are always written. False when the
// result lies outside 2000..15000 / 200..2500, or when a gain is not positive (the outputs are
// then the neutral 6503 and 1000).
bool GainToTempTint(const int32_t gains[3], int32_t *temperature, int32_t *tint);
