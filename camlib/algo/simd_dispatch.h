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

// The widest path the facts allow: AVX2, else 128-bit, or Scalar when vector code is
// switched off (the vector switch, library flag 0x4000).
SimdPath widestSimdPath(const CpuFacts &cpu, bool simdEnabled);

// The facts of the processor this code runs on, probed once.
const CpuFacts &hostCpuFacts();

} // namespace calvex::algo
