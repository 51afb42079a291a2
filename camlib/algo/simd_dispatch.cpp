#include "camlib/algo/simd_dispatch.h"

#include <cstdlib>
#include <cstring>

#include "camlib/core/cpu_facts.h"

namespace calvex::algo
{

SimdPath widestSimdPath(const CpuFacts &cpu, bool simdEnabled)
{
    if (!simdEnabled || !cpu.sse2)
        return SimdPath::Scalar;
    return cpu.avx2 ? SimdPath::Avx2 : SimdPath::Sse;
}

CpuFacts capCpuFacts(CpuFacts facts, SimdCap cap)
{
    if (cap < SimdCap::Avx512)
        facts.avx512vbmi = false;
    if (cap < SimdCap::Avx2)
        facts.avx2 = false;
    if (cap < SimdCap::Sse)
        facts.sse2 = facts.ssse3 = facts.sse41 = false;
    return facts;
}

bool parseSimdCap(const char *text, SimdCap &cap)
{
    if (!text)
        return false;
    static constexpr struct {
        const char *name;
        SimdCap cap;
    } kNames[] = {{"avx512", SimdCap::Avx512},
                  {"avx2", SimdCap::Avx2},
                  {"sse", SimdCap::Sse},
                  {"none", SimdCap::None}};
    for (const auto &n : kNames)
        if (std::strcmp(text, n.name) == 0) {
            cap = n.cap;
            return true;
        }
    return false;
}

SimdCap hostSimdCap()
{
    static const SimdCap cap = [] {
        SimdCap c = SimdCap::Avx512;
        parseSimdCap(std::getenv("CALVEX_SIMD_CAP"), c);
        return c;
    }();
    return cap;
}

const CpuFacts &hostCpuFacts()
{
    static const CpuFacts facts = capCpuFacts(CpuFacts::detect(), hostSimdCap());
    return facts;
}

const char *simdFormName(const CpuFacts &cpu)
{
    if (cpu.avx512vbmi)
        return "avx512";
    if (cpu.avx2)
        return "avx2";
    return cpu.sse2 ? "sse" : "none";
}

} // namespace calvex::algo
