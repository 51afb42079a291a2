// The network camera end to end, offscreen: a main window over a camera library without
// cameras and the fake network library, which lists two cameras; the list, opening from a
// click, live frames in the view and the removal of the open camera; a failed quick save while
// it streams.

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/panels/wxcamlistpanel.h"
#include "app/panels/wxsavepanel.h"
#include "app/views/wxvideoview.h"
#include "app/wxsetdlg.h"
#include "tests/app/support/ctrl_panel_test_access.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/nam_camera_fixture.h"
#include "tests/support/app/small_disk.h"

namespace calvex::test
{
namespace
{
namespace wxncamera_window_test
{

using A = WxCtrlPanelTestAccess;

class NamWindow : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(bindFakeNam(loader, dir));
        ASSERT_TRUE(nam.bind(loader.namLib));
        nam.Reset();
        // No camera of the camera library; the recording hot-plug registration stays.
        fake.profile().count = 0;
        fake.profile().name.clear();
        const auto hotPlug = loader.Calvexcam_HotPlug;
        fake.install(loader);
        loader.Calvexcam_HotPlug = hotPlug;
        identityStrings({"ids_nodevice", "ids_video", "ids_previewfail", "ids_surpriseremoval",
                         "ids_cameralist", "ids_ok", "ids_framerate", "ids_frame"});
        for (const auto &d : {fakeNamDevice("n1", "NetCam A"), fakeNamDevice("n2", "NetCam B")})
            nam.AddDevice(&d);
        window = std::make_unique<MainWindow>();
        panel = window->ctrlPanel;
    }
    void TearDown() override
    {
        // The fake's threads stop before the window that receives their events goes.
        nam.Reset();
        window.reset();
        MainWindowFixture::TearDown();
    }
    QStringList lines() const
    {
        QStringList out;
        for (const WXCamList &e : A::list(*panel)->getCamList())
            out << QString("%1:%2:%3").arg(e.type).arg(e.name).arg(e.index);
        return out;
    }

    FakeNam nam;
    FakeCamLib fake;
    std::unique_ptr<MainWindow> window;
    WxCtrlPanel *panel = nullptr;
};

// Where the red and the green pixels of a grabbed view lie: mean x of each, and their counts.
struct Halves {
    double redX = 0, greenX = 0;
    long red = 0, green = 0;
};

Halves halves(const QImage &shot)
{
    Halves h;
    // Pixel by pixel rather than through a whole-image conversion, which Qt splits over its
    // thread pool with a hand-over the thread checker cannot see.
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            const QRgb c = shot.pixel(x, y);
            if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60) {
                h.redX += x;
                ++h.red;
            } else if (qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60) {
                h.greenX += x;
                ++h.green;
            }
        }
    }
    if (h.red)
        h.redX /= double(h.red);
    if (h.green)
        h.greenX /= double(h.green);
    return h;
}

TEST_F(NamWindow, ListOpenShowAndRemove)
{
    EXPECT_EQ(QStringList{"0:ids_nodevice:0"}, lines()) << "start-up asks no network library";
    // The library reports a changed device list from its own thread.
    nam.Fire(1, 0);
    const QStringList two = {"2:NetCam A:0", "2:NetCam B:1"};
    ASSERT_TRUE(waitFor([&] { return lines() == two; })) << lines().join("|").toStdString();

    QSignalSpy errors(panel, &WxCtrlPanel::errorOccured);
    A::click(*panel, A::list(*panel)->getCamList().first());
    ASSERT_NE(nullptr, panel->curCamera());
    EXPECT_EQ(2, panel->curCamera()->camType());
    EXPECT_EQ(0, errors.count());
    WxView *view = window->videoView();
    ASSERT_NE(nullptr, view);
    // Frames stream in from the library's thread; the view shows red left and green right.
    Halves h;
    ASSERT_TRUE(waitFor([&] {
        h = halves(view->grab().toImage());
        return h.red > 100 && h.green > 100;
    })) << h.red
        << " red, " << h.green << " green";
    EXPECT_LT(h.redX, h.greenX);

    // The open camera's device goes away; the next list change closes it.
    nam.RemoveDevice("n1");
    MessageBoxScript boxes({0x80});
    nam.Fire(1, 0);
    ASSERT_TRUE(waitFor([&] { return errors.count() == 1; }));
    EXPECT_EQ(nullptr, panel->curCamera());
    EXPECT_EQ(eErrRemoved, errors[0][0].value<eErrors>());
    EXPECT_EQ(QStringList{"2:NetCam B:0"}, lines());
    ASSERT_TRUE(waitFor([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ("ids_surpriseremoval", boxes.seen[0].text.toStdString());
    EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
    EXPECT_FALSE(nam.log({"Close"}).empty());
}

// A Quick Save onto a full folder while the network camera streams: one box, read for three
// seconds while the frames keep coming to the live view, and none again for the frames after.
TEST_F(NamWindow, AQuickSaveThatFailsWhileStreamingShowsOneBox)
{
    std::string whyNot;
    auto disk = QtSmallDisk::make(1 << 20, whyNot);
    if (!disk)
        GTEST_SKIP() << "no small file system to fill: " << whyNot;
    ASSERT_TRUE(disk->fillTo(0));
    g_ml->insert("ids_savefilefail2", "not saved %s", false);
    SSParam p = window->setDlg->savePanel()->getParams();
    p.imagePath = disk->path();
    p.imageType = 0;
    window->setDlg->savePanel()->setParams(p);
    nam.Fire(1, 0);
    ASSERT_TRUE(waitFor([&] { return lines().size() == 2; }));
    A::click(*panel, A::list(*panel)->getCamList().first());
    WxCamera *cam = panel->curCamera();
    ASSERT_NE(nullptr, cam);
    int &frames = WxCameraTestAccess::libFrameCount(*cam);
    ASSERT_TRUE(waitFor([&] { return frames >= 3; }));

    MessageBoxScript boxes({0x80});
    int atBox = -1;
    QElapsedTimer read;
    boxes.holdUntil([&] {
        if (!read.isValid()) {
            read.start();
            atBox = frames;
        }
        return read.elapsed() >= 3000;
    });
    window->updateQuickSave();
    window->quickSaveAction->trigger();
    ASSERT_TRUE(waitFor([&] { return !boxes.seen.empty(); }));
    const int answered = frames;
    ASSERT_TRUE(waitFor([&] { return frames >= answered + 25; }));
    ASSERT_TRUE(boxes.settle());
    EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
    ASSERT_EQ(1u, boxes.seen.size()) << "a box per frame";
    EXPECT_EQ(1, boxes.mostShown);
    EXPECT_TRUE(
        boxes.seen[0].text.startsWith("not saved " + QDir::toNativeSeparators(disk->path())))
        << boxes.seen[0].text.toStdString();
    // At 25 a second, three seconds bring some 75 frames; fewer than a second's would mean the
    // stream waited for the box.
    EXPECT_GE(answered - atBox, 25) << "frames shown while the box was up";
    EXPECT_TRUE(disk->files().isEmpty());
}

}  // namespace wxncamera_window_test
} // namespace
} // namespace calvex::test
