// 256-bit body of the packed 4:2:2 converters. Every function carries the avx2 target itself,
// so nothing here runs unless the dispatcher saw AVX2 on the processor.
//
// One block is 16 pixels: 32 source bytes, 48 destination bytes. Per half-block of 8 pixels
// (one 16-byte load, 4 groups):
//
//   src  : Y0 U0 Y1 V0 Y2 U1 Y3 V1 ... (YUYV)     U0 Y0 V0 Y1 U1 Y2 V1 Y3 ... (UYVY)
//   y idx: Y0 Y1 Y2 Y3 Y4 Y5 Y6 Y7               -> 8 x i32 -> Y term
//   u idx: U0 U0 U1 U1 U2 U2 U3 U3 (shared pairs) -> 8 x i32 -> Cb391, Cb2018 terms
//   v idx: V0 V0 V1 V1 V2 V2 V3 V3                -> 8 x i32 -> Cr813, Cr1596 terms
//
// The terms are computed, not looked up: table gathers are slow on many processors, and the
// float product reproduces each table entry exactly (the dispatcher checks every entry and
// keeps the scalar path if one differs).
//
// The sums are i32, so saturating packs to i16 and then to u8 clamp exactly as the scalar
// loop does. The three planes R, G, B (16 bytes each) are interleaved with byte shuffles:
//
//   out0 = R0 G0 B0 R1 G1 B1 ... R5 | out1 = G5 B5 R6 ... | out2 = ... B15

#include "camlib/usb/yuv_convert.h"

#include <immintrin.h>

#define CALVEX_AVX2 __attribute__((target("avx2")))

namespace calvex
{

namespace
{

struct LayoutMasks {
    alignas(16) uint8_t y[16];
    alignas(16) uint8_t u[16];
    alignas(16) uint8_t v[16];
};

constexpr LayoutMasks makeLayoutMasks(int yAt, int uAt, int vAt)
{
    LayoutMasks m{};
    for (int i = 0; i < 16; ++i) {
        const bool used = i < 8;
        m.y[i] = used ? static_cast<uint8_t>(yAt + 2 * i) : 0x80;
        m.u[i] = used ? static_cast<uint8_t>(uAt + 4 * (i / 2)) : 0x80;
        m.v[i] = used ? static_cast<uint8_t>(vAt + 4 * (i / 2)) : 0x80;
    }
    return m;
}

constexpr LayoutMasks kYuyv = makeLayoutMasks(0, 1, 3);
constexpr LayoutMasks kUyvy = makeLayoutMasks(1, 0, 2);

// [output chunk][channel][byte]: the pixel whose channel lands on that byte, or 0x80.
struct InterleaveMasks {
    alignas(16) uint8_t m[3][3][16];
};

constexpr InterleaveMasks makeInterleaveMasks()
{
    InterleaveMasks r{};
    for (int chunk = 0; chunk < 3; ++chunk) {
        for (int k = 0; k < 16; ++k) {
            const int byte = 16 * chunk + k;
            for (int ch = 0; ch < 3; ++ch)
                r.m[chunk][ch][k] = byte % 3 == ch ? static_cast<uint8_t>(byte / 3) : 0x80;
        }
    }
    return r;
}

constexpr InterleaveMasks kInterleave = makeInterleaveMasks();

struct Rgb8x {
    __m256i r, g, b; // 8 x i32
};

CALVEX_AVX2 inline __m128i loadMask(const uint8_t *m)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(m));
}

// trunc((idx - bias) * coef) in single precision: the same float product and truncation the
// table builder performs, so the result equals the table entry (checked at dispatch).
CALVEX_AVX2 inline __m256i term(__m256i idx, int bias, float coef)
{
    const __m256 x = _mm256_cvtepi32_ps(_mm256_sub_epi32(idx, _mm256_set1_epi32(bias)));
    return _mm256_cvttps_epi32(_mm256_mul_ps(x, _mm256_set1_ps(coef)));
}

CALVEX_AVX2 inline Rgb8x convert8(const uint8_t *src, const LayoutMasks &lm)
{
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m256i yi = _mm256_cvtepu8_epi32(_mm_shuffle_epi8(s, loadMask(lm.y)));
    const __m256i ui = _mm256_cvtepu8_epi32(_mm_shuffle_epi8(s, loadMask(lm.u)));
    const __m256i vi = _mm256_cvtepu8_epi32(_mm_shuffle_epi8(s, loadMask(lm.v)));
    const __m256i y = term(yi, 16, kYuvLumaScale);
    const __m256i crR = term(vi, 128, kYuvCr1596);
    const __m256i crG = term(vi, 128, kYuvCr813);
    const __m256i cbG = term(ui, 128, kYuvCb391);
    const __m256i cbB = term(ui, 128, kYuvCb2018);
    Rgb8x out;
    out.r = _mm256_add_epi32(y, crR);
    out.g = _mm256_sub_epi32(_mm256_sub_epi32(y, crG), cbG);
    out.b = _mm256_add_epi32(y, cbB);
    return out;
}

CALVEX_AVX2 size_t convertBlocks(const uint8_t *src, uint8_t *dst, size_t pixels,
                                 const LayoutMasks &lm, ChannelOrder order)
{
    // After packs_epi32 and packus_epi16 the dwords hold pixels
    // (0-3, 8-11, G0-3, G8-11 | 4-7, 12-15, G4-7, G12-15); this puts them in order.
    const __m256i fix = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16, src += 32, dst += 48) {
        const Rgb8x a = convert8(src, lm);
        const Rgb8x b = convert8(src + 16, lm);
        const __m256i r16 = _mm256_packs_epi32(a.r, b.r);
        const __m256i g16 = _mm256_packs_epi32(a.g, b.g);
        const __m256i b16 = _mm256_packs_epi32(a.b, b.b);
        const __m256i rg = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(r16, g16), fix);
        const __m256i bb = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(b16, b16), fix);
        const __m128i red = _mm256_castsi256_si128(rg);
        const __m128i green = _mm256_extracti128_si256(rg, 1);
        const __m128i blue = _mm256_castsi256_si128(bb);
        const __m128i first = order == ChannelOrder::Rgb ? red : blue;
        const __m128i third = order == ChannelOrder::Rgb ? blue : red;
        for (int chunk = 0; chunk < 3; ++chunk) {
            const __m128i out = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(first, loadMask(kInterleave.m[chunk][0])),
                             _mm_shuffle_epi8(green, loadMask(kInterleave.m[chunk][1]))),
                _mm_shuffle_epi8(third, loadMask(kInterleave.m[chunk][2])));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16 * chunk), out);
        }
    }
    return i;
}

} // namespace

CALVEX_AVX2 size_t yuv422ToRgb24Avx2(const uint8_t *src, uint8_t *dst, size_t pixels,
                                     YuvLayout layout, ChannelOrder order, const YuvTables &)
{
    // The tables are not read: convert8 computes the same terms (see above).
    return convertBlocks(src, dst, pixels, layout == YuvLayout::Uyvy ? kUyvy : kYuyv, order);
}

} // namespace calvex
