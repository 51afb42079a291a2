/*
 * Replaces listed bad pixels, rows and columns with values made from neighbouring samples. The two
 * entry points share one template, which checks the switches, derives layout and neighbour
 * distance from the pixel format and picks a slot of the pipeline. CalDefect fills that slot with
 * entries relative to the region and already tested against its edges, and reuses them on later
 * frames. The repair walks do no bounds checks, so a slot must have been prepared for the same
 * size and distance. They work in place and in list order, so a later entry can read an earlier
 * one's result.
 */
#include "camlib/algo/defect_correct.h"

#include <algorithm>
#include <cstring>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_pipeline.h"

using calvex::Rect;

namespace
{

// A segment entry has no neighbour offsets, so its row or column number occupies the first two
// bytes of dx. Copying the bytes avoids reading an int8_t array through an int16_t pointer.
int16_t lineOf(const DefectEntry &e)
{
    int16_t v;
    std::memcpy(&v, e.dx, sizeof v);
    return v;
}
void setLine(DefectEntry &e, int32_t v)
{
    const auto s = static_cast<int16_t>(v);
    std::memcpy(e.dx, &s, sizeof s);
}

// Prepares one list entry into out; false when it is dropped.
bool prepareEntry(const DefectEntry &in, DefectEntry &out, int32_t left, int32_t top, int32_t w,
                  int32_t h, int32_t d)
{
    auto inside = [w, h](int32_t x, int32_t y) { return x >= 0 && x < w && y >= 0 && y < h; };
    out = DefectEntry{};
    switch (in.kind) {
    case 0: {
        const int32_t x = in.x - left;
        const int32_t y = in.y - top;
        if (!inside(x, y))
            return false;
        out.x = static_cast<int16_t>(x);
        out.y = static_cast<int16_t>(y);
        // Kind 5 promises the walks that all four neighbours at distance d exist, so no offsets
        // are stored. With w = 10 and d = 2, columns 2 to 7 qualify.
        if (x >= d && x < w - d && y >= d && y < h - d) {
            out.kind = 5;
            return true;
        }
        // Near an edge: the direct neighbours at distance d that exist (left, right, above,
        // below). A pixel with none, in a frame too small, is dropped.
        const int32_t off[4][2] = {{-d, 0}, {d, 0}, {0, -d}, {0, d}};
        int n = 0;
        for (const auto &o : off) {
            if (!inside(x + o[0], y + o[1]))
                continue;
            out.dx[n] = static_cast<int8_t>(o[0]);
            out.dy[n] = static_cast<int8_t>(o[1]);
            ++n;
        }
        // The kind doubles as the neighbour count: pixel (0, 0) with d = 2 keeps (2, 0) and (0, 2)
        // and becomes kind 2.
        out.kind = static_cast<uint8_t>(n);
        return n > 0;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
        const int32_t x = in.x - left;
        const int32_t y = in.y - top;
        if (!inside(x, y))
            return false;
        out.x = static_cast<int16_t>(x);
        out.y = static_cast<int16_t>(y);
        int n = 0;
        // The list brings its own offsets here. Those leading outside are squeezed out, so the
        // valid ones stay packed from index 0, and an entry left with none is dropped because the
        // repair divides by the count.
        for (int j = 0; j < in.kind; ++j) {
            if (!inside(x + in.dx[j], y + in.dy[j]))
                continue;
            out.dx[n] = in.dx[j];
            out.dy[n] = in.dy[j];
            ++n;
        }
        out.kind = static_cast<uint8_t>(n);
        return n > 0;
    }
    case 6:
    case 7: {
        // In a segment x and y are not a position: they are the first and last index along the
        // line, both included.
        const bool row = in.kind == 6;
        // Along the segment: columns for a row segment, rows for a column segment.
        const int32_t along = row ? w : h;
        const int32_t across = row ? h : w;
        const int32_t shiftAlong = row ? left : top;
        const int32_t line = lineOf(in) - (row ? top : left);
        // Clamping cuts the segment to the region: with left = 100 and w = 50, columns 90 to 120
        // become 0 to 20. A segment wholly outside collapses to a0 == a1 and is dropped below, as
        // is one of a single pixel.
        const int32_t a0 = std::clamp<int32_t>(in.x - shiftAlong, 0, along - 1);
        const int32_t a1 = std::clamp<int32_t>(in.y - shiftAlong, 0, along - 1);
        if (!(a0 < a1) || line < 0 || line >= across)
            return false;
        // The lines the repair reads must exist: a frame of fewer than d + 1 lines across
        // has none on one side.
        if (line < d) {
            if (line + d >= across)
                return false;
        } else if (line >= across - d) {
            if (line - d < 0)
                return false;
        }
        out.x = static_cast<int16_t>(a0);
        out.y = static_cast<int16_t>(a1);
        setLine(out, line);
        out.kind = in.kind;
        return true;
    }
    default:
        return false;
    }
}

// The prepared walk on one sample per pixel. at(x, y) is the sample of frame pixel (x, y).
template <typename T>
void correctPrepared(const DefectSlot &slot, int32_t w, int32_t h, T *s, int32_t d)
{
    auto at = [s, w](int32_t x, int32_t y) -> T & {
        return s[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    };
    for (int32_t i = 0; i < slot.count; ++i) {
        const DefectEntry &e = slot.entries[static_cast<size_t>(i)];
        switch (e.kind) {
        case 1:
        case 2:
        case 3:
        case 4: {
            // 32 bits hold four 16-bit samples without wrapping. The division truncates: 10, 11
            // and 13 give 34 / 3 = 11.
            uint32_t sum = 0;
            for (int j = 0; j < e.kind; ++j)
                sum += at(e.x + e.dx[j], e.y + e.dy[j]);
            at(e.x, e.y) = static_cast<T>(sum / e.kind);
            break;
        }
        case 5:
            at(e.x, e.y) = static_cast<T>((uint32_t{at(e.x - d, e.y)} + at(e.x + d, e.y) +
                                           at(e.x, e.y - d) + at(e.x, e.y + d)) >>
                                          2);
            break;
        case 6: {
            // With d = 2 and h = 100, row 1 copies row 3, row 50 averages rows 48 and 52, and row
            // 99 copies row 97.
            const int32_t y = lineOf(e);
            for (int32_t x = e.x; x <= e.y; ++x) {
                if (y < d)
                    at(x, y) = at(x, y + d);
                else if (y < h - d)
                    at(x, y) = static_cast<T>((uint32_t{at(x, y - d)} + at(x, y + d)) >> 1);
                else
                    at(x, y) = at(x, y - d);
            }
            break;
        }
        case 7: {
            // The same repair with the axes swapped: e.x to e.y are rows, and the values come from
            // columns d to the left and right.
            const int32_t x = lineOf(e);
            for (int32_t y = e.x; y <= e.y; ++y) {
                if (x < d)
                    at(x, y) = at(x + d, y);
                else if (x < w - d)
                    at(x, y) = static_cast<T>((uint32_t{at(x - d, y)} + at(x + d, y)) >> 1);
                else
                    at(x, y) = at(x - d, y);
            }
            break;
        }
        default:
            break;
        }
    }
}

// With a region the buffer is taken to hold just that region, so w is also the distance from one
// row to the next.
void frameSize(int32_t width, int32_t height, const Rect *roi, int32_t &w, int32_t &h)
{
    w = roi ? roi->right - roi->left : width;
    h = roi ? roi->bottom - roi->top : height;
}

enum class Layout { Raw, Rgb24, Yuv, None };

Layout layoutOf(uint8_t format)
{
    switch (format) {
    case RAW8:
    case RAW10:
    case RAW12:
    case RAW14:
    case RAW16:
    case GMCY8:
    case GMCY12:
    case RAW12PACK:
    case RAW11:
    case HDR8HL:
    case HDR10HL:
    case HDR11HL:
    case HDR12HL:
    case HDR14HL:
        return Layout::Raw;
    case RGB888:
        return Layout::Rgb24;
    case YUV411:
    case VUYY:
    case YUV444:
    case UYVY:
        return Layout::Yuv;
    default:
        return Layout::None;
    }
}

template <typename T>
void defectCorrect(PLPipeline *pl, const DefectMap *map, int32_t width, int32_t height, T *samples,
                   const Rect *roi)
{
    if (!pl || !map || !samples || !calvex::libConfig().enableDefect ||
        !(pl->Settings.PLFlags & calvex::kPlfDefect))
        return;
    const Layout layout = layoutOf(pl->PixelFormat);
    if (layout == Layout::None)
        return;
    const bool mono = pl->Model && (pl->Model->flag & MODEL_FLAG_MONO);
    // Sites of one colour on a Bayer mosaic are two apart along a row or column, so raw colour
    // data needs distance 2 to avoid mixing colours. A pipeline without a model counts as colour.
    const int32_t d = layout == Layout::Raw && !mono ? 2 : 1;
    // The low five bits of listIndex pick one of 32 slots and shifted selects the second bank:
    // index 3 gives slot 3, or 35 when shifted.
    DefectSlot *slot = &pl->DefectSlots[(map->listIndex & 31u) + (map->shifted ? 32u : 0u)];
    CalDefect(slot, map, width, height, roi, d);
    int32_t w, h;
    frameSize(width, height, roi, w, h);
    if (layout == Layout::Raw)
        correctPrepared(*slot, w, h, samples, d);
    else if constexpr (sizeof(T) == 1) {
        // These layouts are repaired bytewise, so 16-bit samples under such a format stay
        // unchanged.
        if (layout == Layout::Rgb24)
            DefectCorrectRgb24(slot, width, height, samples, roi);
        else
            DefectCorrectYuv(slot, width, height, samples, roi);
    }
}

} // namespace

DefectSlot *CalDefect(DefectSlot *slot, const DefectMap *map, int32_t width, int32_t height,
                      const Rect *roi, int32_t d)
{
    // Without a region the full frame stands in for it, so a new frame size also leads to a new
    // preparation.
    const Rect want = roi ? *roi : Rect{0, 0, width, height};
    // The rectangle is the whole key: a changed list or another d takes effect only once prepared
    // has been cleared.
    if (slot->prepared && slot->left == want.left && slot->top == want.top &&
        slot->right == want.right && slot->bottom == want.bottom)
        return slot;
    slot->left = want.left;
    slot->top = want.top;
    slot->right = want.right;
    slot->bottom = want.bottom;
    // A count larger than the stored list is cut to it, and a null map prepares an empty slot.
    const int32_t cnt =
        map ? std::min<int32_t>(map->count, static_cast<int32_t>(map->entries.size())) : 0;
    calvex::logInfo("%s: cnt = %d, res = %hu, idx = %hu, raw = %d, roi = [%d, %d, %d, %d]",
                    "CalDefect", cnt, map ? map->resolution : uint16_t{0},
                    map ? map->listIndex : uint16_t{0}, map ? map->shifted : 0, want.left, want.top,
                    want.right, want.bottom);
    // The vector only grows, so a shorter list reuses its storage. The max keeps a negative count
    // from becoming a huge size_t.
    if (slot->entries.size() < static_cast<size_t>(std::max(cnt, 0)))
        slot->entries.resize(static_cast<size_t>(cnt));
    std::fill(slot->entries.begin(), slot->entries.end(), DefectEntry{});
    // Set for an empty result too, so later frames with the same region return early.
    slot->prepared = true;
    slot->count = 0;
    int32_t w, h;
    frameSize(width, height, roi, w, h);
    const int32_t left = roi ? roi->left : 0;
    const int32_t top = roi ? roi->top : 0;
    for (int32_t i = 0; i < cnt; ++i) {
        // The write position advances only past accepted entries, which packs them from 0 in list
        // order. It cannot overtake i, so it stays within the resized vector.
        DefectEntry &out = slot->entries[static_cast<size_t>(slot->count)];
        if (prepareEntry(map->entries[static_cast<size_t>(i)], out, left, top, w, h, d))
            ++slot->count;
        else
            out = DefectEntry{};
    }
    calvex::logInfo("%s: ok, %d", "CalDefect", slot->count);
    return slot;
}

void DefectCorrect16(PLPipeline *pl, const DefectMap *map, int32_t width, int32_t height,
                     uint16_t *samples, const Rect *roi)
{
    defectCorrect(pl, map, width, height, samples, roi);
}

void DefectCorrect8(PLPipeline *pl, const DefectMap *map, int32_t width, int32_t height,
                    uint8_t *samples, const Rect *roi)
{
    defectCorrect(pl, map, width, height, samples, roi);
}

void DefectCorrectRgb24(const DefectSlot *slot, int32_t width, int32_t height, uint8_t *bytes,
                        const Rect *roi)
{
    int32_t w, h;
    frameSize(width, height, roi, w, h);
    (void)h;
    auto px = [bytes, w](int32_t x, int32_t y) {
        return bytes +
               3 * (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x));
    };
    for (int32_t i = 0; i < slot->count; ++i) {
        const DefectEntry &e = slot->entries[static_cast<size_t>(i)];
        // Only single-pixel entries are repaired in this layout; row and column segments leave the
        // bytes as they are.
        if (e.kind < 1 || e.kind > 5)
            continue;
        uint8_t *p = px(e.x, e.y);
        // Each byte is averaged with the same byte of the neighbours, so the order of the channels
        // does not matter.
        for (int c = 0; c < 3; ++c) {
            if (e.kind == 5) {
                // The fixed distance 1 matches the d that defectCorrect hands to CalDefect for
                // this layout.
                p[c] = static_cast<uint8_t>((uint32_t{px(e.x - 1, e.y)[c]} + px(e.x + 1, e.y)[c] +
                                             px(e.x, e.y - 1)[c] + px(e.x, e.y + 1)[c]) >>
                                            2);
            } else {
                uint32_t sum = 0;
                for (int j = 0; j < e.kind; ++j)
                    sum += px(e.x + e.dx[j], e.y + e.dy[j])[c];
                p[c] = static_cast<uint8_t>(sum / e.kind);
            }
        }
    }
}

void DefectCorrectYuv(const DefectSlot *slot, int32_t width, int32_t height, uint8_t *bytes,
                      const Rect *roi)
{
    int32_t w, h;
    frameSize(width, height, roi, w, h);
    (void)h;
    // Each pixel takes two bytes, of which only the first is read and replaced.
    auto first = [bytes, w](int32_t x, int32_t y) -> uint8_t & {
        return bytes[2 *
                     (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x))];
    };
    for (int32_t i = 0; i < slot->count; ++i) {
        const DefectEntry &e = slot->entries[static_cast<size_t>(i)];
        // Pixels lacking one of the four neighbours, and segments, are left as they are.
        if (e.kind != 5)
            continue;
        if ((e.x & 1) == 0)
            first(e.x, e.y) =
                static_cast<uint8_t>((uint32_t{first(e.x - 1, e.y)} + first(e.x + 1, e.y) +
                                      first(e.x, e.y - 1) + first(e.x, e.y + 1)) >>
                                     2);
        else
            first(e.x, e.y) =
                static_cast<uint8_t>((uint32_t{first(e.x, e.y - 1)} + first(e.x, e.y + 1)) >> 1);
    }
}

namespace calvex
{
// Runs the walk alone on a slot that is already prepared. Here d must equal the one given to
// CalDefect, because kind 5 and segment entries store no offsets and find their neighbours from
// it.
void correctPrepared16(const DefectSlot &slot, int32_t w, int32_t h, uint16_t *samples, int32_t d)
{
    correctPrepared(slot, w, h, samples, d);
}
void correctPrepared8(const DefectSlot &slot, int32_t w, int32_t h, uint8_t *samples, int32_t d)
{
    correctPrepared(slot, w, h, samples, d);
}
} // namespace calvex
