#pragma once
// Vector bodies of the VNG interior, one translation unit per vector width. Each does the
// sites of one kind (green or red/blue) and one column parity of a row, from planar rows:
// e[r] / o[r] hold the even / odd columns of source row y - 2 + r as 32-bit samples. Sites
// i0 .. i0 + count - 1 (site i at column 2 i + par) are done; green sites write the colour
// left and right to out1 and the colour above and below to out2, red/blue sites green to out1
// and the other colour to out2, each clamped to 0 .. maxValue. The planar rows and outputs
// need kVngSlack entries of slack past their last used entry. Only demosaic_vng.cpp and the
// tests call them; the AVX2 ones only on processors that have AVX2.

#include <cstddef>
#include <cstdint>

namespace calvex::algo::simd
{

constexpr int32_t kVngSlack = 10;

void vngSitesSse(const int32_t *const e[5], const int32_t *const o[5], bool green, int par,
                 int32_t i0, int32_t count, int32_t maxValue, int32_t *out1, int32_t *out2);
void vngSitesAvx2(const int32_t *const e[5], const int32_t *const o[5], bool green, int par,
                  int32_t i0, int32_t count, int32_t maxValue, int32_t *out1, int32_t *out2);

// The 16-bit form of the AVX2 body, twice the sites per instruction, for samples below 2^12
// (8-bit frames always; 16-bit frames after vngFitsWords): the same arguments on 16-bit planar
// rows and outputs, which need kVngWordSlack entries of slack; maxValue at most 32767.
constexpr int32_t kVngWordSlack = 20;
void vngSitesAvx2Words(const int16_t *const e[5], const int16_t *const o[5], bool green, int par,
                       int32_t i0, int32_t count, int32_t maxValue, int16_t *out1, int16_t *out2);

// True when every one of the n samples is below 2^12.
bool vngFitsWords(const uint16_t *s, size_t n);

// Splits a row of w samples into its even (e[i] = s[2 i]) and odd (o[i] = s[2 i + 1]) columns
// as 16-bit words; the 16-bit row's samples must be below 2^15. Writes at most
// kVngWordSlack entries past the half row.
void vngSplitWords(const uint8_t *s, int32_t w, int16_t *e, int16_t *o);
void vngSplitWords(const uint16_t *s, int32_t w, int16_t *e, int16_t *o);

// Three-channel pixels of a row from planar words: pixel 2 j takes channel k from
// ch[k][0][j], pixel 2 j + 1 from ch[k][1][j]. Writes whole steps of 16 pairs while they fit
// in `pairs` and returns the pairs written.
int32_t vngPlaceWords(const int16_t *const ch[3][2], int32_t pairs, uint8_t *px);
int32_t vngPlaceWords(const int16_t *const ch[3][2], int32_t pairs, uint16_t *px);

} // namespace calvex::algo::simd
