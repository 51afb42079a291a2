#pragma once
// Byte tables over rows of packed 8-bit colour pixels: sample k (0..2, memory order) of every
// pixel goes through table k; a fourth byte is kept. This is the table step of the colour-
// pixel driver (black offsets, white-balance table, model table, level range and tone curve,
// adjacent ones composed into one table per channel). The kernel is picked once from the
// processor facts; every form gives the result of the scalar one, byte for byte.

#include <cstddef>
#include <cstdint>

namespace calvex
{
struct CpuFacts;
}

namespace calvex::algo
{

struct ByteTables3 {
    alignas(64) uint8_t t[3][256];

    // t[k][v] = v for every channel.
    void identity();
    // Then `next` (tables by channel), so that one look-up gives next[k][t[k][v]].
    void then(const uint8_t *next0, const uint8_t *next1, const uint8_t *next2);
    // True when the three tables are equal.
    bool uniform() const;
};

// rows rows of w pixels of ch (3 or 4) bytes, `stride` bytes apart, in place.
using ByteTableRowsFn = void (*)(uint8_t *px, int32_t w, int32_t rows, size_t stride, int ch,
                                 const ByteTables3 &t);

// The plain loop: the reference of every vector form.
void byteTableRowsScalar(uint8_t *px, int32_t w, int32_t rows, size_t stride, int ch,
                         const ByteTables3 &t);

// The fastest form for the processor: 64-byte byte permutes where it has them, else the
// plain loop. `uniform` tables (all three equal) also have a 32-byte shuffle form.
ByteTableRowsFn selectByteTableRows(const CpuFacts &cpu, bool simdEnabled, bool uniform);

namespace simd
{
// Vector bodies (one translation unit per instruction set); called only where the
// processor has the instructions.
void byteTableRowsAvx512Vbmi(uint8_t *px, int32_t w, int32_t rows, size_t stride, int ch,
                             const ByteTables3 &t);
// t must be uniform.
void byteTableRowsUniformAvx2(uint8_t *px, int32_t w, int32_t rows, size_t stride, int ch,
                              const ByteTables3 &t);
} // namespace simd

} // namespace calvex::algo
