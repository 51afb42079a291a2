/*
 * Probes the processor's vector extensions and the online CPU count; off x86 the vector flags keep
 * the struct's defaults.
 */
#include "camlib/core/cpu_facts.h"

#include <unistd.h>

namespace calvex {

CpuFacts CpuFacts::detect()
{
    CpuFacts facts;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    facts.sse2 = __builtin_cpu_supports("sse2");
    facts.ssse3 = __builtin_cpu_supports("ssse3");
    facts.sse41 = __builtin_cpu_supports("sse4.1");
    facts.avx2 = __builtin_cpu_supports("avx2");
    // All three subsets are required; one missing clears the flag.
    facts.avx512vbmi = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                       __builtin_cpu_supports("avx512vbmi");
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which becomes 1.
    facts.onlineCpus = online > 0 ? static_cast<int32_t>(online) : 1;
    return facts;
}

} // namespace calvex
