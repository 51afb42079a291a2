/*
 * Counts samples for two independent consumers and marks a rectangle in the frame. For the float
 * histograms, plHistogramBegin decides whether the frame needs them and clears the band counts,
 * the counting functions fill the arrays they are given, and plHistogramPublish sums the bands and
 * informs the callback; this order matters because the pending flag set at the start is used up at
 * the end. The raw histogram needs no such preparation and goes straight to its own callback.
 * HistoLock guards the published arrays and the request flags.
 */
#include "camlib/pipeline/pl_histogram.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "camlib/api/calvexcam.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_stage_standins.h"

namespace
{

// Sample depth of a pipeline's samples: 8 in the 8-bit pipeline.
template <typename T> uint32_t depthOf(const PLPipeline *pl)
{
    // The clamp keeps the shift derived from this between 0 and 8 and the raw histogram between
    // 256 and 65536 bins per channel.
    if constexpr (sizeof(T) == 1)
        return 8;
    else
        return std::clamp<uint32_t>(pl->BitDepth, 8, 16);
}

template <typename T>
void calcHistogram(PLPipeline *pl, bool gray, const T *px, int32_t width, int32_t rows,
                   size_t stride, int32_t channels, bool publish, uint32_t (*counts)[256], int ri,
                   int bi)
{
    if (!counts)
        return;
    // Clearing comes before the pixel check, so a band without pixels delivers zeros and not the
    // counts of an earlier frame.
    std::memset(counts, 0, sizeof(uint32_t) * 4 * 256);
    // At 12 bits the shift is 4: sample 4095 lands in bin 255, and an out-of-range 5000 would give
    // 312 and is held at 255.
    const uint32_t shift = depthOf<T>(pl) - 8;
    auto bin = [shift](uint32_t v) { return std::min<uint32_t>(v >> shift, 255); };
    const size_t step = size_t(std::max(channels, 1));
    if (px && width > 0 && rows > 0) {
        // A frame that is not grey but has fewer than three channels enters neither branch, and
        // its counts stay zero.
        if (gray) {
            for (int32_t y = 0; y < rows; ++y) {
                const T *p = px + size_t(y) * stride;
                for (int32_t x = 0; x < width; ++x, p += step)
                    ++counts[0][bin(p[0])];
            }
        } else if (channels >= 3) {
            const double *lr = pl->LumaTables[0].data();
            const double *lg = pl->LumaTables[1].data();
            const double *lb = pl->LumaTables[2].data();
            const size_t levels = pl->LumaTables[0].size();
            // A sample past the tables (a caller's callback can leave one) reads the last entry.
            auto at = [levels](const double *t, uint32_t v) {
                return t[std::min<size_t>(v, levels - 1)];
            };
            for (int32_t y = 0; y < rows; ++y) {
                const T *p = px + size_t(y) * stride;
                for (int32_t x = 0; x < width; ++x, p += step) {
                    const uint32_t r = p[ri], g = p[1], b = p[bi];
                    // The three weighted parts are added as doubles and the fraction is then cut
                    // off, not rounded: 100.4 + 50.3 + 20.2 = 170.9 counts as 170.
                    const auto l = static_cast<uint16_t>(
                        static_cast<int32_t>(at(lr, r) + at(lg, g) + at(lb, b)));
                    ++counts[0][bin(l)];
                    ++counts[1][bin(r)];
                    ++counts[2][bin(g)];
                    ++counts[3][bin(b)];
                }
            }
        }
    }
    if (!publish)
        return;
    // Only the copy is done under the lock; counting works on the caller's array and needs none.
    std::lock_guard<std::mutex> lock(pl->HistoLock);
    // A grey frame has counts in row 0 only, so that row is copied to all four published
    // histograms.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; ++i)
            pl->HistoFloat[k][i] = float(counts[gray ? 0 : k][i]);
}

template <typename T>
void rawHistogram(PLPipeline *pl, const T *px, int32_t width, int32_t height, int32_t channels,
                  bool gray, int ri, int bi)
{
    // Function and context are fetched as a pair in one call. Without a function the work ends
    // here, before the large count array is allocated.
    const auto [anyFn, ctx] = pl->RawHistogramCallback.get();
    const auto fn = reinterpret_cast<CalvexcamHistogramCallbackV2>(anyFn);
    if (!fn)
        return;
    const uint32_t bits = depthOf<T>(pl);
    const size_t bins = size_t{1} << bits;
    const size_t step = size_t(std::max(channels, 1));
    size_t stride;
    // Rows are padded to four bytes in both cases. Five pixels of three channels make 15 samples:
    // 16 bytes at 8 bits, and 16 samples, or 32 bytes, at 16 bits.
    if constexpr (sizeof(T) == 1)
        stride = (step * size_t(std::max(width, 0)) + 3) & ~size_t{3};
    else
        stride = (step * size_t(std::max(width, 0)) + 1) & ~size_t{1};
    // Frames with one or two channels are treated like grey ones: only channel 0 is counted.
    const bool one = gray || channels < 3;
    // In colour the three arrays share one block: R starts at 0, G at bins and B at 2 * bins.
    std::vector<int> counts(one ? bins : 3 * bins, 0);
    auto bin = [bins](uint32_t v) { return std::min<size_t>(v, bins - 1); };
    // Without pixels the loop is skipped, and the callback still runs with counts that are all
    // zero.
    for (int32_t y = 0; px && y < height; ++y) {
        const T *p = px + size_t(y) * stride;
        for (int32_t x = 0; x < width; ++x, p += step) {
            if (one) {
                ++counts[bin(p[0])];
            } else {
                ++counts[bin(p[ri])];
                ++counts[bins + bin(p[1])];
                ++counts[2 * bins + bin(p[bi])];
            }
        }
    }
    // Bit 15 tells the receiver that there is a single array: 12-bit grey is reported as 0x800C,
    // 12-bit colour as 12. The counts belong to this call and are gone when it returns, so the
    // callback must copy what it wants to keep.
    fn(counts.data(), one ? (bits | 0x8000u) : bits, ctx);
}

template <typename T>
void drawAuxRect(PLPipeline *pl, T *px, int32_t w, int32_t h, int32_t channels,
                 const calvex::Rect *roi, uint8_t binning)
{
    // Blinks: nothing on the call after every multiple of four.
    if (pl->AuxFrameCount++ % 4 == 0)
        return;
    // The blink counter has already advanced, so calls with an empty frame still count towards the
    // rhythm.
    if (!px || w <= 0 || h <= 0 || channels <= 0)
        return;
    // Binning of 0 or 1 means no scaling. The 64-bit type also keeps the subtractions below from
    // overflowing.
    const int64_t f = binning > 1 ? binning : 1;
    // With an ROI starting at 40 and binning 2, a rectangle from 200 to 400 covers columns 80 up
    // to, but not including, 180.
    const int64_t ox = roi ? roi->left : 0, oy = roi ? roi->top : 0;
    const PlRect &r = pl->AeRectPx;
    // Exclusive right and bottom; taken into frame coordinates, then clipped.
    const int64_t left = std::max<int64_t>(0, (r.left - ox) / f);
    const int64_t top = std::max<int64_t>(0, (r.top - oy) / f);
    const int64_t right = std::min<int64_t>(w, (r.right - ox) / f);
    const int64_t bottom = std::min<int64_t>(h, (r.bottom - oy) / f);
    // A rectangle outside this frame, or one that shrinks to nothing after the division, draws
    // nothing.
    if (left >= right || top >= bottom)
        return;
    // The complement is computed as int, giving -1, and the cast turns it into 255 or 65535.
    // Inversion thus spans the whole sample type, whatever the bit depth.
    constexpr T kMax = static_cast<T>(~T{0});
    size_t stride;
    if constexpr (sizeof(T) == 1)
        stride = (size_t(channels) * size_t(w) + 3) & ~size_t{3};
    else
        stride = (size_t(channels) * size_t(w) + 1) & ~size_t{1};
    // A fourth channel, when there is one, keeps its value.
    const int32_t n = std::min(channels, 3);
    for (int64_t y = top; y < bottom; ++y) {
        // Rows are counted from the bottom of the buffer: with 480 rows, rectangle row 10 is
        // buffer row 469.
        T *row = px + size_t(h - 1 - y) * stride;
        for (int64_t x = left; x < right; ++x)
            for (int32_t c = 0; c < n; ++c) {
                T &v = row[size_t(x) * size_t(channels) + size_t(c)];
                v = static_cast<T>(kMax - v);
            }
    }
}

} // namespace

namespace calvex
{

void plHistogramBegin(PLPipeline *pl)
{
    {
        // Reading the flags and clearing the one-shot bit happen under one lock, so a request made
        // under the same lock cannot slip in between and be lost.
        std::lock_guard<std::mutex> lock(pl->HistoLock);
        pl->HistoPending = pl->HistogramFlags != 0;
        // Only bit 0 is used up. With flags 3 this frame is served and 2 remains, so the following
        // frames are served as well; with flags 1 it is this frame alone.
        pl->HistogramFlags &= ~1u;
    }
    if (pl->HistoPending)
        std::memset(pl->HistoBands, 0, sizeof pl->HistoBands);
}

void plHistogramPublish(PLPipeline *pl, bool gray)
{
    if (!pl->HistoPending)
        return;
    // Clearing the flag makes a second call for the same frame do nothing.
    pl->HistoPending = 0;
    noteStage("HistogramCallback");
    CalvexcamHistogramCallback fn;
    void *ctx;
    {
        std::lock_guard<std::mutex> lock(pl->HistoLock);
        for (int k = 0; k < 4; ++k) {
            const int from = gray ? 0 : k;
            for (int i = 0; i < 256; ++i) {
                // Bands are summed as integers and converted once. A float holds whole numbers
                // exactly only up to 16777216, so adding in float could lose counts in large
                // frames.
                uint32_t sum = 0;
                for (const auto &band : pl->HistoBands)
                    sum += band[from][i];
                pl->HistoFloat[k][i] = float(sum);
            }
        }
        // The callback is copied under the lock but called after its release, because std::mutex
        // is not recursive and a callback that led to another lock of HistoLock on this thread
        // would hang.
        const auto cb = pl->HistogramCallback.get();
        fn = reinterpret_cast<CalvexcamHistogramCallback>(cb.first);
        ctx = cb.second;
    }
    // The callback reads the published arrays; they change only on this thread.
    if (fn)
        fn(pl->HistoFloat[0], pl->HistoFloat[1], pl->HistoFloat[2], pl->HistoFloat[3], ctx);
}

} // namespace calvex

void PL_CalcHistogram16(PLPipeline *pl, uint8_t gray, const uint16_t *pixels, int32_t width,
                        int32_t rows, size_t stride, int32_t channels, uint8_t publish,
                        uint32_t (*counts)[256])
{
    calvex::noteStage("PL_CalcHistogram16");
    // The last two arguments are the channels of R and B; green is channel 1 in either order.
    // Counts go to R, G and B rows by meaning, so both byte orders give the same layout.
    calcHistogram(pl, gray, pixels, width, rows, stride, channels, publish, counts, 0, 2);
}
void PL_CalcHistogramBgr16(PLPipeline *pl, uint8_t gray, const uint16_t *pixels, int32_t width,
                           int32_t rows, size_t stride, int32_t channels, uint8_t publish,
                           uint32_t (*counts)[256])
{
    calvex::noteStage("PL_CalcHistogramBgr16");
    calcHistogram(pl, gray, pixels, width, rows, stride, channels, publish, counts, 2, 0);
}
void PL_CalcHistogram8(PLPipeline *pl, uint8_t gray, const uint8_t *pixels, int32_t width,
                       int32_t rows, size_t stride, int32_t channels, uint8_t publish,
                       uint32_t (*counts)[256])
{
    calvex::noteStage("PL_CalcHistogram8");
    calcHistogram(pl, gray, pixels, width, rows, stride, channels, publish, counts, 0, 2);
}
void PL_CalcHistogramBgr8(PLPipeline *pl, uint8_t gray, const uint8_t *pixels, int32_t width,
                          int32_t rows, size_t stride, int32_t channels, uint8_t publish,
                          uint32_t (*counts)[256])
{
    calvex::noteStage("PL_CalcHistogramBgr8");
    calcHistogram(pl, gray, pixels, width, rows, stride, channels, publish, counts, 2, 0);
}

void PL_HistogramCallback16(PLPipeline *pl, const uint16_t *pixels, int32_t width, int32_t height,
                            int32_t channels, uint8_t gray)
{
    calvex::noteStage("PL_HistogramCallback16");
    // The channel order affects only where R and B are read; the callback receives R, G, B in
    // either case.
    rawHistogram(pl, pixels, width, height, channels, gray, 0, 2);
}
void PL_HistogramCallbackBgr16(PLPipeline *pl, const uint16_t *pixels, int32_t width,
                               int32_t height, int32_t channels, uint8_t gray)
{
    calvex::noteStage("PL_HistogramCallbackBgr16");
    rawHistogram(pl, pixels, width, height, channels, gray, 2, 0);
}
void PL_HistogramCallback8(PLPipeline *pl, const uint8_t *pixels, int32_t width, int32_t height,
                           int32_t channels, uint8_t gray)
{
    calvex::noteStage("PL_HistogramCallback8");
    rawHistogram(pl, pixels, width, height, channels, gray, 0, 2);
}
void PL_HistogramCallbackBgr8(PLPipeline *pl, const uint8_t *pixels, int32_t width, int32_t height,
                              int32_t channels, uint8_t gray)
{
    calvex::noteStage("PL_HistogramCallbackBgr8");
    rawHistogram(pl, pixels, width, height, channels, gray, 2, 0);
}

void PL_DrawAuxRect16(PLPipeline *pl, uint16_t *pixels, int32_t width, int32_t height,
                      int32_t channels, const calvex::Rect *roi, uint8_t binning)
{
    calvex::noteStage("PL_DrawAuxRect16");
    // The sample type of the pointer selects the row padding and the inversion range.
    drawAuxRect(pl, pixels, width, height, channels, roi, binning);
}
void PL_DrawAuxRect8(PLPipeline *pl, uint8_t *pixels, int32_t width, int32_t height,
                     int32_t channels, const calvex::Rect *roi, uint8_t binning)
{
    calvex::noteStage("PL_DrawAuxRect8");
    drawAuxRect(pl, pixels, width, height, channels, roi, binning);
}
