// The vector types and small element-wise helpers shared by the planar demosaic rows
// (demosaic_dir_rows.h, demosaic_vng_rows.h), for one vector width. Define CALVEX_LANES and
// include this inside the row header's own namespace { namespace { ... } }, after <cstdint>
// and <cstring>; there is no include guard, since each width gets its own copy with internal
// linkage.

#ifndef CALVEX_LANES
#error "CALVEX_LANES must be defined"
#endif

typedef int32_t VI __attribute__((vector_size(4 * CALVEX_LANES)));
typedef float VF __attribute__((vector_size(4 * CALVEX_LANES)));
constexpr int kLanes = CALVEX_LANES;

inline VI load(const int32_t *p)
{
    VI v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(int32_t *p, VI v)
{
    std::memcpy(p, &v, sizeof v);
}
// |a - b|; the samples are at most 16 bits wide, so the difference cannot overflow.
inline VI ad(VI a, VI b)
{
    const VI d = a - b;
    return d < 0 ? -d : d;
}
inline VI vmin(VI a, VI b)
{
    return a < b ? a : b;
}
inline VI vmax(VI a, VI b)
{
    return a > b ? a : b;
}
