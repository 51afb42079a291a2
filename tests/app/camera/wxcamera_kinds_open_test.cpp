// Every camera kind opened from the camera list of one main window: the camera library's USB
// camera (simulated library), a network camera (the fake network library) and a Video4Linux2
// camera (simulated device). Opening and closing make no failed Qt connection, only the panels
// a kind can drive are offered, and the live view of a Video4Linux2 camera says when its frames
// stop and when it is unplugged.

#include <QSlider>

#include <gtest/gtest.h>

#include "app/appclock.h"
#include "app/camera/wxscamera.h"
#include "app/panels/wxbbpanel.h"
#include "app/views/wxpresentwidget.h"
#include "app/views/wxvideoview.h"
#include "app/wxstatusbaritem.h"
#include "app/wxtabwidget.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/nam_camera_fixture.h"
#include "tests/support/app/sim_v4l2.h"
#include "tests/support/app/view_test_access.h"

namespace calvex::test
{
namespace
{
namespace wxcamera_kinds_open_test
{

using A = WxCtrlPanelTestAccess;

// Collects every Qt message about a failed connect or disconnect while it lives; the messages
// still reach the handler that was installed before.
class ConnectFailures
{
public:
    ConnectFailures() : previous_(qInstallMessageHandler(&ConnectFailures::handle))
    {
        seen().clear();
        previousHandler() = previous_;
    }
    ~ConnectFailures() { qInstallMessageHandler(previous_); }
    QStringList messages() const { return seen(); }

private:
    static QStringList &seen()
    {
        static QStringList list;
        return list;
    }
    static QtMessageHandler &previousHandler()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (text.contains("QObject::connect") || text.contains("QObject::disconnect"))
            seen() << text;
        if (previousHandler())
            previousHandler()(type, context, text);
    }
    QtMessageHandler previous_;
};

class CameraKinds : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        sim.addNode(SimV4l2Node{});
        MainWindowFixture::SetUp();
        ASSERT_TRUE(bindFakeNam(loader, dir));
        ASSERT_TRUE(nam.bind(loader.namLib));
        nam.Reset();
        const WexonamDevice net = fakeNamDevice("n1", "NetCam A");
        nam.AddDevice(&net);
        const auto hotPlug = loader.Calvexcam_HotPlug;
        fake.install(loader);
        loader.Calvexcam_HotPlug = hotPlug;
        identityStrings({"ids_nodevice", "ids_video", "ids_previewfail", "ids_surpriseremoval",
                         "ids_noframe", "ids_cameralist", "ids_ok"});
        window = std::make_unique<MainWindow>();
        panel = window->ctrlPanel;
        panel->enumCamList(false);
    }
    void TearDown() override
    {
        nam.Reset();
        window.reset();
        MainWindowFixture::TearDown();
        EXPECT_EQ(0, sim.openFds());
        EXPECT_EQ(0, sim.mappings());
    }
    QStringList lines() const
    {
        QStringList out;
        for (const WXCamList &e : A::list(*panel)->getCamList())
            out << QString("%1:%2").arg(e.type).arg(e.name);
        return out;
    }
    bool open(int type)
    {
        for (const WXCamList &e : A::list(*panel)->getCamList()) {
            if (e.type == type) {
                A::click(*panel, e);
                return panel->curCamera() != nullptr;
            }
        }
        return false;
    }
    QString notice() const
    {
        auto *view = qobject_cast<WxVideoView *>(window->videoView());
        return view ? WxPresentWidgetTestAccess::notice(*view->canvas()) : QString("no view");
    }

    SimV4l2 sim;
    FakeNam nam;
    FakeCamLib fake;
    std::unique_ptr<MainWindow> window;
    WxCtrlPanel *panel = nullptr;
};

TEST_F(CameraKinds, EachOpensAndClosesWithoutAFailedConnection)
{
    ASSERT_EQ((QStringList{"1:SimCam C1", "3:USB Cam", "2:NetCam A"}), lines());
    // The USB camera is a 12-bit model with the 8-bit / high-bit choice.
    fake.profile().options[OPT_BITDEPTH] = 0;
    fake.profile().values["MaxBitDepth"] = 12;
    fake.profile().values["PixelFormats"] = 2;
    struct Case {
        int type;
        // The black-balance panel takes its range from the bit depth the kind reports; kinds
        // without black balance do not offer the panel.
        bool blackBalance;
        // Only a kind whose frames come in another depth offers a bit-depth choice: the network
        // and Video4Linux2 kinds deliver 8 bits per sample and nothing else.
        bool bitDepth;
    } cases[] = {{1, true, true}, {2, false, false}, {3, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        QSlider *bbSlider = A::bb(*panel)->findChild<QSlider *>();
        ASSERT_NE(nullptr, bbSlider);
        bbSlider->setRange(0, 1);
        ConnectFailures failures;
        ASSERT_TRUE(open(c.type));
        EXPECT_EQ(c.type, panel->curCamera()->camType());
        QCoreApplication::processEvents();
        EXPECT_EQ(c.blackBalance, !A::bb(*panel)->isHidden());
        if (c.blackBalance) {
            EXPECT_GT(bbSlider->maximum(), 1) << "the range came with the bit depth";
        }
        EXPECT_EQ(c.bitDepth, !A::bitdepth(*panel)->isHidden());
        panel->closeView(eVideoView);
        EXPECT_EQ(nullptr, panel->curCamera());
        QCoreApplication::processEvents();
        EXPECT_TRUE(failures.messages().isEmpty()) << failures.messages().join("\n").toStdString();
        // The live tab goes with its camera.
        while (window->tabWidget->count() > 0) {
            QWidget *tab = window->tabWidget->widget(0);
            window->tabWidget->removeTab(0);
            delete tab;
        }
    }
}

TEST_F(CameraKinds, VideoForLinuxFramesThatStopAreShownUntilTheyComeAgain)
{
    ASSERT_TRUE(open(3));
    WxCamera *cam = panel->curCamera();
    ASSERT_TRUE(waitUntil([&] { return WxCameraTestAccess::libFrameCount(*cam) >= 3; }));
    // The count starts at the first look; a live stream never reaches the timeout.
    A::showInfo(*panel);
    A::showInfo(*panel);
    EXPECT_TRUE(notice().isEmpty());

    window->onCurTabChanged(window->tabWidget->indexOf(window->videoView()));
    // The rate field's number ("Frame Rate: 28.6, Frames: 232" in English).
    auto rate = [&] {
        return window->fpsItem->text().section(',', 0, 0).section(' ', -1).toStdString();
    };
    ASSERT_TRUE(waitUntil([&] {
        A::showInfo(*panel);
        return !rate().empty() && rate() != "0.0";
    }));

    sim.pause(true);
    // Frames already on their way may still arrive: the clock moves on until none has come
    // for the whole timeout, and the info timer (once a second) then sees it.
    ASSERT_TRUE(waitUntil([&] {
        AppClock::advanceMs(cam->noFrameTimeoutMs() + 1);
        return !notice().isEmpty();
    }));
    EXPECT_EQ("ids_noframe", notice().toStdString());
    EXPECT_EQ(cam, panel->curCamera()) << "the camera stays open";
    EXPECT_EQ("0.0", rate()) << "no live figure beside the notice";
    A::showInfo(*panel);
    EXPECT_EQ("0.0", rate());

    sim.pause(false);
    ASSERT_TRUE(waitUntil([&] { return notice().isEmpty(); })) << "the next frame clears it";
    panel->closeView(eVideoView);
}

TEST_F(CameraKinds, VideoForLinuxUnplugLeavesTheLiveTabMarked)
{
    ASSERT_TRUE(open(3));
    WxCamera *cam = panel->curCamera();
    ASSERT_TRUE(waitUntil([&] { return WxCameraTestAccess::libFrameCount(*cam) >= 3; }));
    MessageBoxScript boxes({0x80});
    sim.unplug("video0");
    ASSERT_TRUE(waitUntil([&] { return panel->curCamera() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ("ids_surpriseremoval", boxes.seen[0].text.toStdString());
    ASSERT_EQ(1, window->tabWidget->count());
    EXPECT_EQ("ids_surpriseremoval", notice().toStdString());
    EXPECT_TRUE(window->fpsItem->text().isEmpty());
}

}  // namespace wxcamera_kinds_open_test
} // namespace
} // namespace calvex::test
