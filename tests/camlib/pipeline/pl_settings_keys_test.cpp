// Loading and saving the pipeline keys of the per-camera settings tree.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

// Holds the one list of load defaults that both the empty-tree and the no-tree test are checked
// against, so a changed default is edited once. tempTint must match the option the rig was built
// with: it picks whether white balance is read as temperature and tint from Settings or as three
// gains from the pipeline itself.
void expectEmptyTreeDefaults(const PLPipeline &p, bool tempTint)
{
    const PLSettings &s = p.Settings;
    EXPECT_EQ(s.VideoDemosaic, 0);
    EXPECT_EQ(s.StillDemosaic, 0);
    EXPECT_EQ(s.AutoExposureEnable, 1);
    EXPECT_EQ(s.AutoExposureTarget, 120);
    EXPECT_EQ(s.AePercent, 0);
    // The exposure time is held twice, in Settings and in AeExpoTime, and the load has to fill
    // both with the same value.
    EXPECT_EQ(s.ExposureTime, 20000u);
    EXPECT_EQ(p.AeExpoTime, 20000u);
    EXPECT_EQ(s.ExposureAGain, 100);
    if (tempTint) {
        EXPECT_EQ(s.WhiteBalanceTemp, 6503u);
        EXPECT_EQ(s.WhiteBalanceTint, 1000u);
    } else {
        // 128 is the middle of the gain scale and stands for a stored 0: the key holds the gain
        // minus 128.
        EXPECT_EQ(p.WbGain[0], 128);
        EXPECT_EQ(p.WbGain[1], 128);
        EXPECT_EQ(p.WbGain[2], 128);
    }
    EXPECT_EQ(s.Hue, 0);
    EXPECT_EQ(s.Saturation, 128);
    EXPECT_EQ(s.Brightness, 0);
    EXPECT_EQ(s.Contrast, 0);
    EXPECT_EQ(s.Gamma, 100);
    EXPECT_EQ(s.MirrorDirection, 0);
    // Rectangle edges run from 0 to 10000000 for the full width or height, so the default covers
    // 40% to 60% of each axis, the middle fifth of the picture.
    for (PlRectKind k : {PlRectKind::Ae, PlRectKind::Awb, PlRectKind::Abb})
        EXPECT_EQ(relRect(s, k), (PlRect{4000000, 4000000, 6000000, 6000000}));
    // Three settings share PLFlags: 0x01 is Negative, 0x38 holds the rotation (0x08 for 90, 0x10
    // for 180, 0x20 for 270) and 0x180 holds the tone mapping. The tone mapping default is the
    // 0x100 bit, not zero.
    EXPECT_EQ(s.PLFlags & 0x01u, 0u);
    EXPECT_EQ(s.PLFlags & 0x38u, 0u);
    EXPECT_EQ(s.PLFlags & 0x180u, 0x100u);
    EXPECT_EQ(s.DefectT1, 0);
    EXPECT_EQ(s.DefectT2, 0);
    EXPECT_EQ(s.PseudoEnable, 0);
    EXPECT_EQ(s.PseudoStart, 0u);
    EXPECT_EQ(s.PseudoEnd, 0u);
}

TEST(PlSettingsLoad, EmptyTreeGivesDefaults)
{
    // Both white balance modes are run, each on a fresh rig, because they load different keys and
    // fill different fields.
    for (bool tempTint : {true, false}) {
        PlRig rig(PlModelKind::Colour12, {tempTint});
        rig.build().PlbNew(nullptr);
        expectEmptyTreeDefaults(*rig.pl->ActivePipeline(), tempTint);
    }
}

TEST(PlSettingsLoad, NoTreeGivesDefaultsAndWritesNothing)
{
    // The second option leaves the settings tree out, which the assertion confirms before the
    // load. Without that check the test could pass on an empty tree and prove nothing about a null
    // one.
    PlRig rig(PlModelKind::Colour12, {true, false});
    ASSERT_EQ(rig.cfg->tree, nullptr);
    rig.build().PlbNew(nullptr);
    PLPipeline *p = rig.pl->ActivePipeline();
    expectEmptyTreeDefaults(*p, true);
    // Saving without a tree has to return quietly and must not create one, so the pointer is still
    // null afterwards.
    PL_SaveSettings(p);
    EXPECT_EQ(rig.cfg->tree, nullptr);
}

// Runs one stored text per row through a complete load, then reads back the field it ends up in. A
// rig per row keeps one key from influencing the next.
TEST(PlSettingsLoad, StoredTextToLoadedValue)
{
    using Get = std::function<int64_t(const PLPipeline &)>;
    // The getters return int64_t so that a negative PseudoEnable and a PseudoEnd above the signed
    // 32-bit range can be compared through the same type.
    const Get target = [](const PLPipeline &p) { return p.Settings.AutoExposureTarget; };
    // The mask 0x1F9 takes in Negative, the rotation, the tone mapping and bit 0x40. Expected
    // values therefore include the default tone mapping: Rotate 90 gives 0x100 + 0x08 = 0x108.
    const Get flags = [](const PLPipeline &p) { return p.Settings.PLFlags & 0x1F9u; };
    struct Case {
        const char *key;
        const char *text;
        Get get;
        int64_t expected;
    };
    // Out-of-range input is not handled the same way for each key. Some values move to the nearest
    // limit (AutoExposureTarget 5 gives 16, Gamma 500 gives 180), others fall back to the default
    // (AutoExposureTarget 300 gives 120, AePercent 100 gives 0). Text with trailing letters gives
    // the default, while a trailing space is accepted. PseudoStart stops at 2^24 - 1, but
    // PseudoEnd takes 2^31.
    const Case cases[] = {
        {"AePercent", "100", [](const PLPipeline &p) { return p.Settings.AePercent; }, 0},
        {"AePercent", "99", [](const PLPipeline &p) { return p.Settings.AePercent; }, 99},
        {"AutoExposureTarget", "5", target, 16},
        {"AutoExposureTarget", "300", target, 120},
        {"AutoExposureTarget", "12abc", target, 120},
        {"AutoExposureTarget", "200 ", target, 200},
        {"Gamma", "-5", [](const PLPipeline &p) { return p.Settings.Gamma; }, 20},
        {"Gamma", "500", [](const PLPipeline &p) { return p.Settings.Gamma; }, 180},
        {"Gamma", "12abc", [](const PLPipeline &p) { return p.Settings.Gamma; }, 100},
        {"Contrast", "-300", [](const PLPipeline &p) { return p.Settings.Contrast; }, -255},
        {"Rotate", "45", flags, 0x100},
        {"Rotate", "90", flags, 0x108},
        {"Rotate", "270", flags, 0x120},
        {"ToneMapping", "7", flags, 0x100},
        {"ToneMapping", "0", flags, 0x000},
        {"ToneMapping", "1", flags, 0x080},
        {"Negative", "3", flags, 0x101},
        {"PseudoEnable", "-3", [](const PLPipeline &p) { return p.Settings.PseudoEnable; }, -1},
        {"PseudoEnable", "300", [](const PLPipeline &p) { return p.Settings.PseudoEnable; }, 26},
        {"PseudoEnable", "70000", [](const PLPipeline &p) { return p.Settings.PseudoEnable; }, 0},
        {"PseudoStart", "16777216", [](const PLPipeline &p) { return p.Settings.PseudoStart; }, 0},
        {"PseudoStart", "16777215", [](const PLPipeline &p) { return p.Settings.PseudoStart; },
         16777215},
        {"PseudoEnd", "2147483648", [](const PLPipeline &p) { return p.Settings.PseudoEnd; },
         2147483648LL},
        {"VideoDemosaic", "5", [](const PLPipeline &p) { return p.Settings.VideoDemosaic; }, 0},
        {"StillDemosaic", "4", [](const PLPipeline &p) { return p.Settings.StillDemosaic; }, 4},
        {"MirrorDirection", "9", [](const PLPipeline &p) { return p.Settings.MirrorDirection; }, 3},
        {"ExpoTimeDamp", "2000", [](const PLPipeline &p) { return p.Settings.ExpoTimeDamp; }, 1000},
        {"AeThreshold", "1", [](const PLPipeline &p) { return p.Settings.AeThreshold; }, 2},
        {"AeThreshold", "20", [](const PLPipeline &p) { return p.Settings.AeThreshold; }, 15},
        {"HZ50", "7", [](const PLPipeline &p) { return p.Settings.HZ50; }, 2},
        {"AERectLeft", "-5", [](const PLPipeline &p) { return p.Settings.AERectLeft; }, 0},
        {"ABBRectBottom", "20000000", [](const PLPipeline &p) { return p.Settings.ABBRectBottom; },
         10000000},
        {"AutoExposureEnable", "-4",
         [](const PLPipeline &p) { return p.Settings.AutoExposureEnable; }, 0},
        {"AutoExposureEnable", "7",
         [](const PLPipeline &p) { return p.Settings.AutoExposureEnable; }, 1},
        {"MonochromeEnable", "9", [](const PLPipeline &p) { return p.Settings.MonochromeEnable; },
         1},
        {"Hue", "-500", [](const PLPipeline &p) { return p.Settings.Hue; }, -180},
        {"ExposureTime", "50", [](const PLPipeline &p) { return p.AeExpoTime; }, 100},
        {"ExposureTime", "3000000", [](const PLPipeline &p) { return p.Settings.ExposureTime; },
         2000000},
        {"ExposureAGain", "9000", [](const PLPipeline &p) { return p.AeExpoGain; }, 5000},
        {"WhiteBalanceTemp", "100", [](const PLPipeline &p) { return p.Settings.WhiteBalanceTemp; },
         2000},
        {"DefectT1", "101", [](const PLPipeline &p) { return p.Settings.DefectT1; }, 100},
    };
    for (const Case &c : cases) {
        PlRig rig(PlModelKind::Colour12);
        PlBase &pl = rig.build();
        // The key has to be in the tree before PlbNew, since creating the pipeline is what loads
        // it.
        rig.put(c.key, c.text);
        pl.PlbNew(nullptr);
        EXPECT_EQ(c.get(*pl.ActivePipeline()), c.expected) << c.key << " = " << c.text;
    }
}

// Stored gains are signed offsets around 128, limited to -127..127 before the shift. So -200
// becomes -127 and gives 1, 10 gives 138, and 300 becomes 127 and gives 255.
TEST(PlSettingsLoad, RgbGainsAreLimited)
{
    PlRig rig(PlModelKind::Colour12, {false});
    PlBase &pl = rig.build();
    rig.put("WBGainR", "-200");
    rig.put("WBGainG", "10");
    rig.put("WBGainB", "300");
    pl.PlbNew(nullptr);
    const PLPipeline *p = pl.ActivePipeline();
    EXPECT_EQ(p->WbGain[0], 1);
    EXPECT_EQ(p->WbGain[1], 138);
    EXPECT_EQ(p->WbGain[2], 255);
}

// Within the tested mask, 0x40 means CG 1, 0x200 means CG 2 and 0x4000 means low noise. The
// highest CG depends on the model: 3 comes down to 1 on the plain model, but to 2 with
// MODEL_FLAG_CGHDR, and bit 56 also admits 2.
TEST(PlSettingsLoad, ConversionGainAndLowNoise)
{
    struct Case {
        const char *what;
        uint64_t extraFlags;
        const char *cg;
        const char *lowNoise;
        uint32_t expected; // PLFlags & 0x4240
    };
    const Case cases[] = {
        {"defaults", 0, nullptr, nullptr, 0x4040},
        {"CG 3 clamps to 1", 0, "3", nullptr, 0x4040},
        {"CG 3 with CGHDR", MODEL_FLAG_CGHDR, "3", nullptr, 0x4200},
        {"CG 2 with bit 56", 1ull << 56, "2", nullptr, 0x4200},
        {"CG 0, low noise off", 0, "0", "0", 0x0000},
    };
    for (const Case &c : cases) {
        PlRig rig(PlModelKind::CgLowNoise);
        rig.model.entry.model.flag |= c.extraFlags;
        PlBase &pl = rig.build();
        // A null text leaves the key out of the tree, so the row shows the default: CG 1 and low
        // noise on, 0x40 + 0x4000 = 0x4040.
        if (c.cg)
            rig.put("CG", c.cg);
        if (c.lowNoise)
            rig.put("LowNoise", c.lowNoise);
        pl.PlbNew(nullptr);
        EXPECT_EQ(pl.ActivePipeline()->Settings.PLFlags & 0x4240u, c.expected) << c.what;
    }
}

// A mono pipeline has to ignore the colour keys and read the black offset instead; the second half
// shows the reverse for a colour model.
TEST(PlSettingsKeys, MonoModelUsesItsOwnKeys)
{
    PlRig rig(PlModelKind::Mono8);
    PlBase &pl = rig.build();
    // The value 7 differs from the defaults expected below. Were these keys read, Hue would no
    // longer be 0 and the temperature would no longer be 6503.
    const char *colourOnly[] = {
        "WhiteBalanceTemp", "WhiteBalanceTint", "WBGainR",       "Hue",          "Saturation",
        "Brightness",       "MonochromeEnable", "AwbContinuous", "VideoDemosaic"};
    for (const char *key : colourOnly)
        rig.put(key, "7");
    rig.put("BBG0", "300");
    pl.PlbNew(nullptr);
    const PLPipeline *p = pl.ActivePipeline();
    EXPECT_EQ(p->Settings.Hue, 0);
    EXPECT_EQ(p->Settings.Saturation, 128);
    // Mono models report MonochromeEnable as 1, where the other colour settings keep their usual
    // defaults.
    EXPECT_EQ(p->Settings.MonochromeEnable, 1);
    EXPECT_EQ(p->Settings.WhiteBalanceTemp, 6503u);
    EXPECT_EQ(p->Settings.AwbContinuous, 0);
    EXPECT_EQ(p->Settings.VideoDemosaic, 0);
    for (uint16_t b : p->Settings.BlackOffsets)
        EXPECT_EQ(b, 255) << "BBG of the format, limited, into all three";

    // A colour model leaves the black offsets at 0 even though BBG0 is present with a valid
    // number.
    PlRig colour(PlModelKind::Colour12);
    colour.build();
    colour.put("BBG0", "40");
    colour.pl->PlbNew(nullptr);
    EXPECT_EQ(colour.pl->ActivePipeline()->Settings.BlackOffsets[1], 0) << "colour skips BBG";
}

// With per-resolution exposure the key name ends in the resolution index. Three different stored
// times make it visible which key was used: index 1 reads ExposureTime1 and gets 7000.
TEST(PlSettingsKeys, PerResolutionExposureKey)
{
    PlRig rig(PlModelKind::Colour12);
    rig.model.usePerResolutionExposure();
    rig.model.entry.defRes = 1;
    PlBase &pl = rig.build();
    rig.put("ExposureTime", "5000");
    rig.put("ExposureTime1", "7000");
    rig.put("ExposureTime2", "9000");
    pl.PlbNew(nullptr);
    EXPECT_EQ(pl.ActivePipeline()->Settings.ExposureTime, 7000u);

    // The save has to go to the same indexed key as the load. The plain key keeps 5000, so values
    // for other modes are not overwritten.
    pl.ActivePipeline()->Settings.ExposureTime = 8000;
    PL_SaveSettings(pl.ActivePipeline());
    EXPECT_EQ(rig.key("ExposureTime1"), "8000");
    EXPECT_EQ(rig.key("ExposureTime"), "5000");
}

// The rectangle keys come in the same order for each model kind, so the expected lists share this
// block.
const std::vector<std::string> kRectKeyOrder = {"AERectLeft",   "AERectTop",     "AERectRight",
                                                "AERectBottom", "AWBRectLeft",   "AWBRectTop",
                                                "AWBRectRight", "AWBRectBottom", "ABBRectLeft",
                                                "ABBRectTop",   "ABBRectRight",  "ABBRectBottom"};

// Puts the rectangle keys between the model's leading keys and its closing ones. head is taken by
// value because it is extended and returned.
std::vector<std::string> withRects(std::vector<std::string> head,
                                   const std::vector<std::string> &tail)
{
    head.insert(head.end(), kRectKeyOrder.begin(), kRectKeyOrder.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The order in which keys are written is part of what is checked, not just their presence, so a
// reordered save fails here.
TEST(PlSettingsSave, KeyOrder)
{
    const std::vector<std::string> tail = {"HZ50",        "Negative",  "Rotate",
                                           "ToneMapping", "DefectT1",  "DefectT2",
                                           "PseudoStart", "PseudoEnd", "PseudoEnable"};
    const std::vector<std::string> colour =
        withRects({"VideoDemosaic",    "StillDemosaic", "AutoExposureTarget", "AutoExposureEnable",
                   "AePercent",        "ExposureTime",  "ExposureAGain",      "WhiteBalanceTemp",
                   "WhiteBalanceTint", "Hue",           "Saturation",         "Brightness",
                   "MonochromeEnable", "AwbContinuous", "Contrast",           "Gamma",
                   "MirrorDirection",  "AePolicy",      "AeThreshold",        "ExpoTimeDamp",
                   "ExpoGainDamp"},
                  tail);
    // The mono list is the colour list without demosaicing, white balance, hue, saturation,
    // brightness and the monochrome switch.
    const std::vector<std::string> mono =
        withRects({"AutoExposureTarget", "AutoExposureEnable", "AePercent", "ExposureTime",
                   "ExposureAGain", "Contrast", "Gamma", "MirrorDirection", "AePolicy",
                   "AeThreshold", "ExpoTimeDamp", "ExpoGainDamp"},
                  tail);
    // LowNoise and CG sit in the middle of the closing keys, after Negative and ToneMapping, so
    // this model needs a tail of its own.
    const std::vector<std::string> cgTail = {"HZ50",        "Negative",  "LowNoise",    "Rotate",
                                             "ToneMapping", "CG",        "DefectT1",    "DefectT2",
                                             "PseudoStart", "PseudoEnd", "PseudoEnable"};
    // Two differences from the colour head: AntiShutterEffect follows AePercent, and the three
    // WBGain keys take the place of temperature and tint.
    const std::vector<std::string> rgb = withRects({"VideoDemosaic",
                                                    "StillDemosaic",
                                                    "AutoExposureTarget",
                                                    "AutoExposureEnable",
                                                    "AePercent",
                                                    "AntiShutterEffect",
                                                    "ExposureTime",
                                                    "ExposureAGain",
                                                    "WBGainR",
                                                    "WBGainG",
                                                    "WBGainB",
                                                    "Hue",
                                                    "Saturation",
                                                    "Brightness",
                                                    "MonochromeEnable",
                                                    "AwbContinuous",
                                                    "Contrast",
                                                    "Gamma",
                                                    "MirrorDirection",
                                                    "AePolicy",
                                                    "AeThreshold",
                                                    "ExpoTimeDamp",
                                                    "ExpoGainDamp"},
                                                   cgTail);
    struct Case {
        const char *what;
        PlModelKind kind;
        bool tempTint;
        uint32_t features;
        // A reference to one of the lists above, which must stay alive for as long as the table is
        // used.
        const std::vector<std::string> &expected;
    };
    const Case cases[] = {
        {"colour, temperature/tint", PlModelKind::Colour12, true, 0, colour},
        {"mono", PlModelKind::Mono8, true, 0, mono},
        {"CG, low noise, anti-shutter, RGB gains", PlModelKind::CgLowNoise, false, 1u << 8, rgb},
    };
    for (const Case &c : cases) {
        PlRig rig(c.kind, {c.tempTint});
        PlBase &pl = rig.build();
        // Bit 8 is what brings AntiShutterEffect into the saved keys. It is set before PlbNew so
        // that load and save see the same device.
        rig.device->featureFlags = c.features;
        pl.PlbNew(nullptr);
        // Clearing after the load makes sure that keys() lists what the save wrote, in the order
        // written.
        rig.clearTree();
        PL_SaveSettings(pl.ActivePipeline());
        EXPECT_EQ(rig.keys(), c.expected) << c.what;
    }
}

TEST(PlSettingsSave, ValueTexts)
{
    PlRig rig(PlModelKind::Colour12, {false});
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    PLPipeline *p = pl.ActivePipeline();
    p->Settings.PseudoEnable = -1;
    p->Settings.Contrast = -20;
    // Rotation 180, tone mapping 1 and Negative, packed as the save will find them; each has to
    // come out as its own key.
    p->Settings.PLFlags = 0x10 | 0x80 | 0x01;
    // Saved as 1 - 128 = -127, the reverse of the shift made on loading.
    p->WbGain[0] = 1;
    PL_SaveSettings(p);
    EXPECT_EQ(rig.key("PseudoEnable"), "-1");
    EXPECT_EQ(rig.key("Contrast"), "-20");
    EXPECT_EQ(rig.key("WBGainR"), "-127");
    EXPECT_EQ(rig.key("Rotate"), "180");
    EXPECT_EQ(rig.key("ToneMapping"), "1");
    EXPECT_EQ(rig.key("Negative"), "1");
    EXPECT_EQ(rig.key("AutoExposureTarget"), "120") << "u8 as a number, not a character";
}

// Changes the stored settings away from their defaults, saves, rebuilds the pipeline from the tree
// and compares. It runs once per white balance mode, as each mode stores different keys.
TEST(PlSettingsSave, RoundTrip)
{
    for (bool tempTint : {true, false}) {
        PlRig rig(PlModelKind::CgLowNoise, {tempTint});
        PlBase &pl = rig.build();
        rig.device->featureFlags = 1u << 8;
        pl.PlbNew(nullptr);
        PLPipeline *p = pl.ActivePipeline();
        PLSettings &s = p->Settings;
        s.VideoDemosaic = 3, s.StillDemosaic = 2, s.AutoExposureEnable = 0;
        s.AutoExposureTarget = 77, s.AePercent = 42, s.AntiShutterEffect = 1;
        s.ExposureTime = 12345, s.ExposureAGain = 321;
        // With RGB gains, temperature and tint have no key in the tree. They keep their loaded
        // values here, otherwise the comparison of the whole struct would differ after the reload.
        s.WhiteBalanceTemp = tempTint ? 4500 : s.WhiteBalanceTemp;
        s.WhiteBalanceTint = tempTint ? 1800 : s.WhiteBalanceTint;
        p->WbGain[0] = 40, p->WbGain[1] = 128, p->WbGain[2] = 250;
        s.Hue = -45, s.Saturation = 200, s.Brightness = -12, s.MonochromeEnable = 1;
        s.AwbContinuous = -9, s.Contrast = 33, s.Gamma = 150, s.MirrorDirection = 2;
        s.AePolicy = 3, s.AeThreshold = 9, s.ExpoTimeDamp = 700, s.ExpoGainDamp = 999;
        // The rectangles are set in pixels, while the tree holds relative values. Coming back to
        // the same pixels shows that rounding in the two conversions cancels out, also at the odd
        // edges 1919 and 1079.
        p->AeRectPx = {100, 200, 960, 540};
        p->AwbRectPx = {0, 0, 1919, 1079};
        p->AbbRectPx = {480, 270, 1440, 810};
        s.HZ50 = 1;
        // Low noise (0x4000) is on by default, so leaving it out checks that an "off" survives.
        // 0x1000 has no key in the lists of KeyOrder and matches only because the load itself sets
        // it.
        s.PLFlags = 0x01 | 0x20 | 0x80 | 0x40 | 0x1000;
        s.DefectT1 = 30, s.DefectT2 = 90;
        s.PseudoStart = 0x123456, s.PseudoEnd = 0xFFFFFF, s.PseudoEnable = -1;
        PL_SaveSettings(p);
        // Copied after the save, because the save also brings the relative rectangles in Settings
        // up to date from the pixel ones. A copy made earlier would still hold the old rectangles.
        const PLSettings saved = p->Settings;
        const int32_t gains[3] = {p->WbGain[0], p->WbGain[1], p->WbGain[2]};
        const PlRect px[3] = {p->AeRectPx, p->AwbRectPx, p->AbbRectPx};

        // p and s are invalid from here on, which is why the values to compare were copied first.
        // Both pipeline pointers are cleared so that PlbNew does not meet the deleted object.
        PL_Delete(p);
        pl.Pl8 = pl.Pl16 = nullptr;
        pl.PlbNew(nullptr);
        const PLPipeline *q = pl.ActivePipeline();
        // Compares the struct byte by byte, padding included, so fields that this test does not
        // set have to come back unchanged as well.
        EXPECT_EQ(std::memcmp(&saved, &q->Settings, sizeof(PLSettings)), 0) << tempTint;
        EXPECT_EQ(q->AeRectPx, px[0]);
        EXPECT_EQ(q->AwbRectPx, px[1]);
        EXPECT_EQ(q->AbbRectPx, px[2]);
        // Gains are stored only in RGB mode; with temperature and tint the values set above are
        // not expected back.
        if (!tempTint) {
            EXPECT_EQ(q->WbGain[0], gains[0]);
            EXPECT_EQ(q->WbGain[2], gains[2]);
        }
    }
}

// Relative = pixels x 10000000 / size, rounded down, on a 1920 x 1080 picture: 960 gives 5000000.
TEST(PlSettingsRects, RelativeFromPixels)
{
    PlRig rig(PlModelKind::Colour12);
    rig.build().PlbNew(nullptr);
    PLPipeline *p = rig.pl->ActivePipeline();
    EXPECT_EQ(PL_RectToRelative8(p, {960, 0, 1920, 1080}),
              (PlRect{5000000, 0, 10000000, 10000000}));
    // A negative edge gives 0. One pixel gives 10000000 / 1920 = 5208 across and 10000000 / 1080 =
    // 9259 down.
    EXPECT_EQ(PL_RectToRelative16(p, {-1, 1, 1, 1}), (PlRect{0, 9259, 5208, 9259}));
    // 1000000 x 10000000 / 1920 is about 5.2 billion, above 2^32, and gives 0 rather than a
    // wrapped number or the upper limit.
    EXPECT_EQ(PL_RectToRelative8(p, {1000000, 0, 0, 0}).left, 0) << "2^32 or more gives 0";
    // The zero width has to be caught before the division.
    p->Width = 0;
    EXPECT_EQ(PL_RectToRelative8(p, {10, 0, 0, 0}).left, 0) << "zero width";
}

} // namespace
} // namespace calvex::test
