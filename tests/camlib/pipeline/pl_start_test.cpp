// The two pipeline steps of a streaming start, on the call log of the device and of the
// processing object's later-stage operations.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/lib_config.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/stream_test_pl.h"

namespace calvex::test
{
namespace
{

using Calls = std::vector<std::string>;

// Joins the calls particular to a case with the shared setters; a is a copy, so the constant lists
// stay untouched.
Calls concat(Calls a, const Calls &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Steps 15 on the Colour12 model's defaults: black level 10 x 16, light source 255 / 2.
const Calls kSetters = {
    "PlbSetBlackLevel:160", "SetTECTarget:0", "PlbSetFan:0",     "PlbSetTec:0", "SetHeat:0",
    "SetLightSource:127",   "PlbCG:0",        "PlbApplyIspRects"};
// Step 5 on the defaults: threshold 10, radius 2, strength 0.
const std::string kUsm = "SetUSM:" + std::to_string(2u << 16 | 10u << 24) + ",force";

// Compares the complete call log of step 2 with an expected list, so a missing, additional or
// reordered call fails the case.
TEST(PlStart, Step2SendsStoredParametersInOrder)
{
    struct Case {
        const char *what;
        PlModelKind kind;
        uint64_t extraFlags;
        uint32_t features;
        // False leaves the pipeline uncreated. The calls that need its settings, SetAutoExpoEnable
        // and SetHwPercent, then drop out, while the exposure call and the setters remain.
        bool pipeline;
        // Adjusts the processing object just before the step; null means the values are used as
        // they stand after creation.
        void (*setup)(RecordingPlBase &);
        Calls expected;
    };
    // The optional calls have fixed places: bandwidth, precise value or speed go before SetUSM,
    // the feature calls sit around the auto exposure, and the defect map is read last but for the
    // setters. With bit 63 the bandwidth is dropped, yet the precise value is still sent. A held
    // precise value such as 99 goes out in place of 777.
    const Case cases[] = {
        {"plain colour model", PlModelKind::Colour12, 0, 0, true, nullptr,
         concat({kUsm, "SetAutoExpoEnable:1", "SetHwPercent:0", "CallExpoProcBoth"}, kSetters)},
        {"no pipeline: steps 6 to 8 skipped", PlModelKind::Colour12, 0, 0, false, nullptr,
         concat({kUsm, "CallExpoProcBoth"}, kSetters)},
        {"readout, denoise, test pattern, HDR, global reset; device meters itself",
         PlModelKind::Colour12, 0, 0x2000 | 0x20 | 0x4000 | 0x400 | 0x80, true,
         [](RecordingPlBase &b) {
             b.ReadoutMode = 2;
             b.Denoise = 5;
             b.TestPattern = 3;
             b.GlobalResetMode = 1;
         },
         concat({"SetReadoutMode:2", "SetDenoise", kUsm, "SetAutoExpoEnable:1", "SetTestPattern",
                 "SetHdrKb", "SetHdrThreshold", "SetGlobalReset:1", "CallExpoProcBoth"},
                kSetters)},
        {"denoise feature with Denoise 0 sends nothing", PlModelKind::Colour12, 0, 0x20, true,
         [](RecordingPlBase &b) { b.Denoise = 0; },
         concat({kUsm, "SetAutoExpoEnable:1", "SetHwPercent:0", "CallExpoProcBoth"}, kSetters)},
        {"bandwidth from the speed: (1 + 1) x 100 / (3 + 1)", PlModelKind::Bandwidth, 0, 0, true,
         [](RecordingPlBase &b) {
             b.BandwidthExplicit = 0;
             b.Speed = 1;
         },
         concat({"PlbSetBandwidth:50", "SetPrecise:777", kUsm, "SetAutoExpoEnable:1",
                 "SetHwPercent:0", "CallExpoProcBoth"},
                kSetters)},
        {"explicit bandwidth and precise value", PlModelKind::Bandwidth, 0, 0, true,
         [](RecordingPlBase &b) {
             b.BandwidthExplicit = 1;
             b.Bandwidth = 40;
             b.PreciseFrameRate = 99;
         },
         concat({"PlbSetBandwidth:40", "SetPrecise:99", kUsm, "SetAutoExpoEnable:1",
                 "SetHwPercent:0", "CallExpoProcBoth"},
                kSetters)},
        {"bit 63: no bandwidth", PlModelKind::Bandwidth, 1ull << 63, 0, true,
         [](RecordingPlBase &b) { b.BandwidthExplicit = 0; },
         concat(
             {"SetPrecise:777", kUsm, "SetAutoExpoEnable:1", "SetHwPercent:0", "CallExpoProcBoth"},
             kSetters)},
        {"networked: speed sent as is", PlModelKind::Colour12, MODEL_FLAG_GIGE1, 0, true,
         [](RecordingPlBase &b) { b.Speed = 2; },
         concat({"SetSpeedInternal", kUsm, "SetAutoExpoEnable:1", "SetHwPercent:0",
                 "CallExpoProcBoth"},
                kSetters)},
        {"7415 variant reads the defect map after the exposure", PlModelKind::Colour12, 0, 0, true,
         [](RecordingPlBase &b) { b.is7415 = true; },
         concat(
             {kUsm, "SetAutoExpoEnable:1", "SetHwPercent:0", "CallExpoProcBoth", "PlbInitDefect"},
             kSetters)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamPlRig rig(c.kind);
        // Model flags are added before build, and the device's features before the pipeline is
        // created, so that both are in place when the step chooses its calls.
        rig.model.entry.model.flag |= c.extraFlags;
        RecordingPlBase &b = rig.build();
        rig.dev().featureFlags = c.features;
        rig.dev().open = true;
        if (c.pipeline)
            b.PlbNew(nullptr);
        // Step 1 normally sets this. These cases run step 2 alone, so it is set by hand.
        b.DeviceReady = 1;
        // Runs after PlbNew, so the values of the case are the ones in force when step 2 reads
        // them.
        if (c.setup)
            c.setup(b);
        // Drops whatever building and creating the pipeline logged; the expected lists start with
        // step 2.
        rig.dev().calls.clear();
        b.InitPipeLineStep2();
        EXPECT_EQ(rig.calls(), c.expected);
    }
}

// When the library does the colour work, the camera must not do it a second time. With the switch
// off, neutral values go out whatever the library flags say. With it on, each flag decides between
// the pipeline's values and neutral ones.
TEST(PlStart, Step2NeutralisesTheCameraIsp)
{
    struct Case {
        const char *what;
        int32_t ispSwitch; // 1 on, -1 off
        bool libWB, libMatrix, libGamma;
        uint32_t features;
        Calls isp;
    };
    // The order tells the paths apart. Pipeline gains are sent last, after matrix and gamma, while
    // a neutral white balance is sent first. IspSetBB appears only with the switch off, and
    // feature bit 2 suppresses the gamma table there.
    const Case cases[] = {
        {"switch off: all neutral, identity gamma",
         -1,
         true,
         true,
         true,
         0,
         {"IspSetWB", "IspSetBB", "IspSetMatrix", "IspSetGamma"}},
        {"switch off, device applies the curve: no gamma",
         -1,
         true,
         true,
         true,
         1u << 2,
         {"IspSetWB", "IspSetBB", "IspSetMatrix"}},
        {"switch on, library does all: the pipeline's matrix, tone table and gains",
         1,
         true,
         true,
         true,
         0,
         {"IspSetMatrix", "IspSetGamma", "IspSetWB"}},
        {"switch on, library does none: neutral WB, matrix, gamma",
         1,
         false,
         false,
         false,
         0,
         {"IspSetWB", "IspSetMatrix", "IspSetGamma"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScopedLibConfig lib;
        // These three flags say which corrections the library takes on; they are set before the
        // rig is built.
        lib->ispWB = c.libWB;
        lib->ispMatrix = c.libMatrix;
        lib->ispGamma = c.libGamma;
        StreamPlRig rig(PlModelKind::Isp);
        rig.cfg->ispEnable = c.ispSwitch;
        RecordingPlBase &b = rig.build();
        rig.dev().featureFlags = c.features;
        rig.dev().open = true;
        b.PlbNew(nullptr);
        b.DeviceReady = 1;
        rig.dev().calls.clear();
        b.InitPipeLineStep2();
        // Expected in each case, with the switch on or off.
        EXPECT_EQ(b.IspUpcallsOn, 1);
        Calls isp;
        for (const std::string &call : rig.calls()) {
            // rfind with position 0 is a prefix test, so the exposure calls and setters of the
            // step are left out of the comparison.
            if (call.rfind("Isp", 0) == 0)
                isp.push_back(call);
        }
        EXPECT_EQ(isp, c.isp);
        // The neutral table is the identity; the pipeline's own table carries its tone curve.
        if (!rig.dev().gamma.empty() && (c.ispSwitch == -1 || !c.libGamma)) {
            // The size is asserted before the loop, and the loop asserts too, so a wrong table
            // stops at its first bad entry rather than reporting thousands.
            ASSERT_EQ(rig.dev().gamma.size(), 4096u) << "2^12 entries";
            for (size_t i = 0; i < rig.dev().gamma.size(); ++i)
                ASSERT_EQ(rig.dev().gamma[i], i);
        }
    }
}

// Step 2 reads the level range and the auto exposure limits from the tree. The range is sent when
// the mode or the limits differ from the defaults; unusable limits for time and gain leave 350000
// and 500 in place.
TEST(PlStart, Step2LevelRangeAndAeLimitsFromTheTree)
{
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, const char *>> keys;
        bool levelRangeSent;
        int32_t mode;
        uint32_t aeMaxTime;
        uint16_t aeMaxGain;
    };
    // Level limits are stored as one signed number with a byte per channel. -1 is 0xFFFFFFFF, 255
    // for each channel and so the default high limit; -2 is 0xFFFFFFFE, which lowers the first
    // channel to 254 and is enough to have the range sent. Modes 1 and -2 both count as 0.
    const Case cases[] = {
        {"mode 1 is taken as 0; non-default limits are sent",
         {{"LevelRange", "1"}, {"LevelRangeLow", "67305985"}},
         true,
         0,
         350000,
         500},
        {"mode -2 with default limits is not sent",
         {{"LevelRange", "-2"}, {"LevelRangeLow", "0"}, {"LevelRangeHigh", "-1"}},
         false,
         0,
         350000,
         500},
        {"mode 2 with a high limit below 255",
         {{"LevelRange", "2"}, {"LevelRangeHigh", "-2"}},
         true,
         2,
         350000,
         500},
        {"AeMaxTime 9,999 and AeMaxGain 5001 are ignored",
         {{"AeMaxTime", "9999"}, {"AeMaxGain", "5001"}},
         false,
         0,
         350000,
         500},
        {"AeMaxTime 20,000 and AeMaxGain 300 are taken",
         {{"AeMaxTime", "20000"}, {"AeMaxGain", "300"}},
         false,
         0,
         20000,
         300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamPlRig rig(PlModelKind::Colour12);
        rig.model.entry.model.flag |= MODEL_FLAG_HWSTATS;
        RecordingPlBase &b = rig.build();
        b.PlbNew(nullptr);
        // The keys are stored after PlbNew, so it is step 2 and not the loading of the pipeline
        // that has to pick them up.
        for (const auto &kv : c.keys)
            rig.put(kv.first, kv.second);
        rig.dev().calls.clear();
        EXPECT_EQ(b.InitPipeLineStep2(), S_OK);
        const Calls calls = rig.calls();
        // The mode is part of the logged text, so this checks the mode sent as well as the call
        // itself.
        const bool sent = std::find(calls.begin(), calls.end(),
                                    "SetLevelRangeV2:" + std::to_string(c.mode)) != calls.end();
        EXPECT_EQ(sent, c.levelRangeSent);
        EXPECT_EQ(b.AeMaxTime, c.aeMaxTime);
        EXPECT_EQ(b.AeMaxGain, c.aeMaxGain);
    }

    // The limits of the first case, a byte per channel from the lowest up.
    StreamPlRig rig(PlModelKind::Colour12);
    rig.model.entry.model.flag |= MODEL_FLAG_HWSTATS;
    // No pipeline is created here: the level limits are read without one.
    RecordingPlBase &b = rig.build();
    rig.put("LevelRangeLow", "67305985"); // 0x04030201
    b.InitPipeLineStep2();
    // 67305985 is 0x04030201. The lowest byte belongs to the first channel, which gives 1, 2, 3,
    // 4; the high limits have no key and stay at 255.
    EXPECT_EQ(std::vector<uint16_t>(b.levelLow, b.levelLow + 4),
              (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<uint16_t>(b.levelHigh, b.levelHigh + 4),
              (std::vector<uint16_t>{255, 255, 255, 255}));
}

TEST(PlStart, Step2WithoutTreeReturnsTheLevelRangeResult)
{
    // The second option leaves out the settings tree, so the level range has to come from the
    // defaults.
    StreamPlRig rig(PlModelKind::Colour12, PlRigOptions(true, false));
    rig.model.entry.model.flag |= MODEL_FLAG_HWSTATS;
    RecordingPlBase &b = rig.build();
    b.PlbNew(nullptr);
    // An error is prepared for the level range call. If the range were sent after all, the step
    // would return E_FAIL instead of S_OK.
    b.levelRangeResult = E_FAIL;
    // Default limits: nothing is sent and the step succeeds.
    EXPECT_EQ(b.InitPipeLineStep2(), S_OK);
}

// Step 1 is checked as a whole: switching to resolution 2 must renew the exposure range, the
// precise value and the pipeline, and then bring the device in line with the new settings.
TEST(PlStart, Step1PreparesResolutionPipelineAndDevice)
{
    LogCapture log;
    StreamPlRig rig(PlModelKind::Bandwidth);
    rig.model.usePerResolutionExposure();
    rig.model.entry.model.flag |= MODEL_FLAG_TRIGGER_SOFTWARE | MODEL_FLAG_ISP;
    RecordingPlBase &b = rig.build();
    b.PlbNew(nullptr);
    rig.dev().hwBinX_ = 2;
    rig.dev().hwBinY_ = 1;
    rig.dev().featureFlags = 0x100 | 0x10000;
    // The device is made to fail so that the return value can be traced. The state checked below
    // shows that the step still does its work.
    rig.dev().nextResult = E_FAIL;
    // Read because no precise value is held yet; the end of the test covers the opposite case.
    rig.put("Precise02", "1234");
    rig.dev().calls.clear();

    EXPECT_EQ(b.InitPipeLineStep1(2), E_FAIL) << "the hardware defect switch's result";
    EXPECT_TRUE(log.sink.contains("InitPipeLineStep1: res = 2, 640 x 360, bin = 2x1"));
    EXPECT_EQ(b.ResolutionIndex, 2);
    EXPECT_EQ(b.DeviceReady, 1);
    // Minimum, maximum and default exposure of the chosen resolution, in that order.
    EXPECT_EQ(b.ExpoRange[0], 300u);
    EXPECT_EQ(b.ExpoRange[1], 3000000u);
    EXPECT_EQ(b.ExpoRange[2], 30000u);
    EXPECT_EQ(b.PreciseFrameRate, 1234u);
    // Asserted rather than expected, since the pipeline is dereferenced in the lines that follow.
    ASSERT_NE(b.ActivePipeline(), nullptr);
    EXPECT_EQ(b.ActivePipeline()->ResolutionIndex, 2u) << "rebuilt for the new resolution";
    // Taken after the step, because the pipeline was rebuilt and a reference to the earlier
    // settings would no longer be valid.
    const PLSettings &s = b.ActivePipeline()->Settings;
    const Calls calls = rig.calls();
    // Only the closing three calls are compared. The expected arguments are taken from the loaded
    // settings, so the test does not depend on the defaults for anti-shutter or for the 0x1000
    // defect bit.
    const Calls tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (Calls{"EnableIsp", "PlbSetAntiShutter:" + std::to_string(s.AntiShutterEffect),
                           std::string("SetDefectHW:") + ((s.PLFlags & 0x1000) ? "1" : "0")}));

    // A precise value already held is kept.
    b.PreciseFrameRate = 5;
    b.InitPipeLineStep1(2);
    EXPECT_EQ(b.PreciseFrameRate, 5u);
}

// The stored video time replaces the exposure when three conditions meet: god is set, the model
// has a device trigger and the trigger mode is 0. Each further row breaks one of them.
TEST(PlStart, Step1RestoresTheVideoExposureOnlyInRelaxedVideoMode)
{
    struct Case {
        const char *what;
        bool god;
        uint64_t trigger;
        uint8_t triggerMode;
        bool taken;
    };
    const Case cases[] = {
        {"god, device trigger, video mode", true, MODEL_FLAG_TRIGGER_EXTERNAL, 0, true},
        {"no god", false, MODEL_FLAG_TRIGGER_EXTERNAL, 0, false},
        {"no device trigger", true, 0, 0, false},
        {"trigger mode", true, MODEL_FLAG_TRIGGER_SOFTWARE, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamPlRig rig(PlModelKind::Colour12);
        rig.model.entry.model.flag |= c.trigger;
        rig.cfg->god = c.god ? 1 : 0;
        RecordingPlBase &b = rig.build();
        b.PlbNew(nullptr);
        rig.dev().triggerMode_ = c.triggerMode;
        // 40000 differs from the default exposure of 20000, so finding it in the settings means
        // that this key was used.
        rig.put("VideoModeTime", "40000");
        b.InitPipeLineStep1(0);
        EXPECT_EQ(b.ActivePipeline()->Settings.ExposureTime == 40000, c.taken);
    }
}

// Without god, a missing or out-of-range time returns false and leaves the caller's value alone.
// With god the call returns true: an out-of-range time is moved to the nearest limit, and a
// missing key keeps the value passed in.
TEST(PlStart, SyncModeExpoTime)
{
    struct Case {
        const char *what;
        bool god;
        uint32_t mode;
        const char *stored; // null: key missing
        bool result;
        uint32_t time;
    };
    // Colour12: exposure 100 .. 2,000,000 us; the time starts at 1234.
    const Case cases[] = {
        {"inside the range", false, 0, "5000", true, 5000},
        {"below the minimum", false, 1, "50", false, 1234},
        {"above the maximum", false, 0, "2000001", false, 1234},
        {"missing", false, 0, nullptr, false, 1234},
        {"god: trigger below the minimum", true, 1, "50", true, 100},
        {"god: trigger above the maximum", true, 1, "9000000", true, 2000000},
        {"god: missing key", true, 0, nullptr, true, 1234},
        {"god: video above the maximum", true, 0, "9000000", true, 2000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamPlRig rig(PlModelKind::Colour12);
        rig.cfg->god = c.god ? 1 : 0;
        RecordingPlBase &b = rig.build();
        // Mode 0 reads VideoModeTime and mode 1 TriggerModeTime; a null text leaves the key out of
        // the tree.
        if (c.stored)
            rig.put(c.mode == 0 ? "VideoModeTime" : "TriggerModeTime", c.stored);
        // The start value lies inside the exposure range but matches no stored time, so an
        // untouched result can be told from a loaded one.
        uint32_t t = 1234;
        EXPECT_EQ(b.SyncModeExpoTime(c.mode, &t), c.result);
        EXPECT_EQ(t, c.time);
    }

    // With a maximum above 5,000,000 the video time is limited to 5,000,000.
    StreamPlRig rig(PlModelKind::Colour12);
    // The raised maximum puts 8000000 inside the model's range. What then cuts the video time to
    // 5000000 is the separate limit, and the trigger time passes unchanged.
    rig.model.entry.expoMax = 9000000;
    rig.cfg->god = 1;
    RecordingPlBase &b = rig.build();
    rig.put("VideoModeTime", "8000000");
    rig.put("TriggerModeTime", "8000000");
    // Starting from 0 shows that both results come from the stored keys.
    uint32_t video = 0, trigger = 0;
    EXPECT_TRUE(b.SyncModeExpoTime(0, &video));
    EXPECT_TRUE(b.SyncModeExpoTime(1, &trigger));
    EXPECT_EQ(video, 5000000u);
    EXPECT_EQ(trigger, 8000000u);
}

} // namespace
} // namespace calvex::test
