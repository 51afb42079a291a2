#include "camlib/algo/simd_dispatch.h"

#include <cstdlib>
#include <cstring>

#include "camlib/core/cpu_facts.h"

namespace calvex::algo
{

SimdPath widestSimdPath(const CpuFacts &cpu, bool simdEnabled)
{
    if (!simdEnabled)
        return SimdPath::Scalar;
    return cpu.avx2 ? SimdPath::Avx2 : SimdPath::Sse;
}

namespace
{

// CALVEX_SIMD_CAP ("avx512", "avx2", "sse", "none") caps the probed facts, so that the
// narrower kernels can be run and timed on a wider processor; it never adds a feature.
CpuFacts cappedFacts(CpuFacts facts, const char *cap)
{
    if (!cap)
        return facts;
    const bool avx2 = std::strcmp(cap, "avx2") == 0;
    const bool sse = std::strcmp(cap, "sse") == 0;
    const bool none = std::strcmp(cap, "none") == 0;
    if (avx2 || sse || none)
        facts.avx512vbmi = false;
    if (sse || none)
        facts.avx2 = false;
    if (none)
        facts.ssse3 = facts.sse41 = false;
    return facts;
}

} // namespace

const CpuFacts &hostCpuFacts()
{
    static const CpuFacts facts = cappedFacts(CpuFacts::detect(), std::getenv("CALVEX_SIMD_CAP"));
    return facts;
}

} // namespace calvex::algo
