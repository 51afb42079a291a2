/*
 * Measures colour sums over a rectangle of the frame and feeds them to the black and white
 * balance. The two step functions decide whether a measurement is due, describe it in a spec and
 * pass a successful result on. The measuring routine moves the rectangle from sensor to frame
 * coordinates, then either reads the camera's sums from the trailer or picks a counting template
 * by pixel layout and sample width. The counters add to a result that must start at zero, which
 * the measuring routine ensures.
 */
#include "camlib/algo/balance_measure.h"

#include <algorithm>
#include <cstring>

#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace calvex
{

namespace
{

// Rounds down to an even result so that scaled edges stay on Bayer cell borders: 103 / 2 is 51,
// which becomes 50. The frame size is rounded the same way when the drivers bin, so both agree.
inline int32_t evenDiv(int32_t v, int32_t b)
{
    const int32_t q = v / b;
    return q & 1 ? q - 1 : q;
}

// Rows are stored bottom-up while y counts from the top, so y = 0 of a 480-row image reads stored
// row 479. Rows and columns beyond the buffer are skipped rather than read.
template <typename T>
void countBayer(const MeasureFrame &f, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                int32_t height, ChannelStats *out)
{
    const T *px = static_cast<const T *>(f.pixels);
    // Channel index of the table -> colour R, G, B.
    const int colourOf[3] = {f.bgr ? 2 : 0, 1, f.bgr ? 0 : 2};
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t r = height - 1 - y;
        if (r < 0 || r >= f.h)
            continue;
        const T *row = px + static_cast<size_t>(r) * f.stride;
        for (int32_t x = x0; x < x1 && x < f.w; ++x) {
            // The table holds four codes per phase, picked by the parity of the stored row, not of
            // y. Phase 2, row 5, column 3 reads entry 8 + 1 + 2 = 11.
            const uint8_t ch = f.table[4 * (f.phase & 3) + (r & 1) + 2 * (x & 1)];
            // Codes of 3 and above count as channel 1, green, which keeps the lookup within its
            // three entries.
            const int k = colourOf[ch < 3 ? ch : 1];
            out->sum[k] += row[x];
            // Counts are kept per colour because a mosaic does not hold equal numbers of each.
            ++out->count[k];
        }
    }
}

// Each pixel carries all three colours, so one counter serves them all. A fourth channel is
// stepped over but not summed.
template <typename T>
void countPixels(const MeasureFrame &f, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t height, ChannelStats *out)
{
    const T *px = static_cast<const T *>(f.pixels);
    const int rIdx = f.bgr ? 2 : 0;
    const int bIdx = f.bgr ? 0 : 2;
    uint32_t n = 0;
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t r = height - 1 - y;
        if (r < 0 || r >= f.h)
            continue;
        const T *row = px + static_cast<size_t>(r) * f.stride;
        for (int32_t x = x0; x < x1 && x < f.w; ++x) {
            const T *p = row + static_cast<size_t>(x) * f.channels;
            out->sum[0] += p[rIdx];
            out->sum[1] += p[1];
            out->sum[2] += p[bIdx];
            ++n;
        }
    }
    out->count[0] = out->count[1] = out->count[2] = n;
}

// Only entry 0 is filled; the other two sums and counts keep their zeros.
template <typename T>
void countMono(const MeasureFrame &f, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               int32_t height, ChannelStats *out)
{
    const T *px = static_cast<const T *>(f.pixels);
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t r = height - 1 - y;
        if (r < 0 || r >= f.h)
            continue;
        const T *row = px + static_cast<size_t>(r) * f.stride;
        for (int32_t x = x0; x < x1 && x < f.w; ++x) {
            out->sum[0] += row[x];
            ++out->count[0];
        }
    }
}

} // namespace

bool trailerI64(const PLPipeline &pl, size_t offset, int64_t *value)
{
    // The offset is compared first because the unsigned subtraction would wrap if it lay past the
    // end. In a 48-byte trailer, offset 40 passes and 41 fails.
    if (!pl.FrameTrailer || offset > pl.FrameTrailerBytes || pl.FrameTrailerBytes - offset < 8)
        return false;
    uint8_t b[8];
    std::memcpy(b, pl.FrameTrailer + offset, 8);
    uint64_t v = 0;
    // Building the value from the highest byte down gives the same result on any host byte order:
    // bytes 10 27 followed by zeros, in hex, become 0x2710, or 10000.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[i];
    *value = static_cast<int64_t>(v);
    return true;
}

bool measureRect(const PLPipeline &pl, const PlRect &rect, const MeasureSpec &spec,
                 const MeasureFrame &f, ChannelStats *out)
{
    *out = ChannelStats{};
    int32_t x0 = rect.left, y0 = rect.top, x1 = rect.right, y1 = rect.bottom;
    int32_t width = pl.Width, height = pl.Height;
    if (const Rect *roi = spec.roi) {
        // A rectangle that sticks out of the ROI is refused, not clipped, so a balance is never
        // derived from only part of the requested area.
        if (x0 < roi->left || x1 > roi->right || y0 < roi->top || y1 > roi->bottom) {
            logInfo("%s: bad rc, ae = [%d, %d, %d, %d], roi = [%d, %d, %d, %d]", spec.tag, x0, y0,
                    x1, y1, roi->left, roi->top, roi->right, roi->bottom);
            return false;
        }
        // Coordinates become relative to the ROI origin, since the frame holds only the ROI: left
        // edge 300 in an ROI starting at 200 becomes 100.
        x0 -= roi->left;
        x1 -= roi->left;
        y0 -= roi->top;
        y1 -= roi->top;
        width = roi->right - roi->left;
        height = roi->bottom - roi->top;
    }
    // This matters for full-frame measurements, where the rectangle has not yet been checked
    // against the sensor size.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    if (x0 >= x1 || y0 >= y1)
        return false;
    const bool mono = f.kind == MeasureFrame::Kind::Mono;

    if (spec.isp) {
        // The area is taken before any binning and is used as the count for every colour, even for
        // a mosaic.
        const uint32_t area = static_cast<uint32_t>(y1 - y0) * static_cast<uint32_t>(x1 - x0);
        for (int k = 0; k < (mono ? 1 : 3); ++k) {
            int64_t v = 0;
            // The sums lie 8 bytes apart: a start of 24 reads 24, 32 and 40. If one is missing,
            // those already read are cleared as well, so no partial triple gets out.
            if (!trailerI64(pl, spec.trailerOffset + 8 * static_cast<size_t>(k), &v)) {
                logError("%s: isp, no statistics in the frame", spec.tag);
                *out = ChannelStats{};
                return false;
            }
            out->sum[k] = static_cast<double>(v);
            out->count[k] = area;
        }
        if (mono)
            logInfo("%s: isp, %.1f", spec.tag, out->sum[0]);
        else
            logInfo("%s: isp, %.1f, %.1f, %.1f", spec.tag, out->sum[0], out->sum[1], out->sum[2]);
        return true;
    }

    // Scaling comes after clamping and can empty a narrow rectangle: edges 10 and 13 with binning
    // 4 both become 2.
    if (spec.binning >= 2) {
        const int32_t b = spec.binning;
        x0 = evenDiv(x0, b);
        y0 = evenDiv(y0, b);
        x1 = evenDiv(x1, b);
        y1 = evenDiv(y1, b);
        width = evenDiv(width, b);
        height = evenDiv(height, b);
    }
    // Skipping the count, also for a null pixel pointer, still ends in success with zero counts,
    // so whatever consumes the result must cope with a count of 0.
    if (x0 < x1 && y0 < y1 && f.pixels) {
        switch (f.kind) {
        case MeasureFrame::Kind::Bayer:
            if (f.wide)
                countBayer<uint16_t>(f, x0, y0, x1, y1, height, out);
            else
                countBayer<uint8_t>(f, x0, y0, x1, y1, height, out);
            break;
        case MeasureFrame::Kind::Pixels:
            if (f.wide)
                countPixels<uint16_t>(f, x0, y0, x1, y1, height, out);
            else
                countPixels<uint8_t>(f, x0, y0, x1, y1, height, out);
            break;
        case MeasureFrame::Kind::Mono:
            if (f.wide)
                countMono<uint16_t>(f, x0, y0, x1, y1, height, out);
            else
                countMono<uint8_t>(f, x0, y0, x1, y1, height, out);
            break;
        }
    }
    if (mono)
        logInfo("%s: software, %.1f", spec.tag, out->sum[0]);
    else
        logInfo("%s: software, %.1f, %.1f, %.1f", spec.tag, out->sum[0], out->sum[1], out->sum[2]);
    return true;
}

} // namespace calvex

#include "camlib/algo/balance_result.h"
#include "camlib/pipeline/pl_balance_trigger.h"
#include "camlib/pipeline/pl_stage_standins.h"

namespace calvex
{

void blackBalanceStep(PLPipeline *pl, const char *tag, const Rect *roi, uint8_t binning,
                      const MeasureFrame &frame)
{
    if (!pl->BbInitPending)
        return;
    pl->BbInitPending = 0; // consumed even when the measurement fails
    noteStage(tag);
    MeasureSpec spec;
    spec.tag = tag;
    spec.roi = roi;
    spec.binning = binning;
    spec.isp = pl->IspMode != 0;
    spec.trailerOffset = kTrailerAbbSums;
    ChannelStats st;
    if (measureRect(*pl, pl->AbbRectPx, spec, frame, &st))
        StoreChannelAvg(pl, st.count[0], st.count[1], st.count[2], st.sum[0], st.sum[1], st.sum[2]);
    // Called after the result is stored, so the receiver gets the offsets as they stand once this
    // measurement has been handled.
    if (pl->Upcalls.AbbDone)
        pl->Upcalls.AbbDone(pl->Settings.BlackOffsets);
}

void whiteBalanceStep(PLPipeline *pl, const char *tag, const Rect *roi, uint8_t binning,
                      const MeasureFrame &frame)
{
    if (!PL_AwbDue(pl))
        return;
    noteStage(tag);
    MeasureSpec spec;
    spec.tag = tag;
    spec.roi = roi;
    spec.binning = binning;
    // The source of the sums follows the model flag here, whereas the black step follows IspMode.
    // A pipeline without a model is measured from pixels.
    spec.isp = pl->Model && (pl->Model->flag & MODEL_FLAG_ISP);
    spec.trailerOffset = kTrailerAwbSums;
    ChannelStats st;
    if (measureRect(*pl, pl->AwbRectPx, spec, frame, &st))
        AwbApplyResult(pl, st.count[0], st.count[1], st.count[2], st.sum[0], st.sum[1], st.sum[2]);
    RaiseAwbCallback(pl);
}

} // namespace calvex
