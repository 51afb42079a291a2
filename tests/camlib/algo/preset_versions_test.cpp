// Older preset tables: the version table's conversions, the four named parsers, the model-tag
// comparison and the CRC.

#include "camlib/algo/preset_versions.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/preset_blob.h"

namespace calvex::test
{
namespace
{

uint32_t word(const PresetRecord &r, size_t off)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&r) + off;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint8_t byteAt(const PresetRecord &r, size_t off)
{
    return reinterpret_cast<const uint8_t *>(&r)[off];
}

TEST(PresetCrc32, StandardCheckValue)
{
    const char *text = "123456789";
    EXPECT_EQ(~PresetCrc32(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(text), 9), 0xCBF43926u);
    // The register carries over between pieces.
    const uint32_t half = PresetCrc32(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(text), 4);
    EXPECT_EQ(~PresetCrc32(half, reinterpret_cast<const uint8_t *>(text) + 4, 5), 0xCBF43926u);
}

TEST(ComparePresetModel, Table)
{
    struct Case {
        const char *stored;
        size_t field;
        const char *mine;
        int want;
    } cases[] = {
        {"CAM100", 32, "CAM100", 0},
        {"CAM100@WBRGB", 32, "CAM100", -8},
        {"CAM100", 32, "CAM100@WBRGB", -8},
        {"CAM100(USB3.0)", 32, "CAM100", -7},
        {"CAM100(USB2.0)@WBRGB", 32, "CAM100", -7},
        {"CAM200", 32, "CAM100", -6},
        // A name that is only the suffix keeps it.
        {"@WBRGB", 32, "", -6},
        {"(USB3.0)", 32, "", -6},
        // Read only within the stored field: the bytes after it are not part of the name.
        {"CAM100XYZ", 6, "CAM100", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComparePresetModel(c.stored, c.field, c.mine), c.want) << c.stored;
}

// Every version: spot bytes at both ends of every copy range land where the table says, the
// defaults are written, and a byte outside every range stays zero.
TEST(PresetVersions, EveryVersionConverts)
{
    for (size_t order = 0; order < kPresetVersionCount; ++order) {
        SCOPED_TRACE(order);
        const PresetVersion &v = presetVersion(order);
        PresetBlobWriter w(order, "CAM", 1);
        uint8_t mark = 1;
        for (uint8_t i = 0; i < v.copyCount; ++i) {
            const PresetCopy &c = v.copies[i];
            w.at(0, c.src) = mark++;
            if (c.length > 1)
                w.at(0, c.src + c.length - 1u) = mark++;
        }
        const std::vector<uint8_t> blob = w.blob();
        std::vector<PresetRecord> out;
        ASSERT_EQ(ParsePresetVersion(order, blob.data(), blob.size(), "CAM", out), 0);
        ASSERT_EQ(out.size(), 1u);
        mark = 1;
        for (uint8_t i = 0; i < v.copyCount; ++i) {
            const PresetCopy &c = v.copies[i];
            EXPECT_EQ(byteAt(out[0], c.dst), mark++) << "range " << int(i) << " start";
            if (c.length > 1) {
                EXPECT_EQ(byteAt(out[0], c.dst + c.length - 1u), mark++) << "range " << int(i);
            }
        }
        if (v.defaults != PresetDefaults::None) {
            EXPECT_EQ(word(out[0], 272), 1u);
            EXPECT_EQ(word(out[0], 280), 5u);
        }
        if (v.defaults == PresetDefaults::D1) {
            EXPECT_EQ(byteAt(out[0], 317), 1);
            EXPECT_EQ(word(out[0], 332), 350000u);
            EXPECT_EQ(word(out[0], 336), 500u);
        }
        if (order + 1 < kPresetVersionCount) {
            EXPECT_EQ(byteAt(out[0], 375), 0) << "no older version reaches the zero tail";
        }
    }
}

TEST(PresetVersions, Version1RecordGetsTheAeDefaults)
{
    PresetBlobWriter w(0, "CAM", 2);
    const std::vector<uint8_t> blob = w.blob();
    EXPECT_EQ(blob.size(), 248u * 2 + 52);
    std::vector<PresetRecord> out;
    ASSERT_EQ(ParsePresetVersion(0, blob.data(), blob.size(), "CAM", out), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(word(out[1], 280), 5u);
    EXPECT_EQ(word(out[1], 332), 350000u);
    EXPECT_EQ(word(out[1], 336), 500u);
    EXPECT_EQ(byteAt(out[1], 317), 1) << "binning 1";
}

TEST(PresetParsers, V264Table)
{
    std::vector<PresetRecord> out(1);
    // No record: empty list, result 0.
    const std::vector<uint8_t> empty = PresetBlobWriter(2, "CAM", 0).blob();
    ASSERT_EQ(empty.size(), 52u);
    EXPECT_EQ(ParsePresetV264(empty.data(), empty.size(), "CAM", out), 0);
    EXPECT_TRUE(out.empty());

    PresetBlobWriter w(2, "CAM", 1);
    for (size_t k = 0; k < 264; ++k)
        w.at(0, k) = static_cast<uint8_t>(k | 1);
    std::vector<uint8_t> good = w.blob();
    ASSERT_EQ(ParsePresetV264(good.data(), good.size(), "CAM", out), 0);
    ASSERT_EQ(out.size(), 1u);
    for (size_t k : {318u, 319u, 324u, 327u, 328u, 331u})
        EXPECT_EQ(byteAt(out[0], k), 0) << k;
    EXPECT_EQ(byteAt(out[0], 320), 1) << "old byte 256";

    // One byte too many: -5 and the list unchanged.
    std::vector<uint8_t> padded = good;
    padded.insert(padded.end() - 4, 0);
    EXPECT_EQ(ParsePresetV264(padded.data(), padded.size(), "CAM", out), -5);
    EXPECT_EQ(out.size(), 1u);
    // A flipped bit anywhere before the CRC, or in it.
    for (size_t pos : {size_t{3}, size_t{60}, good.size() - 5, good.size() - 1}) {
        std::vector<uint8_t> bad = good;
        bad[pos] ^= 0x10;
        std::vector<PresetRecord> untouched;
        EXPECT_EQ(ParsePresetV264(bad.data(), bad.size(), "CAM", untouched), -5) << pos;
    }
    // Another camera's table.
    EXPECT_EQ(ParsePresetV264(good.data(), good.size(), "CAM@WBRGB", out), -8);
}

TEST(PresetParsers, V336KeepsItsBytesAndZeroesTheGain)
{
    for (size_t order : {11u, 12u}) {
        PresetBlobWriter w(order, "CAM", 1);
        for (size_t k = 0; k < 336; ++k)
            w.at(0, k) = static_cast<uint8_t>(k * 7 + 1);
        const std::vector<uint8_t> blob = w.blob();
        std::vector<PresetRecord> out;
        ASSERT_EQ(ParsePresetV336(blob.data(), blob.size(), "CAM", out), 0);
        ASSERT_EQ(out.size(), 1u);
        for (size_t k : {0u, 200u, 335u})
            EXPECT_EQ(byteAt(out[0], k), static_cast<uint8_t>(k * 7 + 1));
        EXPECT_EQ(word(out[0], 336), 0u);
    }
}

// A table cut shorter than its head and CRC is refused before anything is read from it.
TEST(PresetParsers, ShortTablesAreRefusedUnread)
{
    const std::vector<uint8_t> full = PresetBlobWriter(2, "CAM", 0).blob();
    std::vector<PresetRecord> out;
    for (size_t len : {0u, 16u, 51u}) {
        // A heap copy of exactly len bytes, so a read past it is caught by the sanitizers.
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
        EXPECT_EQ(ParsePresetV264(cut.data(), cut.size(), "CAM", out), -5) << len;
    }
    const std::vector<uint8_t> current = PresetBlobWriter(14, "CAM", 0).blob();
    std::vector<uint8_t> cut(current.begin(), current.begin() + 83);
    EXPECT_EQ(ParsePresetVersion(14, cut.data(), cut.size(), "CAM", out), -5);
}

} // namespace
} // namespace calvex::test
