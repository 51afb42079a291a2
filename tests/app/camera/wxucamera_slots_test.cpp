// The camera-library camera's parameter slots over the simulated library: each slot's library
// calls and events in one log, the pixel-format list, the one-shot white balance's hand-over to
// the GUI thread, trigger mode with its repeat timer, and the IO lines.

#include <atomic>
#include <thread>

#include <QAbstractEventDispatcher>
#include <QSignalSpy>
#include <QThread>
#include <QTimerEvent>

#include "tests/support/app/camera_test_access.h"

namespace calvex::test
{
namespace
{
namespace wxucamera_slots_test
{

using Access = WxCameraTestAccess;
using UAccess = WxUCameraTestAccess;
using Log = std::vector<std::string>;

// The value is a long long so that the caller's type decides the sign in the text:
// int(0xFF000008u) prints as -16777208, while the bare unsigned would print as 4278190088 and not
// match the expected log.
std::string opt(unsigned option, long long value)
{
    return "put_Option(" + std::to_string(option) + "," + std::to_string(value) + ")";
}

// The text holds the option alone, so a comparison shows that the query was made and when, not
// what it answered.
std::string getOpt(unsigned option)
{
    return "get_Option(" + std::to_string(option) + ")";
}

std::string io(unsigned line, unsigned type, int value)
{
    return "IoControl(" + std::to_string(line) + "," + std::to_string(type) + "," +
           std::to_string(value) + ")";
}

// Owns one camera at a time over the fixture's simulated library. A test may call open() more than
// once; it closes the old device first, because open() merely replaces the object.
class Slots : public CameraFixture
{
protected:
    // The camera goes before the base fixture is torn down, since it works on the fixture's
    // library. The null check covers a test that never got as far as creating a camera, and a
    // device the test closed itself is closed a second time here.
    void TearDown() override
    {
        if (cam)
            cam->closeDevice();
        cam.reset();
        CameraFixture::TearDown();
    }
    // Opens a camera of the profile; its events go into the library's log as "event(e,v)", so
    // one log shows calls and events in their order.
    void open(const FakeProfile &p)
    {
        // The profile must be in place before the camera is made and opened, because opening
        // already reads and applies its values.
        fake.setProfile(p);
        cam = std::make_unique<WxUCamera>(fake.device());
        ASSERT_EQ(0, cam->openDevice());
        // Connected after openDevice(), so events sent while opening are not recorded. The
        // connection outlives closeDevice(): an event from a closed camera would still reach the
        // log.
        QObject::connect(cam.get(), &WxCamera::sendEvent, cam.get(), [this](eEvent e, int v) {
            fake.record("event", std::to_string(int(e)) + "," + std::to_string(v));
            eventThreads.push_back(QThread::currentThread());
        });
        // Drops the library calls made by opening, so a test's first take() starts from nothing.
        fake.clearLog();
    }
    // Invokes the slot by its name, so a wrong name or argument type shows up at run time as a
    // false return, reported with the slot's name. The direct connection runs the slot before
    // call() returns, which is why take() can follow at once. It returns void because ASSERT_TRUE
    // needs that.
    template <typename... A> void call(const char *slot, A... args)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(cam.get(), slot, Qt::DirectConnection, args...))
            << slot;
    }
    // Reading also empties the log, so two takes in a row never show the same entry, and a bare
    // take() serves to discard the calls of a setup step.
    Log take()
    {
        Log l = fake.log();
        fake.clearLog();
        return l;
    }

    std::unique_ptr<WxUCamera> cam;
    // The thread on which the event handler ran, one entry per recorded event. Neither take() nor
    // open() clears it.
    std::vector<QThread *> eventThreads;
};

FakeProfile richProfile()
{
    FakeProfile p = colourProfile();
    p.model.flag |= 0x800000ull; // focus motor: record 48 [0, 0]
    // The upper 16 bits hold 3 and the lower 16 are zero. Setting a sharpness of 40 (0x28) must
    // therefore write 0x00030028; a slot that wrote the bare 40 would lose the 3.
    p.options[OPT_SHARPENING] = 0x00030000;
    p.options[OPT_DENOISE] = 3;
    p.options[OPT_CURVE] = 1;
    // Minimum, maximum and current rate all differ, so a signal that mixes them up is noticed: the
    // band width test expects them as 10, 300, 250.
    p.options[OPT_MIN_PRECISE_FRAMERATE] = 10;
    p.options[OPT_MAX_PRECISE_FRAMERATE] = 300;
    p.options[OPT_PRECISE_FRAMERATE] = 250;
    for (const char *k : {"Hue", "Saturation", "Brightness", "Contrast", "Gamma"})
        p.values[k] = 0;
    p.values["Temp"] = 6000;
    p.values["Tint"] = 900;
    // Three different offsets show which channel a slot touches: green set to 9 must give (1,9,3),
    // with the outer two read back and kept.
    p.values["BB0"] = 1;
    p.values["BB1"] = 2;
    p.values["BB2"] = 3;
    return p;
}

TEST_F(Slots, PlainSlotCallsAndEvents)
{
    open(richProfile());
    const CameraParam &d = cam->defaultParams();
    // Opening applied the block's temperature and tint.
    const std::string tint = std::to_string(fake.profile().values["Tint"]);
    // These are record numbers, which are not the event numbers: record 22 is the brightness,
    // whereas event 22 reports the saturation. The expected texts are built from the camera's own
    // defaults, so they follow a change of those defaults.
    const std::string dh = std::to_string(d[21].value), ds = std::to_string(d[18].value),
                      db = std::to_string(d[22].value), dc = std::to_string(d[20].value),
                      dg = std::to_string(d[19].value);
    // One camera runs through the whole table in order without being reopened, so each case starts
    // from what the earlier ones left. A new case that changes the tint has to come after the
    // temperature case, which expects the tint that opening applied.
    struct Case {
        const char *name;
        std::function<void()> act;
        // The complete log in order: an additional call fails the case as much as a missing one,
        // and an empty list means the slot must neither call the library nor send an event.
        Log expected;
    } cases[] = {
        {"sharpening keeps the camera's upper half",
         [&] { call("onSharpnessValueChanged", Q_ARG(int, 40)); },
         {getOpt(OPT_SHARPENING), opt(OPT_SHARPENING, 0x00030028), "event(31,40)"}},
        {"flat field of 8 frames",
         [&] { call("onCaptureFfc", Q_ARG(int, 8)); },
         {opt(OPT_FFC, int(0xFF000008u)), "FfcOnce(h)"}},
        {"focus outside record 48", [&] { call("onFocusValueChanged", Q_ARG(int, 5)); }, {}},
        {"focus inside record 48",
         [&] { call("onFocusValueChanged", Q_ARG(int, 0)); },
         {opt(OPT_FOCUSPOS, 0)}},
        {"exposure time: event first",
         [&] { call("onExpTimeValueChanged", Q_ARG(int, 1234)); },
         {"event(8,1234)", "put_ExpoTime(1234)"}},
        {"gain: event first",
         [&] { call("onExpGainValueChanged", Q_ARG(int, 150)); },
         {"event(9,150)", "put_ExpoAGain(150)"}},
        {"target: event first",
         [&] { call("onExpTgtValueChanged", Q_ARG(int, 99)); },
         {"event(6,99)", "put_AutoExpoTarget(99)"}},
        {"hue: call first",
         [&] { call("onHueValueChanged", Q_ARG(int, 5)); },
         {"put_Hue(5)", "event(21,5)"}},
        {"gamma: call first",
         [&] { call("onGammaValueChanged", Q_ARG(int, 90)); },
         {"put_Gamma(90)", "event(23,90)"}},
        {"temperature keeps the tint",
         [&] { call("onWBTempValueChanged", Q_ARG(int, 5000)); },
         {"get_TempTint", "put_TempTint(5000," + tint + ")", "event(17,5000)"}},
        {"green black offset only",
         [&] { call("onBBGreenValueChanged", Q_ARG(int, 9)); },
         {"get_BlackBalance", "put_BlackBalance(1,9,3)"}},
        {"grey black offset sets all three",
         [&] { call("onBBGrayValueChanged", Q_ARG(int, 4)); },
         {"get_BlackBalance", "put_BlackBalance(4,4,4)"}},
        {"colour defaults, each call then its event",
         [&] { call("onColorDftClicked", Q_ARG(bool, true)); },
         {"put_Hue(" + dh + ")", "event(21," + dh + ")", "put_Saturation(" + ds + ")",
          "event(22," + ds + ")", "put_Brightness(" + db + ")", "event(25," + db + ")",
          "put_Contrast(" + dc + ")", "event(24," + dc + ")", "put_Gamma(" + dg + ")",
          "event(23," + dg + ")", "event(37,3)"}},
        {"misc defaults with record 37",
         [&] { call("onMiscDftClicked"); },
         {getOpt(OPT_SHARPENING), opt(OPT_SHARPENING, 0x00030000 | d[16].value),
          opt(OPT_DENOISE, d[17].value), "event(31," + std::to_string(d[16].value) + ")",
          "event(32," + std::to_string(d[17].value) + ")", "event(34,2)", "event(35,0)",
          "event(33,0)"}},
        {"histogram defaults: signal, then the call",
         [&] { call("onHistDftClicked", Q_ARG(bool, true)); },
         {"put_LevelRange(0,0,0,0/255,255,255,255)"}},
        {"frame speed and the precise frame rate",
         [&] { call("onFrameSpeedLevelChanged", Q_ARG(int, 1)); },
         {"put_Speed(1)", getOpt(OPT_MIN_PRECISE_FRAMERATE), getOpt(OPT_MAX_PRECISE_FRAMERATE),
          getOpt(OPT_PRECISE_FRAMERATE)}},
        {"light frequency -1",
         [&] { call("onLightFrequencyClicked", Q_ARG(int, -1), Q_ARG(bool, true)); },
         {}},
        {"colour mode", [&] { call("onColorModeClicked", Q_ARG(int, 0), Q_ARG(bool, true)); },
         {"put_Chrome(0)", "event(26,0)"}},
    };
    for (const Case &c : cases) {
        fake.clearLog();
        c.act();
        EXPECT_EQ(c.expected, take()) << c.name;
    }
}

TEST_F(Slots, BandWidthSkipsTheQueriesOnlyOnFail)
{
    open(richProfile());
    QSignalSpy rate(cam.get(), &WxUCamera::preciseFramerate);
    // Only E_FAIL ends the slot early. E_INVALIDARG, paired below with the value 0, must still be
    // followed by the queries, just like success.
    for (HRESULT r : {HRESULT(E_FAIL), HRESULT(E_INVALIDARG), HRESULT(S_OK)}) {
        fake.script("put_Option", r);
        fake.clearLog();
        rate.clear();
        call("onBandWidthValueChanged", Q_ARG(int, r == E_INVALIDARG ? 0 : 50));
        const Log log = take();
        // One entry is the put_Option alone; four are that call and the three precise frame rate
        // queries (minimum, maximum, current).
        EXPECT_EQ(r == E_FAIL ? 1u : 4u, log.size()) << r;
        EXPECT_EQ(r == E_FAIL ? 0 : 1, rate.count()) << r;
        if (r != E_FAIL) {
            EXPECT_EQ((QList<QVariant>{10, 300, 250}), rate.at(0));
        }
    }
}

// An option that rebuilds the stream fails: refused on its own while the stream runs (the
// start then answers "already started") the slot goes on; when the library stopped the camera
// because the rebuilt stream could not start, the stream is started once more; a camera that
// still cannot start is reported as a failed start and the slot goes no further.
TEST_F(Slots, StreamOptionWhoseRestartWasRefused)
{
    const std::string start = "StartPullModeWithCallback(cb)";
    // The start member is the library's answer to the restart. The first two cases expect the same
    // log, as "already started" and a successful restart both let the slot go on to the bit depth
    // query.
    const struct {
        const char *what;
        HRESULT start;
        Log expected;
    } cases[] = {
        {"refused alone", E_UNEXPECTED, {opt(OPT_BITDEPTH, 1), start, "get_MaxBitDepth"}},
        {"stopped, then started again", S_OK, {opt(OPT_BITDEPTH, 1), start, "get_MaxBitDepth"}},
        {"stopped for good", E_FAIL, {opt(OPT_BITDEPTH, 1), start, "event(0,1)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open(richProfile());
        // Made anew in each round, because open() has just replaced the camera the previous spy
        // listened to.
        QSignalSpy depth(cam.get(), &WxUCamera::getBitdepth);
        // Scripted after open(), so that the opening itself meets a library that answers normally.
        fake.script("put_Option", E_OUTOFMEMORY);
        fake.script("StartPullModeWithCallback", c.start);
        call("onBitdepthClicked", Q_ARG(int, 1), Q_ARG(bool, true));
        EXPECT_EQ(c.expected, take());
        EXPECT_EQ(c.start == E_FAIL ? 0 : 1, depth.count());
        // The answers stay scripted in the library, which the next round shares, so they are put
        // back before closing and reopening.
        fake.script("put_Option", S_OK);
        fake.script("StartPullModeWithCallback", S_OK);
        cam->closeDevice();
    }
}

TEST_F(Slots, SlotsThatWorkWhileClosed)
{
    open(richProfile());
    cam->closeDevice();
    fake.clearLog();
    // The slot does not check for an open device: the option is still sent, and the flat field
    // call gets a null handle where an open camera passes "h".
    call("onCaptureFfc", Q_ARG(int, 8));
    call("onPFRValueChange", Q_ARG(int, 77));
    // Leaves no trace in the expected log: on a closed camera this slot neither calls the library
    // nor sends its event, unlike the three around it.
    call("onHueValueChanged", Q_ARG(int, 5));
    call("onEnableLowNoise", Q_ARG(int, 1));
    EXPECT_EQ((Log{opt(OPT_FFC, int(0xFF000008u)), "FfcOnce(null)", opt(OPT_PRECISE_FRAMERATE, 77),
                   opt(OPT_LOW_NOISE, 1)}),
              take());
}

TEST_F(Slots, PixelFormats)
{
    FakeProfile p = richProfile();
    // The count, followed by the format code at each index. The codes differ from the indices, so
    // a slot that sends an index instead of a code fails.
    p.values["PixelFormats"] = 3;
    p.values["PixelFormat0"] = 7;
    p.values["PixelFormat1"] = 8;
    p.values["PixelFormat2"] = 9;
    p.values["MaxBitDepth"] = 12;
    // The current format is stored as a code, and the signal is expected to carry the code 8, not
    // its index 1.
    p.options[OPT_PIXEL_FORMAT] = 8;
    open(p);
    QStringList names;
    // A handler instead of a spy, so that the text is copied into a QString during the signal,
    // while the pointer is sure to be valid.
    QObject::connect(cam.get(), &WxUCamera::setPixelFormatName, cam.get(),
                     [&](const char *n) { names << QString::fromUtf8(n); });
    QSignalSpy pre(cam.get(), &WxUCamera::setPrePixelFormat);
    QSignalSpy depth(cam.get(), &WxUCamera::getBitdepth);
    call("onShowPixelFormatName");
    EXPECT_EQ((QStringList{"PF7", "PF8", "PF9"}), names);
    ASSERT_EQ(1, pre.count());
    EXPECT_EQ(8, pre.at(0).at(0).toInt());
    // A cleared combo box (-1) and an index beyond the list select nothing.
    for (int bad : {-1, 3, 100}) {
        fake.clearLog();
        call("onSetPixelFormat", Q_ARG(int, bad));
        EXPECT_TRUE(take().empty()) << bad;
    }
    EXPECT_EQ(0, depth.count());
    // Index 2 stands for code 9: that code is written, the depth is read again as 12, and the
    // signal carries both.
    call("onSetPixelFormat", Q_ARG(int, 2));
    EXPECT_EQ((Log{opt(OPT_PIXEL_FORMAT, 9), "get_MaxBitDepth"}), take());
    ASSERT_EQ(1, depth.count());
    EXPECT_EQ((QList<QVariant>{12, 9, true}), depth.at(0));
}

TEST_F(Slots, OneShotWhiteBalanceReachesTheGuiThreadOnly)
{
    open(richProfile());
    call("onWBClicked", Q_ARG(bool, true));
    EXPECT_EQ((Log{"AwbOnce(cb)"}), take());
    // Runs the registered callback on a thread of the library; the check of callbackThread() below
    // makes sure of that, as on this thread the hand-over would prove nothing.
    fake.pumpWhiteBalance(5000, 800);
    // The library thread only handed the values on: nothing is stored or sent yet.
    EXPECT_NE(5000, cam->currentParams()[8].value);
    EXPECT_TRUE(take().empty());
    // Delivers what is queued for the camera without running an event loop, so the moment at which
    // the values arrive is under the test's control.
    QCoreApplication::sendPostedEvents(cam.get());
    // The tint is reported before the temperature, although the callback receives them the other
    // way round. No put_TempTint follows: the values came from the camera and are not written
    // back.
    EXPECT_EQ((Log{"event(16,800)", "event(17,5000)"}), take());
    EXPECT_EQ(5000, cam->currentParams()[8].value);
    EXPECT_EQ(800, cam->currentParams()[9].value);
    EXPECT_NE(fake.callbackThread(), std::this_thread::get_id());
    for (QThread *t : eventThreads)
        EXPECT_EQ(QThread::currentThread(), t);
}

// The library answers while the GUI thread keeps writing the same records; under the thread
// sanitizer this run shows any write that does not stay on the GUI thread.
TEST_F(Slots, WhiteBalanceStress)
{
    open(richProfile());
    call("onWBClicked", Q_ARG(bool, true));
    CalvexcamTempTintCallback fn = fake.awbFn;
    void *ctx = fake.awbCtx;
    // Has to stand before the thread is started: leaving the function with an unjoined std::thread
    // would terminate the program.
    ASSERT_NE(nullptr, fn);
    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    std::thread library([&] {
        for (int i = 0; i < kRounds; ++i)
            fn(4000 + i, 500 + i, ctx);
        done = true;
    });
    // Writes the temperature and tint records on this thread while the answers arrive. No posted
    // events are processed here, so the answers pile up until the loop is over.
    while (!done) {
        call("onWBTempValueChanged", Q_ARG(int, 7000));
        call("onWBTintValueChanged", Q_ARG(int, 1500));
    }
    // After the join every answer has been posted, and the log can be cleared of the loop's own
    // calls without losing one.
    library.join();
    fake.clearLog();
    QCoreApplication::sendPostedEvents(cam.get());
    const Log log = take();
    // Each of the 300 answers must yield its two events, 600 in all, with none merged or dropped.
    // The last pair, at 598 and 599, carries tint 799 and temperature 4299.
    ASSERT_EQ(size_t(2 * kRounds), log.size());
    EXPECT_EQ("event(16," + std::to_string(500 + kRounds - 1) + ")", log[2 * kRounds - 2]);
    EXPECT_EQ("event(17," + std::to_string(4000 + kRounds - 1) + ")", log[2 * kRounds - 1]);
    EXPECT_EQ(4000 + kRounds - 1, cam->currentParams()[8].value);
    for (QThread *t : eventThreads)
        ASSERT_EQ(QThread::currentThread(), t);
}

FakeProfile triggerProfile(bool ioLines, bool frameCount = true)
{
    FakeProfile p = colourProfile();
    p.model.ioctrol = ioLines ? 4 : 0;
    // The bit has the inverse sense: set, it marks a model without a frame count, for which a
    // trigger sequence is repeated by a timer.
    if (!frameCount)
        p.model.flag |= 0x200000ull;
    // The range the trigger time is checked against: 3000000 and 40000 pass, 6000000 is refused.
    p.values["ExpMin"] = 100;
    p.values["ExpMax"] = 5000000;
    p.values["ExpDef"] = 20000;
    p.values["AutoExpoEnable"] = 1;
    p.values["ExpoTime"] = 20000;
    p.values["IoSource"] = 0;
    return p;
}

TEST_F(Slots, TriggerModeSwitch)
{
    // Without IO lines and source 0: the software trigger, no IO programming.
    open(triggerProfile(false));
    // False switches to trigger mode and true back to the free-running stream.
    call("onCaptureModeChanged", Q_ARG(bool, false));
    EXPECT_EQ((Log{opt(OPT_FRAMERATE, 0), "put_AutoExpoEnable(0)", opt(OPT_TRIGGER, 1)}), take());
    EXPECT_EQ(1, UAccess::triggerMode(*cam));
    // Written straight into the records, past the slots, so that the way back can only have taken
    // the exposure time from record 5 and the automatic exposure from record 2.
    Access::cur(*cam)[5].value = 30000;
    Access::cur(*cam)[2].value = 1;
    call("onCaptureModeChanged", Q_ARG(bool, true));
    EXPECT_EQ((Log{opt(OPT_FRAMERATE, 50), opt(OPT_TRIGGER, 0), "put_ExpoTime(30000)",
                   "put_AutoExpoEnable(1)"}),
              take());
    EXPECT_EQ(0, UAccess::triggerMode(*cam));
    cam->closeDevice();

    // With IO lines and the external-trigger bit: trigger 2 and the whole IO programming.
    FakeProfile ext = triggerProfile(true);
    ext.values["IoSource"] = 2;
    open(ext);
    // Must be set before the switch, which programs the IO line chosen here.
    window->ioParam.lineSelect = 1;
    call("onCaptureModeChanged", Q_ARG(bool, false));
    const Log log = take();
    // Three calls switch the mode, thirteen program the IO line (the IoLines test spells them out)
    // and three more send records 42, 43 and 41. Entries 3 and 15 are thus the first and last of
    // the thirteen.
    ASSERT_EQ(3u + 13 + 3, log.size());
    EXPECT_EQ(opt(OPT_TRIGGER, 2), log[2]);
    EXPECT_EQ(io(1, 4, 0), log[3]);
    EXPECT_EQ(io(1, 30, 0), log[15]);
    EXPECT_EQ(io(0, 14, int(cam->currentParams()[42].value)), log[16]);
    EXPECT_EQ(io(0, 18, int(cam->currentParams()[43].value)), log[17]);
    // In trigger mode the exposure time comes from record 41, separate from record 5 of the
    // free-running stream.
    EXPECT_EQ("put_ExpoTime(" + std::to_string(cam->currentParams()[41].value) + ")", log[18]);
    EXPECT_EQ(2, UAccess::triggerAction(*cam));
}

TEST_F(Slots, TriggerActions)
{
    open(triggerProfile(false, false));
    call("onCaptureModeChanged", Q_ARG(bool, false));
    // "TriggerSwitch" 0 does nothing at all.
    Access::cur(*cam)[41].value = 0;
    take();
    call("onEventTrigger", Q_ARG(eTriggerType, eTriggerOne));
    EXPECT_TRUE(take().empty());

    // Under the software trigger a new time is stored and sent only when the trigger fires.
    Access::cur(*cam)[41].value = 20000;
    call("onTriggerTimeChanged", Q_ARG(qulonglong, 3000000));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(3000000, cam->currentParams()[41].value);
    call("onEventTrigger", Q_ARG(eTriggerType, eTriggerOne));
    EXPECT_EQ((Log{"put_ExpoTime(3000000)", "Trigger(1)"}), take());

    // A sequence without a frame count repeats single triggers on a timer of the exposure in
    // milliseconds plus half a second.
    call("onEventTrigger", Q_ARG(eTriggerType, eTriggerSeq));
    EXPECT_EQ((Log{"put_ExpoTime(3000000)", "Trigger(1)"}), take());
    const int id = UAccess::triggerTimer(*cam);
    ASSERT_NE(0, id);
    // Stays -1 if the timer is not registered with the event dispatcher, so the comparison fails
    // then too. The time is in microseconds: 3000000 gives 3000 ms, plus 500 makes 3500.
    int interval = -1;
    for (const auto &t : QAbstractEventDispatcher::instance()->registeredTimers(cam.get()))
        if (t.timerId == id)
            interval = t.interval;
    EXPECT_EQ(3500, interval);
    // The timer event is sent by hand, which spares the test a wait of 3.5 seconds for each
    // repeat.
    QTimerEvent tick(id);
    QCoreApplication::sendEvent(cam.get(), &tick);
    // A repeat sends the trigger alone; the exposure time went out once, with the first shot of
    // the sequence.
    EXPECT_EQ((Log{"Trigger(1)"}), take());
    // A failing repeat stops the timer and reports the end.
    fake.script("Trigger", E_FAIL);
    QCoreApplication::sendEvent(cam.get(), &tick);
    EXPECT_EQ((Log{"Trigger(1)", "event(36,0)"}), take());
    EXPECT_EQ(0, UAccess::triggerTimer(*cam));
    fake.script("Trigger", S_OK);

    // Stop.
    call("onEventTrigger", Q_ARG(eTriggerType, eTriggerStop));
    EXPECT_EQ((Log{"Trigger(0)"}), take());
}

TEST_F(Slots, TriggerTimeOutOfRangeUnderTheExternalTrigger)
{
    FakeProfile p = triggerProfile(false);
    open(p);
    // Changed before the switch to trigger mode, so that the switch already finds the external
    // source.
    Access::cur(*cam)[42].value = 1; // external without IO lines
    call("onCaptureModeChanged", Q_ARG(bool, false));
    take();
    call("onTriggerTimeChanged", Q_ARG(qulonglong, 6000000));
    // 6000000 lies above the maximum of 5000000: the slot reports event 1, sends nothing and
    // leaves the stored 20000 alone.
    EXPECT_EQ((Log{"event(1,0)"}), take());
    EXPECT_EQ(20000, cam->currentParams()[41].value);
    // Under the external trigger a valid time goes to the camera at once, whereas the software
    // trigger holds it back until it fires.
    call("onTriggerTimeChanged", Q_ARG(qulonglong, 40000));
    EXPECT_EQ((Log{"put_ExpoTime(40000)"}), take());
}

TEST_F(Slots, IoLines)
{
    open(triggerProfile(true));
    IOParam p;
    // Not passed on as it stands: mode 3 is expected as the value 1 in the call of type 4. The
    // fields below have distinct values, so two swapped calls cannot go unnoticed.
    p.gpioMode = 3;
    p.outputInverter = 11;
    p.inputActivation = 12;
    p.debounceIso = 13;
    p.debounceGpio0 = 14;
    p.triggerDelay = 15;
    p.outputMode = 16;
    p.strobeDelayMode = 17;
    p.strobeDelayTime = 18;
    p.strobeDuration = 19;
    p.userValue = 20;
    p.counterSource = 21;
    p.counterValue = 22;
    p.pulseSource = 23;
    // Appears in none of the expected calls.
    p.reserved = 99;
    for (int line : {1, 2}) {
        p.lineSelect = line;
        cam->setIOControl(p);
        const unsigned l = unsigned(line);
        EXPECT_EQ((Log{io(l, 4, 1), io(l, 8, 11), io(l, 10, 12), io(0, 38, 19),
                       io(l, 12, line == 2 ? 14 : 13), io(l, 20, 21), io(0, 22, 22),
                       io(l, 32, 16), io(0, 40, 20), io(0, 34, 17), io(0, 36, 18), io(0, 16, 15),
                       io(l, 30, 23)}),
                  take())
            << line;
    }
    cam->resetCounter();
    EXPECT_EQ((Log{io(0, 24, 0)}), take());
    cam->closeDevice();
    // Without IO lines nothing is sent.
    open(triggerProfile(false));
    cam->setIOControl(p);
    EXPECT_TRUE(take().empty());
}

}  // namespace wxucamera_slots_test
} // namespace
} // namespace calvex::test
