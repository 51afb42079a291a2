// The VNG interior of one row on planar 32-bit samples, written once and compiled once per
// vector width: demosaic_vng.cpp includes it with 4 lanes (SSE2, part of x86-64) and
// demosaic_vng_avx2.cpp with 8 lanes under the AVX2 target. Define CALVEX_VNG_LANES and
// CALVEX_VNG_NS before including; everything here has internal linkage, so the two copies
// never mix.
//
// Each of the five source rows around the output row is split into its even and odd columns
// (e = columns 0, 2, 4 ..., o = columns 1, 3, 5 ...). A row's sites of one parity are then all
// of one kind (green, or red/blue), and their 5 x 5 neighbours sit at fixed offsets in those
// planar rows, so one straight loop does a whole vector of sites without branches. The
// planar rows and the outputs carry at least CALVEX_VNG_LANES entries of slack at the end,
// so the last vector may run past the row's sites; its extra lanes are never read.
//
// The mean colour differences are divided in single precision and truncated toward zero:
// the numerators stay below 2^20 in magnitude and the divisor is 1..8, so the quotient's
// rounding error (at most 2^-5) never crosses an integer (a fraction is at least 1/8 away),
// and the result equals the integer division of the scalar form.

#include <cstdint>
#include <cstring>

#ifndef CALVEX_VNG_LANES
#error "CALVEX_VNG_LANES must be defined"
#endif

namespace calvex::algo::CALVEX_VNG_NS
{
namespace
{

#define CALVEX_LANES CALVEX_VNG_LANES
#include "camlib/algo/demosaic_lane_ops.h"
#undef CALVEX_LANES

// Planar rows around the output row: e[r] / o[r] for source row y - 2 + r.
struct Planes {
    const int32_t *e[5];
    const int32_t *o[5];
};

// s(x + DX, y + DY) for the sites x = 2 (i + k) + PAR, k = 0 .. lanes - 1.
template <int PAR, int DX, int DY> inline VI at(const Planes &p, int32_t i)
{
    constexpr int col = PAR + DX;
    const int32_t *row = (col & 1) ? p.o[DY + 2] : p.e[DY + 2];
    return load(row + i + (col >> 1));
}

// c0 + num / n, truncated toward zero, clamped to 0 .. max.
inline VI finish(VI c0, VI num, VF n, VI max)
{
    const VI q = __builtin_convertvector(__builtin_convertvector(num, VF) / n, VI);
    const VI v = c0 + q;
    return vmin(vmax(v, VI{} + 0), max);
}

inline VI threshold(const VI (&g)[8])
{
    VI lo = g[0], hi = g[0];
    for (int d = 1; d < 8; ++d) {
        lo = vmin(lo, g[d]);
        hi = vmax(hi, g[d]);
    }
    return lo + (hi >> 1);
}

// The sample at (DX, DY) from the current vector of sites (PAR, p and i in scope).
#define S(dx, dy) at<PAR, dx, dy>(p, i)

template <int PAR> inline void axial(const Planes &p, int32_t i, VI c0, VI (&g)[8])
{
    g[0] = ad(S(0, -1), S(0, 1)) + ad(S(0, -2), c0) + (ad(S(-1, -1), S(-1, 1)) >> 1) +
           (ad(S(1, -1), S(1, 1)) >> 1) + (ad(S(-1, -2), S(-1, 0)) >> 1) +
           (ad(S(1, -2), S(1, 0)) >> 1);
    g[1] = ad(S(1, 0), S(-1, 0)) + ad(S(2, 0), c0) + (ad(S(1, -1), S(-1, -1)) >> 1) +
           (ad(S(1, 1), S(-1, 1)) >> 1) + (ad(S(2, -1), S(0, -1)) >> 1) +
           (ad(S(2, 1), S(0, 1)) >> 1);
    g[2] = ad(S(-1, 0), S(1, 0)) + ad(S(-2, 0), c0) + (ad(S(-1, -1), S(1, -1)) >> 1) +
           (ad(S(-1, 1), S(1, 1)) >> 1) + (ad(S(-2, -1), S(0, -1)) >> 1) +
           (ad(S(-2, 1), S(0, 1)) >> 1);
    g[3] = ad(S(0, 1), S(0, -1)) + ad(S(0, 2), c0) + (ad(S(-1, 1), S(-1, -1)) >> 1) +
           (ad(S(1, 1), S(1, -1)) >> 1) + (ad(S(-1, 2), S(-1, 0)) >> 1) +
           (ad(S(1, 2), S(1, 0)) >> 1);
}

// Red/blue sites of parity PAR, sites i0 .. i0 + count - 1 (site i at column 2 i + PAR):
// outG = green, outY = the other colour.
template <int PAR>
void redBlueSites(const Planes &p, int32_t i0, int32_t count, int32_t maxValue, int32_t *outG,
                  int32_t *outY)
{
    const VI max = VI{} + maxValue;
    for (int32_t k = 0; k < count; k += kLanes) {
        const int32_t i = i0 + k;
        const VI c0 = S(0, 0);
        VI g[8];
        axial<PAR>(p, i, c0, g);
        g[4] = ad(S(1, -1), S(-1, 1)) + ad(S(2, -2), c0) + (ad(S(0, -1), S(-1, 0)) >> 1) +
               (ad(S(1, 0), S(0, 1)) >> 1) + (ad(S(1, -2), S(0, -1)) >> 1) +
               (ad(S(2, -1), S(1, 0)) >> 1);
        g[5] = ad(S(1, 1), S(-1, -1)) + ad(S(2, 2), c0) + (ad(S(1, 0), S(0, -1)) >> 1) +
               (ad(S(0, 1), S(-1, 0)) >> 1) + (ad(S(1, 2), S(0, 1)) >> 1) +
               (ad(S(2, 1), S(1, 0)) >> 1);
        g[6] = ad(S(-1, -1), S(1, 1)) + ad(S(-2, -2), c0) + (ad(S(-1, 0), S(0, 1)) >> 1) +
               (ad(S(0, -1), S(1, 0)) >> 1) + (ad(S(-1, -2), S(0, -1)) >> 1) +
               (ad(S(-2, -1), S(-1, 0)) >> 1);
        g[7] = ad(S(-1, 1), S(1, -1)) + ad(S(-2, 2), c0) + (ad(S(0, 1), S(1, 0)) >> 1) +
               (ad(S(-1, 0), S(0, -1)) >> 1) + (ad(S(-2, 1), S(-1, 0)) >> 1) +
               (ad(S(-1, 2), S(0, 1)) >> 1);
        const VI t = threshold(g);
        VI sa{}, sg{}, sb{}, n{};
        auto add = [&](int d, VI x, VI gv, VI y) {
            const VI m = g[d] <= t;
            sa += x & m, sg += gv & m, sb += y & m, n -= m;
        };
        add(0, (S(0, -2) + c0) >> 1, S(0, -1), (S(-1, -1) + S(1, -1)) >> 1);
        add(1, (S(2, 0) + c0) >> 1, S(1, 0), (S(1, -1) + S(1, 1)) >> 1);
        add(2, (S(-2, 0) + c0) >> 1, S(-1, 0), (S(-1, -1) + S(-1, 1)) >> 1);
        add(3, (S(0, 2) + c0) >> 1, S(0, 1), (S(-1, 1) + S(1, 1)) >> 1);
        add(4, (S(2, -2) + c0) >> 1, (S(1, 0) + S(0, -1) + S(1, -2) + S(2, -1)) >> 2, S(1, -1));
        add(5, (S(2, 2) + c0) >> 1, (S(0, 1) + S(1, 0) + S(2, 1) + S(1, 2)) >> 2, S(1, 1));
        add(6, (S(-2, -2) + c0) >> 1, (S(-1, 0) + S(0, -1) + S(-1, -2) + S(-2, -1)) >> 2,
            S(-1, -1));
        add(7, (S(-2, 2) + c0) >> 1, (S(0, 1) + S(-1, 0) + S(-2, 1) + S(-1, 2)) >> 2, S(-1, 1));
        const VF fn = __builtin_convertvector(n, VF);
        store(outG + k, finish(c0, sg - sa, fn, max));
        store(outY + k, finish(c0, sb - sa, fn, max));
    }
}

// Green sites of parity PAR: outA = the colour left and right, outV = the colour above and
// below.
template <int PAR>
void greenSites(const Planes &p, int32_t i0, int32_t count, int32_t maxValue, int32_t *outA,
                int32_t *outV)
{
    const VI max = VI{} + maxValue;
    for (int32_t k = 0; k < count; k += kLanes) {
        const int32_t i = i0 + k;
        const VI c0 = S(0, 0);
        VI g[8];
        axial<PAR>(p, i, c0, g);
        g[4] = ad(S(1, -1), S(-1, 1)) + ad(S(2, -2), c0) + ad(S(2, -1), S(0, 1)) +
               ad(S(1, -2), S(-1, 0));
        g[5] = ad(S(1, 1), S(-1, -1)) + ad(S(2, 2), c0) + ad(S(2, 1), S(0, -1)) +
               ad(S(1, 2), S(-1, 0));
        g[6] = ad(S(-1, -1), S(1, 1)) + ad(S(-2, -2), c0) + ad(S(-2, -1), S(0, 1)) +
               ad(S(-1, -2), S(1, 0));
        g[7] = ad(S(-1, 1), S(1, -1)) + ad(S(-2, 2), c0) + ad(S(-2, 1), S(0, -1)) +
               ad(S(-1, 2), S(1, 0));
        const VI t = threshold(g);
        VI sa{}, sg{}, sb{}, n{};
        auto add = [&](int d, VI a, VI gv, VI v) {
            const VI m = g[d] <= t;
            sa += a & m, sg += gv & m, sb += v & m, n -= m;
        };
        add(0, (S(-1, 0) + S(1, 0) + S(-1, -2) + S(1, -2)) >> 2, (S(0, -2) + c0) >> 1, S(0, -1));
        add(1, S(1, 0), (S(2, 0) + c0) >> 1, (S(0, -1) + S(0, 1) + S(2, -1) + S(2, 1)) >> 2);
        add(2, S(-1, 0), (S(-2, 0) + c0) >> 1, (S(-2, -1) + S(0, -1) + S(-2, 1) + S(0, 1)) >> 2);
        add(3, (S(-1, 0) + S(1, 0) + S(-1, 2) + S(1, 2)) >> 2, (S(0, 2) + c0) >> 1, S(0, 1));
        add(4, (S(1, 0) + S(1, -2)) >> 1, S(1, -1), (S(0, -1) + S(2, -1)) >> 1);
        add(5, (S(1, 0) + S(1, 2)) >> 1, S(1, 1), (S(0, 1) + S(2, 1)) >> 1);
        add(6, (S(-1, 0) + S(-1, -2)) >> 1, S(-1, -1), (S(0, -1) + S(-2, -1)) >> 1);
        add(7, (S(-1, 0) + S(-1, 2)) >> 1, S(-1, 1), (S(0, 1) + S(-2, 1)) >> 1);
        const VF fn = __builtin_convertvector(n, VF);
        store(outA + k, finish(c0, sa - sg, fn, max));
        store(outV + k, finish(c0, sb - sg, fn, max));
    }
}

#undef S

// One row's sites of one kind and parity; the translation unit exports it under its name.
void sites(const int32_t *const e[5], const int32_t *const o[5], bool green, int par, int32_t i0,
           int32_t count, int32_t maxValue, int32_t *out1, int32_t *out2)
{
    Planes p;
    for (int r = 0; r < 5; ++r)
        p.e[r] = e[r], p.o[r] = o[r];
    if (green)
        par ? greenSites<1>(p, i0, count, maxValue, out1, out2)
            : greenSites<0>(p, i0, count, maxValue, out1, out2);
    else
        par ? redBlueSites<1>(p, i0, count, maxValue, out1, out2)
            : redBlueSites<0>(p, i0, count, maxValue, out1, out2);
}

} // namespace
} // namespace calvex::algo::CALVEX_VNG_NS
