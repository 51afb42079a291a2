/*
 * Declares the control-value tables from which the colormap palettes are built. A palette is three
 * parallel float arrays, one each for red, green and blue, so one index addresses one colour
 * across the three. The arrays of a palette share one length, but that length differs between
 * palettes: 64, 256 or 510 entries.
 */
#pragma once
// Control values of the colormap palettes (see pseudo_palettes_cv.cpp for their origin).

namespace calvex::algo
{

// The extern is needed because a const array at namespace scope otherwise has internal linkage,
// and the definitions could not be reached from other translation units.
extern const float kCvBoneRed[64];
extern const float kCvBoneGreen[64];
extern const float kCvBoneBlue[64];
extern const float kCvJetRed[256];
extern const float kCvJetGreen[256];
extern const float kCvJetBlue[256];
extern const float kCvRainbowRed[64];
extern const float kCvRainbowGreen[64];
extern const float kCvRainbowBlue[64];
extern const float kCvDeepgreenRed[64];
extern const float kCvDeepgreenGreen[64];
extern const float kCvDeepgreenBlue[64];
extern const float kCvOceanRed[64];
extern const float kCvOceanGreen[64];
extern const float kCvOceanBlue[64];
extern const float kCvHsvRed[64];
extern const float kCvHsvGreen[64];
extern const float kCvHsvBlue[64];
extern const float kCvPinkRed[64];
extern const float kCvPinkGreen[64];
extern const float kCvPinkBlue[64];
extern const float kCvHotRed[64];
extern const float kCvHotGreen[64];
extern const float kCvHotBlue[64];
extern const float kCvMagmaRed[256];
extern const float kCvMagmaGreen[256];
extern const float kCvMagmaBlue[256];
extern const float kCvInfernoRed[256];
extern const float kCvInfernoGreen[256];
extern const float kCvInfernoBlue[256];
extern const float kCvPlasmaRed[256];
extern const float kCvPlasmaGreen[256];
extern const float kCvPlasmaBlue[256];
extern const float kCvViridisRed[256];
extern const float kCvViridisGreen[256];
extern const float kCvViridisBlue[256];
extern const float kCvCividisRed[256];
extern const float kCvCividisGreen[256];
extern const float kCvCividisBlue[256];
// The two twilight palettes have 510 entries, so an index range written for 256 would cover only
// about half of them.
extern const float kCvTwilightRed[510];
extern const float kCvTwilightGreen[510];
extern const float kCvTwilightBlue[510];
extern const float kCvTwshiftedRed[510];
extern const float kCvTwshiftedGreen[510];
extern const float kCvTwshiftedBlue[510];
extern const float kCvTurboRed[256];
extern const float kCvTurboGreen[256];
extern const float kCvTurboBlue[256];

} // namespace calvex::algo
