/*
 * Holds the constant lens table and looks entries up by id. Calibration records are built at
 * compile time, and table rows point straight into them, so nothing is allocated and returned
 * pointers stay valid for the life of the library.
 */
#include "camlib/core/lens_table.h"

#include <array>
#include <cstddef>

namespace calvex {
namespace {

constexpr LensRecord kRecord241 = {
    50, 0,
    {-1.340665e-09, 1.285261e-06, -0.0005001453, 0.1014881, -11.4507, 703.1916, -15843.59}};

// Zoom lenses without their own calibration: one record per millimetre from 18 mm up, each
// with the prime lens's polynomial as a stand-in.
template <size_t N>
constexpr std::array<LensRecord, N> zoomRecords()
{
    // The braces matter: before C++20 a constexpr function may not leave a local uninitialised.
    std::array<LensRecord, N> records{};
    for (size_t i = 0; i < N; ++i) {
        // Copy first, then overwrite the focal length; the other order would leave 50 in every
        // record.
        records[i] = kRecord241;
        records[i].focalMm = 18 + static_cast<int32_t>(i);
    }
    return records;
}

// Must stay at namespace scope and ahead of kLenses, whose constant initialiser takes the array's
// address. Record i is for 18 + i mm, so these 34 run from 18 to 51.
constexpr auto kRecords4146 = zoomRecords<34>();
constexpr auto kRecords36912 = zoomRecords<49>();

// A row added without raising kLensCount fails to compile; raising it alone leaves extra zeroed
// rows, which also read as terminators.
constexpr LensEntry kLenses[kLensCount + 1] = {
    {50, 0, 0, "Canon EF-S 18-200mm f/3.5-5.6 IS", nullptr, 0},
    {127, 0, 0, "Tamron 18-200mm f/3.5-6.3 Di II VC (B018)", nullptr, 0},
    {172, 0, 0, "Sigma 150-600mm f/5-6.3 DG OS HSM|S", nullptr, 0},
    {237, 0, 0, "Canon EF 24-105mm f/4L IS USM", nullptr, 0},
    {239, 0, 0, "Canon EF 85mm f/1.2L II USM", nullptr, 0},
    {241, 45, 255, "Canon EF 50mm f/1.2L USM", &kRecord241, 1},
    {250, 0, 0, "Canon EF 24mm f/1.4L II USM", nullptr, 0},
    {488, 0, 0, "Canon EF-S 15-85mm f/3.5-5.6 IS USM", nullptr, 0},
    {495, 0, 0, "Canon EF 24-70mm f/2.8L II USM", nullptr, 0},
    {503, 0, 0, "Canon EF 24mm f/2.8 IS USM", nullptr, 0},
    {504, 0, 0, "Canon EF 24-70mm f/4L IS USM", nullptr, 0},
    {507, 0, 0, "Canon EF 16-35mm f/4L IS USM", nullptr, 0},
    {747, 0, 0, "Canon EF 100-400mm f/4.5-5.6L IS II USM", nullptr, 0},
    {750, 0, 0, "Canon EF 35mm f/1.4L II USM", nullptr, 0},
    {751, 0, 0, "Canon EF 16-35mm f/2.8L III USM", nullptr, 0},
    {4143, 0, 0, "Tamron 18-200mm f/3.5-6.3 Di III VC (A14)", nullptr, 0},
    {4146, 26, 183, "Canon EF-S 18-55mm f/3.5-5.6 IS STM", kRecords4146.data(),
     static_cast<uint32_t>(kRecords4146.size())},
    {4150, 0, 0, "Canon EF-S 10-18mm f/4.5-5.6 IS STM", nullptr, 0},
    {4158, 0, 0, "Canon EF-S 18-55mm f/4-5.6 IS STM", nullptr, 0},
    {36912, 40, 272, "Canon EF-S 18-135mm f/3.5-5.6 IS USM", kRecords36912.data(),
     static_cast<uint32_t>(kRecords36912.size())},
    {43718, 0, 0, "Canon EF 50mm f/1.4 USM", nullptr, 0},
    {0, 0, 0, nullptr, nullptr, 0},
};

} // namespace

const LensEntry* lensTable() { return kLenses; }

const LensEntry* findLens(uint16_t id)
{
    if (id == 0)
        return nullptr;
    // Linear scan that doesn't rely on the rows' order; with duplicate ids the first row wins.
    for (const LensEntry* e = kLenses; e->id != 0; ++e) {
        if (e->id == id)
            return e;
    }
    return nullptr;
}

} // namespace calvex
