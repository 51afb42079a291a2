#pragma once
// Orientation and negative kernels of the finished frame: left-right mirror, top-bottom flip,
// quarter and half turns, and the negative image. Every kernel works on rows stored first row
// first with `ch` samples per pixel (1, 3 or 4):
//   8-bit rows:  ((ch * 8 * w + 31) & ~31) / 8 bytes  (padded to 4 bytes)
//   16-bit rows: (w * ch + 1) & ~1 samples            (padded to an even sample count)
// Padding is never written, except that a quarter turn lays the frame out again with the
// stride of its new width.

#include <cstddef>
#include <cstdint>

namespace calvex::algo
{

inline size_t strideBmp(int32_t w, int32_t ch)
{
    return ((size_t(ch) * 8 * size_t(w < 0 ? 0 : w) + 31) & ~size_t{31}) / 8;
}
inline size_t strideRaw16(int32_t w, int32_t ch)
{
    return (size_t(w < 0 ? 0 : w) * size_t(ch) + 1) & ~size_t{1};
}

} // namespace calvex::algo

// Mirror word: bit 0 mirrors every row left-right, bit 1 exchanges rows top-bottom. With
// `accelerated` the own IPP layer's in-place mirror runs (both bits: only for 1, 3 or 4
// samples per pixel, else the image stays as it is).
void MirrorBmp(uint8_t mirror, int32_t w, int32_t h, uint8_t *buffer, int32_t ch, bool accelerated);
void MirrorRaw16(uint8_t mirror, int32_t w, int32_t h, uint16_t *buffer, int32_t ch,
                 bool accelerated);

// Quarter turns through a scratch block holding at least h rows of the input stride. After
// the turn the buffer holds an h x w image with the stride of width h.
//   90:  input (y, x) -> output (w - 1 - x, y)
//   270: input (y, x) -> output (x, h - 1 - y)
void Rotate90Bmp(uint8_t *buffer, uint8_t *scratch, int32_t w, int32_t h, int32_t ch);
void Rotate270Bmp(uint8_t *buffer, uint8_t *scratch, int32_t w, int32_t h, int32_t ch);
void Rotate90Raw16(uint16_t *buffer, uint16_t *scratch, int32_t w, int32_t h, int32_t ch);
void Rotate270Raw16(uint16_t *buffer, uint16_t *scratch, int32_t w, int32_t h, int32_t ch);
// Half turn in place.
void Rotate180Bmp(uint8_t *buffer, int32_t w, int32_t h, int32_t ch);
void Rotate180Raw16(uint16_t *buffer, int32_t w, int32_t h, int32_t ch);

// Negative: 16-bit samples become (0xFFFF >> (16 - depth)) - v, 8-bit samples 255 - v; only
// the first w * ch samples of a row. `vector`: the vector bodies of this processor.
void Negative16(uint16_t *buffer, int32_t w, int32_t h, int32_t ch, uint8_t depth, bool vector);
void NegativeBmp(uint8_t *buffer, int32_t w, int32_t h, int32_t ch, bool vector);

// Bytes of the quarter-turn scratch: the largest of stride(W) * H, stride(H) * W,
// stride(w) * h and stride(h) * w, with W x H the model's largest frame and w x h the
// current one. The Bmp form uses the 8-bit stride, the Raw form the 16-bit stride in bytes.
size_t AllocScratchBmp(int32_t maxW, int32_t maxH, int32_t w, int32_t h, int32_t ch);
size_t AllocScratchRaw(int32_t maxW, int32_t maxH, int32_t w, int32_t h, int32_t ch);
