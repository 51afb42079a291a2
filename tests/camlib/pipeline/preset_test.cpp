// The preset store: reading the stored table, writing it, saving, updating and loading
// presets on the processing object.

#include "camlib/pipeline/preset.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/preset_versions.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/support/pl_test_camera.h"
#include "tests/support/preset_blob.h"

namespace calvex::test
{
namespace
{

// Index of the last entry in the version list; the tables built here carry its tag, and the writer
// test expects the same tag in serialized output.
constexpr size_t kCurrent = kPresetVersionCount - 1;

// A current-version table of n named records for tag.
PresetBlobWriter table(const std::string &tag, size_t n)
{
    PresetBlobWriter w(kCurrent, tag, n);
    // Byte 0 becomes 'a', 'b' and so on, which gives each record its own non-zero first byte.
    for (size_t i = 0; i < n; ++i)
        w.at(i, 0) = static_cast<uint8_t>('a' + i);
    return w;
}

// How many presets a camera reads from the given key text (tempTint: its mode).
size_t loaded(const std::string &key, const std::string &text, bool tempTint = true)
{
    PlRig rig(PlModelKind::Colour12, PlRigOptions(tempTint));
    // The text has to be stored before build(), because a processing object reads its table while
    // it is being constructed.
    rig.put(key, text);
    return rig.build().Presets.size();
}

TEST(PresetReader, Table)
{
    // This rig only supplies the model name, which the table's tag has to match; every case below
    // builds its own rig.
    PlRig probe(PlModelKind::Colour12);
    const std::string tag = probe.model.name;
    const std::vector<uint8_t> good = table(tag, 2).blob();
    // Two records of 384 bytes plus 84 bytes around them make 852.
    ASSERT_EQ(good.size(), 84u + 384 * 2);
    std::vector<uint8_t> changed = good;
    // One bit flips while the length stays 852 and the text stays valid hex, so a length or digit
    // check alone could not reject this table.
    changed[200] ^= 1;
    const std::string hex = presetText(good);
    // The same bytes are used three times: refused twice below and accepted by the last check, so
    // the refusals come from the camera's mode or the tag and not from a malformed table.
    const std::vector<uint8_t> rgb = table(tag + "@WBRGB", 1).blob();
    const std::vector<uint8_t> twin = table(tag + "(USB2.0)", 1).blob();

    struct Case {
        const char *what;
        std::string key;
        std::string text;
        size_t want;
    } cases[] = {
        {"good", "pgt", hex, 2},
        {"one byte changed", "pgt", presetText(changed), 0},
        {"without x", "pgt", presetText(good, false), 2},
        {"odd digits after x", "pgt", hex + "0", 0},
        {"non-hex character", "pgt", hex.substr(0, 100) + "g" + hex.substr(101), 0},
        {"RGB-gain table in temp/tint mode", "pgt@WBRGB", presetText(rgb), 0},
        {"RGB-gain tag under the temp/tint key", "pgt", presetText(rgb), 0},
        {"USB2.0 twin", "pgt", presetText(twin), 0},
        {"51 bytes", "pgt", presetText(std::vector<uint8_t>(good.begin(), good.begin() + 51)), 0},
        {"83 bytes", "pgt", presetText(std::vector<uint8_t>(good.begin(), good.begin() + 83)), 0},
        {"empty", "pgt", "x", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(loaded(c.key, c.text), c.want) << c.what;
    // The RGB-gain camera reads its own key.
    EXPECT_EQ(loaded("pgt@WBRGB", presetText(rgb), false), 1u);
}

TEST(PresetReader, DampingAboveLimitLoadsAsZero)
{
    PlRig probe(PlModelKind::Colour12);
    PresetBlobWriter w = table(probe.model.name, 1);
    // 2000 is 0x07D0, stored low byte first as 208 and 7.
    w.at(0, 218) = 2000 & 0xFF;
    w.at(0, 219) = 2000 >> 8;
    w.at(0, 242) = 2000 & 0xFF;
    w.at(0, 243) = 2000 >> 8;
    PlRig rig(PlModelKind::Colour12);
    rig.put("pgt", presetText(w.blob()));
    PlBase &pl = rig.build();
    ASSERT_EQ(pl.Presets.size(), 1u);
    const auto *r = reinterpret_cast<const uint8_t *>(&pl.Presets[0]);
    // The record itself is kept; an excessive value turns into 0 and is not cut back to the limit.
    EXPECT_EQ(r[218] | r[219] << 8, 0);
    EXPECT_EQ(r[242] | r[243] << 8, 0);
}

TEST(PresetWriter, SerializeAndText)
{
    // With temp/tint off, both the tag and the storage key carry the @WBRGB suffix.
    PlRig rig(PlModelKind::Colour12, PlRigOptions(false));
    PlBase &pl = rig.build();
    size_t len = 0;
    auto empty = pl.PresetSerialize(&len);
    ASSERT_TRUE(empty);
    EXPECT_EQ(len, 84u);
    pl.Presets.resize(2);
    std::strcpy(pl.Presets[0].name, "one");
    std::strcpy(pl.Presets[1].name, "two");
    auto blob = pl.PresetSerialize(&len);
    ASSERT_EQ(len, 84u + 2 * 384);
    EXPECT_EQ(std::memcmp(blob.get(), presetVersion(kCurrent).tag, 16), 0);
    // The model tag is read as a NUL-terminated string straight after the 16-byte version tag.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(blob.get() + 16)),
              rig.model.name + "@WBRGB");
    uint32_t stored = 0;
    std::memcpy(&stored, blob.get() + len - 4, 4);
    // The last four bytes hold the inverted CRC of everything before them, started from all ones.
    EXPECT_EQ(stored, ~PresetCrc32(0xFFFFFFFFu, blob.get(), len - 4));

    ASSERT_TRUE(pl.PresetStore());
    const std::string text = rig.key("pgt@WBRGB");
    EXPECT_EQ(text, presetText(std::vector<uint8_t>(blob.get(), blob.get() + len)));
    // Stored hex digits are lower case.
    EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos);

    // An empty table is stored as a bare "x", not as the 84-byte blob in hex; the reader test
    // shows that this loads as no presets.
    pl.Presets.clear();
    ASSERT_TRUE(pl.PresetStore());
    EXPECT_EQ(rig.key("pgt@WBRGB"), "x");
}

TEST(PresetWriter, SaveReloadIsByteIdentical)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    ASSERT_EQ(pl.PlbSavePreset("first"), 0);
    ASSERT_EQ(pl.PlbSavePreset("second"), 0);
    const std::string text = rig.key("pgt");
    std::vector<PresetRecord> before = pl.Presets;
    // A second object on the same configuration reads what the first one stored, so the comparison
    // covers the full path through the text.
    PlBase again(rig.model.model(), rig.cfg.get());
    ASSERT_EQ(again.Presets.size(), 2u);
    // Whole records are compared, so a field that the reader altered or dropped would show up even
    // if no setting exposes it.
    EXPECT_EQ(std::memcmp(again.Presets.data(), before.data(), 2 * sizeof(PresetRecord)), 0);
    ASSERT_TRUE(again.PresetStore());
    EXPECT_EQ(rig.key("pgt"), text);
}

TEST(PresetStore, SaveAndUpdateResults)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    EXPECT_EQ(pl.PlbSavePreset("a"), -1) << "no pipeline";
    pl.PlbNew(nullptr);
    EXPECT_EQ(pl.PlbSavePreset("a"), 0);
    EXPECT_EQ(pl.PlbSavePreset("a"), -3);
    EXPECT_EQ(pl.PlbSavePreset(""), -2);
    // 127 characters is the longest name accepted; one more returns -4.
    EXPECT_EQ(pl.PlbSavePreset(std::string(127, 'n').c_str()), 0);
    EXPECT_EQ(pl.PlbSavePreset(std::string(128, 'n').c_str()), -4);
    // Only the two saves that returned 0 added a record.
    ASSERT_EQ(pl.Presets.size(), 2u);

    pl.UsmRadius = 7;
    EXPECT_EQ(pl.PlbUpdatePreset(0), 0);
    EXPECT_STREQ(pl.Presets[0].name, "a");
    // Byte 350 of the record holds UsmRadius; the update replaces the settings but keeps the name.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&pl.Presets[0])[350], 7);
    // With two records the valid indexes are 0 and 1.
    EXPECT_EQ(pl.PlbUpdatePreset(2), -1);
}

TEST(PresetLoad, DefaultsAndEmptyName)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    EXPECT_EQ(pl.PlbLoadPreset(-1), -1) << "no pipeline";
    pl.PlbNew(nullptr);
    ASSERT_EQ(pl.PlbSavePreset("kept"), 0);
    const std::string stored = rig.key("pgt");
    EXPECT_EQ(pl.PlbLoadPreset(-1), 0);
    EXPECT_EQ(pl.Presets.size(), 1u) << "the defaults are not added to the table";
    EXPECT_EQ(rig.key("pgt"), stored);
    EXPECT_EQ(pl.PlbLoadPreset(5), -1) << "out of range gives an empty record";
    // A record whose name starts with NUL counts as empty, so a valid index still returns -1.
    pl.Presets[0].name[0] = 0;
    EXPECT_EQ(pl.PlbLoadPreset(0), -1);
}

// Out-of-range fields of a stored record are bounded before they are applied.
TEST(PresetLoad, Bounds)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    ASSERT_EQ(pl.PlbSavePreset("p"), 0);
    // The edits go to the table in memory and are not stored; loading by index picks them up from
    // there. The pointer holds only while Presets is not resized.
    auto *r = reinterpret_cast<uint8_t *>(&pl.Presets[0]);
    // Writes a 32-bit value low byte first at a byte offset of the record.
    auto set32 = [r](size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            r[off + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    set32(280, 1);     // AeThreshold
    set32(156, 10);    // Gamma (settings byte 28)
    set32(272, 4);     // AePolicy
    r[317] = 0;        // binning
    r[350] = 0;        // UsmRadius
    set32(318, 5000);  // black level, above 31 x 16 (RAW12)
    ASSERT_EQ(pl.PlbLoadPreset(0), 0);
    PLSettings s{};
    PL_GetSettings(pl.ActivePipeline(), &s);
    // Values below the range rise to its lower end: 1 becomes 5 here, and Gamma 10 becomes 20.
    EXPECT_EQ(s.AeThreshold, 5u);
    EXPECT_EQ(s.Gamma, 20);
    EXPECT_EQ(s.AePolicy, 1u);
    EXPECT_EQ(rig.device->binning_, 1);
    EXPECT_EQ(pl.UsmRadius, 1) << "radius 0 becomes 1";
    // 31 x 16 is 496, so the stored 5000 must have been cut; only the upper bound is checked.
    EXPECT_LE(pl.BlackLevel, 31 * 16);
}

// The record's pixel format falls back to the model default when the resolution excludes it,
// and the format is persisted under the per-resolution key when exclusion lists exist.
TEST(PresetLoad, ExcludedFormatFallsBack)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    ASSERT_EQ(pl.PlbSavePreset("p"), 0);
    reinterpret_cast<uint8_t *>(&pl.Presets[0])[297] = RAW12;
    ResPixelFormatList ex;
    ex.formats[0] = RAW12;
    ex.count = 1;
    // The exclusion is set after the save, so the record already names a format that the
    // resolution no longer allows when it is loaded.
    rig.device->resExclusions = {ex};
    ASSERT_EQ(pl.PlbLoadPreset(0), 0);
    EXPECT_EQ(pl.PixelFormat, RAW8);
    EXPECT_EQ(rig.key("PixelFormat0"), "0");
    EXPECT_FALSE(rig.has("PixelFormat"));
}

} // namespace
} // namespace calvex::test
