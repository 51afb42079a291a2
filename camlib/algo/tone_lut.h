#pragma once
// Builders of the tables through which the pipeline maps sample values: the tone table
// (contrast, brightness, gamma and an optional curve), the level-range tables, the reduction
// of a 65536-entry curve to a shallower depth and the two transfer functions of the computed
// tone curve. None of them runs per frame.

#include <cstdint>

struct PLPipeline;

// Tone table of 2^bitdepth 16-bit entries (bitdepth 8..16). contrast and brightness
// -255..255 (0 = off), gamma 20..180 (100 = off), curve: 2^bitdepth entries or null.
void CalcLut(uint16_t *lut, uint8_t bitdepth, uint8_t contrastMode, int32_t contrast,
             int32_t brightness, int32_t gamma, const uint16_t *curve);
// The same with byte entries, 255 >> (8 - bitdepth) + 1 of them.
void CalcLutBmp(uint8_t *lut, uint8_t bitdepth, uint8_t contrastMode, int32_t contrast,
                int32_t brightness, int32_t gamma, const uint8_t *curve);
// out[k] = in[k << s] >> s, s = 16 - bits, for 2^bits entries of a 65536-entry curve.
void ResampleLut(uint16_t *out, const uint16_t *in, uint8_t bits);
// The level tables of the 16-bit pipeline from its level-range bytes: RGB and BGR order.
void CalcLevelRangeLut(PLPipeline *pl);
void CalcLevelRangeLutB(PLPipeline *pl);
// Filmic tone map, limited to 0..1.
double ToneMapAces(double x);
// sRGB encoding, limited to 0..1.
double LinearToSrgb(double x);
