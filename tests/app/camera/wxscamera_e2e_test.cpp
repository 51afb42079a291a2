// A Video4Linux2 camera end to end in the main window: listed by its card name, opened from the
// camera list, showing the simulated device's bars live, stitched, and closed when it is
// unplugged.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/camera/wxscamera.h"
#include "app/panels/wxadvbar.h"
#include "app/views/wxstitchview.h"
#include "app/views/wxstitchwidget.h"
#include "app/views/wxvideoview.h"
#include "app/wxtabwidget.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/sim_v4l2.h"
#include "tests/support/imagepro/colour_bars.h"

namespace calvex::test
{
namespace
{

// Runs the main window against a simulated Video4Linux2 device, with the ordinary camera library
// reporting no cameras, so the list holds the simulated one alone. The fixture adds one default
// node, lets the base fixture build the window and then enumerates again. Tests open the camera
// through the list as a user would and compare pixels of the live view or of the stitched result
// with the colour bars computed for the simulator. The checks for leaked descriptors and mappings
// come after the base teardown, when nothing should hold the device.
class V4l2EndToEnd : public ContainerFixture
{
protected:
    void SetUp() override
    {
        sim.addNode(SimV4l2Node{});
        ContainerFixture::SetUp();
        fake.profile().count = 0;
        fake.profile().name.clear();
        // Enumerates again because the library profile was emptied only after the base set-up. The
        // simulated node is then entry 0, which clickFirst opens.
        panel->enumCamList(true);
    }
    void TearDown() override
    {
        ContainerFixture::TearDown();
        EXPECT_EQ(0, sim.openFds());
        EXPECT_EQ(0, sim.mappings());
    }
    SimV4l2 sim;
};

// Tests the condition before the clock, so one that already holds passes even with ms at 0. Events
// are processed between tests, since queued frames and signals need this thread's event loop.
template <typename F> bool within(int ms, F cond)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// How many of the eight bars the image shows somewhere, each within 2 of its plain conversion.
int barsShown(const QImage &img)
{
    int found = 0;
    for (int b = 0; b < 8; ++b) {
        const cv::Vec3b want = colourBarRgb(b);
        bool hit = false;
        // For a height of 480 this samples rows 120, 241 and 362. Testing hit in both loop
        // conditions stops the search at the first match, so a bar counts once at most.
        for (int y = img.height() / 4; y < img.height() && !hit; y += img.height() / 4 + 1)
            for (int x = 0; x < img.width() && !hit; x += 2) {
                const QRgb p = img.pixel(x, y);
                hit = std::abs(qRed(p) - want[0]) <= 2 && std::abs(qGreen(p) - want[1]) <= 2 &&
                      std::abs(qBlue(p) - want[2]) <= 2;
            }
        found += hit;
    }
    return found;
}

TEST_F(V4l2EndToEnd, ListOpenShowAndUnplug)
{
    EXPECT_EQ(QStringList{"3:USB Cam:0"}, lines());
    window->resize(1000, 800);
    window->show();
    clickFirst();
    auto *cam = qobject_cast<WxSCamera *>(panel->curCamera());
    ASSERT_NE(nullptr, cam);
    ASSERT_EQ(1, window->tabWidget->count());
    EXPECT_EQ("ids_video[USB Cam]", window->tabWidget->tabText(0).toStdString());
    auto *view = qobject_cast<WxVideoView *>(window->videoView());
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(within(2000, [&] { return WxCameraTestAccess::libFrameCount(*cam) >= 3; }));
    QImage shot;
    ASSERT_TRUE(waitUntil([&] {
        shot = view->grab().toImage();
        return barsShown(shot) >= 5;
    })) << barsShown(shot);

    // The script has to be in place before the unplug, because the removal raises a message box
    // that would otherwise wait for an answer.
    MessageBoxScript boxes({0x80});
    QSignalSpy errors(panel, &WxCtrlPanel::errorOccured);
    sim.unplug("video0");
    // The camera closing and the box appearing are awaited separately, so neither order is
    // assumed.
    ASSERT_TRUE(waitUntil([&] { return panel->curCamera() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ("ids_surpriseremoval", boxes.seen[0].text.toStdString());
    EXPECT_EQ(1, errors.count());
    EXPECT_EQ(QStringList{"0:ids_nodevice:0"}, lines());
}

// Bars standing still, stitched from the tool bar for thirty reports: the result is the frame
// itself, 640 x 480, every pixel the bar's colour (no second copy, no band, no seam).
TEST_F(V4l2EndToEnd, StillBarsStitchToTheFrame)
{
    identityStrings({"ids_stitch", "ids_edf"});
    // With a step of 0 each frame equals the one before, so the stitched image must not grow
    // beyond one frame.
    sim.script("video0", [](SimV4l2Node &n) { n.barStep = 0; });
    clickFirst();
    auto *cam = qobject_cast<WxSCamera *>(panel->curCamera());
    ASSERT_NE(nullptr, cam);
    int reports = 0;
    QObject::connect(cam, &WxCamera::showStitchImage, cam, [&] { ++reports; });
    window->advBar->stitchAction()->trigger();
    ASSERT_TRUE(cam->isProcessing());
    ASSERT_TRUE(waitUntil([&] { return reports >= 30; }, 60000)) << reports;
    // The same action stops the stitching; the result is read only after that, when no further
    // report can change it.
    window->advBar->stitchAction()->trigger();
    ASSERT_FALSE(cam->isProcessing());

    ASSERT_EQ(2, window->tabWidget->count());
    auto *view = qobject_cast<WxStitchView *>(window->tabWidget->widget(1));
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(view->hasResult());
    const QImage result = view->canvas()->image().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(QSize(640, 480), result.size());
    const cv::Mat frame = colourBarsFrame(640, 480, 0);
    // Keeps the largest difference of a single channel over the whole image, so one stray pixel is
    // enough to fail.
    int worst = 0;
    for (int y = 0; y < result.height(); ++y) {
        for (int x = 0; x < result.width(); ++x) {
            const QRgb p = result.pixel(x, y);
            const cv::Vec3b want = frame.at<cv::Vec3b>(y, x);
            worst = std::max({worst, std::abs(qRed(p) - want[0]), std::abs(qGreen(p) - want[1]),
                              std::abs(qBlue(p) - want[2])});
        }
    }
    EXPECT_LE(worst, 2);
}

} // namespace
} // namespace calvex::test
