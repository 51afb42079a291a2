// The processing object's stored device parameters: frame rate and bandwidth, black level,
// cooling and lighting, correction states, small sensor modes, the network helpers and the
// sensor options written to the settings tree.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/sys_env.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/fake_sys_env.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

using Texts = std::vector<std::string>;

// A processing object on a test model (edited before it is built), device open and ready.
struct SetterRig {
    // Nothing is built yet. Edits made through entry() have to come before start(), which builds
    // the object from the model.
    explicit SetterRig(PlModelKind kind = PlModelKind::Colour12) : rig(kind) {}
    // Builds the object and marks the device ready and open, so setters send their values. With
    // pipeline false there is no active pipeline, and setters that need one return E_UNEXPECTED.
    PlBase &start(bool pipeline = true)
    {
        PlBase &pl = rig.build();
        if (pipeline)
            pl.PlbNew(nullptr);
        pl.DeviceReady = 1;
        rig.device->open = true;
        return pl;
    }
    // The recorded device calls, in order, whose text starts with the prefix; the empty default
    // returns all of them. Comparing the whole list therefore also proves that nothing else was
    // sent.
    Texts sent(const std::string &prefix = "") const { return rig.device->detailOf(prefix); }
    ModelEntry &entry() { return rig.model.entry; }
    PlRig rig;
};

TEST(PlFrameRate, PreciseValuesAndBandwidth)
{
    SetterRig r(PlModelKind::Bandwidth);
    PlBase &pl = r.start();
    r.rig.device->maxFrameRate = 300;
    r.rig.device->minFrameRate = 0;
    // A request of 0 means the default, 90 percent of the maximum: 300 gives 270. Larger requests
    // are cut to the maximum, as 500 to 300.
    EXPECT_EQ(pl.FixPrecise(0), 270u);
    EXPECT_EQ(pl.FixPrecise(500), 300u);
    pl.PreciseFrameRate = 77;
    // Unlike FixPrecise, the setter does not turn 0 into the default here; the stored 77 stays.
    pl.SetPrecise(0);
    EXPECT_EQ(pl.PreciseFrameRate, 77u);
    // The entry at position 0 holds 0 and is not sent again; positions 1 and 2 go out with indexes
    // 2 and 3.
    pl.SequencerExpoTimes = {0, 11000, 12000};
    pl.SetPrecise(1000);
    EXPECT_EQ(pl.PreciseFrameRate, 300u);
    EXPECT_EQ(r.sent("bSetSequencerExpotime"),
              (Texts{"bSetSequencerExpotime 2 11000", "bSetSequencerExpotime 3 12000"}))
        << "entry k goes back to the index it was stored from, k + 1";
    EXPECT_TRUE(r.sent("SetFrameRate").empty());
    EXPECT_EQ(r.sent("SetExpoTime").size(), 1u) << "the exposure time follows the frame timing";

    SetterRig net(PlModelKind::Bandwidth);
    // With this flag the rate itself goes to the device, and the full list shows that no exposure
    // time follows it. The first rig behaves the other way round.
    net.entry().model.flag |= MODEL_FLAG_GIGE1;
    PlBase &n = net.start();
    net.rig.device->maxFrameRate = 300;
    n.SetPrecise(200);
    EXPECT_EQ(net.sent(), Texts{"SetFrameRate 200"});

    // Bandwidth is held within 1 to 100, so both out-of-range requests are corrected and not
    // refused.
    pl.PlbSetBandwidth(0);
    EXPECT_EQ(pl.Bandwidth, 1);
    pl.PlbSetBandwidth(250);
    EXPECT_EQ(pl.Bandwidth, 100);
}

// The largest black level is 31 at 8 bits and doubles with every further bit: 31 << 4 = 496 at 12
// bits, 31 << 8 = 7936 at 16. The cases sit on the limit or one above it.
TEST(PlBlackLevel, MaximumFollowsTheDeepestFormat)
{
    struct Case {
        const char *what;
        uint64_t formats;
        uint16_t value;
        HRESULT expected;
    };
    const Case cases[] = {
        {"8-bit only", MODEL_FLAG_RAW8, 32, E_INVALIDARG},
        {"8-bit only", MODEL_FLAG_RAW8, 31, S_OK},
        {"12-bit", MODEL_FLAG_RAW12, 496, S_OK},
        {"12-bit", MODEL_FLAG_RAW12, 497, E_INVALIDARG},
        {"RAW10 + RAW12", MODEL_FLAG_RAW10 | MODEL_FLAG_RAW12, 496, S_OK},
        {"GMCY12 counts as 12-bit", MODEL_FLAG_GMCY12, 496, S_OK},
        {"RAW16", MODEL_FLAG_RAW16, 7936, S_OK},
        {"RAW16", MODEL_FLAG_RAW16, 7937, E_INVALIDARG},
        {"RAW14", MODEL_FLAG_RAW14, 1985, E_INVALIDARG},
        {"RAW11", MODEL_FLAG_RAW11, 248, S_OK},
        {"RAW10", MODEL_FLAG_RAW10, 125, E_INVALIDARG},
    };
    for (const Case &c : cases) {
        SetterRig r;
        // Replaces all flags, so the formats of the case alone decide the depth. RAW10 with RAW12
        // must give the 12-bit limit of 496, not the 10-bit one of 124.
        r.entry().model.flag = MODEL_FLAG_CMOS | MODEL_FLAG_BLACKLEVEL | c.formats;
        PlBase &pl = r.start(false);
        EXPECT_EQ(pl.PlbSetBlackLevel(c.value), c.expected) << c.what << " " << c.value;
    }
    // A 12-bit model in an 8-bit format: the value is sent in 8-bit units.
    SetterRig r;
    PlBase &pl = r.start();
    // The stored value keeps the 12-bit scale and only the sent one is shifted by the four bits of
    // difference: 160 >> 4 = 10. The range check also uses the model's depth, or 160 would exceed
    // the 8-bit limit of 31.
    pl.PixelFormat = RAW8;
    EXPECT_EQ(pl.PlbSetBlackLevel(160), S_OK);
    EXPECT_EQ(pl.BlackLevel, 160);
    EXPECT_EQ(r.sent("SetBlackLevel"), Texts{"SetBlackLevel 10"});

    SetterRig none;
    none.entry().model.flag &= ~MODEL_FLAG_BLACKLEVEL;
    EXPECT_EQ(none.start().PlbSetBlackLevel(1), E_NOTIMPL);
}

// Adds the cooling, heating and light features with small limits, which the tests then exceed by
// one. Call it before start(), while the model entry can still be edited.
void coolingModel(ModelEntry &e)
{
    e.model.flag |= MODEL_FLAG_TEC | MODEL_FLAG_FAN | MODEL_FLAG_HEAT | MODEL_FLAG_LIGHTSOURCE;
    e.model.maxfanspeed = 3;
    e.tecTargetMin = -300;
    e.tecTargetMax = 300;
    e.heatMax = 10;
    e.lightSourceMax = 100;
}

TEST(PlCooling, FanTecHeatAndLight)
{
    SetterRig r;
    coolingModel(r.entry());
    PlBase &pl = r.start();
    pl.Fan = 0;
    EXPECT_EQ(pl.PlbSetTec(1), S_OK);
    EXPECT_EQ(r.sent(), (Texts{"SetFanSpeed 3", "SetTecEnable 1"}))
        << "the fan starts at its maximum before cooling";
    // Empties the record so that the next comparison sees only the calls made by stopping the fan.
    r.rig.device->detail.clear();
    // Stopping the fan switches the cooling off first, the reverse of the start order, so the
    // cooler is at no moment left on without a fan.
    EXPECT_EQ(pl.PlbSetFan(0), S_OK);
    EXPECT_EQ(r.sent(), (Texts{"SetTecEnable 0", "SetFanSpeed 0"}));
    EXPECT_EQ(pl.TEC, 0u);

    LogCapture log;
    EXPECT_EQ(pl.SetTECTarget(301), E_INVALIDARG);
    EXPECT_TRUE(log.sink.contains("SetTECTarget: target = 301, out of range [-300, 300]"));
    EXPECT_EQ(pl.SetHeat(11), E_INVALIDARG);
    EXPECT_TRUE(log.sink.contains("SetHeat: val = 11, max = 10"));
    EXPECT_EQ(pl.SetLightSource(101), E_INVALIDARG);
    EXPECT_TRUE(log.sink.contains("SetLightSource: val = 101, max = 100"));
    EXPECT_EQ(pl.PlbSetFan(4), E_INVALIDARG);

    // Closed: stored, not sent.
    r.rig.device->open = false;
    r.rig.device->detail.clear();
    // S_FALSE here means that the value passed the range check and was stored but the device was
    // not reached; the fields are compared below.
    EXPECT_EQ(pl.SetTECTarget(-100), S_FALSE);
    EXPECT_EQ(pl.SetHeat(5), S_FALSE);
    EXPECT_EQ(pl.SetLightSource(50), S_FALSE);
    EXPECT_EQ(pl.PlbSetFan(2), S_FALSE);
    EXPECT_TRUE(r.sent().empty());
    EXPECT_EQ(pl.TECTarget, -100);
    EXPECT_EQ(pl.Heat, 5);
    EXPECT_EQ(pl.LightSource, 50);

    // The unchanged model has none of these features, so each setter refuses with E_NOTIMPL even
    // though the device is open.
    SetterRig bare;
    PlBase &b = bare.start();
    EXPECT_EQ(b.PlbSetTec(1), E_NOTIMPL);
    EXPECT_EQ(b.PlbSetFan(1), E_NOTIMPL);
    EXPECT_EQ(b.SetHeat(1), E_NOTIMPL);
    EXPECT_EQ(b.SetLightSource(1), E_NOTIMPL);
    EXPECT_EQ(b.SetTECTarget(1), E_NOTIMPL);
}

// Two threads switch the cooling on and off, and the fake device watches whether a second call
// enters before the first has left. The setter has to hold its lock across the device call for
// this to pass.
TEST(PlCooling, TecSwitchesFromTwoThreadsNeverOverlap)
{
    SetterRig r;
    coolingModel(r.entry());
    PlBase &pl = r.start();
    pl.Fan = 1;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<int> calls{0};
    // The device call is where the two threads could meet.
    r.rig.device->onTecEnable = [&] {
        // fetch_add returns the count from before the call, so anything but 0 means that the other
        // thread is still inside.
        if (inside.fetch_add(1) != 0)
            overlap = true;
        // Gives up the processor in the middle of the call, which makes an overlap far more likely
        // to show if the lock were gone.
        std::this_thread::yield();
        calls.fetch_add(1);
        inside.fetch_sub(1);
    };
    auto worker = [&pl](uint32_t on) {
        for (int i = 0; i < 1000; ++i)
            pl.PlbSetTec(on);
    };
    std::thread a(worker, 1), b(worker, 0);
    a.join();
    b.join();
    EXPECT_FALSE(overlap.load());
    // Two threads with 1000 calls each: a switch to the state already set is still sent to the
    // device and not dropped.
    EXPECT_EQ(calls.load(), 2000);
}

TEST(PlCorrection, StatesOfTheThreeCorrections)
{
    using Setter = int32_t (PlBase::*)(int32_t);
    // Member pointers let one test body run over the three corrections, which share the same value
    // rules but keep their state in separate pipeline fields.
    struct Kind {
        const char *what;
        Setter set;
        uint8_t PLPipeline::*ready;
        uint8_t PLPipeline::*apply;
        uint8_t PLPipeline::*target;
    };
    const Kind kinds[] = {
        {"FFC", &PlBase::SetFfcStatus, &PLPipeline::FfcReady, &PLPipeline::FfcApply,
         &PLPipeline::FfcTarget},
        {"DFC", &PlBase::SetDfcStatus, &PLPipeline::DfcReady, &PLPipeline::DfcApply,
         &PLPipeline::DfcTarget},
        {"FPNC", &PlBase::SetFpncStatus, &PLPipeline::FpncReady, &PLPipeline::FpncApply,
         &PLPipeline::FpncTarget},
    };
    for (const Kind &k : kinds) {
        SetterRig r;
        PlBase &pl = r.start();
        int discards = 0;
        // The three discard callbacks share one counter, which starts again at 0 for each
        // correction.
        pl.OnFfc = pl.OnDfc = pl.OnFpnc = [&discards] { ++discards; };
        PLPipeline &p = *pl.ActivePipeline();
        EXPECT_EQ((pl.*k.set)(1), E_UNEXPECTED) << k.what << ": apply without data";
        // A top byte of 0xFF selects the command that sets the target, with the count in the low
        // part, here 16. The value -1 is 0xFFFFFFFF and has the same top byte, so the setter must
        // tell it apart as the discard command.
        EXPECT_EQ((pl.*k.set)(static_cast<int32_t>(0xFF000000u + 16)), S_OK) << k.what;
        EXPECT_EQ(p.*k.target, 16) << k.what;
        EXPECT_EQ((pl.*k.set)(2), E_INVALIDARG) << k.what;
        // The same command with a count of 0 is refused, since an average over no frames has no
        // meaning.
        EXPECT_EQ((pl.*k.set)(static_cast<int32_t>(0xFF000000u)), E_INVALIDARG) << k.what;
        EXPECT_EQ((pl.*k.set)(-1), S_FALSE) << k.what << ": nothing to discard";
        EXPECT_EQ(discards, 0);
        // Pretends that a calibration has finished. Only then may the correction be applied, and
        // only then does -1 have something to discard: it clears both flags and fires the callback
        // once.
        p.*k.ready = 1;
        EXPECT_EQ((pl.*k.set)(1), S_OK) << k.what;
        EXPECT_EQ(p.*k.apply, 1) << k.what;
        EXPECT_EQ((pl.*k.set)(-1), S_OK) << k.what;
        EXPECT_EQ(p.*k.ready, 0) << k.what;
        EXPECT_EQ(p.*k.apply, 0) << k.what;
        EXPECT_EQ(discards, 1) << k.what;
    }
    // Without a pipeline there is nowhere to keep the state, so even switching the correction off
    // fails.
    SetterRig none;
    EXPECT_EQ(none.start(false).SetFfcStatus(0), E_UNEXPECTED);
}

TEST(PlSensorModes, SmallSetters)
{
    SetterRig skip;
    skip.entry().model.flag |= MODEL_FLAG_BINSKIP;
    PlBase &s = skip.start();
    s.Skip = 1;
    EXPECT_EQ(s.SetBinSkipMode(2), S_FALSE);
    EXPECT_EQ(s.SetBinSkipMode(0), S_OK);
    SetterRig noSkip;
    EXPECT_EQ(noSkip.start().SetBinSkipMode(1), E_NOTIMPL);

    SetterRig cg(PlModelKind::CgLowNoise);
    PlBase &c = cg.start();
    // The value is kept as two bits in PLFlags. Going from 3 to 2 checks that the old bits are
    // cleared first; otherwise the getter would still return 3.
    EXPECT_EQ(c.SetCG(3), S_OK);
    EXPECT_EQ(c.ActivePipeline()->Settings.PLFlags & (kPlfCg0 | kPlfCg1), kPlfCg0 | kPlfCg1);
    EXPECT_EQ(c.PlbGetCG(), 3);
    EXPECT_EQ(c.SetCG(2), S_OK);
    EXPECT_EQ(c.PlbGetCG(), 2);
    EXPECT_EQ(cg.sent("SetConversionGain"),
              (Texts{"SetConversionGain 3", "SetConversionGain 2"}));
    EXPECT_EQ(c.SetLowNoise(1), S_OK);
    EXPECT_EQ(c.PlbGetLowNoise(), 1);
    SetterRig noCg;
    EXPECT_EQ(noCg.start().SetCG(1), E_NOTIMPL);

    // One setter call under given feature bits. A missing bit gives E_NOTIMPL, a present one S_OK,
    // and a model with a low-power time gets S_FALSE with nothing sent to the device.
    struct Case {
        const char *what;
        uint32_t features;
        uint32_t lowPowerTime;
        // A plain function pointer is enough because the lambdas capture nothing.
        HRESULT (*call)(PlBase &);
        HRESULT expected;
    };
    const Case cases[] = {
        {"low power missing", 0, 0, [](PlBase &p) { return p.SetLowPower(1); }, E_NOTIMPL},
        {"low power", 0x1000, 0, [](PlBase &p) { return p.SetLowPower(1); }, S_OK},
        {"low power with a low-power time", 0x1000, 500,
         [](PlBase &p) { return p.SetLowPower(1); }, S_FALSE},
        {"readout missing", 0, 0, [](PlBase &p) { return p.SetReadoutMode(1); }, E_NOTIMPL},
        {"readout", 0x2000, 0, [](PlBase &p) { return p.SetReadoutMode(1); }, S_OK},
        {"trigger cancel missing", 0, 0, [](PlBase &p) { return p.SetTriggerCancelMode(1); },
         E_NOTIMPL},
        {"trigger cancel", 0x1000000, 0, [](PlBase &p) { return p.SetTriggerCancelMode(1); },
         S_OK},
    };
    for (const Case &k : cases) {
        SetterRig r;
        r.entry().lowPowerTime = k.lowPowerTime;
        PlBase &pl = r.start();
        // Set after start() and before the call, so the setter has to read the feature bits from
        // the device at the time of the call.
        r.rig.device->featureFlags = k.features;
        EXPECT_EQ(k.call(pl), k.expected) << k.what;
        if (k.expected == S_FALSE) {
            EXPECT_TRUE(r.sent("SetLowPower").empty()) << k.what;
        }
    }
}

TEST(PlQueries, WideFormatAndHdr)
{
    // Indexed by the PixelFormat value, 0 to 18. A new format needs an entry here and a higher
    // bound in both loops below.
    const bool wide[19] = {false, true, true,  true,  true,  false, false, false, false, false,
                           true,  false, true, true, true,  true,  true,  true,  true};
    SetterRig r;
    PlBase &pl = r.start(false);
    for (uint8_t f = 0; f < 19; ++f) {
        pl.PixelFormat = f;
        EXPECT_EQ(pl.PlbIsWideFormat(), wide[f]) << int(f);
    }
    SetterRig eight(PlModelKind::Mono8);
    PlBase &e = eight.start(false);
    e.PixelFormat = RAW12;
    EXPECT_FALSE(e.PlbIsWideFormat()) << "an 8-bit model is never wide";

    for (uint8_t f = 0; f < 19; ++f) {
        SetterRig h;
        PlBase &p = h.start(false);
        // Leaves exactly one supported format, so the answer depends on that format alone. Formats
        // from HDR8HL upwards count as HDR.
        std::fill(std::begin(p.SupportedFormats), std::end(p.SupportedFormats), 0);
        p.SupportedFormats[f] = 1;
        EXPECT_EQ(p.PlbSupportsHdr(), f >= HDR8HL ? 1 : 0) << int(f);
    }
}

TEST(PlNetwork, PackedTimeAndHeartbeat)
{
    // Input and expected nanoseconds since 1970. Year, month and day take two decimal digits each,
    // one per byte; hour, minute and second take one byte each. So 1, 2, 3 at the end adds 3600 +
    // 120 + 3 = 3723 seconds.
    struct Case {
        uint8_t digits[9];
        uint16_t ms, us, ns;
        uint64_t expected;
    };
    // Midnight UTC on 1 January 2024, in seconds since 1970.
    const uint64_t s2024 = 1704067200ull;
    const Case cases[] = {
        {{2, 4, 0, 1, 0, 1, 0, 0, 0}, 0, 0, 0, s2024 * 1000000000ull},
        {{2, 4, 0, 1, 0, 1, 0, 0, 0}, 1, 2, 3, s2024 * 1000000000ull + 1002003},
        // Month 13 is January of the next year, month 0 December of the year before.
        {{2, 3, 1, 3, 0, 1, 0, 0, 0}, 0, 0, 0, s2024 * 1000000000ull},
        {{2, 4, 0, 0, 0, 1, 0, 0, 0}, 0, 0, 0, (s2024 - 31 * 86400ull) * 1000000000ull},
        {{2, 4, 0, 1, 0, 1, 1, 2, 3}, 0, 0, 0, (s2024 + 3723) * 1000000000ull},
    };
    for (const Case &c : cases) {
        uint8_t p[15] = {};
        std::copy(c.digits, c.digits + 9, p);
        // The three fractions follow the nine digit bytes as 16-bit values, low byte first. With
        // 1, 2 and 3 they add 1000000 + 2000 + 3 nanoseconds.
        p[9] = c.ms & 0xFF, p[10] = c.ms >> 8;
        p[11] = c.us & 0xFF, p[12] = c.us >> 8;
        p[13] = c.ns & 0xFF, p[14] = c.ns >> 8;
        EXPECT_EQ(UtcFromPackedTime(p), c.expected);
    }

    // Mode 0 decides by the TracerPid line of the process status: a nonzero tracer sends 1, zero
    // sends 0. Modes 1 and 2 ignore that line and send 0 and 1.
    struct Beat {
        uint32_t mode;
        const char *tracer;
        const char *sent;
    };
    for (const Beat &b : {Beat{0, "TracerPid:\t4242\n", "1"}, Beat{0, "TracerPid:\t0\n", "0"},
                          Beat{1, "TracerPid:\t4242\n", "0"}, Beat{2, "TracerPid:\t0\n", "1"}}) {
        FakeSysEnv env;
        env.writeFile("proc/self/status", std::string("Name:\tx\n") + b.tracer);
        // The fake environment must be in place before the setter reads the status file, and it is
        // removed again before env goes out of scope, or the global pointer would dangle.
        setCurrentSysEnv(&env);
        SetterRig r;
        PlBase &pl = r.start(false);
        pl.PlbSetGigeTimeout(b.mode);
        setCurrentSysEnv(nullptr);
        EXPECT_EQ(r.sent("WriteProp"), Texts{std::string("WriteProp heartbeattimeout ") + b.sent})
            << b.mode << " " << b.tracer;
    }
}

TEST(PlSensorOptions, KeysAndDeviceCalls)
{
    // Unchanged values of the tested setters write nothing.
    {
        SetterRig r;
        PlBase &pl = r.start();
        // Written straight into the fields, so neither the settings tree nor the device has seen
        // these values and both records start empty.
        pl.GlobalResetMode = 1, pl.Denoise = 2, pl.Bandwidth = 50;
        EXPECT_EQ(pl.SetGlobalReset(1), S_FALSE);
        EXPECT_EQ(pl.SetDenoise(2), S_FALSE);
        EXPECT_EQ(pl.SetBandwidthLoose(50), S_FALSE);
        EXPECT_TRUE(r.rig.keys().empty());
        EXPECT_TRUE(r.sent().empty());
    }
    // The others always write and call the open device.
    struct Case {
        const char *key;
        HRESULT (*call)(PlBase &);
        const char *sent;
    };
    const Case cases[] = {
        {"CDS", [](PlBase &p) { return p.SetCDS(1); }, "SetCDS 1"},
        {"BitRange", [](PlBase &p) { return p.SetBitRange(2); }, "SetBitRange 2"},
        {"Overclock", [](PlBase &p) { return p.SetOverclock(3); }, "SetOverClock 3"},
    };
    for (const Case &c : cases) {
        SetterRig r;
        PlBase &pl = r.start();
        // The same value twice: both calls return S_OK and both reach the device, so these setters
        // do not compare with the stored value.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(c.call(pl), S_OK) << c.key;
        EXPECT_EQ(r.sent(), (Texts{c.sent, c.sent})) << c.key;
        EXPECT_TRUE(r.rig.has(c.key)) << c.key;
        // Closed: stored and written, not sent.
        r.rig.device->open = false;
        // Removes the key left by the calls above; finding it afterwards proves that the
        // closed-device call wrote it.
        r.rig.clearTree();
        EXPECT_EQ(c.call(pl), S_FALSE) << c.key;
        EXPECT_TRUE(r.rig.has(c.key)) << c.key;
    }
    // Bandwidth: 0 becomes 1; a failing device leaves the key as it was.
    {
        SetterRig r;
        PlBase &pl = r.start();
        EXPECT_EQ(pl.SetBandwidthLoose(0), S_OK);
        EXPECT_EQ(r.rig.key("Bandwidth"), "1");
        // The field is stored before the device call and the key is written only after it
        // succeeds, so after the failure the field holds 70 and the key still 1.
        r.rig.device->setterResult = E_GEN_FAILURE;
        EXPECT_EQ(pl.SetBandwidthLoose(70), E_GEN_FAILURE);
        EXPECT_EQ(pl.Bandwidth, 70);
        EXPECT_EQ(r.rig.key("Bandwidth"), "1");
        r.rig.device->open = false;
        EXPECT_EQ(pl.SetBandwidthLoose(80), E_UNEXPECTED) << "sent even to a closed device";
    }
}

// The argument packs three values: strength in the low 16 bits, radius from bit 16 and threshold
// from bit 24. So 100 | (7u << 24) means strength 100, radius 0 and threshold 7.
TEST(PlSensorOptions, UnsharpMask)
{
    {
        SetterRig r;
        PlBase &pl = r.start();
        LogCapture log;
        // A strength of 501 and, below, a radius of 11 are refused. The strength is refused
        // without a log line.
        EXPECT_EQ(pl.SetUSM(501, false), E_INVALIDARG);
        EXPECT_TRUE(log.sink.texts().empty());
        EXPECT_EQ(pl.SetUSM(100 | (11u << 16), false), E_INVALIDARG);
        // A radius of 0 stands for the default of 2, and the key gets the 2 as well.
        EXPECT_EQ(pl.SetUSM(100 | (7u << 24), false), S_OK);
        EXPECT_EQ(pl.UsmRadius, 2);
        EXPECT_EQ(r.rig.key("UsmRadius"), "2");
        EXPECT_EQ(r.rig.key("UsmStrength"), "100");
        EXPECT_EQ(r.rig.key("UsmThreshold"), "7");
        EXPECT_EQ(pl.ActivePipeline()->SharpenStrength, 100) << "sharpened in software";
        // The radius passed is again 0 while 2 is stored, so the default has to be filled in
        // before the comparison for this to count as unchanged. The second argument set to true
        // forces the update anyway.
        EXPECT_EQ(pl.SetUSM(100 | (7u << 24), false), S_FALSE);
        EXPECT_EQ(pl.SetUSM(100 | (7u << 24), true), S_OK);
    }
    {
        SetterRig r;
        PlBase &pl = r.start(false);
        // Without a pipeline the software path has nowhere to put the strength and fails, but the
        // key has already been written by then.
        EXPECT_EQ(pl.SetUSM(200, false), E_UNEXPECTED);
        EXPECT_EQ(r.rig.key("UsmStrength"), "200");
    }
    {
        SetterRig r;
        PlBase &pl = r.start();
        // This feature bit moves the sharpening into the device, which then receives the value.
        // Once the device is closed, the same path returns S_FALSE.
        r.rig.device->featureFlags = 0x08;
        EXPECT_EQ(pl.SetUSM(300, false), S_OK);
        EXPECT_EQ(r.sent("SetSharpen"), Texts{"SetSharpen 300"});
        r.rig.device->open = false;
        EXPECT_EQ(pl.SetUSM(301, false), S_FALSE);
    }
}

} // namespace
} // namespace calvex::test
