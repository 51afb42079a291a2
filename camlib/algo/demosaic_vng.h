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

// The RGB-order entries: table = the RGB-order colour-code table.
void DemosaicVngRgb16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                      uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);
void DemosaicVngRgb8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                     uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder);

} // namespace calvex
