// Black balance per pixel format, the automatic level range and the HDR values in the
// settings tree.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "camlib/pipeline/pl_base.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

TEST(PlBlackBalance, LoadLimitsToTheFormat)
{
    struct Case {
        const char *key;
        const char *text; // null: absent
        uint8_t format;
        uint16_t expected;
    };
    // The number after BBR is the pixel format's index, so RAW12 reads BBR2 and RAW11 reads BBR13.
    // A value above the format's maximum is cut to it, as 5000 becomes 4095 in RAW12. Text that is
    // no number, or 70000, which does not fit 16 bits, gives 0 and is not clamped.
    const Case cases[] = {
        {"BBR2", "5000", RAW12, 4095},  {"BBR2", "4000", RAW12, 4000},   {"BBR0", "300", RAW8, 255},
        {"BBR13", "3000", RAW11, 2047}, {"BBR2", nullptr, RAW12, 0},     {"BBR2", "x12", RAW12, 0},
        {"BBR2", "70000", RAW12, 0},    {"BBR4", "65535", RAW16, 65535},
    };
    for (const Case &c : cases) {
        PlRig rig(PlModelKind::Colour12);
        PlBase &pl = rig.build();
        if (c.text)
            rig.put(c.key, c.text);
        // Starting from 9 shows that each checked element is written even when its key is absent.
        uint16_t bb[3] = {9, 9, 9};
        pl.PlbLoadBlackBalance(bb, c.format);
        EXPECT_EQ(bb[0], c.expected) << c.key << " = " << (c.text ? c.text : "absent");
        EXPECT_EQ(bb[1], 0);
    }

    PlRig none(PlModelKind::Colour12, {true, false});
    uint16_t bb[3] = {9, 9, 9};
    none.build().PlbLoadBlackBalance(bb, RAW8);
    EXPECT_EQ(bb[2], 0) << "no tree";
}

TEST(PlBlackBalance, MonoUsesGreenOnly)
{
    PlRig rig(PlModelKind::Mono8);
    PlBase &pl = rig.build();
    const uint16_t offsets[3] = {5, 6, 7};
    pl.PlbSaveBlackBalance(offsets, RAW8);
    EXPECT_EQ(rig.keys(), std::vector<std::string>{"BBG0"});
    EXPECT_EQ(rig.key("BBG0"), "6");
    // A red value planted in the tree must be ignored: a mono model loads the green key into all
    // three elements.
    rig.put("BBR0", "99");
    uint16_t bb[3] = {};
    pl.PlbLoadBlackBalance(bb, RAW8);
    EXPECT_EQ(bb[0], 6);
    EXPECT_EQ(bb[1], 6);
    EXPECT_EQ(bb[2], 6);
}

TEST(PlBlackBalance, FlushNeedsAPipeline)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbFlushBlackBalance(RAW8);
    EXPECT_TRUE(rig.keys().empty());
    pl.PlbNew(nullptr);
    const uint16_t offsets[3] = {1, 2, 3};
    pl.PL_SetBlackBalance(offsets);
    // Empties the tree after the offsets are set, so the keys found below can only come from the
    // flush.
    rig.clearTree();
    pl.PlbFlushBlackBalance(RAW8);
    EXPECT_EQ(rig.keys(), (std::vector<std::string>{"BBR0", "BBG0", "BBB0"}));
    EXPECT_EQ(rig.key("BBB0"), "3");
}

TEST(PlBlackBalance, EachFormatKeepsItsTriple)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    const uint16_t raw8[3] = {1, 2, 3};
    pl.PL_SetBlackBalance(raw8);
    // The triple is saved under the format being left, not the one being entered, so the save must
    // use the old format's index before the switch takes effect.
    ASSERT_EQ(pl.PlbInit(RAW12, false), 1); // writes format 0's triple
    const uint16_t raw12[3] = {100, 200, 300};
    pl.PL_SetBlackBalance(raw12);
    ASSERT_EQ(pl.PlbInit(RAW8, false), 1); // writes format 2's triple
    EXPECT_EQ(rig.key("BBG0"), "2");
    EXPECT_EQ(rig.key("BBG2"), "200");

    ASSERT_EQ(pl.PlbInit(RAW12, true), 1); // a preset switch loads the stored triple
    const uint16_t *now = pl.ActivePipeline()->Settings.BlackOffsets;
    EXPECT_EQ(now[0], 100);
    EXPECT_EQ(now[2], 300);
    // RAW12 is active again here, yet the RAW8 triple can still be loaded from its own keys.
    uint16_t bb[3];
    pl.PlbLoadBlackBalance(bb, RAW8);
    EXPECT_EQ(bb[0], 1);
    EXPECT_EQ(bb[2], 3);
}

TEST(PlLevelRange, SavedOnTheSecondAutomaticResult)
{
    LogCapture log;
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    const uint8_t low[4] = {10, 20, 30, 40};
    const uint8_t high[4] = {200, 210, 220, 230};

    pl.LevelRangeMode = 2;
    pl.SaveLevelRange(low, high);
    pl.SaveLevelRange(low, high);
    EXPECT_EQ(pl.LevelRangeSaveCount, 0) << "only mode 1 counts";
    EXPECT_FALSE(rig.has("LevelRange"));

    pl.LevelRangeMode = 1;
    pl.SaveLevelRange(low, high);
    EXPECT_FALSE(rig.has("LevelRange")) << "first result";
    pl.SaveLevelRange(low, high);
    EXPECT_EQ(rig.key("LevelRange"), "0");
    // The four levels are packed low byte first: 10 + 20 * 256 + 30 * 65536 + 40 * 16777216 =
    // 673059850.
    EXPECT_EQ(rig.key("LevelRangeLow"), "673059850");
    // The text is a signed 32-bit number. The top byte 230 sets bit 31, so 3873231560 is written
    // as 3873231560 - 4294967296 = -421735736.
    EXPECT_EQ(rig.key("LevelRangeHigh"), "-421735736");
    EXPECT_TRUE(
        log.sink.contains("SaveLevelRange: low = (10, 20, 30, 40), high = (200, 210, 220, 230)"));

    // The tree is emptied so that a write by the third result could not hide behind the second
    // one's keys.
    rig.clearTree();
    pl.SaveLevelRange(low, high);
    EXPECT_TRUE(rig.keys().empty()) << "third result";
}

TEST(PlLevelRange, PackedLevelsReadBack)
{
    struct Case {
        uint16_t levels[4];
        const char *text;
    };
    const Case cases[] = {
        {{10, 20, 30, 40}, "673059850"},
        {{200, 210, 220, 230}, "-421735736"},
        {{255, 255, 255, 255}, "-1"},
        {{0, 0, 0, 0}, "0"},
    };
    for (const Case &c : cases) {
        PlRig rig(PlModelKind::Colour12);
        PutLevelRange(rig.cfg.get(), c.levels, c.levels);
        EXPECT_EQ(rig.key("LevelRangeLow"), c.text);
        EXPECT_EQ(rig.key("LevelRangeHigh"), c.text);
        // Reading as unsigned has to accept the negative text and give back the same bits: "-1"
        // becomes 0xFFFFFFFF, four levels of 255.
        const std::optional<uint32_t> v = CfgRead<uint32_t>(rig.cfg.get(), "LevelRangeLow");
        ASSERT_TRUE(v.has_value()) << c.text;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ((*v >> (8 * k)) & 0xFF, c.levels[k]) << c.text << " " << k;
    }
}

TEST(PlHdr, ThresholdIsStoredAndSentEvenWhenClosed)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    // The error comes from the closed device, but the field and the key are written all the same,
    // so a failing result does not mean that nothing changed.
    EXPECT_EQ(pl.PlbSetHdrThreshold(1234), E_UNEXPECTED);
    EXPECT_EQ(pl.HdrThreshold, 1234);
    EXPECT_EQ(rig.key("HdrThreshold"), "1234");
    EXPECT_EQ(rig.device->count("SetHdrThreshold"), 1u);

    rig.device->open = true;
    EXPECT_EQ(pl.PlbSetHdrThreshold(10), S_OK);
}

TEST(PlHdr, KbWritesKThenB)
{
    PlRig rig(PlModelKind::Colour12);
    PlBase &pl = rig.build();
    rig.device->open = true;
    // 40000 is above 32767, so B has to be held as an unsigned 16-bit value to read back
    // unchanged.
    EXPECT_EQ(pl.PlbSetHdrKb(300, 40000), S_OK);
    EXPECT_EQ(pl.HdrK, 300);
    EXPECT_EQ(pl.HdrB, 40000);
    EXPECT_EQ(rig.keys(), (std::vector<std::string>{"HdrK", "HdrB"}));
    EXPECT_EQ(rig.key("HdrB"), "40000");
    // Both values travel in one 32-bit word, K in the upper half and B in the lower: 300 * 65536 +
    // 40000 = 19700800.
    EXPECT_EQ(rig.device->lastValue, (300u << 16) | 40000u);
}

} // namespace
} // namespace calvex::test
