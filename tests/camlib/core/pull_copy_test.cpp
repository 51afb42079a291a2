/*
 * Checks how a queued frame reaches a caller's buffer: channel mapping per bit depth, row pitch,
 * raw frames and the frame record. A Queued builds a source image with predictable samples,
 * source() hands it to pullbuffer, and at() gives the value a copied channel is compared with.
 * Destination buffers are mostly prefilled with 0xEE, so bytes the copy leaves alone can be told
 * from bytes it writes. In the conversion test CheckBits runs before pullbuffer, because it turns
 * the requested bits into the depth the copy is given.
 */
#include "camlib/core/pull_copy.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/frame_prep.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace
{

using calvex::PullSource;

// Codes 1, 4 and 5 have 16-bit samples, the others bytes; the "deep" conditions below depend on
// this split.
constexpr uint32_t kRgb24 = 0, kRgb48 = 1, kRgb32 = 2, kGrey8 = 3, kGrey16 = 4, kRgb64 = 5;

// A queued processed image of w x h in an output format, padded rows, sample k of the frame =
// k * 7 + 1 (bytes) or k * 257 + 3 (16-bit words), so every channel of every pixel differs.
struct Queued {
    Queued(uint32_t format, uint32_t w, uint32_t h) : w(w), h(h), format(format)
    {
        const uint32_t bits = calvex::outputFormatBits(format);
        pitch = calvex::rowBytes(w, bits);
        data.assign(size_t{pitch} * h, 0);
        const bool deep = format == kRgb48 || format == kGrey16 || format == kRgb64;
        // Samples per row without padding: at width 5, RGB24 gives 5 * (24 / 8) = 15 and RGB64
        // gives 5 * (64 / 16) = 20.
        const uint32_t samples = w * (bits / (deep ? 16 : 8));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t k = 0; k < samples; ++k) {
                // The index runs on from row to row and skips padding, so the first sample of row
                // 1 in a 5-wide RGB24 image has n = 15 and value 106. Byte values wrap past 255
                // but stay distinct in the small frames used here, because 7 is odd and there are
                // fewer than 256 samples.
                const uint32_t n = y * samples + k;
                if (deep)
                    reinterpret_cast<uint16_t *>(data.data() + y * pitch)[k] =
                        static_cast<uint16_t>(n * 257 + 3);
                else
                    data[y * pitch + k] = static_cast<uint8_t>(n * 7 + 1);
            }
    }
    // The source points into data, so the Queued must outlive its use.
    PullSource source() const
    {
        PullSource s;
        s.data = data.data();
        s.width = w;
        s.height = h;
        s.outFormat = format;
        return s;
    }
    // Channel c of pixel (x, y) as a number.
    uint32_t at(uint32_t x, uint32_t y, uint32_t c) const
    {
        const uint32_t bits = calvex::outputFormatBits(format);
        const bool deep = format == kRgb48 || format == kGrey16 || format == kRgb64;
        const uint32_t ch = bits / (deep ? 16 : 8);
        // Mirrors the constructor's layout: y * pitch counts bytes and is applied before the cast,
        // x * ch + c counts samples.
        if (deep)
            return reinterpret_cast<const uint16_t *>(data.data() + y * pitch)[x * ch + c];
        return data[y * pitch + x * ch + c];
    }
    uint32_t w, h, format, pitch;
    std::vector<uint8_t> data;
};

TEST(PullCopy, BitsConversionTable)
{
    // The caller's buffer starts filled with 0xEE: "kept" channels must still hold it.
    constexpr uint32_t kKept = 0xFFFFFFFF;
    struct Case {
        const char *what;
        uint32_t format;
        int bits;
        // Source channel per destination channel; kKept = left as the caller had it,
        // 0x1000 = the constant 0.
        uint32_t from[4];
    };
    // Colour to one channel takes channel 0 alone; grey to colour repeats its single channel. The
    // fourth channel depends on the source: RGB24 at 32 writes 0 there, while the grey formats and
    // RGB48 leave it untouched.
    const Case cases[] = {
        {"RGB24 at 24", kRgb24, 24, {0, 1, 2}},
        {"RGB24 at 32", kRgb24, 32, {0, 1, 2, 0x1000}},
        {"RGB24 at 8", kRgb24, 8, {0}},
        {"RGB24 natural", kRgb24, 0, {0, 1, 2}},
        {"RGB32 at 24", kRgb32, 24, {0, 1, 2}},
        {"RGB32 at 8", kRgb32, 8, {0}},
        {"RGB32 at 32", kRgb32, 32, {0, 1, 2, 3}},
        {"GREY8 at 8", kGrey8, 8, {0}},
        {"GREY8 at 24", kGrey8, 24, {0, 0, 0}},
        {"GREY8 at 32", kGrey8, 32, {0, 0, 0, kKept}},
        {"RGB48 at 48", kRgb48, 48, {0, 1, 2}},
        {"RGB48 at 16", kRgb48, 16, {0}},
        {"RGB48 at 64", kRgb48, 64, {0, 1, 2, kKept}},
        {"RGB64 at 48", kRgb64, 48, {0, 1, 2}},
        {"RGB64 at 16", kRgb64, 16, {0}},
        {"RGB64 at 64", kRgb64, 64, {0, 1, 2, 3}},
        {"GREY16 at 16", kGrey16, 16, {0}},
        {"GREY16 at 48", kGrey16, 48, {0, 0, 0}},
        {"GREY16 at 64", kGrey16, 64, {0, 0, 0, kKept}},
    };
    for (const auto &c : cases) {
        const Queued q(c.format, 5, 3); // odd width: every padding rule shows
        int bits = 0;
        // A request of 0 resolves to the format's own depth, 24 for RGB24, so the steps below use
        // bits and not c.bits.
        ASSERT_EQ(calvex::CheckBits(c.format, c.bits, &bits), S_OK) << c.what;
        // Sample size follows the destination depth here: 16 means one 16-bit channel, not two
        // bytes.
        const bool deep = bits == 16 || bits == 48 || bits == 64;
        const uint32_t ch = static_cast<uint32_t>(bits) / (deep ? 16 : 8);
        const uint32_t pitch = calvex::rowBytes(5, static_cast<uint32_t>(bits));
        std::vector<uint8_t> dst(pitch * 3, 0xEE);
        ASSERT_EQ(calvex::pullbuffer(q.source(), dst.data(), bits, 0), S_OK) << c.what;
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 5; ++x)
                for (uint32_t k = 0; k < ch; ++k) {
                    const uint32_t got =
                        deep
                            ? reinterpret_cast<const uint16_t *>(dst.data() + y * pitch)[x * ch + k]
                            : dst[y * pitch + x * ch + k];
                    const uint32_t src = c.from[k];
                    // A kept 16-bit channel spans two fill bytes, hence 0xEEEE.
                    const uint32_t want = src == kKept    ? (deep ? 0xEEEEu : 0xEEu)
                                          : src == 0x1000 ? 0u
                                                          : q.at(x, y, src);
                    ASSERT_EQ(got, want) << c.what << " pixel " << x << "," << y << " ch " << k;
                }
    }
}

TEST(PullCopy, RefusedBitsAreLogged)
{
    calvex::test::LogCapture log;
    struct Case {
        uint32_t format;
        int bits;
        const char *line;
    };
    // A depth that only other formats accept is logged with format and bits, the depth 12 with the
    // bits alone, and the unknown format 6 with the format alone.
    const Case cases[] = {
        {kRgb24, 16, "CheckBits: invalidarg, e = 0, bits = 16"},
        {kRgb24, 12, "CheckBits: invalidarg, bits = 12"},
        {kRgb48, 24, "CheckBits: invalidarg, e = 1, bits = 24"},
        {kGrey16, 8, "CheckBits: invalidarg, e = 4, bits = 8"},
        {kGrey8, 64, "CheckBits: invalidarg, e = 3, bits = 64"},
        {6, 24, "CheckBits: invalidarg, e = 6"},
    };
    for (const auto &c : cases) {
        // Emptied per case, so that a line from an earlier refusal cannot satisfy this one.
        log.sink.clear();
        int bits = -1;
        EXPECT_EQ(calvex::CheckBits(c.format, c.bits, &bits), E_INVALIDARG) << c.line;
        EXPECT_TRUE(log.sink.contains(c.line)) << c.line;
    }
}

TEST(PullCopy, RowPitchRules)
{
    const Queued q(kRgb24, 5, 3);
    struct Case {
        const char *what;
        int rowPitch;
        uint32_t pitch; // destination pitch
    };
    // Five RGB24 pixels take 15 bytes: 0 asks for the padded row of 16, -1 for the bare 15, and a
    // positive value is itself the pitch in bytes.
    const Case cases[] = {{"padded", 0, 16}, {"packed", -1, 15}, {"wider", 20, 20}};
    for (const auto &c : cases) {
        std::vector<uint8_t> dst(c.pitch * 3, 0xEE);
        ASSERT_EQ(calvex::pullbuffer(q.source(), dst.data(), 24, c.rowPitch), S_OK) << c.what;
        for (uint32_t y = 0; y < 3; ++y) {
            // Only the 15 pixel bytes are compared, since source and destination rows may be
            // spaced differently.
            ASSERT_EQ(std::memcmp(dst.data() + y * c.pitch, q.data.data() + y * q.pitch, 15), 0)
                << c.what << " row " << y;
            // With an explicit pitch nothing is written between the rows.
            if (c.rowPitch > 0) {
                for (uint32_t k = 15; k < c.pitch; ++k)
                    ASSERT_EQ(dst[y * c.pitch + k], 0xEE) << c.what;
            }
        }
    }
    // One byte less than the packed row: refused, nothing written.
    calvex::test::LogCapture log;
    // 64 bytes would hold three rows even at pitch 14 (2 * 14 + 15 = 43), so the refusal comes
    // from the pitch alone.
    std::vector<uint8_t> dst(64, 0xEE);
    EXPECT_EQ(calvex::pullbuffer(q.source(), dst.data(), 24, 14), E_OUTOFMEMORY);
    EXPECT_TRUE(log.sink.contains("pullbuffer: E_OUTOFMEMORY, rowpitch = 14"));
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE));
    // Packed 8-bit pulls use the width as pitch.
    std::vector<uint8_t> grey(15, 0xEE);
    EXPECT_EQ(calvex::pullbuffer(q.source(), grey.data(), 8, -1), S_OK);
    // With pitch 5, byte 5 starts row 1 and must hold channel 0 of its first pixel, 106.
    EXPECT_EQ(grey[5], q.at(0, 1, 0));
}

TEST(PullCopy, RawFramesIgnoreBitsAndUsePackedRows)
{
    // RAW12 5 x 3: packed rows of 10 bytes in the queue and, for rowPitch 0 or -1, out.
    std::vector<uint8_t> raw(30);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>(i + 1);
    // For a raw source the row size comes from rawFormat and the width; the 24 and 8 passed as
    // bits below neither convert nor fail.
    PullSource s;
    s.data = raw.data();
    s.width = 5;
    s.height = 3;
    s.raw = true;
    s.rawFormat = RAW12;
    for (int pitch : {0, -1}) {
        std::vector<uint8_t> dst(30, 0);
        ASSERT_EQ(calvex::pullbuffer(s, dst.data(), 24, pitch), S_OK);
        EXPECT_EQ(dst, raw);
    }
    // Pitch 12 leaves two bytes after each 10-byte row, and the first of them is checked for the
    // fill.
    std::vector<uint8_t> wide(3 * 12, 0xEE);
    ASSERT_EQ(calvex::pullbuffer(s, wide.data(), 8, 12), S_OK);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(std::memcmp(wide.data() + y * 12, raw.data() + y * 10, 10), 0);
        EXPECT_EQ(wide[y * 12 + 10], 0xEE);
    }
    // One byte short of the 10-byte raw row, refused as for processed frames.
    EXPECT_EQ(calvex::pullbuffer(s, wide.data(), 24, 9), E_OUTOFMEMORY);
}

TEST(PullCopy, RecordPrefixes)
{
    WexocamFrameInfoExt rec;
    auto *b = reinterpret_cast<uint8_t *>(&rec);
    for (size_t i = 0; i < sizeof(rec); ++i)
        b[i] = static_cast<uint8_t>(i + 1);
    // The 120-byte buffer is longer than the largest prefix, so a copy running past n shows: at n
    // = 8, bytes 8 to 119 must still be 0xEE.
    for (size_t n : {size_t{8}, size_t{24}, size_t{40}, size_t{104}, size_t{112}}) {
        std::vector<uint8_t> info(120, 0xEE);
        calvex::copyRecordPrefix(rec, info.data(), n);
        for (size_t i = 0; i < 120; ++i)
            ASSERT_EQ(info[i], i < n ? b[i] : 0xEE) << n << " at " << i;
    }
}

} // namespace
