/*
 * Checks defect pixel correction in its two stages: CalDefect turns a list in frame coordinates
 * into a slot of entries relative to the region, and the correction then overwrites those pixels
 * from their neighbours. The preparation tests build entries by hand, pass them through prepare
 * and compare what survives, and a random test runs prepared slots on guarded buffers. The later
 * tests call DefectCorrect8 and DefectCorrect16 on a CorrectRig, where the model and pixel format
 * choose the neighbours and the pipeline caches the prepared slot. Codes 1 to 4 count listed
 * neighbours, 5 means all four at the usual distance, and 6 and 7 are row and column segments.
 */
#include "camlib/algo/defect_correct.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace
{

using calvex::Rect;

// The kind keeps its default, which asks CalDefect to choose the neighbours itself: code 5 in the
// interior, or a list of those that remain at an edge.
DefectEntry plain(int x, int y)
{
    DefectEntry e;
    e.x = static_cast<int16_t>(x);
    e.y = static_cast<int16_t>(y);
    return e;
}

// The kind is the number of offsets, so a list may hold four at most; a fifth would turn the entry
// into code 5, which has another meaning.
DefectEntry listed(int x, int y, std::vector<std::pair<int, int>> offsets)
{
    DefectEntry e = plain(x, y);
    e.kind = static_cast<uint8_t>(offsets.size());
    for (size_t j = 0; j < offsets.size(); ++j) {
        e.dx[j] = static_cast<int8_t>(offsets[j].first);
        e.dy[j] = static_cast<int8_t>(offsets[j].second);
    }
    return e;
}

// A segment: kind 6 (row `line`, columns a..b) or 7 (column `line`, rows a..b).
DefectEntry segment(uint8_t kind, int line, int a, int b)
{
    // For a segment, x and y are not a position: they hold the first and last index along the
    // line, both inclusive.
    DefectEntry e = plain(a, b);
    const auto l = static_cast<int16_t>(line);
    // With x and y taken by the two ends, the line number goes as a 16-bit value into the first
    // two bytes of dx. Copying bytes avoids reading or writing the int8_t array through a pointer
    // of another type.
    std::memcpy(e.dx, &l, sizeof l);
    e.kind = kind;
    return e;
}

// The index selects the pipeline slot that caches the preparation, so two different lists used on
// one pipeline need different indices.
DefectMap mapOf(std::vector<DefectEntry> entries, uint16_t index = 0)
{
    DefectMap m;
    m.listIndex = index;
    m.entries = std::move(entries);
    // Counted from the member, because the parameter has already been moved from.
    m.count = static_cast<int32_t>(m.entries.size());
    return m;
}

// A comparable form of one prepared entry. The offsets hold the neighbour list for codes 1 to 4, a
// single pair with the line number first for segments, and nothing for code 5, whose neighbours
// follow from the distance.
struct Prepared {
    uint8_t kind;
    int x, y;
    std::vector<std::pair<int, int>> offsets;
};

std::vector<Prepared> prepare(const DefectMap &m, int w, int h, const Rect *roi, int d)
{
    DefectSlot slot;
    CalDefect(&slot, &m, w, h, roi, d);
    std::vector<Prepared> out;
    for (int i = 0; i < slot.count; ++i) {
        const DefectEntry &e = slot.entries[size_t(i)];
        Prepared p{e.kind, e.x, e.y, {}};
        // Only the first e.kind offsets have a meaning; bytes behind them may be left over from
        // the input and must not decide a comparison.
        if (e.kind >= 1 && e.kind <= 4)
            for (int j = 0; j < e.kind; ++j)
                p.offsets.emplace_back(e.dx[j], e.dy[j]);
        if (e.kind == 6 || e.kind == 7) {
            int16_t l;
            std::memcpy(&l, e.dx, sizeof l);
            p.offsets.emplace_back(l, 0);
        }
        out.push_back(p);
    }
    return out;
}

bool operator==(const Prepared &a, const Prepared &b)
{
    return a.kind == b.kind && a.x == b.x && a.y == b.y && a.offsets == b.offsets;
}
// GoogleTest finds this function by argument-dependent lookup and uses it to print readable
// entries when a comparison fails.
void PrintTo(const Prepared &p, std::ostream *os)
{
    *os << "kind " << int(p.kind) << " at (" << p.x << ", " << p.y << ")";
    for (auto [a, b] : p.offsets)
        *os << " [" << a << ", " << b << "]";
}

TEST(CalDefect, PreparationTable)
{
    // Left, top, right and bottom, the last two exclusive: 100 x 80 pixels starting at (100, 50).
    // Column 150 thus becomes 50, and rows 60 to 70 become 10 to 20.
    const Rect roi{100, 50, 200, 130};
    struct Case {
        const char *what;
        DefectEntry entry;
        const Rect *roi;
        int d;
        std::vector<Prepared> expected;
    };
    // An entry keeps only neighbours that lie inside. At (50, 1) with distance 2 the upper one
    // would be row -1, so three remain and the code is 3. Segment ends are clamped, -4..500
    // becoming 0..99 at width 100, while a segment of a single pixel is dropped.
    const std::vector<Case> cases = {
        {"corner, mono", plain(0, 0), nullptr, 1, {{2, 0, 0, {{1, 0}, {0, 1}}}}},
        {"corner, colour", plain(0, 0), nullptr, 2, {{2, 0, 0, {{2, 0}, {0, 2}}}}},
        {"edge, colour", plain(50, 1), nullptr, 2, {{3, 50, 1, {{-2, 0}, {2, 0}, {0, 2}}}}},
        {"interior", plain(50, 40), nullptr, 2, {{5, 50, 40, {}}}},
        {"ROI origin", plain(100, 50), &roi, 2, {{5 - 3, 0, 0, {{2, 0}, {0, 2}}}}},
        {"left of the ROI", plain(99, 50), &roi, 2, {}},
        {"row segment", segment(6, 0, 10, 20), nullptr, 1, {{6, 10, 20, {{0, 0}}}}},
        {"row segment clamped", segment(6, 5, -4, 500), nullptr, 1, {{6, 0, 99, {{5, 0}}}}},
        {"row segment of one pixel", segment(6, 5, 10, 10), nullptr, 1, {}},
        {"row segment outside the ROI", segment(6, 10, 120, 130), &roi, 1, {}},
        {"column segment in the ROI", segment(7, 150, 60, 70), &roi, 2, {{7, 10, 20, {{50, 0}}}}},
        {"code 3 on the top row",
         listed(5, 0, {{-1, 0}, {1, 0}, {0, -1}}),
         nullptr,
         1,
         {{2, 5, 0, {{-1, 0}, {1, 0}}}}},
        {"code 1 with its neighbour outside", listed(0, 5, {{-1, 0}}), nullptr, 1, {}},
        {"code 5 in a list", listed(5, 5, {}), nullptr, 1, {}},
        {"code 8 in a list", listed(5, 5, {}), nullptr, 1, {}},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        // An empty list gives kind 0, so the two codes that a list may not contain are written in
        // here. Code 5 is a result of the preparation and is refused as input, just like 8.
        if (std::string(c.what) == "code 5 in a list")
            c.entry.kind = 5;
        if (std::string(c.what) == "code 8 in a list")
            c.entry.kind = 8;
        EXPECT_EQ(prepare(mapOf({c.entry}), 100, 80, c.roi, c.d), c.expected);
    }
}

TEST(CalDefect, DroppedEntriesLeaveTheirPlaceToTheNext)
{
    // The first and third entries lie left and right of the 100 columns. The survivors move up and
    // keep their order, so the slot has no gaps.
    const auto p = prepare(mapOf({plain(-1, 0), plain(50, 40), plain(200, 0), plain(60, 40)}), 100,
                           80, nullptr, 1);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].x, 50);
    EXPECT_EQ(p[1].x, 60);
}

TEST(CalDefect, EntriesWithoutSourcePixelsAreDropped)
{
    // Each case has a defect inside the region whose possible sources all fall outside it. For
    // pixel (1, 1) of a 2 x 2 colour region they would be at -1 or 3 on either axis, so keeping
    // the entry would mean reading foreign memory.
    struct Case {
        const char *what;
        DefectEntry entry;
        Rect roi;
        int d;
    };
    const Case cases[] = {
        // Two rows: row 0 would copy row 2, row 1 would copy row -1 (D = 2).
        {"row segment, 2 rows, top", segment(6, 0, 0, 5), {0, 0, 10, 2}, 2},
        {"row segment, 2 rows, bottom", segment(6, 1, 0, 5), {0, 0, 10, 2}, 2},
        {"row segment, 3 rows, middle", segment(6, 1, 0, 5), {0, 0, 10, 3}, 2},
        {"column segment, 2 columns", segment(7, 1, 0, 5), {0, 0, 2, 10}, 2},
        {"column segment, 3 columns", segment(7, 1, 0, 5), {0, 0, 3, 10}, 2},
        {"row segment, 1 row, mono", segment(6, 0, 0, 5), {0, 0, 10, 1}, 1},
        {"plain pixel in a 1 x 1 ROI", plain(0, 0), {0, 0, 1, 1}, 1},
        {"plain pixel in a 2 x 2 ROI, colour", plain(1, 1), {0, 0, 2, 2}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(prepare(mapOf({c.entry}), 100, 80, &c.roi, c.d).empty());
    }
    // Three rows at D = 1 still have a row on each side of the middle one.
    const Rect three{0, 0, 10, 3};
    EXPECT_EQ(prepare(mapOf({segment(6, 1, 0, 5)}), 100, 80, &three, 1).size(), 1u);
}

TEST(CalDefect, RandomListsNeverTouchOutsideTheFrame)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 400; ++round) {
        // Frame and region sizes are drawn independently, so the region may reach past the frame,
        // and either may be a single pixel.
        const int fw = 1 + int(rng() % 40), fh = 1 + int(rng() % 40);
        const int left = int(rng() % 8), top = int(rng() % 8);
        const Rect roi{left, top, left + 1 + int(rng() % 12), top + 1 + int(rng() % 12)};
        const bool useRoi = rng() & 1;
        const int d = 1 + int(rng() & 1);
        std::vector<DefectEntry> entries;
        for (int i = 0; i < 30; ++i) {
            // Coordinates run from -10 to 49 and so fall off every side; the kinds 0 to 8 include
            // codes that a list may not hold.
            DefectEntry e = plain(int(rng() % 60) - 10, int(rng() % 60) - 10);
            e.kind = static_cast<uint8_t>(rng() % 9);
            for (int j = 0; j < 4; ++j) {
                e.dx[j] = static_cast<int8_t>(int(rng() % 7) - 3);
                e.dy[j] = static_cast<int8_t>(int(rng() % 7) - 3);
            }
            // Half of the segments get a plausible line number. The others keep their random
            // offset bytes, which then read as an arbitrary line: 2 and 3 make 770 on a
            // little-endian machine.
            if (e.kind >= 6 && (rng() & 1)) {
                const auto l = static_cast<int16_t>(int(rng() % 60) - 10);
                std::memcpy(e.dx, &l, sizeof l);
            }
            entries.push_back(e);
        }
        const DefectMap m = mapOf(entries);
        DefectSlot slot;
        CalDefect(&slot, &m, fw, fh, useRoi ? &roi : nullptr, d);
        // Prepared coordinates are relative to the region, so the sample buffer has the region's
        // size and not the frame's.
        const int w = useRoi ? roi.right - roi.left : fw;
        const int h = useRoi ? roi.bottom - roi.top : fh;
        // The frame sits between guard samples; an exact-size heap block for the sanitizer.
        std::vector<uint16_t> guarded(size_t(w) * h + 2, 0xBEEF);
        std::vector<uint16_t> exact(size_t(w) * h, 100);
        calvex::correctPrepared16(slot, w, h, exact.data(), d);
        std::copy(exact.begin(), exact.end(), guarded.begin() + 1);
        calvex::correctPrepared16(slot, w, h, guarded.data() + 1, d);
        // The guards reveal writes only; a read past either end would show up in the exactly sized
        // block.
        ASSERT_EQ(guarded.front(), 0xBEEF);
        ASSERT_EQ(guarded.back(), 0xBEEF);
        for (size_t i = 0; i < exact.size(); ++i)
            ASSERT_EQ(exact[i], 100); // means of a flat frame stay flat
    }
}

// The correction through the pipeline: a flat frame with defects.
struct CorrectRig {
    WexocamModelV2 model{};
    PLPipeline pl;
    // The pipeline points at the rig's own model, so a copied rig would still refer to the first
    // one's. Declaring the model before the pipeline lets it outlive the pipeline on destruction.
    explicit CorrectRig(bool mono, uint8_t format = RAW12)
    {
        model.flag = mono ? MODEL_FLAG_MONO : 0;
        pl.Model = &model;
        pl.PixelFormat = format;
        pl.Settings.PLFlags = calvex::kPlfDefect;
    }
};

TEST(DefectCorrect, CorrectsInPlaceWithDistanceByModel)
{
    for (bool mono : {true, false}) {
        CorrectRig r(mono);
        // In a colour mosaic the nearest sample of the same colour is two pixels away, in a mono
        // frame one.
        const int w = 100, h = 80, d = mono ? 1 : 2;
        std::vector<uint16_t> s(w * h);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<uint16_t>(i % 997);
        auto at = [&](int x, int y) -> uint16_t & { return s[size_t(y) * w + x]; };
        const DefectMap m = mapOf({plain(50, 40), plain(0, 0), segment(6, 79, 10, 20)});
        // Expected values are taken before the call because the correction works in place. For
        // mono the four neighbours are 61, 63, 959 and 162, and 1245 >> 2 gives 311.
        const uint32_t want5 =
            (at(50 - d, 40) + at(50 + d, 40) + at(50, 40 - d) + at(50, 40 + d)) >> 2;
        // The corner has only its right and lower neighbours: (1 + 100) / 2 = 50 for mono, (2 +
        // 200) / 2 = 101 for colour.
        const uint32_t want0 = (at(d, 0) + at(0, d)) / 2;
        // Row 79 is the last one, so the segment has a source on one side only and copies row 78
        // in mono or row 77 in colour.
        std::vector<uint16_t> lastRow(11);
        for (int x = 10; x <= 20; ++x)
            lastRow[size_t(x - 10)] = at(x, 79 - d);
        DefectCorrect16(&r.pl, &m, w, h, s.data(), nullptr);
        EXPECT_EQ(at(50, 40), want5);
        EXPECT_EQ(at(0, 0), want0);
        for (int x = 10; x <= 20; ++x)
            EXPECT_EQ(at(x, 79), lastRow[size_t(x - 10)]);
    }
}

TEST(DefectCorrect, RowSegmentRules)
{
    CorrectRig r(true, RAW8);
    const int w = 30, h = 10;
    std::vector<uint8_t> s(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s[size_t(y) * w + x] = static_cast<uint8_t>(10 * y + x);
    // The three segments cover the first row, an inner row and the last row; their source rows 1,
    // 4, 6 and 8 are not themselves corrected, so the order of the entries does not matter.
    const DefectMap m = mapOf({segment(6, 0, 10, 20), segment(6, 5, 10, 20), segment(6, 9, 3, 4)});
    DefectCorrect8(&r.pl, &m, w, h, s.data(), nullptr);
    for (int x = 10; x <= 20; ++x) {
        EXPECT_EQ(s[size_t(x)], 10 + x);                        // row 0 copies row 1
        EXPECT_EQ(s[size_t(5 * w + x)], (40 + x + 60 + x) / 2); // mean of rows 4 and 6
    }
    EXPECT_EQ(s[size_t(9 * w + 3)], 83); // row h - 1 copies row h - 2
}

TEST(DefectCorrect, SwitchesOffAndCache)
{
    const DefectMap m = mapOf({plain(5, 5)}, 3);
    std::vector<uint16_t> s(20 * 20, 100);
    s[5 * 20 + 5] = 4000;
    {
        CorrectRig r(true);
        r.pl.Settings.PLFlags = 0;
        DefectCorrect16(&r.pl, &m, 20, 20, s.data(), nullptr);
        // Had the correction run, the outlier would have become 100, the mean of its flat
        // neighbours.
        EXPECT_EQ(s[5 * 20 + 5], 4000);
    }
    {
        // The library-wide switch overrides the pipeline's own flag, which the rig sets. It sits
        // in a block of its own because the cache check below needs the correction enabled.
        calvex::test::ScopedLibConfig cfg;
        cfg->enableDefect = false;
        CorrectRig r(true);
        DefectCorrect16(&r.pl, &m, 20, 20, s.data(), nullptr);
        EXPECT_EQ(s[5 * 20 + 5], 4000);
    }
    CorrectRig r(true);
    calvex::test::LogCapture log;
    const Rect a{0, 0, 20, 20}, b{0, 0, 19, 20};
    // A slot remembers only its latest region. Repeating a region reuses it, and returning to the
    // first after another one prepares afresh, so six calls log three preparations.
    for (const Rect *roi : {&a, &a, &a, &b, &b, &a}) {
        std::vector<uint16_t> f(size_t(roi->right) * roi->bottom, 100);
        DefectCorrect16(&r.pl, &m, 40, 40, f.data(), roi);
    }
    const auto lines = log.sink.textsStartingWith("CalDefect: cnt = ");
    ASSERT_EQ(lines.size(), 3u); // a, b, a again
    EXPECT_EQ(lines[0], "CalDefect: cnt = 1, res = 0, idx = 3, raw = 0, roi = [0, 0, 20, 20]");
    EXPECT_EQ(lines[1], "CalDefect: cnt = 1, res = 0, idx = 3, raw = 0, roi = [0, 0, 19, 20]");
    EXPECT_TRUE(r.pl.DefectSlots[3].prepared);
}

TEST(DefectCorrect, Rgb24AndTwoBytePixels)
{
    // RGB888: codes 1..5 per channel, segments left alone.
    {
        // The model is a colour one, yet the neighbours are one pixel away, since every RGB pixel
        // carries all three channels. Red at (2, 2) becomes (39 + 45 + 24 + 60) >> 2 = 42.
        CorrectRig r(false, RGB888);
        const int w = 6, h = 6;
        std::vector<uint8_t> s(3 * w * h);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<uint8_t>(i);
        auto px = [&](int x, int y) { return &s[3 * (size_t(y) * w + x)]; };
        uint8_t want[3];
        for (int c = 0; c < 3; ++c)
            want[c] =
                static_cast<uint8_t>((px(1, 2)[c] + px(3, 2)[c] + px(2, 1)[c] + px(2, 3)[c]) >> 2);
        const uint8_t segBefore = px(1, 4)[0];
        const DefectMap m = mapOf({plain(2, 2), segment(6, 4, 0, 3)});
        DefectCorrect8(&r.pl, &m, w, h, s.data(), nullptr);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(px(2, 2)[c], want[c]);
        EXPECT_EQ(px(1, 4)[0], segBefore);
    }
    // Two-byte pixels: code 5 only, first byte only.
    {
        // The column's parity decides the sources of the first byte. Column 2 averages four
        // neighbours, (78 + 90 + 48 + 120) >> 2 = 84, while column 3 takes only those above and
        // below, (54 + 126) >> 1 = 90.
        CorrectRig r(false, UYVY);
        const int w = 6, h = 6;
        std::vector<uint8_t> s(2 * w * h);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<uint8_t>(i * 3);
        auto first = [&](int x, int y) -> uint8_t & { return s[2 * (size_t(y) * w + x)]; };
        const uint8_t even =
            static_cast<uint8_t>((first(1, 2) + first(3, 2) + first(2, 1) + first(2, 3)) >> 2);
        const uint8_t odd = static_cast<uint8_t>((first(3, 1) + first(3, 3)) >> 1);
        const uint8_t second = s[2 * (2 * w + 2) + 1];
        const uint8_t corner = first(0, 0);
        const DefectMap m = mapOf({plain(2, 2), plain(3, 2), plain(0, 0)});
        DefectCorrect8(&r.pl, &m, w, h, s.data(), nullptr);
        EXPECT_EQ(first(2, 2), even);
        EXPECT_EQ(first(3, 2), odd);
        EXPECT_EQ(s[2 * (2 * w + 2) + 1], second);
        EXPECT_EQ(first(0, 0), corner); // not code 5: left alone
    }
}

} // namespace
