// The vector types and small element-wise helpers shared by the planar demosaic rows
// (demosaic_dir_rows.h, demosaic_vng_rows.h), for one vector width. Define CALVEX_LANES (and
// CALVEX_LANE_TYPE for lanes other than int32_t) and include this inside the row header's own
// namespace { namespace { ... } }, after <cstdint> and <cstring>; there is no include guard,
// since each width gets its own copy with internal linkage. VF has as many bytes as VI.

#ifndef CALVEX_LANES
#error "CALVEX_LANES must be defined"
#endif
#ifndef CALVEX_LANE_TYPE
#define CALVEX_LANE_TYPE int32_t
#endif

using Lane = CALVEX_LANE_TYPE;
typedef Lane VI __attribute__((vector_size(sizeof(Lane) * CALVEX_LANES)));
typedef float VF __attribute__((vector_size(sizeof(Lane) * CALVEX_LANES)));
constexpr int kLanes = CALVEX_LANES;

#undef CALVEX_LANE_TYPE

inline VI load(const Lane *p)
{
    VI v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(Lane *p, VI v)
{
    std::memcpy(p, &v, sizeof v);
}
// |a - b|; the lanes' values are small enough that the difference cannot overflow.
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
