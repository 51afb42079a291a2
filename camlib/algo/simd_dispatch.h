#pragma once
// Which vector instruction sets the pixel kernels may use. The processor facts are handed in
// by the caller (the load-time probe, or a test forcing one path), and each kernel family
// turns them once into a table of function pointers; no kernel tests a feature per pixel.

#include <cstdint>

namespace calvex
{
struct CpuFacts;
}

namespace calvex::algo
{

// The vector width a kernel table was built for.
enum class SimdPath : uint8_t {
    Scalar, // plain loops only
    Sse,    // 128-bit vectors (SSE2 is part of x86-64; some kernels add SSSE3)
    Avx2,   // 256-bit vectors
};

// The widest path the facts allow: AVX2, else 128-bit (unless the facts were capped below
// it), or Scalar when vector code is switched off (the vector switch, library flag 0x4000).
SimdPath widestSimdPath(const CpuFacts &cpu, bool simdEnabled);

// The widest vector form the kernels may take whatever the processor has, so that the
// narrower forms can be measured and checked on a processor with the wider ones.
enum class SimdCap : uint8_t {
    None,   // plain loops only
    Sse,    // 128-bit vectors
    Avx2,   // up to 256-bit vectors
    Avx512, // anything the processor has (no cap)
};

// The facts with every feature above the cap cleared.
CpuFacts capCpuFacts(CpuFacts facts, SimdCap cap);

// "avx512", "avx2", "sse" or "none" (null or anything else: false, cap untouched).
bool parseSimdCap(const char *text, SimdCap &cap);

// The cap in force: the environment variable CALVEX_SIMD_CAP, read once (no cap when it is
// unset or unknown).
SimdCap hostSimdCap();

// The facts of the processor this code runs on, probed once, with the cap applied.
const CpuFacts &hostCpuFacts();

// The widest vector form the facts allow, as the cap's names spell it ("avx512", "avx2",
// "sse", "none"), for reports.
const char *simdFormName(const CpuFacts &cpu);

} // namespace calvex::algo
