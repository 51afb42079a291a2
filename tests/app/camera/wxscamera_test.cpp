// The Video4Linux2 camera object over the simulated device: its parameter block from the
// device's controls, the controls a block sets, the slots, the monitor, the base-2 exposure
// slider, ROIs in per mille, frames, resolution change, open, close and recording.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <QDir>
#include <QSignalSpy>
#include <QTimer>

#include "app/camera/scam_linux.h"
#include "app/camera/wxscamera.h"
#include "app/camera/wxscmos.h"
#include "app/camera/wxscmoslinux.h"
#include "app/panels/wxsavepanel.h"
#include "app/settings_access.h"
#include "app/wxsetdlg.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/counting_view.h"
#include "tests/support/app/gated_video_writer.h"
#include "tests/support/app/sim_v4l2.h"

// Drives the camera object directly, without the panel, and compares two text logs with expected
// ones: the control and format calls the simulated device received, and the events the camera
// sent. A test describes a node, opens it through the fixture, edits the current parameter block
// to choose a branch, then calls a slot and takes both logs. Opening clears the logs and reading
// empties them, so each check sees just what happened since the last one. This struct gives the
// tests the camera's private members, and teardown checks that no descriptor or mapping is left.
struct WxSCameraTestAccess {
    static WxSCMOS *device(WxSCamera &c) { return c.device_; }
    static bool swRows(WxSCamera &c) { return c.swFlipRows_; }
    static bool swCols(WxSCamera &c) { return c.swFlipCols_; }
    static QTimer *monitor(WxSCamera &c) { return c.monitor_; }
    static void setParams(WxSCamera &c) { c.setParams(new CameraParam(c.cur_)); }
    static void previewChanged(WxSCamera &c, int index) { c.onCurPreviewResIndexChanged(index); }
    static void record(WxSCamera &c) { c.onRecordVideoClicked(true); }
};

namespace calvex::test
{
namespace
{
namespace wxscamera_test
{

using Access = WxCameraTestAccess;
using SAccess = WxSCameraTestAccess;
using Log = std::vector<std::string>;

// The library hooks are plain function pointers and cannot capture a fixture, so they write to
// this static log. It outlives each test, which is why SetUp clears it.
std::vector<std::string> &recorded()
{
    static std::vector<std::string> log;
    return log;
}

// The first two numbers of a control are its range. There is a horizontal flip control but no
// vertical one, so the tests can see one flip done by the device and the other in software.
SimV4l2Node richNode()
{
    SimV4l2Node n;
    n.formats[0].sizes = {{640, 480}, {1280, 720}};
    n.controls[V4L2_CID_EXPOSURE_AUTO] = {0, 3, 1, 3, 1};
    // V4L2 counts this control in units of 100 microseconds: the range 3 to 2047 becomes 300 to
    // 204700 in the parameter block, and 156 becomes 15600.
    n.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {3, 2047, 1, 156, 156};
    n.controls[V4L2_CID_GAIN] = {0, 100, 1, 32, 32};
    n.controls[V4L2_CID_AUTO_WHITE_BALANCE] = {0, 1, 1, 1, 0};
    n.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE] = {2800, 6500, 1, 4600, 4600};
    n.controls[V4L2_CID_RED_BALANCE] = {0, 255, 1, 60, 60};
    n.controls[V4L2_CID_BLUE_BALANCE] = {0, 255, 1, 70, 70};
    n.controls[V4L2_CID_HUE] = {-180, 180, 1, 0, 0};
    n.controls[V4L2_CID_SATURATION] = {0, 200, 1, 100, 100};
    n.controls[V4L2_CID_BRIGHTNESS] = {0, 255, 1, 128, 128};
    n.controls[V4L2_CID_CONTRAST] = {0, 100, 1, 50, 50};
    n.controls[V4L2_CID_GAMMA] = {100, 300, 1, 150, 150};
    n.controls[V4L2_CID_SHARPNESS] = {0, 10, 1, 3, 3};
    n.controls[V4L2_CID_POWER_LINE_FREQUENCY] = {0, 2, 1, 1, 1};
    n.controls[V4L2_CID_HFLIP] = {0, 1, 1, 0, 0};
    return n;
}

class SCamera : public CameraFixture
{
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        // The enumerator is a static shared by the tests: the first one that finds none creates
        // it, and teardown leaves it in place.
        if (!WxSCameraF::m_pSCam)
            WxSCameraF::m_pSCam = new WXSCMOSCAMERALINUX;
        recorded().clear();
    }
    void TearDown() override
    {
        // A test may have put a view from its own stack here. That view is gone by now, so the
        // pointer is cleared before closing the camera can touch it.
        window->curView = nullptr;
        if (cam)
            cam->closeDevice();
        // The camera goes before the counts are checked, and while the event log its connection
        // writes to still exists; as members, events would be destroyed before cam.
        cam.reset();
        EXPECT_EQ(0, sim.openFds());
        EXPECT_EQ(0, sim.mappings());
        CameraFixture::TearDown();
    }
    WxSCamera &make(const SimV4l2Node &n)
    {
        sim.addNode(n);
        // The shared enumerator has to look again, since the node was added just now.
        WxSCameraF::m_pSCam->enumSCMOSDevice();
        cam = std::make_unique<WxSCamera>(WXSCMOSDev{sim.path(n.name), "USB Cam"});
        // The camera is also the context object, so the connection ends with it. Events are logged
        // as numbers, for example ev(21,12) for event 21 with value 12.
        QObject::connect(cam.get(), &WxCamera::sendEvent, cam.get(), [this](eEvent e, int v) {
            events.push_back("ev(" + std::to_string(int(e)) + "," + std::to_string(v) + ")");
        });
        return *cam;
    }
    // A failed assertion in here leaves only this helper, not the calling test. Both logs are
    // cleared at the end, so the controls set by opening do not show up in a test's first check.
    void open(const SimV4l2Node &n = richNode())
    {
        make(n);
        ASSERT_EQ(0, cam->openDevice());
        sim.clearLog();
        events.clear();
    }
    // The control changes and format settings since the last call.
    Log sets()
    {
        Log out;
        // rfind with position 0 is a prefix test. Other logged calls are left out of the result,
        // but the clearing below discards them too.
        for (const std::string &s : sim.log())
            if (s.rfind("S_CTRL", 0) == 0 || s.rfind("S_FMT", 0) == 0)
                out.push_back(s);
        sim.clearLog();
        return out;
    }
    Log takeEvents()
    {
        Log e = events;
        events.clear();
        return e;
    }
    // Slots are called by name through the meta-object system. The direct connection runs the slot
    // before this returns, so callers can check its effect on the next line; a misspelt name or a
    // wrong argument type makes invokeMethod return false and is reported with the slot.
    template <typename... A> void call(const char *slot, A... args)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(cam.get(), slot, Qt::DirectConnection, args...))
            << slot;
    }
    CameraParam &cur() { return Access::cur(*cam); }

    SimV4l2 sim;
    std::unique_ptr<WxSCamera> cam;
    Log events;
};

TEST_F(SCamera, BlockFromTheControls)
{
    // Both stored values lie outside the device's range and must be written before opening, which
    // reads them: 99999999 is expected back as 204700 and -5 as 0.
    cfgWrite("USB Cam", "ExposureTime", 99999999);
    cfgWrite("USB Cam", "Saturation", -5);
    open();
    const CameraParam &p = cam->currentParams();
    // Puts a record into one comparable list: value, minimum, maximum and the offered flag as 0 or
    // 1.
    auto rec = [&](int i) {
        return std::vector<qint64>{p[i].value, p[i].min, p[i].max, qint64(p[i].supported)};
    };
    using R = std::vector<qint64>;
    EXPECT_EQ((R{0, 0, 2147483647, 1}), rec(3));
    EXPECT_EQ((R{1, 1, 65534, 0}), rec(33));
    EXPECT_EQ((R{0, 0, 2, 1}), rec(0));
    EXPECT_TRUE(p[2].supported);
    EXPECT_FALSE(p[4].supported);
    EXPECT_TRUE(p[12].supported);
    // Microseconds, and the stored value clamped to the range.
    EXPECT_EQ((R{204700, 300, 204700, 1}), rec(5));
    EXPECT_EQ((R{32, 0, 100, 1}), rec(7));
    EXPECT_EQ((R{4600, 2800, 6500, 1}), rec(8));
    EXPECT_EQ((R{0, 0, 200, 1}), rec(18));
    EXPECT_EQ((R{0, -180, 180, 1}), rec(21));
    EXPECT_EQ(0, p[23].value); // 50 Hz
    // The node has no vertical flip control, so rows are flipped in software; columns are left to
    // the device's horizontal flip.
    EXPECT_TRUE(SAccess::swRows(*cam));
    EXPECT_FALSE(SAccess::swCols(*cam));
    // The default comes from the device, 156 x 100, and is untouched by the stored setting that
    // moved the current value to 204700.
    EXPECT_EQ(cam->defaultParams()[5].value, 15600);
}

TEST_F(SCamera, BlockOfABareDevice)
{
    SimV4l2Node n;
    n.controls[V4L2_CID_BACKLIGHT_COMPENSATION] = {0, 1, 1, 0, 0};
    n.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE] = {0, 6500, 1, 4600, 4600};
    // The reverse of richNode: the device can flip rows but not columns, so the two software flags
    // swap.
    n.controls[V4L2_CID_VFLIP] = {0, 1, 1, 0, 0};
    open(n);
    const CameraParam &p = cam->currentParams();
    EXPECT_FALSE(p[2].supported);
    EXPECT_TRUE(p[4].supported);
    EXPECT_FALSE(p[12].supported);
    // The device does have a temperature control, yet the record is not offered and its maximum is
    // 100, not the device's 6500.
    EXPECT_FALSE(p[8].supported);
    EXPECT_EQ(100, p[8].max);
    // Hue has no control on this node and is still marked as offered, with 2 as value and maximum,
    // so the flag alone does not prove that a control exists.
    EXPECT_EQ(2, p[21].value);
    EXPECT_EQ(2, p[21].max);
    EXPECT_TRUE(p[21].supported);
    EXPECT_EQ(2, p[23].value); // no control: DC
    EXPECT_FALSE(SAccess::swRows(*cam));
    EXPECT_TRUE(SAccess::swCols(*cam));
    EXPECT_FALSE(cam->isWBSupp());
}

TEST_F(SCamera, SetParamsGoldenLog)
{
    open();
    // Sharpness has no default query: the block's 0 is what a first open sets.
    SAccess::setParams(*cam);
    // The lists are compared element by element, so the order counts as much as the content. The
    // exposure goes out in device units, 15600 / 100 = 156. Brightness, red and blue balance and
    // the power line frequency are on the node but must not appear.
    EXPECT_EQ(
        (Log{"S_FMT(640,480)", "S_CTRL(EXPOSURE_AUTO,3)", "S_CTRL(EXPOSURE_ABSOLUTE,156)",
             "S_CTRL(GAIN,32)", "S_CTRL(AUTO_WHITE_BALANCE,0)",
             "S_CTRL(WHITE_BALANCE_TEMPERATURE,4600)", "S_CTRL(HUE,0)", "S_CTRL(SATURATION,100)",
             "S_CTRL(CONTRAST,50)", "S_CTRL(GAMMA,150)", "S_CTRL(HFLIP,0)", "S_CTRL(SHARPNESS,0)"}),
        sets());
    // With automatic white balance on, the temperature is left to the device.
    cur()[12].value = 1;
    SAccess::setParams(*cam);
    const Log l = sets();
    EXPECT_TRUE(std::find(l.begin(), l.end(), "S_CTRL(AUTO_WHITE_BALANCE,1)") != l.end());
    EXPECT_TRUE(std::none_of(l.begin(), l.end(), [](const std::string &s) {
        return s.find("WHITE_BALANCE_TEMPERATURE") != std::string::npos;
    }));
}

TEST_F(SCamera, GuardedSlotsCheckTheirOfferedFlag)
{
    open();
    // Pairs each slot with the index of the record whose flag guards it.
    const struct {
        const char *slot;
        int record;
    } cases[] = {{"onExpTgtValueChanged", 3},     {"onExpGainValueChanged", 7},
                 {"onWBRValueChanged", 13},       {"onWBGValueChanged", 14},
                 {"onWBBValueChanged", 15},       {"onHueValueChanged", 21},
                 {"onSatValueChanged", 18},       {"onBriValueChanged", 22},
                 {"onContrastValueChanged", 20},  {"onGammaValueChanged", 19},
                 {"onSharpnessValueChanged", 16}, {"onDenoiseValueChanged", 17},
                 {"onExpTimeValueChanged", 5}};
    for (const auto &c : cases) {
        // With the flag off, a slot must leave no trace in any of three places: the device, the
        // event log and the record itself. The flags stay off after the loop, so the cases below
        // switch theirs on again.
        cur()[c.record].supported = false;
        const qint64 before = cur()[c.record].value;
        call(c.slot, Q_ARG(int, 77));
        EXPECT_EQ(Log{}, sets()) << c.slot;
        EXPECT_EQ(Log{}, takeEvents()) << c.slot;
        EXPECT_EQ(before, cur()[c.record].value) << c.slot;
    }
    // Offered: the value, the control and the event.
    cur()[21].supported = true;
    call("onHueValueChanged", Q_ARG(int, 12));
    EXPECT_EQ(Log{"S_CTRL(HUE,12)"}, sets());
    EXPECT_EQ(Log{"ev(21,12)"}, takeEvents());
    cur()[20].supported = true;
    call("onContrastValueChanged", Q_ARG(int, 40));
    EXPECT_EQ(Log{"S_CTRL(CONTRAST,40)"}, sets());
    // Event numbers are not record numbers: contrast is record 20 but event 24, while hue happens
    // to use 21 for both.
    EXPECT_EQ(Log{"ev(24,40)"}, takeEvents());
}

TEST_F(SCamera, ExposureAndPowerSlots)
{
    open();
    // While record 2 is on, the slot stores and announces the new time but sends nothing to the
    // device.
    cur()[2].value = 1;
    call("onExpTimeValueChanged", Q_ARG(int, 20000));
    EXPECT_EQ(Log{}, sets());
    EXPECT_EQ(20000, cur()[5].value);
    EXPECT_EQ(Log{"ev(8,20000)"}, takeEvents());
    cur()[2].value = 0;
    // With record 2 off, the same 20000 microseconds reach the device as 20000 / 100 = 200,
    // although the stored value does not change.
    call("onExpTimeValueChanged", Q_ARG(int, 20000));
    EXPECT_EQ(Log{"S_CTRL(EXPOSURE_ABSOLUTE,200)"}, sets());
    takeEvents();

    // The block never offers the power frequency; a test can.
    call("onLightFrequencyClicked", Q_ARG(int, 0), Q_ARG(bool, true));
    EXPECT_EQ(Log{}, sets());
    // The event is sent even though the record is not offered and nothing was set. Its value is
    // the exposure time stored above, not the frequency index.
    EXPECT_EQ(Log{"ev(8,20000)"}, takeEvents());
    cur()[23].supported = true;
    const struct {
        int index;
        const char *set;
    } rows[] = {{0, "S_CTRL(POWER_LINE_FREQUENCY,2)"},
                {1, "S_CTRL(POWER_LINE_FREQUENCY,1)"},
                {2, "S_CTRL(POWER_LINE_FREQUENCY,0)"}};
    for (const auto &r : rows) {
        call("onLightFrequencyClicked", Q_ARG(int, r.index), Q_ARG(bool, true));
        EXPECT_EQ(Log{r.set}, sets()) << r.index;
        // The record keeps the index that was clicked, not the value written to the control.
        EXPECT_EQ(r.index, cur()[23].value);
        EXPECT_EQ(Log{"ev(8,20000)"}, takeEvents());
    }
}

TEST_F(SCamera, DefaultsAndWhiteBalanceMode)
{
    open();
    // Distinct values show which record feeds which control: 13 goes to red and 15 to blue. Mode 0
    // writes both, blue first, and mode 1 writes neither.
    cur()[13].value = 11;
    cur()[15].value = 33;
    call("onWBMode", Q_ARG(int, 0));
    EXPECT_EQ((Log{"S_CTRL(BLUE_BALANCE,33)", "S_CTRL(RED_BALANCE,11)"}), sets());
    EXPECT_EQ(Log{"ev(15,0)"}, takeEvents());
    call("onWBMode", Q_ARG(int, 1));
    EXPECT_EQ(Log{}, sets());
    EXPECT_EQ(Log{"ev(15,1)"}, takeEvents());

    // Both default slots are expected to send events only, with no control written.
    call("onExpDftClicked", Q_ARG(bool, true));
    EXPECT_EQ(Log{}, sets());
    EXPECT_EQ((Log{"ev(5,1)", "ev(6,0)", "ev(37,1)"}), takeEvents());
    call("onMiscDftClicked");
    EXPECT_EQ(Log{}, sets());
    EXPECT_EQ((Log{"ev(32,0)", "ev(31,0)", "ev(37,4)"}), takeEvents());
}

TEST_F(SCamera, MonitorFollowsAutomaticValues)
{
    open();
    // These values match what the device reports, 156 x 100 and 32, so the first poll has nothing
    // to announce. The polls are called by hand: the camera's own timer cannot fire here, as the
    // test runs no event loop.
    cur()[2].value = 1;
    cur()[5].value = 15600;
    cur()[7].value = 32;
    ASSERT_TRUE(QMetaObject::invokeMethod(cam.get(), "onMonitor"));
    EXPECT_EQ(Log{}, takeEvents());
    // Changes the values behind the camera's back, as automatic exposure would. The next poll
    // reports 250 x 100 = 25000 and a gain of 40; the one after is silent because the records were
    // brought up to date.
    sim.script("video0", [](SimV4l2Node &n) {
        n.controls[V4L2_CID_EXPOSURE_ABSOLUTE].value = 250;
        n.controls[V4L2_CID_GAIN].value = 40;
    });
    ASSERT_TRUE(QMetaObject::invokeMethod(cam.get(), "onMonitor"));
    EXPECT_EQ((Log{"ev(12,25000)", "ev(11,40)"}), takeEvents());
    ASSERT_TRUE(QMetaObject::invokeMethod(cam.get(), "onMonitor"));
    EXPECT_EQ(Log{}, takeEvents());

    // White balance: the device reads back 0 for the temperature and the gains.
    cur()[2].value = 0;
    cur()[12].value = 1;
    // A starting value of 5 differs from the 0 the device reads back, so the poll sees a change.
    cur()[13] = {5, 0, 255, true};
    ASSERT_TRUE(QMetaObject::invokeMethod(cam.get(), "onMonitor"));
    EXPECT_EQ((Log{"ev(17,0)", "ev(18,0)"}), takeEvents());
    cur()[12].supported = false;
    // The previous poll stored 0, so 5 is put back to make a difference again. With record 12 no
    // longer offered, event 18 is the only one expected.
    cur()[13].value = 5;
    ASSERT_TRUE(QMetaObject::invokeMethod(cam.get(), "onMonitor"));
    EXPECT_EQ((Log{"ev(18,0)"}), takeEvents());
}

TEST_F(SCamera, BaseTwoSliderAndPerMilleRois)
{
    // The region is stored in per mille of the frame, and before opening, so that the camera picks
    // it up.
    for (const char *k : {"WBRectLeftP", "WBRectTopP"})
        cfgWrite("USB Cam", k, 400);
    for (const char *k : {"WBRectRightP", "WBRectBottomP"})
        cfgWrite("USB Cam", k, 600);
    SimV4l2Node n = richNode();
    n.formats[0].sizes = {{1280, 720}};
    open(n);
    int first = 0, last = 0;
    // Each slider step doubles the exposure, counted down from the maximum. The range from 1000 to
    // 1000000 is a factor of 1000, just under 2 to the power 10, hence ten positions.
    EXPECT_EQ(10, cam->getExpSliderRange(1000, 1000000, &first, &last));
    EXPECT_EQ(1, first);
    EXPECT_EQ(1, cam->real2Slider(1000));
    EXPECT_EQ(10, cam->real2Slider(1000000));
    // Nine halvings below the maximum: 1000000 / 512 = 1953. The conversion is not reversible at
    // the low end, as 1000 maps to position 1 and position 1 back to 1953.
    EXPECT_EQ(1953, cam->slider2Real(1));
    EXPECT_EQ(1000000, cam->slider2Real(10));

    // The first rectangle starts with arbitrary numbers to show that the call leaves it alone.
    QRect bb(1, 2, 3, 4), ae, wb;
    cam->getRects(bb, ae, wb);
    EXPECT_EQ(QRect(1, 2, 3, 4), bb);
    // 400 and 600 per mille of 1280 x 720 give the corners (512,288) and (768,432). The exposure
    // region gets the same corners without having been stored by this test.
    EXPECT_EQ(QRect(QPoint(512, 288), QPoint(768, 432)), wb);
    EXPECT_EQ(QRect(QPoint(512, 288), QPoint(768, 432)), ae);

    // The way back: 128 / 1280 and 72 / 720 are 100 per mille, 1152 / 1280 and 648 / 720 are 900.
    // Closing writes them out, together with the exposure region, which must still hold 400 and
    // 600.
    cam->onAuxRectChanged(QRect(QPoint(128, 72), QPoint(1152, 648)), eAuxWB);
    cam->closeDevice();
    const struct {
        const char *key;
        qint64 value;
    } stored[] = {{"WBRectLeftP", 100},   {"WBRectTopP", 100},   {"WBRectRightP", 900},
                  {"WBRectBottomP", 900}, {"ExpRectLeftP", 400}, {"ExpRectBottomP", 600}};
    for (const auto &s : stored)
        EXPECT_EQ(s.value, cfgRead("USB Cam", s.key, -1, -1, 5000)) << s.key;
}

TEST_F(SCamera, FramesSizeAndSoftwareFlip)
{
    // The simulator is paused before opening, so the only frames to arrive are those emitted below
    // and the counts are exact.
    sim.pause(true);
    open();
    WxSCMOS *dev = SAccess::device(*cam);
    // Rows are padded to a multiple of 4 bytes; 3 x 640 = 1920 already is one.
    const int w = 640, h = 480, stride = (3 * w + 3) / 4 * 4;
    std::vector<uchar> frame(size_t(stride * h), 0);
    frame[0] = 200;                              // first row, first pixel
    frame[size_t(stride * (h - 1))] = 100;       // last row
    emit dev->imageCome(frame.data(), 320, 240); // not the header's size: dropped
    EXPECT_EQ(0, Access::libFrameCount(*cam));

    cur()[27] = {1, 0, 1, true};
    call("onVFlipClicked", Q_ARG(bool, true));
    EXPECT_EQ(Log{}, sets()); // no vertical-flip control: flipped in software
    emit dev->imageCome(frame.data(), w, h);
    EXPECT_EQ(1, Access::libFrameCount(*cam));
    const uchar *buf = Access::frame(*cam);
    // The marks have changed places: the last row's 100 now comes first and the first row's 200
    // last.
    EXPECT_EQ(100, buf[0]);
    EXPECT_EQ(200, buf[stride * (h - 1)]);

    // The horizontal flip has a control: the device flips, the frame stays.
    cur()[26].value = 1;
    call("onHFlipClicked", Q_ARG(bool, true));
    EXPECT_EQ(Log{"S_CTRL(HFLIP,1)"}, sets());
    // The software row flip is switched off again, so the first byte can only be 200 if the
    // columns were left alone too; mirrored in software, it would be a 0 from the end of the row.
    cur()[27].value = 0;
    emit dev->imageCome(frame.data(), w, h);
    EXPECT_EQ(200, Access::frame(*cam)[0]);

    cam->enableQuickSave(false);
    EXPECT_TRUE(Access::quickSaveArmed(*cam));
}

TEST_F(SCamera, ResolutionChangeReplacesTheBuffer)
{
    // The view is set before opening so that it gets frames from the start. It lives on this
    // test's stack; teardown clears the pointer to it.
    CountingView view(eVideoView);
    window->curView = &view;
    open();
    ASSERT_TRUE(waitFor([&] { return view.presented > 0; }));
    EXPECT_EQ(640, view.lastW);
    SAccess::previewChanged(*cam, 1);
    EXPECT_EQ(1280, cam->header().biWidth);
    EXPECT_EQ(720, cam->header().biHeight);
    EXPECT_EQ(1, cur()[0].value);
    EXPECT_EQ(1, cur()[1].value);
    EXPECT_EQ(Log{"ev(28,0)"}, takeEvents());
    // Zeroed after the change, so the wait below can only be met by a frame presented from now on.
    view.presented = 0;
    ASSERT_TRUE(waitFor([&] { return view.presented > 0; }));
    EXPECT_EQ(1280, view.lastW);
    EXPECT_EQ(720, view.lastH);
    // The same index again does nothing.
    sim.clearLog();
    SAccess::previewChanged(*cam, 1);
    EXPECT_EQ(Log{}, sets());
    EXPECT_EQ(Log{}, takeEvents());
}

TEST_F(SCamera, OpenCloseAndReopen)
{
    // No node exists at this path, so opening fails with 1; the camera type is known without a
    // device.
    WxSCamera nobody(WXSCMOSDev{sim.path("video7"), "Nobody"});
    EXPECT_EQ(1, nobody.openDevice());
    EXPECT_EQ(3, nobody.camType());

    SimV4l2Node broken = richNode();
    broken.name = "video1";
    // Streaming is switched on after the buffers have been mapped, so a failure here shows whether
    // a half-finished open gives back its descriptor and mappings.
    broken.fail[VIDIOC_STREAMON] = EIO;
    make(broken);
    EXPECT_EQ(1, cam->openDevice());
    EXPECT_FALSE(cam->isOpen());
    EXPECT_EQ(0, sim.openFds());
    EXPECT_EQ(0, sim.mappings());
    cam.reset();

    open();
    EXPECT_EQ("ids_video[USB Cam]", cam->displayName().toStdString());
    ASSERT_NE(nullptr, SAccess::monitor(*cam));
    EXPECT_EQ(500, SAccess::monitor(*cam)->interval());
    // Any value within 0 to 200 other than the default 100 would do. Closing stores it, and
    // reopening the same object must load it again.
    cur()[18].value = 123;
    cam->closeDevice();
    EXPECT_FALSE(cam->isOpen());
    EXPECT_EQ(nullptr, Access::frame(*cam));
    EXPECT_EQ(nullptr, SAccess::monitor(*cam));
    EXPECT_EQ(0, sim.openFds());
    EXPECT_EQ(0, sim.mappings());
    EXPECT_EQ(123, cfgRead("USB Cam", "Saturation", -1, -1, 1000));
    ASSERT_EQ(0, cam->openDevice());
    EXPECT_EQ(123, cur()[18].value);
}

TEST_F(SCamera, RecordsThroughTheWriter)
{
    loader.Nam_OpenVideo = [](int w, int h, int fps, int rate, int gop, const char *path,
                              int flag) noexcept -> void * {
        recorded().push_back("_OpenVideo(" + std::to_string(w) + "," + std::to_string(h) + "," +
                             std::to_string(fps) + "," + std::to_string(rate) + "," +
                             std::to_string(gop) + "," + (path && *path ? "name" : "") + "," +
                             std::to_string(flag) + ")");
        // The caller needs a handle that is not null; this one is a mere token and points to
        // nothing.
        return reinterpret_cast<void *>(1);
    };
    // Frames are written on the recording's writer thread, logged apart.
    GatedVideoWriter &writes = GatedVideoWriter::get();
    // The writer is one shared object, so what an earlier test left in it must go first.
    writes.reset();
    loader.Nam_WriteVideo = &GatedVideoWriter::write;
    loader.Nam_CloseVideo = [](void *) noexcept {
        recorded().push_back("_CloseVideo");
        return 0;
    };
    SSParam p;
    p.videoPath = dir.file("movies");
    window->setDlg->savePanel()->setParams(p);
    open();
    // Gives the camera a frame rate without waiting for one to be measured. The log check further
    // down leaves the rate open and compares only the arguments before and after it.
    Access::measuredFrameRate(*cam) = 30;
    SAccess::record(*cam);
    ASSERT_TRUE(Access::recording(*cam));
    EXPECT_EQ(Log{"ev(37,0)"}, takeEvents());
    ASSERT_TRUE(waitFor([&] { return writes.numbers().size() >= 3; }));
    // Depth of field on the same stream: the recording keeps taking the frames.
    cam->doProcess(eAdvEdf);
    ASSERT_TRUE(cam->isProcessing());
    // Counts from the moment the processing runs, so the three further frames prove that both work
    // on the stream at once.
    const size_t before = writes.numbers().size();
    EXPECT_TRUE(waitFor([&] { return writes.numbers().size() >= before + 3; }));
    EXPECT_TRUE(cam->isProcessing());
    // Closed while still recording and processing: this one call has to end both, and the log must
    // then hold exactly one open and one close.
    cam->closeDevice();
    EXPECT_FALSE(cam->isProcessing()) << "the engine outlived the stream that fed it";
    const Log log = recorded();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(0u, log[0].rfind("_OpenVideo(640,480,", 0)) << log[0];
    EXPECT_NE(std::string::npos, log[0].find(",10000000,100,name,0)")) << log[0];
    EXPECT_EQ("_CloseVideo", log.back());
    EXPECT_GE(writes.numbers().size(), before + 3);
    EXPECT_EQ(0u, cam->droppedFrames());
}

// The Video4Linux2 kind records through the shared recording: a write that fails on the
// writer thread ends the recording by itself, on this thread, with the cause and the frames
// the file holds, while the device goes on streaming.
TEST_F(SCamera, AFailedWriteEndsTheRecording)
{
    // The bars in the text let the test split the message into path, cause and frame count.
    g_ml->insert("ids_recordfail2", "%s|%s|%d", false);
    loader.Nam_OpenVideo = [](int, int, int, int, int, const char *, int) noexcept -> void * {
        return reinterpret_cast<void *>(1);
    };
    GatedVideoWriter &writes = GatedVideoWriter::get();
    writes.reset();
    // The first two writes succeed and the third fails with a full disk, so three attempts are
    // logged in all.
    writes.failFrom(3, ENOSPC);
    writes.tellFrames(1); // the file holds fewer than were written, as an MP4 may
    loader.Nam_WriteVideo = &GatedVideoWriter::write;
    loader.Nam_VideoFrames = &GatedVideoWriter::frames;
    loader.Nam_CloseVideo = &GatedVideoWriter::close;
    SSParam p;
    p.videoPath = dir.file("movies");
    window->setDlg->savePanel()->setParams(p);
    open();
    QSignalSpy stopped(cam.get(), &WxCamera::stopedRecVideo);
    SAccess::record(*cam);
    ASSERT_TRUE(Access::recording(*cam));
    // The failure happens on the writer thread and the signal arrives on this one, so the wait has
    // to keep events running.
    ASSERT_TRUE(waitFor([&] { return stopped.count() == 1; })) << "no stop after the failure";
    EXPECT_FALSE(Access::recording(*cam));
    EXPECT_EQ(1, stopped[0][0].toInt());
    const QStringList told = stopped[0][1].toString().split('|');
    // Asserted, not just expected, because the checks below index all three parts.
    ASSERT_EQ(3, told.size());
    EXPECT_TRUE(told[0].startsWith(QDir::toNativeSeparators(dir.file("movies"))));
    EXPECT_EQ(QString::fromLocal8Bit(std::strerror(ENOSPC)), told[1]);
    EXPECT_EQ("1", told[2].toStdString()) << "the frames in the file";
    EXPECT_EQ(1, writes.closes());
    EXPECT_EQ(3u, writes.numbers().size()) << "nothing after the failed frame";
    // The device streams on.
    const int shown = Access::libFrameCount(*cam);
    EXPECT_TRUE(waitFor([&] { return Access::libFrameCount(*cam) > shown + 2; }));
    // Checked again after more frames have come in: the stream goes on, but none of them reaches
    // the writer.
    EXPECT_EQ(3u, writes.numbers().size());
}

}  // namespace wxscamera_test
} // namespace
} // namespace calvex::test
