#pragma once
// Output curves the USB 2.0 CMOS models hand to their processing part (8-bit pipeline).

#include <cstdint>

namespace calvex
{

extern const uint8_t kCurveA[256]; // CCmosModel01
extern const uint8_t kCurveB[256]; // CCmosModel02
// CCmosModel03 and CCmosModel04 share one curve; each model keeps its own copy.
extern const uint8_t kCurveC3[256];
extern const uint8_t kCurveC4[256];
extern const uint8_t kCurveD[256]; // CCmosModel05
// The USB 2.0 models on endpoint 2 that have a curve.
extern const uint8_t kCurveCmos13[256];
extern const uint8_t kCurveCmos11[256];
extern const uint8_t kCurveCmos09[256];
extern const uint8_t kCurveCmos07[256];

} // namespace calvex
