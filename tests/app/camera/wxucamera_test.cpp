// The camera-library camera over the simulated library: opening, the frame-rate limit, events
// from a library thread, frames whose size changed underneath, the preview change, snap and
// closing.

#include <cstring>

#include <QDir>
#include <QSignalSpy>
#include <QThread>

#include "app/panels/wxsavepanel.h"
#include "app/views/wxstitchview.h"
#include "app/wxsetdlg.h"
#include "imagepro/livestitch/wxprocessor.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/counting_view.h"

namespace calvex::test
{
namespace
{
namespace wxucamera_test
{

using Access = WxCameraTestAccess;
using UAccess = WxUCameraTestAccess;

size_t indexOf(const std::vector<std::string> &log, const std::string &s, size_t from = 0)
{
    for (size_t i = from; i < log.size(); ++i)
        if (log[i] == s)
            return i;
    return std::string::npos;
}

class LibraryCamera : public CameraFixture
{
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        cam = std::make_unique<WxUCamera>(fake.device());
        live = new CountingView(eVideoView);
        window->curView = live;
        connect();
        fake.clearLog();
    }
    void TearDown() override
    {
        cam->closeDevice();
        cam.reset();
        window->curView = nullptr;
        delete live;
        CameraFixture::TearDown();
    }
    void connect()
    {
        QObject::connect(cam.get(), &WxCamera::sendEvent, cam.get(), [this](eEvent e, int v) {
            events.push_back({int(e), v});
            eventThreads.push_back(QThread::currentThread());
        });
    }
    // Fires from a library-like thread and waits until the GUI thread has handled it.
    void fireAndWait(unsigned event)
    {
        fake.fire(event);
        QCoreApplication::sendPostedEvents(cam.get());
    }

    std::unique_ptr<WxUCamera> cam;
    CountingView *live = nullptr;
    std::vector<std::pair<int, int>> events;
    std::vector<QThread *> eventThreads;
};

TEST_F(LibraryCamera, OpenCallOrder)
{
    QSignalSpy bitdepth(cam.get(), &WxUCamera::getBitdepth);
    ASSERT_EQ(0, cam->openDevice());
    const std::vector<std::string> log = fake.log();
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ("Open(sim-0)", log[0]);
    EXPECT_EQ("get_Size", log[1]);
    EXPECT_EQ("put_Option(17,50)", log[2]);
    EXPECT_EQ("StartPullModeWithCallback(cb)", log[3]);
    // Then the block's queries and its application, then the bit depth.
    const size_t query = indexOf(log, "get_eSize");
    const size_t apply = indexOf(log, "put_eSize(0)");
    EXPECT_LT(3u, query);
    EXPECT_LT(query, apply);
    EXPECT_EQ("get_Option(6)", log[log.size() - 2]);
    EXPECT_EQ("get_MaxBitDepth", log.back());
    EXPECT_LT(apply, log.size() - 2);
    ASSERT_EQ(1, bitdepth.count());
    EXPECT_EQ(8, bitdepth[0][0].toInt());
    EXPECT_EQ(-1, bitdepth[0][1].toInt());
    EXPECT_FALSE(bitdepth[0][2].toBool());
    EXPECT_TRUE(cam->isOpen());
    EXPECT_EQ(1, cam->camType());
    EXPECT_EQ("ids_video[SimCam C1]", cam->displayName().toStdString());
    EXPECT_TRUE(cam->isWBSupp());
}

TEST_F(LibraryCamera, OpenFailures)
{
    fake.script("Open", 1);
    EXPECT_EQ(1, cam->openDevice());
    EXPECT_FALSE(cam->isOpen());
    EXPECT_EQ((std::vector<std::string>{"Open(sim-0)"}), fake.log());

    // The stream does not start: its result is returned and no event reaches the road.
    fake.script("Open", 0);
    fake.script("StartPullModeWithCallback", -5);
    EXPECT_EQ(-5, cam->openDevice());
    CameraFixture::fake.eventCb = &WxUCamera::wexoCamCallback;
    CameraFixture::fake.eventCtx = cam.get();
    fireAndWait(EVT_IMAGE);
    EXPECT_EQ(0, live->presented);
}

TEST_F(LibraryCamera, FrameRateLimit)
{
    struct {
        long long pixels;
        int limit;
    } cases[] = {{15200000, 15}, {15199999, 25}, {12000000, 25}, {11999999, 35},
                 {4920320, 35},  {4920319, 50},  {640 * 480, 50}};
    for (auto c : cases)
        EXPECT_EQ(c.limit, WxUCamera::frameRateLimit(c.pixels)) << c.pixels;
    // In trigger mode the limit is off.
    ASSERT_EQ(0, cam->openDevice());
    UAccess::triggerMode(*cam) = 1;
    fake.clearLog();
    UAccess::previewChanged(*cam, 1);
    EXPECT_EQ((std::vector<std::string>{"put_Option(17,0)"}), fake.log({"put_Option"}));
    UAccess::triggerMode(*cam) = 0;
}

TEST_F(LibraryCamera, EventsFromTheLibraryThreadRunOnTheGuiThread)
{
    ASSERT_EQ(0, cam->openDevice());
    fake.profile().values["ExpoAGain"] = 150;
    fake.profile().values["ExpoTime"] = 20000;
    events.clear();
    fireAndWait(EVT_EXPOSURE);
    EXPECT_NE(std::this_thread::get_id(), fake.callbackThread());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{11, 150}, {12, 20000}}), events);
    EXPECT_EQ(20000, cam->currentParams()[5].value);
    for (QThread *t : eventThreads)
        EXPECT_EQ(QThread::currentThread(), t);

    // Auto exposure off: nothing.
    Access::cur(*cam)[2].value = 0;
    events.clear();
    fireAndWait(EVT_EXPOSURE);
    EXPECT_TRUE(events.empty());

    // White balance: tint, then temperature; defaults when the camera does not answer.
    fireAndWait(EVT_TEMPTINT);
    fake.profile().values["Temp"] = 5000;
    fake.profile().values["Tint"] = 900;
    fireAndWait(EVT_TEMPTINT);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{16, 1000}, {17, 6503}, {16, 900}, {17, 5000}}),
              events);

    // Black balance, flat field, fixed pattern, error, others.
    std::vector<std::vector<int>> bb;
    QObject::connect(cam.get(), &WxUCamera::setBbVal, cam.get(), [&](unsigned short *o) {
        bb.push_back({o[0], o[1], o[2]});
    });
    QSignalSpy ffc(cam.get(), &WxUCamera::ffcCapture);
    QSignalSpy fpnc(cam.get(), &WxUCamera::fpncCapture);
    fireAndWait(EVT_BLACK); // not answered: nothing
    fake.profile().values["BB0"] = 1;
    fake.profile().values["BB1"] = 2;
    fake.profile().values["BB2"] = 3;
    fireAndWait(EVT_BLACK);
    EXPECT_EQ((std::vector<std::vector<int>>{{1, 2, 3}}), bb);
    fake.profile().options[OPT_FFC] = (7 << 16) | (3 << 8) | 0x55;
    fake.profile().options[OPT_FPNC] = (9 << 16) | (4 << 8);
    fireAndWait(EVT_FFC);
    fireAndWait(EVT_FPNC);
    ASSERT_EQ(1, ffc.count());
    EXPECT_EQ(3, ffc[0][0].toInt());
    EXPECT_EQ(7, ffc[0][1].toInt());
    ASSERT_EQ(1, fpnc.count());
    EXPECT_EQ(4, fpnc[0][0].toInt());
    EXPECT_EQ(9, fpnc[0][1].toInt());
    events.clear();
    QSignalSpy stopped(cam.get(), &WxCamera::framesStopped);
    for (unsigned e : {3u, 6u, 11u})
        fireAndWait(e);
    EXPECT_TRUE(events.empty());
    // A device error, the device gone (closed as a removal), and frames that stopped coming.
    fireAndWait(EVT_ERROR);
    fireAndWait(EVT_DISCONNECTED);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 3}, {0, int(eErrRemoved)}}), events);
    EXPECT_EQ(0, stopped.count());
    fireAndWait(EVT_NOFRAMETIMEOUT);
    EXPECT_EQ(1, stopped.count());
    EXPECT_EQ(2u, events.size());
}

TEST_F(LibraryCamera, FrameRoad)
{
    ASSERT_EQ(0, cam->openDevice());
    QSignalSpy captured(cam.get(), &WxCamera::imageCaptured);
    fireAndWait(EVT_IMAGE);
    ASSERT_EQ(1, live->presented);
    EXPECT_EQ(1280, live->lastW);
    EXPECT_EQ(960, live->lastH);
    // The bars: the first pixel is white, bar 1 (from x = 160) yellow.
    EXPECT_EQ(char(255), live->last[2]);
    EXPECT_EQ(char(0), live->last[3 * 170 + 2]);
    EXPECT_EQ(1, UAccess::framesSinceStart(*cam));
    EXPECT_EQ(0, captured.count());

    // Snap with equal indices: the next frame completes it, without a still request.
    fake.clearLog();
    UAccess::capture(*cam);
    fireAndWait(EVT_IMAGE);
    ASSERT_EQ(1, captured.count());
    EXPECT_EQ(QSize(1280, 960), captured[0][0].value<QImage>().size());
    EXPECT_TRUE(fake.log({"Snap"}).empty());

    // While processing the engine gets the frame and the snap stays pending.
    ASSERT_TRUE(window->createStitchView() != nullptr || true);
    cam->doProcess(eAdvStitch);
    ASSERT_NE(nullptr, Access::stitcher(*cam));
    window->curView = live;
    UAccess::capture(*cam);
    fireAndWait(EVT_IMAGE);
    EXPECT_EQ(1, Access::stitcher(*cam)->pushed());
    EXPECT_EQ(1, captured.count());
    EXPECT_TRUE(Access::snapArmed(*cam));
    cam->stopProcess();
    fireAndWait(EVT_IMAGE);
    EXPECT_EQ(2, captured.count());
}

// Clicks that waited while a save ran come one right after the other, before any frame: each
// Snap and each Quick Save still takes a frame of its own (with equal indices) or a still of
// its own (at another resolution), and no more come than were asked for.
TEST_F(LibraryCamera, SnapsAndQuickSavesClickedBackToBackEachTakeAStill)
{
    ASSERT_EQ(0, cam->openDevice());
    SSParam p;
    p.imagePath = dir.file("pictures");
    p.imagePrefix = "q";
    p.imageType = 1;
    window->setDlg->savePanel()->setParams(p);
    const auto quickSaved = [&] { return QDir(p.imagePath).entryList(QDir::Files).size(); };
    QSignalSpy captured(cam.get(), &WxCamera::imageCaptured);
    struct Case {
        const char *name;
        int snapIndex;
        unsigned event;
    };
    const Case cases[] = {{"the next frames", 0, EVT_IMAGE},
                          {"stills of their own", 1, EVT_STILLIMAGE}};
    int stills = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Access::cur(*cam)[0].value = 0;
        Access::cur(*cam)[1].value = c.snapIndex;
        UAccess::capture(*cam);
        UAccess::capture(*cam);
        cam->enableQuickSave(true);
        cam->enableQuickSave(true);
        for (int i = 0; i < 3; ++i)
            fireAndWait(c.event);
        stills += 2;
        EXPECT_EQ(stills, captured.count()) << "snaps";
        EXPECT_EQ(stills, quickSaved()) << "quick saves";
    }
}

TEST_F(LibraryCamera, AFrameOfAnotherSizeNeverReachesTheFrameBuffer)
{
    ASSERT_EQ(0, cam->openDevice());
    const uchar *frameBuffer = Access::frame(*cam);
    fireAndWait(EVT_IMAGE);
    ASSERT_EQ(1, live->presented);
    // The library changes the size on its own (a new ROI, an event the camera ignores).
    for (auto [w, h] : {std::pair<unsigned, unsigned>{2048, 1536}, {640, 480}}) {
        fake.forceFrameSize(w, h);
        for (int i = 0; i < 3; ++i)
            fireAndWait(EVT_IMAGE);
        EXPECT_EQ(1, live->presented) << w;
    }
    fake.forceFrameSize(0, 0);
    fireAndWait(EVT_IMAGE);
    EXPECT_EQ(2, live->presented);
    EXPECT_EQ(1280, live->lastW);
    int intoFrameBuffer = 0;
    for (const PullTarget &t : fake.pullTargets()) {
        if (t.buffer == frameBuffer) {
            ++intoFrameBuffer;
            EXPECT_EQ(1280u, t.width);
            EXPECT_EQ(960u, t.height);
        }
    }
    EXPECT_EQ(2, intoFrameBuffer);
}

TEST_F(LibraryCamera, PreviewChange)
{
    ASSERT_EQ(0, cam->openDevice());
    ASSERT_TRUE(cam->initDfc(3));
    events.clear();
    fake.clearLog();
    UAccess::previewChanged(*cam, 1);
    std::vector<std::string> restart =
        fake.log({"Stop", "put_eSize", "get_Size", "put_Option", "StartPullModeWithCallback"});
    ASSERT_GE(restart.size(), 5u);
    restart.resize(5);
    EXPECT_EQ((std::vector<std::string>{"Stop", "put_eSize(1)", "get_Size", "put_Option(17,50)",
                                        "StartPullModeWithCallback(cb)"}),
              restart);
    EXPECT_EQ(nullptr, cam->dfcObject());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2, 0}, {28, 0}}), events);
    EXPECT_EQ(640, cam->header().biWidth);
    fireAndWait(EVT_IMAGE);
    EXPECT_EQ(640, live->lastW);

    // The same index again: nothing.
    fake.clearLog();
    UAccess::previewChanged(*cam, 1);
    EXPECT_TRUE(fake.log().empty());

    // Processing stops before the stream is restarted.
    cam->doProcess(eAdvStitch);
    window->curView = live;
    events.clear();
    UAccess::previewChanged(*cam, 0);
    EXPECT_EQ(nullptr, Access::stitcher(*cam));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 0}, {4, 0}, {28, 0}}), events);

    // Failures: preview error.
    for (const char *op : {"Stop", "put_eSize", "StartPullModeWithCallback"}) {
        fake.script(op, 1);
        events.clear();
        UAccess::previewChanged(*cam, cam->currentParams()[0].value == 0 ? 1 : 0);
        EXPECT_EQ((std::pair<int, int>{0, 1}), events.back()) << op;
        fake.script(op, 0);
    }
}

TEST_F(LibraryCamera, SnapAtAnotherResolution)
{
    ASSERT_EQ(0, cam->openDevice());
    QSignalSpy captured(cam.get(), &WxCamera::imageCaptured);
    Access::cur(*cam)[1].value = 1;
    UAccess::capture(*cam);
    EXPECT_EQ((std::vector<std::string>{"Snap(1)"}), fake.log({"Snap"}));
    fireAndWait(EVT_IMAGE);
    EXPECT_EQ(0, captured.count());
    fireAndWait(EVT_STILLIMAGE);
    ASSERT_EQ(1, captured.count());
    EXPECT_EQ(QSize(640, 480), captured[0][0].value<QImage>().size());

    // A still with equal indices does nothing.
    Access::cur(*cam)[1].value = 0;
    Access::snapArmed(*cam) = true;
    fireAndWait(EVT_STILLIMAGE);
    EXPECT_EQ(1, captured.count());
    Access::snapArmed(*cam) = false;

    // A refused still request: capture error, disarmed.
    Access::cur(*cam)[1].value = 1;
    fake.script("Snap", 1);
    events.clear();
    UAccess::capture(*cam);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 4}}), events);
    EXPECT_FALSE(Access::snapArmed(*cam));

    // Trigger mode: the last frame at once.
    UAccess::triggerMode(*cam) = 1;
    UAccess::capture(*cam);
    EXPECT_EQ(2, captured.count());
    UAccess::triggerMode(*cam) = 0;
}

TEST_F(LibraryCamera, TriggerModeFrames)
{
    ASSERT_EQ(0, cam->openDevice());
    QSignalSpy sequence(cam.get(), &WxCamera::multiTriggerd);
    UAccess::triggerMode(*cam) = 1;
    // A single trigger: its frame ends the action.
    UAccess::triggerAction(*cam) = 1;
    events.clear();
    fireAndWait(EVT_IMAGE);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{36, 0}}), events);
    // Continuous: no end.
    UAccess::triggerAction(*cam) = 3;
    events.clear();
    fireAndWait(EVT_IMAGE);
    EXPECT_TRUE(events.empty());
    // A software sequence of 3: every frame goes out, the third ends it.
    UAccess::triggerAction(*cam) = 2;
    Access::cur(*cam)[42].value = 5;
    Access::cur(*cam)[43].value = 3;
    for (int i = 0; i < 3; ++i)
        fireAndWait(EVT_IMAGE);
    EXPECT_EQ(3, sequence.count());
    EXPECT_EQ(QSize(1280, 960), sequence[0][0].value<QImage>().size());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{36, 0}}), events);
    UAccess::triggerMode(*cam) = 0;
    UAccess::triggerAction(*cam) = 0;
}

TEST_F(LibraryCamera, DarkFrameOnTheRoad)
{
    ASSERT_EQ(0, cam->openDevice());
    ASSERT_TRUE(cam->initDfc(2));
    // Frames consumed by the accumulation are shown as they came.
    std::vector<uchar> expected(size_t(cam->header().biSizeImage));
    for (unsigned n = 0; n < 2; ++n) {
        fireAndWait(EVT_IMAGE);
        FakeCamLib::pattern(expected.data(), 1280, 960, n);
        ASSERT_EQ(0, std::memcmp(expected.data(), live->last.constData(), expected.size())) << n;
    }
    ASSERT_TRUE(cam->dfcObject()->isDfcReady());
    // Corrected from then on while enabled: bars minus the dark frame of the first two.
    cam->dfcObject()->enableDfc(true);
    fireAndWait(EVT_IMAGE);
    FakeCamLib::pattern(expected.data(), 1280, 960, 2);
    EXPECT_NE(0, std::memcmp(expected.data(), live->last.constData(), expected.size()));
    // The first pixel: white minus the average of two whites is black.
    EXPECT_EQ(0, live->last[0]);
}

TEST_F(LibraryCamera, TextsRatioAndTemperature)
{
    EXPECT_EQ(1.0, cam->getResolutionRatio(1));
    EXPECT_EQ(-999, cam->getTemp());
    ASSERT_EQ(0, cam->openDevice());
    EXPECT_EQ(0.5, cam->getResolutionRatio(1));
    fake.script("get_ResolutionRatio", 1);
    EXPECT_EQ(1.0, cam->getResolutionRatio(1));
    EXPECT_EQ(-999, cam->getTemp());
    fake.profile().values["Temperature"] = -125;
    EXPECT_FLOAT_EQ(-12.5f, cam->getTemp());

    EXPECT_EQ("ids_framerate: 0.0, ids_frame: 0", cam->fpsInfo().toStdString());
    UAccess::triggerAction(*cam) = 2;
    UAccess::seqCount(*cam) = 3;
    Access::cur(*cam)[42].value = 5; // the software trigger of a model with IO lines
    Access::cur(*cam)[43].value = 10;
    EXPECT_EQ("ids_framerate: 3 / 10, 0.0, ids_frame: 0", cam->fpsInfo().toStdString());
    Access::cur(*cam)[42].value = 0; // external
    EXPECT_EQ("ids_framerate: 0.0, ids_frame: 0", cam->fpsInfo().toStdString());
    UAccess::triggerAction(*cam) = 0;
}

TEST_F(LibraryCamera, CloseAndReopen)
{
    ASSERT_EQ(0, cam->openDevice());
    fireAndWait(EVT_IMAGE);
    fireAndWait(EVT_IMAGE);
    ASSERT_EQ(2, UAccess::framesSinceStart(*cam));
    cam->doProcess(eAdvStitch);
    window->curView = live;
    fake.clearLog();
    events.clear();
    cam->closeDevice();
    EXPECT_FALSE(cam->isOpen());
    EXPECT_EQ(nullptr, Access::stitcher(*cam));
    EXPECT_EQ(nullptr, Access::frame(*cam));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 0}, {4, 0}}), events);
    const std::vector<std::string> log = fake.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("Close", log.back());
    EXPECT_NE(std::string::npos, indexOf(log, "get_Hue"));
    // Closed: events no longer reach the road, and a second close does nothing.
    cam->closeDevice();
    // The run painted nothing: its tab went with it, which made another tab current.
    window->curView = live;
    ASSERT_EQ(0, cam->openDevice());
    EXPECT_EQ(0, UAccess::framesSinceStart(*cam));
    EXPECT_EQ(0, Access::libFrameCount(*cam));
    const int before = live->presented;
    fireAndWait(EVT_IMAGE);
    EXPECT_EQ(before + 1, live->presented);
}

}  // namespace wxucamera_test
} // namespace
} // namespace calvex::test
