#pragma once
// Byte-shuffle masks that interleave three planes of samples into three-channel pixels, one
// 16-byte block at a time: shared by the 128-bit and the 256-bit demosaic bodies (the latter
// apply them to each half).

#include <cstdint>

namespace calvex::algo::interleave3
{

// For output block v and plane ch, byte k takes the plane's element of pixel (n v + k / e) / 3
// when that element is channel ch (e bytes per element, n elements per block), else zero.
struct Masks {
    uint8_t m[3][3][16];
    constexpr explicit Masks(int e) : m()
    {
        const int n = 16 / e;
        for (int v = 0; v < 3; ++v)
            for (int ch = 0; ch < 3; ++ch)
                for (int k = 0; k < 16; ++k) {
                    const int g = n * v + k / e;
                    m[v][ch][k] = g % 3 == ch ? uint8_t((g / 3) * e + k % e) : uint8_t(0x80);
                }
    }
};
inline constexpr Masks kWords(2);
inline constexpr Masks kBytes(1);

} // namespace calvex::algo::interleave3
