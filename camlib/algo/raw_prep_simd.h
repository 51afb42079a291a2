#pragma once
// Vector bodies of the raw preparation kernels, one translation unit per instruction set.
// Each body processes whole vectors from the start of its run and returns how many samples
// it did; the scalar code in raw_prep.cpp does the rest of the run. Only raw_prep.cpp calls
// these, and only the forms the processor supports.

#include <cstddef>
#include <cstdint>

namespace calvex::algo::simd
{

// Element-wise bodies: p is aligned to the vector size (32 bytes AVX2, 16 bytes SSE).
size_t subtract16Avx2(uint16_t *p, size_t n, uint16_t offset);
size_t subtract8Avx2(uint8_t *p, size_t n, uint8_t offset);
size_t shiftLeft16Avx2(uint16_t *p, size_t n, unsigned shift); // shift <= 16
size_t reflect16Avx2(uint16_t *p, size_t n, uint16_t top);     // top - v
size_t complement8Avx2(uint8_t *p, size_t n);

size_t subtract16Sse2(uint16_t *p, size_t n, uint16_t offset);
size_t subtract8Sse2(uint8_t *p, size_t n, uint8_t offset);
size_t shiftLeft16Sse2(uint16_t *p, size_t n, unsigned shift);
size_t reflect16Sse2(uint16_t *p, size_t n, uint16_t top);
size_t complement8Sse2(uint8_t *p, size_t n);

// (v >> shift) mod 256 into bytes; no alignment needed; shift <= 8.
size_t narrow16To8Avx2(const uint16_t *src, uint8_t *dst, size_t n, unsigned shift);
size_t narrow16To8Ssse3(const uint16_t *src, uint8_t *dst, size_t n, unsigned shift);

// Unpacks 12-bit pairs from one packed row of srcBytes bytes into 16-bit words at dst (any
// alignment; dst must not overlap the row). Loads never reach beyond srcBytes. Returns the
// number of samples written, always even.
size_t unpack12Avx2(const uint8_t *src, size_t srcBytes, uint8_t *dst);
size_t unpack12Ssse3(const uint8_t *src, size_t srcBytes, uint8_t *dst);

} // namespace calvex::algo::simd
