/*
 * Picks the widest vector path the processor facts allow and keeps the host's own facts, detected
 * once on first use.
 */
#include "camlib/algo/simd_dispatch.h"

#include "camlib/core/cpu_facts.h"

namespace calvex::algo
{

SimdPath widestSimdPath(const CpuFacts &cpu, bool simdEnabled)
{
    if (!simdEnabled)
        return SimdPath::Scalar;
    return cpu.avx2 ? SimdPath::Avx2 : SimdPath::Sse;
}

const CpuFacts &hostCpuFacts()
{
    static const CpuFacts facts = CpuFacts::detect();
    return facts;
}

} // namespace calvex::algo
