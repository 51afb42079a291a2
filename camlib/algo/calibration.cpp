/*
 * Turns the per-pixel sums held in the pipeline into correction tables, a gain per pixel in
 * FfcGains and an offset per pixel in FpncOffsets. Both calculations total the sums by colour
 * class first, then set each pixel against its class. The ready flag is set last, so an early
 * return leaves it as it was. The public functions differ only in the table they fill and the
 * pattern value they pass.
 */
#include "camlib/algo/calibration.h"

#include <cstddef>
#include <new>

#include "camlib/algo/raw_correct.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace
{

struct Classes {
    double total[3] = {0, 0, 0};
    double count[3] = {0, 0, 0};
    int n = 1;
};

// Class of pixel (x, y): 0 for monochrome (p > 3), else the ChannelMap entry.
inline int classOf(const PLPipeline &pl, uint8_t p, int32_t x, int32_t y)
{
    if (p > 3)
        return 0;
    // Indexed by pattern, column parity and row parity: p = 1, x = 3, y = 2 reads entry 4 + 2 + 0
    // = 6. Entries must be 0 to 2, as they index the class totals.
    return pl.ChannelMap[4 * p + 2 * (x & 1) + (y & 1)];
}

// Class totals of the first w x h sums; false when a class total is not above 0 (or the
// frame does not fit the sums).
bool classTotals(const PLPipeline &pl, const std::vector<uint32_t> &sums, int32_t w, int32_t h,
                 uint8_t p, Classes &c)
{
    if (w <= 0 || h <= 0 || sums.size() < static_cast<size_t>(w) * static_cast<size_t>(h))
        return false;
    c.n = p > 3 ? 1 : 3;
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t *row = sums.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) {
            const int k = classOf(pl, p, x, y);
            c.total[k] += row[x];
            c.count[k] += 1;
        }
    }
    // A total above 0 also proves that the class has pixels, so later divisions by its count are
    // defined.
    for (int k = 0; k < c.n; ++k)
        if (!(c.total[k] > 0))
            return false;
    return true;
}

// The table of the pipeline's full frame, allocated on first use; false when that fails.
template <typename T> bool ensureTable(PLPipeline &pl, std::vector<T> &table)
{
    const size_t n = static_cast<size_t>(pl.Width > 0 ? pl.Width : 0) *
                     static_cast<size_t>(pl.Height > 0 ? pl.Height : 0);
    // A table that is already large enough is kept with its old values, which the callers
    // overwrite for the first w x h entries.
    if (table.size() >= n && !table.empty())
        return true;
    try {
        table.assign(n, T{});
    } catch (const std::bad_alloc &) {
        table.clear();
        return false;
    }
    return true;
}

void ffcCalc(PLPipeline *pl, int32_t w, int32_t h, uint8_t p)
{
    Classes c;
    if (!classTotals(*pl, pl->FfcSums, w, h, p, c) || !ensureTable(*pl, pl->FfcGains))
        return;
    // The table is sized from Width and Height, which w x h may exceed.
    if (pl->FfcGains.size() < static_cast<size_t>(w) * static_cast<size_t>(h))
        return;
    for (int32_t y = 0; y < h; ++y) {
        const size_t base = static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) {
            const int k = classOf(*pl, p, x, y);
            pl->FfcGains[base + x] =
                FfcGainQ12(pl->BitDepth, pl->FfcSums[base + x], c.total[k], c.count[k]);
        }
    }
    pl->FfcReady = 1;
}

void fpncCalc(PLPipeline *pl, int32_t w, int32_t h, uint8_t p)
{
    Classes c;
    if (!classTotals(*pl, pl->FpncSums, w, h, p, c) || !ensureTable(*pl, pl->FpncOffsets))
        return;
    if (pl->FpncOffsets.size() < static_cast<size_t>(w) * static_cast<size_t>(h))
        return;
    const double frames = pl->FpncCount > 0 ? pl->FpncCount : 1;
    for (int32_t y = 0; y < h; ++y) {
        const size_t base = static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) {
            const int k = classOf(*pl, p, x, y);
            // Pixel mean minus class mean: with 4 frames, a pixel sum of 440 and a class total of
            // 4000 over 10 pixels, 110 - 100 = 10. The cast below drops the fraction, so -0.9
            // becomes 0.
            const double off = pl->FpncSums[base + x] / frames - c.total[k] / (c.count[k] * frames);
            pl->FpncOffsets[base + x] = static_cast<int32_t>(off);
        }
    }
    pl->FpncReady = 1;
}

} // namespace

void FfcCalcRaw(PLPipeline *pl, int32_t w, int32_t h, uint8_t p)
{
    // The mask keeps p in 0..3, so a colour call can never select the monochrome case.
    ffcCalc(pl, w, h, p & 3);
}
void FfcCalcRawB(PLPipeline *pl, int32_t w, int32_t h, uint8_t p)
{
    ffcCalc(pl, w, h, p & 3);
}
void FfcCalcMono(PLPipeline *pl, int32_t w, int32_t h)
{
    // 4 is above 3, so classOf puts every pixel in class 0 without reading ChannelMap.
    ffcCalc(pl, w, h, 4);
}
void FpncCalcRaw(PLPipeline *pl, int32_t w, int32_t h, uint8_t p)
{
    fpncCalc(pl, w, h, p & 3);
}
void FpncCalcRawB(PLPipeline *pl, int32_t w, int32_t h, uint8_t p)
{
    fpncCalc(pl, w, h, p & 3);
}
void FpncCalcMono(PLPipeline *pl, int32_t w, int32_t h)
{
    fpncCalc(pl, w, h, 4);
}
