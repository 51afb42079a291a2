#pragma once
// Lookup tables built once per process: the fixed-point YUV-to-RGB terms and the
// RGB-to-luma weights. They are plain constant data with no destructor, so they stay valid
// before load has run (unit tests) and while unload runs.

#include <cstdint>

namespace calvex {

// YUV-to-RGB terms, indexed by the 8-bit sample v, computed in single precision and
// truncated toward zero (c = v - 128):
//   y      = (v - 16) * 1.164
//   cb391  = c * 0.391   (subtracted from green)
//   cr813  = c * 0.813   (subtracted from green)
//   cr1596 = c * 1.596   (added to red)
//   cb2018 = c * 2.018   (added to blue)
struct YuvTables {
    int32_t y[256];
    int32_t cb391[256];
    int32_t cr813[256];
    int32_t cr1596[256];
    int32_t cb2018[256];
};
const YuvTables& yuvTables();

// RGB-to-luma terms: entry i = i * 0.299, i * 0.587 and i * 0.114, truncated toward zero.
struct LumaTables {
    uint8_t r[256], g[256], b[256];
};
const LumaTables& lumaTables();

} // namespace calvex
