/*
 * Runs the demosaic exports on small synthetic images, without a camera, and compares results byte
 * by byte. The four-character code picks the mono, Bayer or packed YUV path. Expected pixels for
 * mono and YUV are worked out in the tests, while Bayer results are compared with
 * DemosaicBilinear16 followed by Raw16To8. Several output buffers are filled with a sentinel
 * first, which reveals writes on refused calls and into row padding.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/demosaic_bilinear.h"
#include "camlib/algo/raw_prep.h"
#include "camlib/api/calvexcam.h"

namespace
{

// Puts the first character in the lowest byte, so "MONO" becomes 0x4F4E4F4D. The uint8_t casts
// stop a negative char from spreading its sign into the higher bytes. The text must hold at least
// four characters.
unsigned fourcc(const char *s)
{
    return unsigned(uint8_t(s[0])) | unsigned(uint8_t(s[1])) << 8 |
           unsigned(uint8_t(s[2])) << 16 | unsigned(uint8_t(s[3])) << 24;
}

constexpr uint8_t kSentinel = 0xA5;

// One grey/Bayer case: input samples, depth, output bits per pixel, expected result and
// whether anything may be written.
struct Case {
    const char *name;
    const char *code;
    unsigned depth;
    unsigned bpp;
    HRESULT result;
    bool writes;
};

TEST(DeBayerV2, ResultsAndWhatIsWritten)
{
    const Case cases[] = {
        {"mono 8 to 24", "MONO", 8, 24, S_OK, true},
        {"mono 12 to 48", "MONO", 12, 48, S_OK, true},
        {"mono 16 writes nothing", "MONO", 16, 24, E_INVALIDARG, false},
        {"mono 8 to 48 writes nothing", "MONO", 8, 48, E_INVALIDARG, false},
        {"bayer 8 to 48 writes nothing", "RGGB", 8, 48, E_INVALIDARG, false},
        {"bayer 17 bits writes nothing", "RGGB", 17, 48, E_INVALIDARG, false},
        {"bayer 12 to 40 bpp writes nothing", "BGGR", 12, 40, E_INVALIDARG, false},
        {"bayer 12 to 64", "GRBG", 12, 64, S_OK, true},
    };
    const int w = 6, h = 4;
    std::vector<uint16_t> in(size_t(w) * h, 0x0123);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sized for the widest output, 64 bits or 8 bytes per pixel, plus 64 spare bytes: 6 * 4 *
        // 8 + 64 = 256.
        std::vector<uint8_t> out(size_t(w) * h * 8 + 64, kSentinel);
        EXPECT_EQ(Calvexcam_deBayerV2(fourcc(c.code), w, h,
                                      in.data(), out.data(), uint8_t(c.depth), uint8_t(c.bpp)),
                  c.result);
        const bool untouched =
            std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kSentinel; });
        // Checks both directions: a refused call must leave every byte alone, and a successful one
        // must change something.
        EXPECT_EQ(untouched, !c.writes);
    }
}

TEST(DeBayerV2, MonoCopiesUnshiftedToWideAndShiftsToNarrowOutput)
{
    const int w = 3, h = 2;
    const std::vector<uint16_t> in = {0x0FFF, 0x0123, 0x0010, 0x0800, 0x0001, 0x0ABC};
    std::vector<uint16_t> wide(10 * h, 0xEEEE); // 3 x 3 words padded to 20 bytes per row
    ASSERT_EQ(Calvexcam_deBayerV2(fourcc("MONO"), w, h, in.data(), wide.data(), 12, 48), S_OK);
    std::vector<uint8_t> narrow(12 * h, kSentinel); // 9 bytes padded to 12 per row
    ASSERT_EQ(Calvexcam_deBayerV2(fourcc("YYYY"), w, h, in.data(), narrow.data(), 12, 24), S_OK);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(wide[y * 10 + x * 3 + c], in[y * w + x]);
                // Going from 12 to 8 bits drops the low four: 0x0ABC becomes 0xAB, repeated in all
                // three channels.
                EXPECT_EQ(narrow[y * 12 + x * 3 + c], uint8_t(in[y * w + x] >> 4));
            }
    EXPECT_EQ(narrow[9], kSentinel) << "row padding is not written";
}

TEST(DeBayerV2, BayerTwelveBitsToRgb24IsTheWideDemosaicNarrowed)
{
    const int w = 10, h = 6;
    std::vector<uint16_t> in(size_t(w) * h);
    // The mask keeps samples within 12 bits; at i = 11 the product 4367 wraps to 271.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint16_t((i * 397) & 0x0FFF);
    const uint8_t table[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
    // A row is 10 * 3 = 30 words, already a multiple of four bytes, so no padding is needed here.
    // The 8-bit rows below are 30 bytes padded to 32.
    std::vector<uint16_t> wide(size_t(w) * 3 * h);
    DemosaicBilinear16(1, table, w, h, in.data(), wide.data(), 12, 3, 0);
    std::vector<uint8_t> expected(32 * h, 0), got(32 * h, 0);
    Raw16To8(wide.data(), expected.data(), w, h, 3, 12, 0);
    ASSERT_EQ(Calvexcam_deBayerV2(fourcc("RGGB"), w, h, in.data(), got.data(), 12, 24), S_OK);
    EXPECT_EQ(got, expected);
    // The 24-bit form is the V2 call with 24 bits per pixel.
    std::vector<uint8_t> viaV1(32 * h, 0);
    ASSERT_EQ(Calvexcam_deBayer(fourcc("RGGB"), w, h, in.data(), viaV1.data(), 12), S_OK);
    EXPECT_EQ(viaV1, expected);
}

// The 12-bit narrowed demosaic runs in bands of rows: at heights around the band joins and
// the last band's remainder, odd and even, with 3 and 4 channels and every pattern, it is
// still the whole frame's wide demosaic narrowed.
TEST(DeBayerV2, NarrowedBayerIsTheWholeFrameAtEveryHeight)
{
    const uint8_t table[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
    const char *codes[4] = {"GBRG", "RGGB", "BGGR", "GRBG"}; // arrangements 0 to 3
    for (int w : {7, 22})
        for (int h : {5, 127, 128, 129, 130, 131, 192, 193, 255, 256, 257, 321})
            for (unsigned bpp : {24u, 32u}) {
                const unsigned channels = bpp / 8;
                std::vector<uint16_t> in(size_t(w) * h);
                for (size_t i = 0; i < in.size(); ++i)
                    in[i] = uint16_t((i * 2654435761u >> 13) & 0x0FFF);
                // Rounds a wide row up to an even number of words: 7 pixels of 3 channels are 21
                // words, stored as 22. The narrow row rounds up to four bytes, 21 to 24.
                const size_t wide16 = (size_t(w) * channels + 1) & ~size_t{1};
                const size_t narrow = (size_t(w) * bpp + 31) / 32 * 4;
                for (int p = 0; p < 4; ++p) {
                    SCOPED_TRACE(::testing::Message() << w << "x" << h << " bpp " << bpp << " "
                                                      << codes[p]);
                    std::vector<uint16_t> wide(wide16 * h);
                    DemosaicBilinear16(uint8_t(p), table, w, h, in.data(), wide.data(), 12,
                                       uint8_t(channels), 0);
                    std::vector<uint8_t> expected(narrow * h, kSentinel), got(narrow * h, kSentinel);
                    // Narrowing one row per call puts each row at the pitch computed above, and
                    // the sentinel stays in the padding of the expected image.
                    for (int y = 0; y < h; ++y)
                        Raw16To8(wide.data() + wide16 * y, expected.data() + narrow * y,
                                 uint32_t(w), 1, uint8_t(channels), 12, 0);
                    ASSERT_EQ(Calvexcam_deBayerV2(fourcc(codes[p]), w, h, in.data(), got.data(),
                                                  12, uint8_t(bpp)),
                              S_OK);
                    // Whole buffers are compared, so a write into the row padding fails as well.
                    ASSERT_EQ(got, expected);
                }
            }
}

TEST(DeBayerV2, PackedYuvGivesRgbAndReturnsZero)
{
    // Two pixels share one chroma pair, and 0x80 is neutral, so both come out grey. Luma 0x10
    // gives 0 and 0xEB gives 254, not 255.
    const uint8_t yuyv[4] = {0x10, 0x80, 0xEB, 0x80};
    uint8_t rgb[6];
    std::memset(rgb, kSentinel, sizeof rgb);
    EXPECT_EQ(Calvexcam_deBayerV2(fourcc("YUY2"), 2, 1, yuyv, rgb, 8, 24), 0);
    const uint8_t expected[6] = {0, 0, 0, 254, 254, 254};
    EXPECT_EQ(std::memcmp(rgb, expected, 6), 0);
}

TEST(DeBayerV2, RefusesNullBuffersAndEmptySizes)
{
    uint8_t buf[64] = {};
    EXPECT_EQ(Calvexcam_deBayerV2(fourcc("RGGB"), 2, 2, nullptr, buf, 8, 24), E_POINTER);
    EXPECT_EQ(Calvexcam_deBayerV2(fourcc("RGGB"), 2, 2, buf, nullptr, 8, 24), E_POINTER);
    // Sizes are refused on the YUV path as well as the mono one, with a different code from null
    // buffers.
    EXPECT_EQ(Calvexcam_deBayerV2(fourcc("YUYV"), 0, 2, buf, buf, 8, 24), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_deBayerV2(fourcc("MONO"), 2, -1, buf, buf, 8, 24), E_INVALIDARG);
}

} // namespace
