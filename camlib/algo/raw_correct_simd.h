#pragma once
// Vector bodies of the raw correction kernels, one translation unit per instruction set.
// Each body does whole vectors from the start of its run and returns how many samples it
// did; raw_correct.cpp does the rest. The subtractions and the clamp need p aligned to the
// vector size; the flat-field bodies take any alignment.

#include <cstddef>
#include <cstdint>

namespace calvex::algo::simd
{

size_t ffc16Avx2(uint16_t *p, const uint32_t *g, size_t n, uint32_t max);
size_t ffc8Avx2(uint8_t *p, const uint32_t *g, size_t n);
size_t subDark16Avx2(uint16_t *p, const uint16_t *d, size_t n);
size_t subDark8Avx2(uint8_t *p, const uint8_t *d, size_t n);
size_t subConst16Avx2(uint16_t *p, size_t n, uint16_t k);
size_t subConst8Avx2(uint8_t *p, size_t n, uint8_t k);
size_t min16Avx2(uint16_t *p, size_t n, uint16_t max);
// Alternating constants (even, odd index from p on), saturating; any alignment.
size_t subPair16Avx2(uint16_t *p, size_t n, uint16_t even, uint16_t odd);
size_t subPair8Avx2(uint8_t *p, size_t n, uint8_t even, uint8_t odd);

size_t ffc16Sse41(uint16_t *p, const uint32_t *g, size_t n, uint32_t max);
size_t ffc8Sse41(uint8_t *p, const uint32_t *g, size_t n);
size_t subDark16Sse2(uint16_t *p, const uint16_t *d, size_t n);
size_t subDark8Sse2(uint8_t *p, const uint8_t *d, size_t n);
size_t subConst16Sse2(uint16_t *p, size_t n, uint16_t k);
size_t subConst8Sse2(uint8_t *p, size_t n, uint8_t k);
size_t min16Sse2(uint16_t *p, size_t n, uint16_t max);
size_t subPair16Sse2(uint16_t *p, size_t n, uint16_t even, uint16_t odd);
size_t subPair8Sse2(uint8_t *p, size_t n, uint8_t even, uint8_t odd);

} // namespace calvex::algo::simd
