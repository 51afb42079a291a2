#pragma once
// Packed 4:2:2 YUV to 24-bit RGB, one converter per byte order:
//
//   UYVY: U Y0 V Y1   (pixel format 11, FourCC "UYVY")
//   YUYV: Y0 U Y1 V   (FourCC "YUYV" and "YUY2")
//
// Each group of four bytes gives two pixels that share the group's chroma (U = Cb, V = Cr):
//   R = Y[y] + Cr1596[V],  G = Y[y] - Cr813[V] - Cb391[U],  B = Y[y] + Cb2018[U]
// over the load-time tables of calvex::yuvTables(), each clamped to 0..255. The output holds
// three bytes per pixel in the caller's channel order.
//
// The source is read as (width x height) / 2 groups: an odd pixel count leaves the last
// pixel unwritten, and fewer than two pixels convert nothing.

#include <cstddef>
#include <cstdint>

namespace calvex
{

struct CpuFacts;
struct YuvTables;

enum class ChannelOrder : uint8_t {
    Rgb, // R G B in memory
    Bgr, // B G R in memory
};

enum class YuvLayout : uint8_t {
    Uyvy,
    Yuyv,
};

// The products behind the tables of calvex::yuvTables() (entry = trunc((k - bias) * coef) in
// single precision, bias 16 for luma and 128 for chroma). The vector path computes the terms
// from these and is only chosen when they reproduce every table entry.
constexpr float kYuvLumaScale = 1.164f;
constexpr float kYuvCr1596 = 1.596f;
constexpr float kYuvCr813 = 0.813f;
constexpr float kYuvCb391 = 0.391f;
constexpr float kYuvCb2018 = 2.018f;

// Converts whole blocks of pixels and returns how many it did (a multiple of its block);
// the scalar loop finishes the rest. pixels is even.
using YuvBlockKernel = size_t (*)(const uint8_t *src, uint8_t *dst, size_t pixels, YuvLayout layout,
                                  ChannelOrder order, const YuvTables &tables);

// The converters' code path, chosen once from the processor facts.
struct YuvKernels {
    YuvBlockKernel blocks = nullptr; // null: the scalar loop does everything
    bool vector() const { return blocks != nullptr; }

    void convert(const uint8_t *src, uint8_t *dst, size_t pixels, YuvLayout layout,
                 ChannelOrder order) const;
};

// simdEnabled false forces the scalar path (the library's SIMD switch). The vector path also
// needs the tables to be the products above.
YuvKernels selectYuvKernels(const CpuFacts &cpu, bool simdEnabled);
// The kernels for this processor and the library's SIMD switch, chosen on first use.
const YuvKernels &hostYuvKernels();

// The AVX2 block kernel (16 pixels per block); only call it on a processor with AVX2.
size_t yuv422ToRgb24Avx2(const uint8_t *src, uint8_t *dst, size_t pixels, YuvLayout layout,
                         ChannelOrder order, const YuvTables &tables);

} // namespace calvex

// src: (width x height) / 2 groups of 4 bytes; dst: 3 bytes per pixel.
void UyvyToRgb24(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                 calvex::ChannelOrder order);
void YuyvToRgb24(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                 calvex::ChannelOrder order);
