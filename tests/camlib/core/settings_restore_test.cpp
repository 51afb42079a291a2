// Device-level settings: what the first open restores from the settings tree, the ROI and
// I/O restores, and what a flush writes back.

#include "camlib/core/settings_restore.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/cio.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/stream_test_pl.h"

namespace calvex::test
{
namespace
{

// Switches debug and error logging on for one scope and captures the texts. The destructor puts
// back the whole flag word, so later tests see the levels that were set before.
struct Log {
    Log() : saved(g_privateFlags.load())
    {
        g_privateFlags.store(saved | PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_ERROR);
        sink.install();
    }
    ~Log() { g_privateFlags.store(saved); }
    uint32_t saved;
    CaptureLogSink sink;
};

using Getter = std::function<int64_t(RecordingPlBase &, StreamTestDevice &)>;

// Checks how one stored value ends up in its field: kept, limited to its range, replaced by a
// default, or ignored. The fields start away from their defaults (binning 4, bit range 7), so a
// binning of 1 for a missing key proves that the restore writes the default, while a bit range
// still at 7 proves that this key leaves the field alone.
TEST(SettingsRestore, KeyValues)
{
    struct Case {
        const char *what;
        const char *key;
        const char *stored; // null: key missing (the tree exists)
        uint64_t flags;
        Getter get;
        int64_t expected;
    };
    const Getter binning = [](RecordingPlBase &, StreamTestDevice &d) { return d.binning_; };
    const Getter black = [](RecordingPlBase &b, StreamTestDevice &) { return b.BlackLevel; };
    const uint64_t raw10and12 = MODEL_FLAG_RAW10 | MODEL_FLAG_RAW12 | MODEL_FLAG_BLACKLEVEL;
    // Out-of-range binning (0 or 9) falls back to 1 instead of going to the nearest limit, and
    // 130, which is 0x82, comes back as 0x81. The sharpening values are limited instead: radius 0
    // becomes 1, radius 11 becomes 10 and strength 600 becomes 500. The black level limit follows
    // the deepest raw format, so 497 becomes 496 with RAW12 present but 124 with RAW10 as the
    // deepest.
    const Case cases[] = {
        {"binning kept", "Binning", "2", 0, binning, 2},
        {"binning averaging form", "Binning", "130", 0, binning, 0x81},
        {"binning 0", "Binning", "0", 0, binning, 1},
        {"binning 9", "Binning", "9", 0, binning, 1},
        {"binning missing", "Binning", nullptr, 0, binning, 1},
        {"USM radius 0", "UsmRadius", "0", 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.UsmRadius; }, 1},
        {"USM radius 11", "UsmRadius", "11", 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.UsmRadius; }, 10},
        {"USM strength 600", "UsmStrength", "600", 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.UsmStrength; }, 500},
        {"speed above the maximum", "FrameRate", "7", 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.Speed; }, 2},
        {"black level 496 on RAW10 + RAW12", "BlackLevel", "496", raw10and12, black, 496},
        {"black level 497 on RAW10 + RAW12", "BlackLevel", "497", raw10and12, black, 496},
        {"black level on RAW10 only", "BlackLevel", "497", MODEL_FLAG_RAW10 | MODEL_FLAG_BLACKLEVEL,
         black, 124},
        {"bit range missing keeps the current", "BitRange", nullptr, 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.BitRange; }, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamPlRig rig(PlModelKind::Colour12);
        rig.model.entry.model.flag = MODEL_FLAG_CMOS | MODEL_FLAG_RAW8 | c.flags;
        // RAW12 is added only for cases that give no flags of their own; otherwise it would raise
        // the black level limit of the RAW10 case from 124 to 496.
        if (!c.flags)
            rig.model.entry.model.flag |= MODEL_FLAG_RAW12;
        RecordingPlBase &b = rig.build();
        // This feature bit opens the gate of BitRange, so in the last case the missing key, and
        // not a closed gate, is what keeps the 7.
        rig.dev().featureFlags = 0x8000000;
        rig.dev().binning_ = 4;
        b.BitRange = 7;
        rig.put("Other", "1"); // the tree exists even when the key does not
        if (c.stored)
            rig.put(c.key, c.stored);
        uint32_t still = 0;
        RestoreDeviceSettings(b, still);
        EXPECT_EQ(c.get(b, rig.dev()), c.expected);
    }
}

// Runs each key twice, with and without the model flag, feature bit or overclock limit that it
// depends on. With the gate closed, a stored value must leave the field exactly as the build set
// it.
TEST(SettingsRestore, GatedKeysAreReadOnlyUnderTheirFlagOrFeature)
{
    struct Case {
        const char *key;
        const char *stored;
        uint64_t flag;
        uint32_t feature;
        uint8_t overclock;
        Getter get;
        int64_t restored;
    };
    // Some stored values exceed their range on purpose, so the open gate also shows the limit:
    // HdrThreshold 5000 becomes 4094 and GlobalResetMode 5 becomes 1. For Overclock the device
    // maximum is both gate and limit: with 0 the key is ignored, with 4 the stored 9 becomes 4.
    const Case cases[] = {
        {"Skip", "1", MODEL_FLAG_BINSKIP, 0, 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.Skip; }, 1},
        {"Fan", "2", MODEL_FLAG_FAN, 0, 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.Fan; }, 2},
        {"TEC", "1", MODEL_FLAG_TEC_ONOFF, 0, 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.TEC; }, 1},
        {"TECTarget", "-100", MODEL_FLAG_TEC_ONOFF, 0, 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.TECTarget; }, -100},
        {"Heat", "3", MODEL_FLAG_HEAT, 0, 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.Heat; }, 3},
        {"LightSource", "9", MODEL_FLAG_LIGHTSOURCE, 0, 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.LightSource; }, 9},
        {"LowPower", "1", 0, 0x1000, 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.LowPower; }, 1},
        {"Denoise", "50", 0, 0x20, 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.Denoise; }, 50},
        {"HdrK", "300", 0, 0x4000, 0, [](RecordingPlBase &b, StreamTestDevice &) { return b.HdrK; },
         300},
        {"HdrB", "7", 0, 0x4000, 0, [](RecordingPlBase &b, StreamTestDevice &) { return b.HdrB; },
         7},
        {"HdrThreshold", "5000", 0, 0x4000, 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.HdrThreshold; }, 4094},
        {"GlobalResetMode", "5", 0, 0x400, 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.GlobalResetMode; }, 1},
        {"BitRange", "12", 0, 0x8000000, 0,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.BitRange; }, 12},
        {"CDS", "40", 0, 0x100000, 0, [](RecordingPlBase &b, StreamTestDevice &) { return b.CDS; },
         40},
        {"Overclock", "9", 0, 0, 4,
         [](RecordingPlBase &b, StreamTestDevice &) { return b.Overclock; }, 4},
    };
    for (const Case &c : cases) {
        for (bool gated : {false, true}) {
            SCOPED_TRACE(std::string(c.key) + (gated ? " with its gate" : " without its gate"));
            StreamPlRig rig(PlModelKind::Colour12);
            // These limits are wide enough for the stored fan speed 2, heat 3 and TEC target -100
            // to pass unchanged.
            rig.model.entry.model.maxfanspeed = 3;
            rig.model.entry.heatMax = 5;
            rig.model.entry.tecTargetMin = -500;
            rig.model.entry.tecTargetMax = 500;
            rig.model.entry.model.flag |= gated ? c.flag : 0;
            RecordingPlBase &b = rig.build();
            rig.dev().featureFlags = gated ? c.feature : 0;
            rig.dev().overClockMax = gated ? c.overclock : 0;
            // Read after the build and before the restore, so it holds the field's own starting
            // value, whatever that is.
            const int64_t before = c.get(b, rig.dev());
            rig.put(c.key, c.stored);
            uint32_t still = 0;
            RestoreDeviceSettings(b, still);
            EXPECT_EQ(c.get(b, rig.dev()), gated ? c.restored : before);
        }
    }
}

// Reads the order of the restore steps from the log: the preview size comes first, then the
// pipeline build, which must already see the restored pixel format, then the black balance. The
// defect step falls between size and build, and is left out on the 7415 variant.
TEST(SettingsRestore, OrderOfTheFirstOpen)
{
    for (bool is7415 : {false, true}) {
        SCOPED_TRACE(is7415 ? "7415 variant" : "other");
        Log log;
        StreamPlRig rig(PlModelKind::ThreeFormats);
        rig.model.usePerResolutionExposure();
        RecordingPlBase &b = rig.build();
        b.is7415 = is7415;
        rig.put("PreviewSize", "2");
        rig.put("PixelFormat", "2");
        // The suffix 2 matches the restored PreviewSize, so the value 5 in the log also shows that
        // the black balance was looked up after the size was known.
        rig.put("BBR2", "5");
        uint32_t still = 0;
        RestoreDeviceSettings(b, still);
        const auto texts = log.sink.texts();
        // Gives the index of the first text with this prefix, or texts.size() if there is none. A
        // missing line would therefore compare as later than every real one, which is why presence
        // is asserted against end before the order is compared.
        const auto at = [&](const std::string &prefix) {
            return std::find_if(texts.begin(), texts.end(),
                                [&](const std::string &t) { return t.rfind(prefix, 0) == 0; }) -
                   texts.begin();
        };
        const auto end = static_cast<ptrdiff_t>(texts.size());
        ASSERT_LT(at("First: 2"), end);
        ASSERT_LT(at("PlbNew: pixelformat = 2"), end) << "format restored before the build";
        ASSERT_LT(at("PL_SetBlackBalance: 5"), end);
        EXPECT_LT(at("First: 2"), at("PlbNew"));
        EXPECT_LT(at("PlbNew"), at("PL_SetBlackBalance"));
        if (is7415) {
            EXPECT_EQ(at("test: PlbInitDefect"), end);
        } else {
            EXPECT_LT(at("First: 2"), at("test: PlbInitDefect"));
            EXPECT_LT(at("test: PlbInitDefect"), at("PlbNew"));
        }
        ASSERT_NE(b.ActivePipeline(), nullptr);
        EXPECT_EQ(b.ActivePipeline()->ResolutionIndex, 2u);
    }
}

// Shows which key supplies the format and when it is accepted. Without per-resolution lists the
// general key counts; as soon as any list exists, even for another resolution, PixelFormat0 is
// used instead.
TEST(SettingsRestore, PixelFormat)
{
    struct Case {
        const char *what;
        std::vector<std::vector<uint8_t>> lists; // per resolution
        const char *general;                     // "PixelFormat"
        const char *perRes;                      // "PixelFormat0"
        uint8_t expected;
    };
    // Stored numbers select a format: 1 gives RAW10 and 2 gives RAW12. An empty list for the
    // current resolution restricts nothing, but a filled one admits only what it names: with
    // {RAW12}, a stored 1 ends as RAW8 while a stored 2 is kept. The 4 names no format of this
    // model and ends as RAW8 too.
    const Case cases[] = {
        {"no lists: the general key", {}, "2", "1", RAW12},
        {"lists elsewhere, current empty: the per-resolution key", {{}, {RAW8}}, "2", "1", RAW10},
        {"current list lacks it", {{RAW12}}, "1", "1", RAW8},
        {"current list has it", {{RAW12}}, "1", "2", RAW12},
        {"unsupported format", {}, "4", nullptr, RAW8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamPlRig rig(PlModelKind::ThreeFormats);
        rig.model.usePerResolutionExposure();
        RecordingPlBase &b = rig.build();
        // The position in the vector is the resolution index, so the first list belongs to
        // resolution 0, the current one here.
        for (const auto &formats : c.lists) {
            ResPixelFormatList l;
            for (uint8_t f : formats)
                l.formats[l.count++] = f;
            rig.dev().resExclusions.push_back(l);
        }
        if (c.general)
            rig.put("PixelFormat", c.general);
        if (c.perRes)
            rig.put("PixelFormat0", c.perRes);
        uint32_t still = 0;
        RestoreDeviceSettings(b, still);
        EXPECT_EQ(b.PixelFormat, c.expected);
    }
}

// The stored region reaches the callback only if the value of roi3 equals the current resolution
// index, no offset is negative, god is off and a settings tree exists. If one condition fails, the
// callback is not called at all.
TEST(SettingsRestore, Roi)
{
    struct Case {
        const char *what;
        const char *roi;
        const char *xOffset;
        bool god;
        bool tree;
        bool applied;
    };
    const Case cases[] = {
        {"stored for this resolution", "3", "16", false, true, true},
        {"stored for another resolution", "2", "16", false, true, false},
        {"negative offset", "3", "-2", false, true, false},
        {"god", "3", "16", true, true, false},
        {"no tree", "3", "16", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamPlRig rig(PlModelKind::Colour12, PlRigOptions(true, c.tree));
        rig.model.usePerResolutionExposure();
        rig.model.entry.model.preview = 4;
        // Adds resolution 3 as 320 x 240, large enough for the stored region: 16 + 200 = 216
        // columns and 8 + 100 = 108 rows.
        rig.model.res[3] = {320, 240, 120, 4, 1};
        RecordingPlBase &b = rig.build();
        b.ResolutionIndex = 3;
        rig.cfg->god = c.god ? 1 : 0;
        if (c.tree) {
            rig.put("roi3", c.roi);
            rig.put("xOffset3", c.xOffset);
            rig.put("yOffset3", "8");
            rig.put("xWidth3", "200");
            rig.put("yHeight3", "100");
        }
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> calls;
        RestoreRoi(b, [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
            calls.emplace_back(x, y, w, h);
            return S_OK;
        });
        if (c.applied) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0], std::make_tuple(16u, 8u, 200u, 100u));
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

// Records the trigger-source call of the I/O restore.
class RecordingIo : public CIo
{
public:
    int32_t IoCtrlType14(uint8_t source) override
    {
        sources.push_back(source);
        return S_OK;
    }
    std::vector<uint8_t> sources;
};

TEST(SettingsRestore, IoControl)
{
    using Call = std::tuple<uint32_t, uint32_t, int32_t>;
    StreamPlRig rig(PlModelKind::Colour12);
    rig.model.entry.model.ioctrol = 2;
    RecordingPlBase &b = rig.build();
    rig.put("Io1x4", "7");
    rig.put("Io0x16", "9000000");
    // A source of 9 is out of range and is replaced by 5, the same value that a missing key gives.
    rig.put("Io0x14", "9");
    RecordingIo io;
    std::vector<Call> calls;
    uint32_t failType = 0;
    const IoControlFn control = [&](uint32_t line, uint32_t type, int32_t value) {
        calls.emplace_back(line, type, value);
        return line == 0 && type == failType ? E_FAIL : S_OK;
    };
    RestoreIo(b, &io, control);
    EXPECT_EQ(io.sources, (std::vector<uint8_t>{5}));
    const auto find = [&](uint32_t line, uint32_t type) {
        return std::find_if(calls.begin(), calls.end(), [&](const Call &c) {
            return std::get<0>(c) == line && std::get<1>(c) == type;
        });
    };
    ASSERT_NE(find(1, 4), calls.end());
    EXPECT_EQ(std::get<2>(*find(1, 4)), 1) << "7 limited to the maximum 1";
    ASSERT_NE(find(0, 18), calls.end());
    EXPECT_EQ(std::get<2>(*find(0, 18)), 1) << "missing: the minimum";
    // The stored 9000000 is limited to the maximum of 5000000.
    EXPECT_EQ(std::get<2>(*find(0, 16)), 5000000);
    for (uint32_t never : {58u, 42u, 46u, 44u})
        EXPECT_EQ(find(0, never), calls.end()) << never;
    for (uint32_t lineFree : {10u, 18u, 20u, 22u, 56u, 30u, 48u, 54u, 52u})
        EXPECT_EQ(find(1, lineFree), calls.end()) << lineFree;
    EXPECT_NE(find(1, 12), calls.end());
    EXPECT_EQ(calls.size(), 20u + 11u);

    // A failure ends the line: after type 8 of line 0 comes type 4 of line 1.
    calls.clear();
    failType = 8;
    rig.put("Io0x14", "3");
    RestoreIo(b, &io, control);
    EXPECT_EQ(io.sources.back(), 3);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[2], Call(0, 8, 0));
    EXPECT_EQ(calls[3], Call(1, 4, 1));

    // Missing source key: 5.
    calls.clear();
    rig.clearTree();
    rig.put("Other", "1");
    RestoreIo(b, &io, control);
    EXPECT_EQ(io.sources.back(), 5);
}

// A flush writes each key whose feature the model has, in a fixed order, to the settings tree in
// memory only. The flags, the feature bit and the low power time set here switch on the optional
// keys.
TEST(SettingsRestore, FlushWritesKeysInOrderAndLeavesStorageAlone)
{
    StreamPlRig rig(PlModelKind::Bandwidth);
    rig.model.usePerResolutionExposure();
    rig.model.entry.model.still = 2;
    rig.model.entry.model.flag |= MODEL_FLAG_BINSKIP | MODEL_FLAG_FAN | MODEL_FLAG_TEC_ONOFF |
                                  MODEL_FLAG_HEAT | MODEL_FLAG_LIGHTSOURCE | MODEL_FLAG_BLACKLEVEL |
                                  MODEL_FLAG_HIGH_FULLWELL;
    rig.model.entry.lowPowerTime = 30;
    RecordingPlBase &b = rig.build();
    rig.dev().featureFlags = 0x1000;
    b.PlbNew(nullptr);
    // The tree is emptied after the pipeline build, so the keys listed below can come only from
    // the flush.
    rig.clearTree();
    FlushCfg(b, 1);
    const std::vector<std::string> keys = rig.keys();
    const std::vector<std::string> expected = {
        "PreviewSize", "StillSize",    "Binning",  "Skip",        "FrameRate", "Precise00",
        "Bandwidth",   "Fan",          "TEC",      "TECTarget",   "Heat",      "LightSource",
        "BlackLevel",  "HighFullwell", "LowPower", "LowPowerTime"};
    // Also guards the range taken on the next line, which would run past the end if fewer keys
    // were written.
    ASSERT_GT(keys.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + expected.size()), expected);
    const auto pos = [&](const std::string &k) {
        return std::find(keys.begin(), keys.end(), k) - keys.begin();
    };
    EXPECT_LT(pos("LowPowerTime"), pos("AutoExposureEnable")) << "then the pipeline settings";
    EXPECT_LT(pos("AutoExposureEnable"), pos("BBR0")) << "then the black balance";
    EXPECT_EQ(rig.key("StillSize"), "1");
    EXPECT_FALSE(std::filesystem::exists(rig.dir + "/s.json")) << "storage waits for the dump";
}

// With a single preview size, StillSize is read into the caller's variable but a flush writes
// neither size key. Binning is checked as well, to show that the flush did write its other keys.
TEST(SettingsRestore, OnePreviewSeveralStillsRestoresButNeverWritesStillSize)
{
    StreamPlRig rig(PlModelKind::Colour12);
    rig.model.entry.model.still = 3;
    RecordingPlBase &b = rig.build();
    rig.put("StillSize", "2");
    uint32_t still = 0;
    RestoreDeviceSettings(b, still);
    EXPECT_EQ(still, 2u);
    rig.clearTree();
    FlushCfg(b, still);
    EXPECT_FALSE(rig.has("StillSize"));
    EXPECT_FALSE(rig.has("PreviewSize"));
    EXPECT_TRUE(rig.has("Binning"));
}

// The maximum is 31 shifted left by the bits beyond 8 of the deepest format: 31 x 256 = 7936 for
// 16 bits, 31 x 16 = 496 for 12 and 31 for 8. Shallower formats in the same mask do not matter,
// and GMCY12 and RAW12PACK count as 12 bits.
TEST(SettingsRestore, BlackLevelMaximumByDeepestFormat)
{
    struct Case {
        uint64_t flags;
        uint16_t maximum;
    };
    const Case cases[] = {
        {MODEL_FLAG_RAW16 | MODEL_FLAG_RAW10, 7936},
        {MODEL_FLAG_RAW14 | MODEL_FLAG_RAW10, 1984},
        {MODEL_FLAG_RAW12 | MODEL_FLAG_RAW10, 496},
        {MODEL_FLAG_GMCY12, 496},
        {MODEL_FLAG_RAW12PACK | MODEL_FLAG_RAW11, 496},
        {MODEL_FLAG_RAW11 | MODEL_FLAG_RAW10, 248},
        {MODEL_FLAG_RAW10, 124},
        {MODEL_FLAG_RAW8, 31},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BlackLevelMaximum(c.flags), c.maximum) << std::hex << c.flags;
}

} // namespace
} // namespace calvex::test
