/*
 * Exercises GImpl, the GigE camera object, at two levels. The GigeImplPure tests build objects
 * from descriptors alone and check what is computed from them: defaults, frame timing, region
 * alignment, feature words and list lengths. The other camera tests open objects against the
 * emulator of GigeImplRig, call a setter or getter and compare the requests the emulator logged.
 * takeRequests also clears that log, so it is called before a step to drop older traffic and after
 * it to see what the step sent.
 */
#include "camlib/gige/gige_impl.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/camlib/gige/gige_impl_rig.h"
#include "tests/support/task_limit.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{
namespace
{

using namespace calvex::gige;

// The cast makes the value negative, as an HRESULT error is, so that it compares equal to what
// OpenCam returns.
constexpr int32_t kBusy = int32_t(0x800700AA);
// Emulator indices follow the order of the rig's default descriptors: the full camera first, the
// bare one second.
constexpr int kFull = 0;
constexpr int kBare = 1;

// Frame timing, alignment and feature words need no camera.
class GigeImplPure : public ::testing::Test
{
protected:
    // A record whose model is a real model-table entry of the descriptor (of a plain one
    // when the descriptor alone would not make a camera).
    GImpl &make(const gige::GDesc &d)
    {
        // The check works on a copy, so the record keeps the descriptor exactly as the test wrote
        // it, even where the model entry has to come from a plain one.
        gige::GDesc checked = d;
        if (!fix_camera(checked, "127.0.0.1", 1)) {
            checked = ValidDesc();
            EXPECT_TRUE(fix_camera(checked, "127.0.0.1", 1));
        }
        GCamLink link;
        link.ctx = std::make_shared<GCtx>();
        link.ctx->clock = &clock;
        cams.push_back(std::make_shared<GCam>(link, 16, 1408, d, AddGigeModel(checked)));
        impls.push_back(std::make_unique<GImpl>(cams.back()->model, &cfg, cams.back()));
        // Set by hand because the object is never opened; the timing and region tests work on
        // resolution 0.
        impls.back()->ResolutionIndex = 0;
        return *impls.back();
    }
    VirtualClock clock;
    CamCfg cfg;
    std::vector<std::shared_ptr<GCam>> cams;
    // Declared after the clock, the configuration and the records, so the objects are destroyed
    // before what they refer to.
    std::vector<std::unique_ptr<GImpl>> impls;
};

TEST(GigeImplBuild, RigDescriptorsPassTheCameraChecks)
{
    GigeLogEnv env;
    for (gige::GDesc d : {FullDesc(), ValidDesc("bare")}) {
        EXPECT_TRUE(fix_camera(d, "127.0.0.1", 1)) << d.id;
    }
    // The return value alone is not enough here: a log line that names fix_camera fails the test
    // too, even if the descriptor was accepted.
    for (const std::string &line : env.log.texts())
        if (line.find("fix_camera") != std::string::npos)
            ADD_FAILURE() << line;
}

TEST_F(GigeImplPure, ProcessingDefaultsComeFromTheDescriptor)
{
    gige::GDesc d = FullDesc();
    GImpl &g = make(d);
    EXPECT_EQ(g.BlackLevel, 160) << "parameter 18's 10, shifted by 4 for 12 bits";
    EXPECT_EQ(g.LightSource, 77);
    EXPECT_STREQ(g.EepromSerial, "SN-full");
    // A serial of 32 characters is not taken over, so SerialPresent stays 0, while the short
    // "SN-full" was copied.
    d.sn = std::string(32, 'x');
    EXPECT_EQ(make(d).SerialPresent, 0);
    // Without a record every request function answers E_UNEXPECTED.
    GImpl none(g.record()->model, &cfg, nullptr);
    int32_t v = 0;
    EXPECT_EQ(GigePut(none, 11, 1), E_UNEXPECTED);
    EXPECT_EQ(GigeGet(none, 11, &v), E_UNEXPECTED);
    EXPECT_EQ(none.OpenCam(nullptr, nullptr), E_UNEXPECTED);
}

// The start gains and the matrix are the camera's own, also when an earlier camera of its
// model made the model-table entry.
TEST_F(GigeImplPure, StartGainsAndMatrixAreTheCamerasOwn)
{
    gige::GDesc first = ValidDesc("first", "GX-GAINS-TEST");
    first.wbgain[0] = 300;
    first.wbgain[1] = 256;
    first.wbgain[2] = 420;
    gige::GDesc second = ValidDesc("second", "GX-GAINS-TEST");
    second.wbgain[0] = 512;
    second.wbgain[1] = 260;
    second.wbgain[2] = 128;
    second.matrix[1] = 0.25;
    second.matrix[2] = -0.25;
    const struct {
        const gige::GDesc &desc;
        int32_t gains[3];
        double matrix1;
    } cases[] = {{first, {300, 256, 420}, 0.0}, {second, {512, 260, 128}, 0.25}};
    const WexocamModelV2 *model = nullptr;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desc.id);
        GImpl &g = make(c.desc);
        // Remembers the entry made for the first camera; the second has the same model name and
        // must get the same pointer.
        if (!model)
            model = g.Model;
        EXPECT_EQ(g.Model, model) << "one entry for the model";
        EXPECT_EQ(std::vector<int32_t>(g.InitWbGain, g.InitWbGain + 3),
                  std::vector<int32_t>(c.gains, c.gains + 3));
        EXPECT_EQ(g.ColorMatrix[1], c.matrix1);
    }
    // The second object starts with 512 while the shared entry still holds 300, so code that needs
    // a camera's own gain must read InitWbGain and not the entry.
    EXPECT_EQ(EntryOf(model)->wbGain[0], 300u) << "the entry keeps the first camera's";
}

TEST(GigeImplSession, OpenBusyProbeCloseAndReopen)
{
    GigeImplRig rig;
    ASSERT_TRUE(rig.ok);
    // Code 82 answers 1: software triggers go out in copies.
    rig.emu.edit(kFull, [](GigeEmu::Camera &c) { c.scripts[82].data = {1}; });
    GImpl &a = rig.impl("~full");
    ASSERT_EQ(a.OpenCam(nullptr, nullptr), S_OK);
    const uint8_t sid = a.record()->Sid();
    EXPECT_NE(sid, 0);
    EXPECT_TRUE(a.record()->cmdSeq.load());
    // A second camera object on the same record is refused while the session lasts.
    GImpl &b = rig.impl("~full");
    EXPECT_EQ(b.OpenCam(nullptr, nullptr), kBusy);
    EXPECT_EQ(a.record()->Sid(), sid);
    // Drops the traffic of the open, so that only the trigger copies are counted.
    rig.takeRequests(kFull);
    Cam &cam = a;
    EXPECT_EQ(cam.TriggerSoft(1), S_OK);
    // The answer to the first copy ends the wait; the others may still be on their way.
    const auto copies = [](const std::vector<GigeEmu::Received> &log) {
        size_t n = 0;
        for (const auto &r : log)
            n += r.type == 'P' && r.code == 8233;
        return n;
    };
    // Waits for at least five copies, then checks that there are exactly five.
    EXPECT_TRUE(rig.emu.waitFor([&](const auto &log) { return copies(log) >= 5; }));
    EXPECT_EQ(copies(rig.emu.log()), 5u);

    // Keeps hold of the record, so that its session number and event hook can be read after the
    // object has closed.
    const std::shared_ptr<GCam> rec = a.record();
    a.CloseCam();
    // The close returns without waiting for the camera, so its 'C' datagram is awaited in the
    // emulator's log.
    ASSERT_TRUE(rig.emu.waitFor([](const std::vector<GigeEmu::Received> &log) {
        for (const auto &r : log)
            if (r.type == 'C')
                return true;
        return false;
    }));
    EXPECT_EQ(rec->Sid(), 0);
    EXPECT_FALSE(rec->eventHook);
    EXPECT_EQ(GigePut(a, 11, 5), E_UNEXPECTED);
    EXPECT_EQ(cam.SetExpoTime(5), E_UNEXPECTED);
    EXPECT_EQ(b.OpenCam(nullptr, nullptr), S_OK) << "the session is free at once";
    b.CloseCam();

    // A camera another host holds answers 'B'.
    rig.emu.edit(kBare, [](GigeEmu::Camera &c) { c.busy = true; });
    GImpl &c = rig.impl("~bare");
    // The caller gets the same kBusy as from a session held in this process, and the refused open
    // leaves no session number behind.
    EXPECT_EQ(c.OpenCam(nullptr, nullptr), kBusy);
    EXPECT_EQ(c.record()->Sid(), 0);
}

// The stream engine's receive thread refused: the start answers E_OUTOFMEMORY and the camera
// is sent nothing; the failed engine answers every start until the stop lets it go, and the
// next start streams.
TEST(GigeImplStream, RefusedReceiveThreadIsKeptUntilStop)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    GigeImplRig rig;
    ASSERT_TRUE(rig.ok);
    GImpl &g = rig.impl("~full");
    ASSERT_EQ(g.OpenCam(nullptr, nullptr), S_OK);
    FrontBuffer buffer{};
    FrontBuffer *table[] = {&buffer};
    {
        // New threads are refused only inside this block. The start after it fails because the
        // failed engine is still kept, not because a thread could not be made.
        CALVEX_NO_NEW_TASKS(none);
        EXPECT_EQ(g.StartCam(table, 1), E_OUTOFMEMORY);
        EXPECT_EQ(g.StartCam(table, 1), E_OUTOFMEMORY);
    }
    EXPECT_TRUE(
        rig.env.log.contains("GEng: thread start failed, Resource temporarily unavailable"));
    EXPECT_EQ(g.StartCam(table, 1), E_OUTOFMEMORY) << "kept until the stop";
    EXPECT_EQ(rig.emu.snapshot(0).stream.starts, 0u);
    EXPECT_EQ(g.StartCam(nullptr, 0), S_OK) << "the stop lets the failed engine go";
    // A non-negative result is success. The emulator's start counter is polled afterwards, because
    // the request may reach it later than this call returns.
    EXPECT_GE(g.StartCam(table, 1), 0);
    EXPECT_TRUE(eventually([&] { return rig.emu.snapshot(0).stream.starts == 1; }));
    EXPECT_EQ(g.StartCam(nullptr, 0), S_OK);
    g.CloseCam();
}

TEST(GigeImplParams, EveryRowSendsItsCodeAndWidthOrIsGated)
{
    GigeImplRig rig;
    ASSERT_TRUE(rig.ok);
    GImpl &full = rig.impl("~full");
    GImpl &bare = rig.impl("~bare");
    ASSERT_EQ(full.OpenCam(nullptr, nullptr), S_OK);
    ASSERT_EQ(bare.OpenCam(nullptr, nullptr), S_OK);
    rig.takeRequests(kFull);
    rig.takeRequests(kBare);
    // The bits differ at each width, so a wrong cut shows: 8 bits keep 0xFF, 16 bits 0x1FF, and
    // the full word is 0x1FF01FF.
    const uint32_t value = 0x1FF01FF;
    for (const GParamRow &row : ParamTable()) {
        // Rows with range checks get a value inside the range.
        const bool ranged = row.code == 19 || row.code == 63;
        const uint32_t v = ranged ? 2 : value;
        EXPECT_GE(row.invoke(full, v), 0) << row.name;
        const auto got = rig.takeRequests(kFull);
        ASSERT_FALSE(got.empty()) << row.name;
        // A row may send other requests first; the last one must carry its own code.
        EXPECT_EQ(got.back().code, row.code) << row.name;
        EXPECT_EQ(got.back().type, 'P') << row.name;
        uint32_t want = v;
        // Rows whose first word is not simply the argument are named first, such as those that
        // send a fixed 1 or an index; the width rule covers the rest. A new row with a special
        // first word needs its own branch before the width checks.
        if (row.code == 3 || row.code == 64 || row.code == 0x10000002 ||
            (row.code == 66 && std::string(row.name) == "ResetDefect"))
            want = 1;
        else if (std::string(row.name).rfind("bSetSequencerExpo", 0) == 0)
            want = 2; // the index word comes first
        else if (std::string(row.name) == "SetDefectHW")
            want = 2;
        else if (std::string(row.name) == "SetLowNoise")
            want = full.PlbGetLowNoise();
        else if (std::string(row.name) == "EnablePreciseFrameRate")
            want = v & 0xFF;
        else if (row.widthBits == 8)
            want = v & 0xFF;
        else if (row.widthBits == 16)
            want = v & 0xFFFF;
        EXPECT_EQ(got.back().val[0], want) << row.name;
        // A gated row must be refused from the bare camera's descriptor alone: E_NOTIMPL, and no
        // request in the log.
        if (row.gate != GGate::None) {
            EXPECT_EQ(row.invoke(bare, v), E_NOTIMPL) << row.name;
            EXPECT_TRUE(rig.takeRequests(kBare).empty()) << row.name;
        }
    }
    // The put4 words.
    Cam &cam = full;
    cam.SetLed(1, 2, 300);
    cam.SetExpoBoth(1000, 0x2345);
    auto r = rig.takeRequests(kFull);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ((std::vector<uint32_t>{r[0].val[0], r[0].val[1], r[0].val[2]}),
              (std::vector<uint32_t>{1, 2, 300}));
    EXPECT_EQ((std::vector<uint32_t>{r[1].val[0], r[1].val[1]}),
              (std::vector<uint32_t>{1000, 0x2345}));
    // Range checks.
    EXPECT_EQ(cam.SetConversionGain(5), E_INVALIDARG);
    EXPECT_EQ(cam.SetOverClock(6), E_INVALIDARG);
    EXPECT_EQ(cam.GetOverClockMax(), 5);
    EXPECT_TRUE(rig.takeRequests(kFull).empty());
    // Trigger: mode, the type-14 source, then the software-trigger setting.
    cam.triggerMode_ = 2;
    full.IoCtrlType14(3);
    // The source set by IoCtrlType14 is remembered by the object. Whatever that call sent is
    // dropped here, so the next log shows only what SetTriggerMode sends.
    rig.takeRequests(kFull);
    cam.SetTriggerMode(2);
    r = rig.takeRequests(kFull);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, 8232u);
    EXPECT_EQ(r[0].val[0], 2u);
    EXPECT_EQ(r[1].code, 8286u);
    EXPECT_EQ(r[1].val[0], 3u);
    EXPECT_EQ(r[2].code, 8309u);
    full.IoCtrlType14(255);
    rig.takeRequests(kFull);
    cam.SetTriggerMode(2);
    EXPECT_EQ(rig.takeRequests(kFull).size(), 2u) << "no 8286 for 255";
    // 55 only after 54 succeeded.
    rig.emu.edit(kFull, [](GigeEmu::Camera &c) { c.scripts[54].result = -5; });
    EXPECT_EQ(cam.SetHdrKb(1, 2), -5);
    r = rig.takeRequests(kFull);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 54u);
    // The matrix as 18 bytes of i16(value x 1023) cut toward zero.
    const double m[9] = {1.0, -0.5, 0.0019, 0, 0, 0, 0, 0, -1.0};
    cam.IspSetMatrix(m);
    r = rig.takeRequests(kFull);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 50u);
    // Gamma at 10 bits: 2048 bytes, in chunks.
    std::vector<uint16_t> gamma(1024, 0x0102);
    EXPECT_EQ(cam.IspSetGamma(gamma.data(), 10), S_OK);
    r = rig.takeRequests(kFull);
    ASSERT_GE(r.size(), 2u);
    for (const auto &q : r)
        EXPECT_EQ(q.code, 57u);
    full.CloseCam();
    bare.CloseCam();
}

TEST(GigeImplParams, CachedAndPolledGets)
{
    GigeImplRig rig;
    ASSERT_TRUE(rig.ok);
    GImpl &full = rig.impl("~full");
    GImpl &bare = rig.impl("~bare");
    ASSERT_EQ(full.OpenCam(nullptr, nullptr), S_OK);
    Cam &cam = full;
    int16_t t = 0;
    EXPECT_EQ(cam.GetSensorTemperature(&t), E_INVALIDARG) << "nothing reported yet";
    const std::shared_ptr<GCam> rec = full.record();
    // Lets the emulator send a notification and waits until the record has cached its value, since
    // it arrives on another thread. The sequence number comes from the value's low byte, so the
    // three reports here use different ones: 353 for 253, 185 for -2731 and 355 for -1.
    auto report = [&](uint32_t code, int32_t v) {
        rig.emu.sendNotify(kFull, 100 + uint32_t(v & 0xFF), code, v);
        return eventually([&] {
            int32_t got = 0;
            return rec->CachedValue(code, &got) && got == v;
        });
    };
    ASSERT_TRUE(report(0x1023, 253));
    EXPECT_EQ(cam.GetSensorTemperature(&t), S_OK);
    EXPECT_EQ(t, 253);
    // The record caches -2731 like any other value; it is the getter that turns it into a failure.
    ASSERT_TRUE(report(0x1023, -2731));
    EXPECT_EQ(cam.GetSensorTemperature(&t), E_FAIL);
    Cam &bareCam = bare;
    // bare is never opened in this test, so E_NOTIMPL here depends on its descriptor and not on a
    // session.
    EXPECT_EQ(bareCam.GetSensorTemperature(&t), E_NOTIMPL);
    // A reported -1 is not passed on as a voltage; the getter answers 0.
    ASSERT_TRUE(report(0x101F, -1));
    EXPECT_EQ(cam.GetTecVoltage(), 0);
    EXPECT_EQ(cam.GetHwEvent(0), 1) << "value 0 reads as 1";
    // The getter asks the camera each time: the edited parameter shows without a notification. It
    // also inverts the value, so 1 reads as 0.
    rig.emu.edit(kFull, [](GigeEmu::Camera &c) { c.params[51] = 1; });
    EXPECT_EQ(cam.GetHwEvent(0), 0);
    full.CloseCam();
}

TEST(GigeImplIo, CodeMapAndRequests)
{
    // Several types can share one request code, as 47 and 48 do with 8305. A code of 0 marks a
    // type without a request, for which the wide flag means nothing and is not compared.
    const struct {
        uint32_t type;
        uint32_t code;
        bool wide;
    } map[] = {
        {1, 8280, false},  {21, 8290, true},  {25, 8292, false}, {45, 8302, false},
        {47, 8305, true},  {55, 8310, true},  {59, 8312, false}, {71, 8318, false},
        {4, 8281, false},  {48, 8305, true},  {56, 8310, true},  {58, 8311, false},
        {62, 8313, false}, {66, 8315, false}, {9, 8284, true},   {10, 8284, true},
        {2, 0, false},     {23, 0, false},    {60, 0, false},    {57, 0, false},
        {73, 0, false},    {68, 0, false},
    };
    for (const auto &m : map) {
        bool wide = false;
        EXPECT_EQ(IoCode(m.type, &wide), m.code) << m.type;
        if (m.code) {
            EXPECT_EQ(wide, m.wide) << m.type;
        }
    }
    GigeImplRig rig;
    ASSERT_TRUE(rig.ok);
    GImpl &g = rig.impl("~full");
    ASSERT_EQ(g.OpenCam(nullptr, nullptr), S_OK);
    rig.takeRequests(kFull);
    int32_t out = 0;
    // The arguments are line, type, value and output. Type 1 reads and sends the line as its
    // request word. Type 4 writes with the line in the first word and the value in the second.
    // Type 22 uses the wide code 8290, where the value 7 takes the first word and the line is not
    // sent there.
    EXPECT_EQ(g.IoCtrl(2, 1, 0, &out), S_OK);
    EXPECT_EQ(g.IoCtrl(3, 4, 9, nullptr), S_OK);
    EXPECT_EQ(g.IoCtrl(3, 22, 7, nullptr), S_OK);
    // Type 60 has no code, so it is refused and the log below holds three requests, not four.
    EXPECT_EQ(g.IoCtrl(0, 60, 7, nullptr), E_INVALIDARG);
    const auto r = rig.takeRequests(kFull);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].type, 'G');
    EXPECT_EQ(r[0].val[0], 2u) << "request word = line";
    EXPECT_EQ((std::vector<uint32_t>{r[1].code, r[1].val[0], r[1].val[1]}),
              (std::vector<uint32_t>{8281, 3, 9}));
    EXPECT_EQ((std::vector<uint32_t>{r[2].code, r[2].val[0]}), (std::vector<uint32_t>{8290, 7}));
    g.IoCtrl(0, 14, 0x1203, nullptr);
    // Of 0x1203 only the low part, 3, is remembered as the type-14 source.
    EXPECT_EQ(g.ioType14, 3);
    g.CloseCam();
}

TEST_F(GigeImplPure, FrameTiming)
{
    gige::GDesc d = FullDesc("timing");
    d.res[0].linetime[0] = 2000;
    d.res[0].timingfactor = {};
    d.res[0].linetime[1] = 2000;
    d.vminmargin = 20;
    d.sensorclock = 72000000;
    d.vminmax = 100;
    GImpl &g = make(d);
    g.Bandwidth = 100;
    // The rate is a quotient with a remainder, so its fraction is not lost. Halving the bandwidth
    // from 100 to 50 halves the quotient from 32 to 16, as the link sets the limit here.
    EXPECT_EQ(g.MaxFrameRate().quotient, 32u);
    EXPECT_EQ(g.MaxFrameRate().remainder, 1600000u);
    g.Bandwidth = 50;
    EXPECT_EQ(g.MaxFrameRate().quotient, 16u);
    EXPECT_EQ(g.MinFrameRate().quotient, 361u);
    // A new object is made for the changed descriptor. With the one factor 3 the line time is
    // 21818 instead of the 2000 in the table.
    d.res[0].timingfactor = {3};
    GImpl &h = make(d);
    EXPECT_EQ(h.LineTime(), 21818u);
}

TEST_F(GigeImplPure, AlignRoi)
{
    gige::GDesc d = ValidDesc();
    d.flags |= 0x8;
    const uint16_t f[4] = {8, 2, 8, 2};
    std::memcpy(d.roifactor, f, sizeof f);
    d.roimin[0] = d.roimin[1] = 0;
    GImpl &g = make(d);
    // Left and right move outward to multiples of 8: 5 goes down to 0, 21 up to 24, and a negative
    // -5 down to -8. Top and bottom stay as given. An empty rectangle stands for the whole 1920 x
    // 1080 resolution.
    const struct {
        Rect in, out;
    } cases[] = {
        {{5, 5, 21, 21}, {0, 5, 24, 21}},
        {{0, 0, 0, 0}, {0, 0, 1920, 1080}},
        {{-5, 3, 7, 9}, {-8, 3, 8, 9}},
    };
    for (const auto &c : cases) {
        const Rect r = g.AlignRoi(c.in);
        EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int32_t>{c.out.left, c.out.top, c.out.right, c.out.bottom}));
    }
    // Minimum sizes widen to the side with more room.
    d.roimin[0] = 100;
    d.roimin[1] = 50;
    GImpl &m = make(d);
    // The minimum of 100 x 50 applies after the rounding. There is more room to the right and
    // below, so right becomes 16 + 100 = 116 and bottom 10 + 50 = 60.
    Rect r = m.AlignRoi({16, 10, 32, 20});
    EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int32_t>{16, 10, 116, 60}));
    // Here the room is to the left and above, so right and bottom stay and left becomes 1904 - 100
    // = 1804, top 1070 - 50 = 1020.
    r = m.AlignRoi({1840, 1060, 1904, 1070});
    EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int32_t>{1804, 1020, 1904, 1070}));
    // Without this flag AlignRoi gives an all-zero rectangle whatever it is asked. The 64-bit
    // complement keeps the flags in the upper half.
    d.flags &= ~uint64_t(0x8);
    r = make(d).AlignRoi({5, 5, 21, 21});
    EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(GigeImplPure, FeatureFlagsAndListCaps)
{
    const struct {
        const char *what;
        std::function<void(gige::GDesc &)> edit;
        uint32_t bits;
    } cases[] = {
        {"ioctrol", [](gige::GDesc &d) { d.ioctrol = 1; }, 0x30000002},
        {"20", [](gige::GDesc &d) { d.para.push_back({20, 0, 1, 0}); }, 0x8},
        {"72", [](gige::GDesc &d) { d.para.push_back({72, 0, 1, 0}); }, 0x10},
        {"21", [](gige::GDesc &d) { d.para.push_back({21, 0, 1, 0}); }, 0x20},
        {"featureflags bit 1", [](gige::GDesc &d) { d.featureflags = 0x2; }, 0x4},
        {"bremto", [](gige::GDesc &d) { d.flags |= MODEL_FLAG_BREMTO; }, 0x10000},
        {"8273", [](gige::GDesc &d) { d.para.push_back({8273, 0, 1, 0}); }, 0x200},
        {"56", [](gige::GDesc &d) { d.para.push_back({56, 0, 1, 0}); }, 0x4000},
        {"88", [](gige::GDesc &d) { d.para.push_back({88, 0, 1, 0}); }, 0x8000000},
    };
    for (const auto &c : cases) {
        // Each case starts from a plain descriptor, so the word must hold the bits of its own edit
        // and nothing else; ioctrol alone sets three.
        gige::GDesc d = ValidDesc();
        c.edit(d);
        Cam &cam = make(d);
        EXPECT_EQ(cam.InitFeatureFlags(), c.bits) << c.what;
    }
    gige::GDesc d = ValidDesc();
    // With 33 offsets GetIspInfo reports none at all instead of a shortened list. The count starts
    // at 9 to show that the call overwrites it.
    d.ispoffset.assign(33, 1);
    d.pixelformats.clear();
    // 19 formats, numbered 0 to 18, are more than either list can hold.
    for (uint8_t f = 0; f < 19; ++f)
        d.pixelformats.push_back(f);
    d.res[0].formats = {RAW8};
    // An empty list of a resolution means that it offers all formats, so there is none to report
    // as missing.
    d.res[1].formats = {};
    Cam &cam = make(d);
    IspInfo isp;
    isp.count = 9;
    cam.GetIspInfo(isp);
    EXPECT_EQ(isp.count, 0);
    PixelFormatList pf;
    cam.GetPixelFormats(pf);
    EXPECT_EQ(pf.count, 8) << "capped";
    ResPixelFormatList rf;
    cam.GetResPixelFormats(0, rf);
    EXPECT_EQ(rf.count, 16) << "the 18 formats resolution 0 does not offer, capped";
    // The list starts after RAW8, the one format that resolution 0 offers.
    EXPECT_EQ(rf.formats[0], RAW10);
    cam.GetResPixelFormats(1, rf);
    EXPECT_EQ(rf.count, 0) << "every format offered";
    cam.GetResPixelFormats(9, rf);
    EXPECT_EQ(rf.count, 0);
}

} // namespace
} // namespace calvex::test
