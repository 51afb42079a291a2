#pragma once
// The border of every demosaic: the two outermost rows and columns, where the interior rules
// of the kernels would read outside the frame. Each kernel calls it first with its own
// arguments and then overwrites what its interior covers.

#include <cstdint>

// Pattern p (0..3), its colour-code table (16 bytes: four per pattern, entry (y & 1) +
// 2 (x & 1) is the output channel of the site's own colour), frame W x H, bit depth, c = 3 or
// 4 samples per output pixel, row order flag (0 = bottom-up output). Frames with
// min(W, H) <= 3 are left alone. Output rows have the stride of the demosaic kernels.
void DemosaicBorder16(uint8_t p, const uint8_t *table, const uint16_t *src, uint16_t *dst,
                      int32_t w, int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder);
void DemosaicBorder8(uint8_t p, const uint8_t *table, const uint8_t *src, uint8_t *dst, int32_t w,
                     int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder);

// The border a band of rows at a time, for kernels that write the border of a band just
// before its interior, while the band's output rows are in the cache. Made once per frame (the
// arguments are those above): the rows between the two outer ones at each end share their
// recipes, which it makes once instead of for every band.
class DemosaicBorderBands
{
  public:
    DemosaicBorderBands(uint8_t p, const uint8_t *table, int32_t w, int32_t h, uint8_t bits,
                        uint8_t c, uint8_t rowOrder);
    // The border pixels of input rows y0 .. y1 - 1.
    void rows(const uint16_t *src, uint16_t *dst, int32_t y0, int32_t y1) const;
    void rows(const uint8_t *src, uint8_t *dst, int32_t y0, int32_t y1) const;

    // How a border pixel's channels are made, for one case of the site's parities and of the
    // sides that lie in the frame (see demosaic_border.cpp).
    struct Recipe {
        uint8_t own;
        uint32_t row[3], col[3], diag[3]; // all ones where the channel takes the group
        uint64_t reciprocal[3];
    };
    // The recipes of one row by column parity: `edge` for columns 0 and W - 1, `inner` for
    // the columns with neighbours on both sides.
    struct RowRecipes {
        Recipe edge[2];
        Recipe inner[2];
    };

  private:
    const uint8_t *codes_;
    int32_t w_, h_;
    uint8_t bits_, c_, rowOrder_;
    RowRecipes inner_[2]; // by row parity
};
