#pragma once
// The processor facts the library picks code paths and worker counts from. detect() probes
// the running machine; tests build the struct with the values they need.

#include <cstdint>

namespace calvex {

struct CpuFacts {
    bool ssse3 = false;
    bool sse41 = false;
    bool avx2 = false;
    int32_t onlineCpus = 1;
    // 64-byte byte permutes (AVX-512 F, BW and VBMI, with the registers enabled).
    bool avx512vbmi = false;
    // 128-bit vectors: every x86-64 processor has them, so this is false only where the
    // facts were capped to plain code (see algo/simd_dispatch.h).
    bool sse2 = true;

    static CpuFacts detect();
};

} // namespace calvex
