#pragma once
// Demosaic mode 1, variable number of gradients: for every missing colour eight directions of
// a 5 x 5 neighbourhood are judged, those with a small gradient are selected, and the mean
// colour differences along them are added to the pixel's own sample. Arguments and layout as
// for the bilinear demosaic; no scratch memory. The colour-code table places R and B, so the
// BGR and RGB entries are one computation.

#include <cstdint>

void DemosaicVngBgr16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                      uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);
void DemosaicVngBgr8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                     uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);

namespace calvex
{

struct CpuFacts;

// The RGB-order entries: table = the RGB-order colour-code table.
void DemosaicVngRgb16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                      uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);
void DemosaicVngRgb8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                     uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);

// The form the interior of this frame takes on a processor with these facts, with the vector
// switch as it is now, for benchmarks and logs: "avx2 16-bit", "avx2 32-bit", "sse 32-bit" or
// "plain" (also for a frame that is all border). The kernels run on the host's facts
// (algo::hostCpuFacts()); pass those, or facts with less. A 16-bit frame takes the 16-bit lanes
// only when all its samples are below 2^12, so the name reads the frame's w x h samples; that
// reading runs AVX2 code when the facts have AVX2.
const char *DemosaicVngFormName(const CpuFacts &cpu, int32_t w, int32_t h, const uint16_t *src);
const char *DemosaicVngFormName(const CpuFacts &cpu, int32_t w, int32_t h, const uint8_t *src);

} // namespace calvex
