#pragma once
// The table of lenses the autofocus adapter knows: id, two parameters, name and, for lenses
// with calibration data, one focus polynomial per focal length. Constant data with no
// destructor: valid before load and during unload.

#include <cstdint>

// One focal length of a lens: the degree-6 polynomial the autofocus loop evaluates,
// coefficients from the highest power down.
struct LensRecord {
    int32_t focalMm;
    uint32_t reserved;
    double coef[7];
};
static_assert(sizeof(LensRecord) == 64, "lens record layout");

struct LensEntry {
    uint16_t id;      // lens identifier reported by the adapter; 0 ends the table
    uint16_t param1;  // interpreted by the autofocus loop
    uint16_t param2;
    const char* name;
    const LensRecord* records; // null when the lens has no calibration data
    uint32_t recordCount;
};

namespace calvex {

constexpr int kLensCount = 21;

// kLensCount entries followed by the terminating entry (id 0).
const LensEntry* lensTable();
// The entry of a lens id, or null (also for id 0).
const LensEntry* findLens(uint16_t id);

} // namespace calvex
