// The order of the steps one frame event takes on the camera-library camera: pull, frame rate,
// record (also while processing), show, time-lapse, then processing or snap.

#include <QSignalSpy>

#include "app/camera/wxlibloader.h"
#include "app/panels/wxsavepanel.h"
#include "app/wxsetdlg.h"
#include "imagepro/livestitch/wxprocessor.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/counting_view.h"
#include "tests/support/app/gated_video_writer.h"

namespace calvex::test
{
namespace
{
namespace wxucamera_road_test
{

using Access = WxCameraTestAccess;

// The one log that the library hooks, the view and the signal handlers append to, so its order is
// the order of the steps. It is static because the hooks are plain function pointers and can reach
// no fixture member; it therefore outlives a test and has to be cleared.
std::vector<std::string> &steps()
{
    static std::vector<std::string> s;
    return s;
}

// The loader's entries as they were before the hooks went in. The hooks forward to them, so frames
// and rates still come from the fake library.
decltype(WXLibLoader::Calvexcam_PullImage) g_pull = nullptr;
decltype(WXLibLoader::Calvexcam_get_FrameRate) g_rate = nullptr;

class LoggingView : public CountingView
{
public:
    LoggingView() : CountingView(eVideoView) {}
    void present(void *data, int w, int h) override
    {
        steps().push_back("show");
        CountingView::present(data, w, h);
    }
};

class FrameEventOrder : public CameraFixture
{
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        steps().clear();
        // Saved after the base SetUp and before the entries are replaced; saved later, a hook
        // would call itself without end.
        g_pull = loader.Calvexcam_PullImage;
        g_rate = loader.Calvexcam_get_FrameRate;
        loader.Calvexcam_PullImage = [](HCalvexcam h, void *b, int bits, unsigned *w,
                                        unsigned *hh) noexcept {
            // Only a call with a buffer counts as a pull; a call without one is forwarded but not
            // logged.
            if (b)
                steps().push_back("pull");
            return g_pull(h, b, bits, w, hh);
        };
        loader.Calvexcam_get_FrameRate = [](HCalvexcam h, unsigned *f, unsigned *ms,
                                            unsigned *t) noexcept {
            steps().push_back("rate");
            return g_rate(h, f, ms, t);
        };
        // Gives the recording a made-up non-null handle; the close hook below ignores it and
        // reports 0.
        loader.Nam_OpenVideo = [](int, int, int, int, int, const char *, int) noexcept -> void * {
            return reinterpret_cast<void *>(1);
        };
        // The recording's writer thread writes: it is logged apart from the frame road.
        GatedVideoWriter::get().reset();
        loader.Nam_WriteVideo = &GatedVideoWriter::write;
        loader.Nam_CloseVideo = [](void *) noexcept { return 0; };
        SSParam p;
        p.videoPath = dir.file("movies");
        window->setDlg->savePanel()->setParams(p);
        window->curView = &view;
    }
    void TearDown() override
    {
        // The view is a member of the fixture, so the window must let go of it before the window
        // is torn down and the view destroyed.
        window->curView = nullptr;
        CameraFixture::TearDown();
    }
    LoggingView view;
};

// Two frame events are sent by hand, one without and one with stitching, and the log is compared
// after each. Recording does not show up in it, as the writer has its own thread; it is checked by
// the count of written frames at the end.
TEST_F(FrameEventOrder, StepsInOrder)
{
    WxUCamera cam(fake.device());
    ASSERT_EQ(0, cam.openDevice());
    QObject::connect(&cam, &WxCamera::imageAutoCaptured, &cam,
                     [](QImage) { steps().push_back("timelapse"); });
    QObject::connect(&cam, &WxCamera::imageCaptured, &cam,
                     [](QImage) { steps().push_back("snap"); });
    cam.doRecVideo(1280, 960);
    ASSERT_TRUE(Access::recording(cam));
    window->capNum = 0;
    window->capTime = 0;
    cam.enableAutoCapture(true);
    WxUCameraTestAccess::capture(cam);
    // Forgets whatever opening the camera and arming the recording, time-lapse and snap have
    // logged, so the comparison covers one event.
    steps().clear();
    WxUCameraTestAccess::event(cam, EVT_IMAGE);
    EXPECT_EQ((std::vector<std::string>{"pull", "rate", "show", "timelapse", "snap"}), steps());

    // While processing: the recording goes on, the engine takes the frame, the snap stays
    // pending.
    cam.doProcess(eAdvStitch);
    // Set again after doProcess, so that the second frame is shown in the logging view whatever
    // the start of processing did to the current view.
    window->curView = &view;
    WxUCameraTestAccess::capture(cam);
    steps().clear();
    WxUCameraTestAccess::event(cam, EVT_IMAGE);
    EXPECT_EQ((std::vector<std::string>{"pull", "rate", "show", "timelapse"}), steps());
    // One frame, not two: the first event came before the stitcher existed. The snap armed for the
    // second event is still waiting, which is why "snap" is absent from its steps.
    EXPECT_EQ(1, Access::stitcher(cam)->pushed());
    EXPECT_TRUE(Access::snapArmed(cam));
    cam.enableAutoCapture(false);
    cam.closeDevice();
    // Counted after the device is closed rather than after each event, because the frames are
    // written on another thread.
    EXPECT_EQ(2u, GatedVideoWriter::get().numbers().size()) << "both frames were recorded";
}

}  // namespace wxucamera_road_test
} // namespace
} // namespace calvex::test
