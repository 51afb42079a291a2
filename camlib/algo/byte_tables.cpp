/*
 * Builds per-channel byte tables and runs rows of pixels through them. identity() gives a neutral
 * start and then() folds further steps in, so a chain of tables costs one look-up per sample;
 * uniform() supplies the fact that selectByteTableRows needs to choose a kernel.
 */
#include "camlib/algo/byte_tables.h"

#include <cstring>

#include "camlib/algo/simd_dispatch.h"
#include "camlib/core/cpu_facts.h"

namespace calvex::algo
{

void ByteTables3::identity()
{
    for (auto &row : t)
        for (int v = 0; v < 256; ++v)
            row[v] = static_cast<uint8_t>(v);
}

// Order matters, as next acts on the present output: t[k][10] = 20 and next[k][20] = 7 give
// t[k][10] = 7. next must not point into t, which changes during the loop.
void ByteTables3::then(const uint8_t *next0, const uint8_t *next1, const uint8_t *next2)
{
    const uint8_t *next[3] = {next0, next1, next2};
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v)
            t[k][v] = next[k][t[k][v]];
}

bool ByteTables3::uniform() const
{
    return std::memcmp(t[0], t[1], 256) == 0 && std::memcmp(t[0], t[2], 256) == 0;
}

void byteTableRowsScalar(uint8_t *px, int32_t w, int32_t rows, size_t stride, int ch,
                         const ByteTables3 &tables)
{
    // Local copies: the byte stores could otherwise alias the tables and force reloads.
    uint8_t t[3][256];
    std::memcpy(t, tables.t, sizeof t);
    const size_t step = static_cast<size_t>(ch);
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t *p = px + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < w; ++x, p += step) {
            const uint8_t a = t[0][p[0]], b = t[1][p[1]], c = t[2][p[2]];
            p[0] = a;
            p[1] = b;
            p[2] = c;
        }
    }
}

ByteTableRowsFn selectByteTableRows(const CpuFacts &cpu, bool simdEnabled, bool uniform)
{
    if (!simdEnabled)
        return byteTableRowsScalar;
    if (cpu.avx512vbmi)
        return simd::byteTableRowsAvx512Vbmi;
    // The AVX2 body reads table 0 alone, so unequal tables must not reach it.
    if (uniform && widestSimdPath(cpu, true) == SimdPath::Avx2)
        return simd::byteTableRowsUniformAvx2;
    return byteTableRowsScalar;
}

} // namespace calvex::algo
