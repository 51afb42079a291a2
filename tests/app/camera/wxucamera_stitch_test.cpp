// Live stitching from end to end: a library camera panning over a textured scene, the tool
// bar starting and stopping the run, and the cropped panorama left in the result tab; and a
// recording that keeps every frame while stitching and depth of field run on its stream.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "app/camera/wxlibloader.h"
#include "app/camera/wxucamera.h"
#include "app/panels/wxadvbar.h"
#include "app/panels/wxsavepanel.h"
#include "app/views/wxstitchview.h"
#include "app/views/wxstitchwidget.h"
#include "app/wxsetdlg.h"
#include "app/wxtabwidget.h"
#include "imagepro/liveedf/edfpro.h"
#include "imagepro/livestitch/wxprocessor.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/calvexnam/ser_file.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/counting_view.h"
#include "tests/support/imagepro/synthetic_scene.h"

namespace calvex::test
{
namespace
{
namespace wxucamera_stitch_test
{

using Access = WxCameraTestAccess;

// The result against the scene over the painted pixels (those that are not the canvas's
// checkerboard), at the best placement within a pixel of the expected one.
double meanDifference(const QImage &result, const cv::Mat &scene, cv::Point origin)
{
    const cv::Mat img(result.height(), result.width(), CV_8UC3,
                      const_cast<uchar *>(result.constBits()), size_t(result.bytesPerLine()));
    cv::Mat painted(img.size(), CV_8UC1);
    for (int y = 0; y < img.rows; ++y) {
        for (int x = 0; x < img.cols; ++x) {
            const cv::Vec3b p = img.at<cv::Vec3b>(y, x);
            const bool background = p[0] == p[1] && p[1] == p[2] && (p[0] == 255 || p[0] == 204);
            painted.at<uchar>(y, x) = background ? 0 : 255;
        }
    }
    EXPECT_GT(cv::countNonZero(painted), img.rows * img.cols / 3);
    double best = std::numeric_limits<double>::max();
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            const cv::Rect r(origin.x + ox, origin.y + oy, img.cols, img.rows);
            if ((r & cv::Rect(0, 0, scene.cols, scene.rows)) != r)
                continue;
            cv::Mat diff, gray;
            cv::absdiff(img, scene(r), diff);
            cv::cvtColor(diff, gray, cv::COLOR_RGB2GRAY);
            best = std::min(best, cv::mean(gray, painted)[0]);
        }
    }
    return best;
}

class StitchFromCamera : public CameraFixture
{
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        identityStrings({"ids_stitch", "ids_edf"});
        live = new CountingView(eVideoView);
        window->curView = live;
    }
    void TearDown() override
    {
        if (cam) {
            cam->stopProcess();
            cam->closeDevice();
            cam.reset();
        }
        fake.setFrameSource(nullptr);
        window->curView = nullptr;
        delete live;
        CameraFixture::TearDown();
    }

    std::unique_ptr<WxUCamera> cam;
    CountingView *live = nullptr;
};

TEST_F(StitchFromCamera, PanoramaOfAPanMatchesTheScene)
{
    SyntheticScene scene(1100, 700, 314);
    const std::vector<cv::Point> path = serpentinePath({40, 40}, 10, 30, 60, 60);
    fake.setFrameSource([&](unsigned char *dst, unsigned w, unsigned h, unsigned n) {
        const cv::Point p = path[std::min(size_t(n), path.size() - 1)];
        const std::vector<uint8_t> crop = scene.crop(p.x, p.y, int(w), int(h));
        std::copy(crop.begin(), crop.end(), dst);
    });
    fake.esize = 1; // 640 x 480
    cam = std::make_unique<WxUCamera>(fake.device());
    ASSERT_EQ(0, cam->openDevice());
    QObject::connect(window->advBar, &WxAdvBar::process, cam.get(), &WxCamera::doProcess);
    window->advBar->enableAdv(true);
    int reports = 0;
    QObject::connect(cam.get(), &WxCamera::showStitchImage, cam.get(), [&] { ++reports; });

    window->advBar->stitchAction()->trigger();
    CWxProcessor *engine = Access::stitcher(*cam);
    ASSERT_NE(nullptr, engine);
    auto *view = qobject_cast<WxStitchView *>(window->processingView());
    ASSERT_NE(nullptr, view);
    EXPECT_TRUE(window->tabWidget->tabText(window->tabWidget->currentIndex())
                    .startsWith("ids_stitch1"));

    // One frame per stitch report, through the camera's frame road.
    for (int i = 0; i < int(path.size()); ++i) {
        fake.fire(EVT_IMAGE);
        ASSERT_TRUE(waitFor([&] { return reports > i || !engine->running(); })) << i;
        ASSERT_TRUE(engine->running()) << i;
    }
    EXPECT_EQ(int(path.size()), engine->pushed());

    window->advBar->stitchAction()->trigger();
    EXPECT_FALSE(cam->isProcessing());
    EXPECT_FALSE(view->m_bProcessing);
    const QImage &result = view->canvas()->image();
    ASSERT_FALSE(result.isNull());
    int minX = path[0].x, maxX = minX, minY = path[0].y, maxY = minY;
    for (const cv::Point &p : path) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The painted part of the canvas: the last frames of the pan are reported, but a frame is
    // painted only once the pan has moved on by half a frame.
    EXPECT_LE(result.width(), maxX - minX + 640 + 1);
    EXPECT_GE(result.width(), maxX - minX + 640 - 320);
    EXPECT_LE(result.height(), maxY - minY + 480 + 1);
    EXPECT_GE(result.height(), maxY - minY + 480 - 240);
    EXPECT_LE(meanDifference(result, scene.image(), {minX, minY}), 6.0);
}

// The frame numbers the video writer was handed, in order; the frames go on to the real writer.
// The recording's writer thread adds to it, under writtenMutex().
std::vector<int> &writtenFrames()
{
    static std::vector<int> frames;
    return frames;
}
// When each of them was written.
std::vector<std::chrono::steady_clock::time_point> &writtenAt()
{
    static std::vector<std::chrono::steady_clock::time_point> at;
    return at;
}
std::mutex &writtenMutex()
{
    static std::mutex m;
    return m;
}
std::vector<int> writtenSoFar()
{
    std::lock_guard<std::mutex> lock(writtenMutex());
    return writtenFrames();
}
decltype(WXLibLoader::Nam_WriteVideo) g_realWrite = nullptr;

// A frame's number, stamped into its first pixel by the frame source below.
int stampOf(const uchar *px)
{
    return px[2] == 0xA5 ? px[0] | px[1] << 8 : -1;
}

class RecordWhileProcessing : public ContainerFixture
{
protected:
    void SetUp() override
    {
        ContainerFixture::SetUp();
        identityStrings({"ids_stitch", "ids_edf"});
        {
            std::lock_guard<std::mutex> lock(writtenMutex());
            writtenFrames().clear();
            writtenAt().clear();
        }
        g_realWrite = loader.Nam_WriteVideo;
        loader.Nam_WriteVideo = [](void *writer, const void *frame, int64_t ms) noexcept {
            {
                std::lock_guard<std::mutex> lock(writtenMutex());
                writtenFrames().push_back(stampOf(static_cast<const uchar *>(frame)));
                writtenAt().push_back(std::chrono::steady_clock::now());
            }
            return g_realWrite(writer, frame, ms);
        };
        SSParam p;
        p.videoPath = dir.file("movies");
        p.videoPrefix = "v";
        p.videoType = 1; // SER: every frame is kept as it came
        window->setDlg->savePanel()->setParams(p);
    }
    void TearDown() override
    {
        fake.setFrameSource(nullptr);
        ContainerFixture::TearDown();
    }
};

// Record, start stitching, stop it, start depth of field, then close the program while both
// still run: the file holds every frame the camera delivered, in order.
TEST_F(RecordWhileProcessing, TheRecordingKeepsEveryFrameAndTheCloseFinalisesIt)
{
    SyntheticScene scene(1100, 700, 271);
    const std::vector<cv::Point> path = serpentinePath({40, 40}, 10, 30, 60, 60);
    fake.setFrameSource([&](unsigned char *dst, unsigned w, unsigned h, unsigned n) {
        const cv::Point p = path[std::min(size_t(n), path.size() - 1)];
        const std::vector<uint8_t> crop = scene.crop(p.x, p.y, int(w), int(h));
        std::copy(crop.begin(), crop.end(), dst);
        dst[0] = uchar(n & 0xff);
        dst[1] = uchar(n >> 8);
        dst[2] = 0xA5;
    });
    fake.setProfile(colourProfile());
    fake.esize = 1; // 640 x 480
    panel->enumCamList(true);
    clickFirst();
    auto *cam = qobject_cast<WxUCamera *>(panel->curCamera());
    ASSERT_NE(nullptr, cam);
    WxUCameraTestAccess::record(*cam);
    ASSERT_TRUE(WxCameraTestAccess::recording(*cam));

    // Frames one at a time, each handled (pulled on this thread) and written (on the
    // recording's writer thread) before the next: true when every one was recorded.
    int delivered = 0;
    const auto deliver = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            fake.fire(EVT_IMAGE);
            if (!waitUntil([&] { return int(fake.frameNumber) > delivered; }))
                return false;
            ++delivered;
            waitUntil([&] { return int(writtenSoFar().size()) >= delivered; });
            if (int(writtenSoFar().size()) != delivered || cam->droppedFrames() != 0)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(deliver(5));
    window->advBar->stitchAction()->trigger();
    CWxProcessor *stitcher = WxCameraTestAccess::stitcher(*cam);
    ASSERT_NE(nullptr, stitcher);
    EXPECT_TRUE(deliver(10)) << writtenSoFar().size() << " of " << delivered << " frames recorded";
    EXPECT_EQ(10, stitcher->pushed()) << "the engine sees the same stream";
    window->advBar->stitchAction()->trigger();
    ASSERT_FALSE(cam->isProcessing());
    ASSERT_TRUE(deliver(5));
    window->advBar->edfAction()->trigger();
    ASSERT_NE(nullptr, WxCameraTestAccess::edf(*cam));
    EXPECT_TRUE(deliver(5)) << writtenSoFar().size() << " of " << delivered << " frames recorded";
    EXPECT_TRUE(cam->isProcessing());
    EXPECT_TRUE(WxCameraTestAccess::recording(*cam));

    std::vector<int> expected(static_cast<size_t>(delivered));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(expected, writtenSoFar());

    // The program closes with the recording and the depth of field running; the unsaved
    // stitching result is dropped ("no to all").
    {
        MessageBoxScript script({4});
        ASSERT_TRUE(window->close());
    }
    const QStringList files = QDir(dir.file("movies")).entryList({"*.ser"}, QDir::Files);
    ASSERT_EQ(1, files.size());
    QFile f(dir.file("movies") + "/" + files[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    ASSERT_GE(data.size(), 178);
    const auto u32 = [&](int at) {
        quint32 v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | quint8(data[at + i]);
        return v;
    };
    const quint32 w = u32(26), h = u32(30), count = u32(38);
    ASSERT_EQ(quint32(delivered), count);
    const qint64 frameBytes = qint64(w) * h * 3;
    ASSERT_EQ(178 + frameBytes * count + 8 * qint64(count), data.size());
    for (quint32 k = 0; k < count; ++k)
        EXPECT_EQ(int(k),
                  stampOf(reinterpret_cast<const uchar *>(data.constData()) + 178 + frameBytes * k))
            << k;
}

// Milliseconds from a to b.
double streamMs(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Ends the simulated camera's stream when the test leaves, before the camera goes.
struct StreamStopper {
    FakeCamLib &lib;
    ~StreamStopper() { lib.stopStream(); }
};

// A 2048 x 1534 stream that keeps coming at a camera's pace through the library's short queue
// of three frames while the stitcher starts and stops: the GUI thread, which pulls the frames,
// is never held long enough for the queue to overflow, and the recording keeps every frame.
// Starting used to build and fill the canvas of 8 x 8 frames there (0.65 s here), stopping to
// wait for the engine's threads and to give the canvas's memory back (0.25 s): the file had
// holes at both. Ten frames a second leave the GUI thread room for its work on each frame on a
// busy machine, and three of them cover 0.2 to 0.3 s; the movie goes to memory where there is
// a memory file system, so that the disk's write-back never stalls the writer.
TEST_F(RecordWhileProcessing, AStreamAtTheCameraRateLosesNoFrameAcrossAStitcherStartAndStop)
{
    constexpr unsigned kW = 2048, kH = 1534;
    FakeProfile profile = colourProfile();
    profile.model.res[0] = {kW, kH};
    fake.setProfile(profile);
    fake.esize = 0;
    const std::vector<uint8_t> base =
        SyntheticScene(int(kW), int(kH), 515).crop(0, 0, int(kW), int(kH));
    fake.setFrameSource([&](unsigned char *dst, unsigned w, unsigned h, unsigned n) {
        std::memcpy(dst, base.data(),
                    std::min(base.size(), size_t(SyntheticScene::stride(int(w))) * h));
        dst[0] = uchar(n & 0xff);
        dst[1] = uchar(n >> 8);
        dst[2] = 0xA5;
    });
    panel->enumCamList(true);
    clickFirst();
    auto *cam = qobject_cast<WxUCamera *>(panel->curCamera());
    ASSERT_NE(nullptr, cam);
    int reports = 0;
    const bool memoryFiles = QDir("/dev/shm").exists();
    QTemporaryDir shm(memoryFiles ? "/dev/shm/calvex-movies-XXXXXX" : QString());
    const QString movies = memoryFiles && shm.isValid() ? shm.path() : dir.file("movies");
    SSParam p;
    p.videoPath = movies;
    p.videoPrefix = "v";
    p.videoType = 1;
    window->setDlg->savePanel()->setParams(p);
    QObject::connect(cam, &WxCamera::showStitchImage, cam, [&] { ++reports; });
    WxUCameraTestAccess::record(*cam);
    ASSERT_TRUE(WxCameraTestAccess::recording(*cam));

    StreamStopper stopper{fake};
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer makes the GUI thread's work on every frame many times slower.
    constexpr double kFps = 2;
#else
    constexpr double kFps = 10;
#endif
    fake.startStream(kFps, 3);
    const auto written = [] { return int(writtenSoFar().size()); };
    ASSERT_TRUE(waitUntil([&] { return written() >= 5; }));

    using Clock = std::chrono::steady_clock;
    const int beforeStart = written();
    const Clock::time_point startAt = Clock::now();
    window->advBar->stitchAction()->trigger();
    const double startHeld = streamMs(startAt, Clock::now());
    CWxProcessor *stitcher = WxCameraTestAccess::stitcher(*cam);
    ASSERT_NE(nullptr, stitcher);
    ASSERT_TRUE(waitUntil([&] { return written() >= beforeStart + 5; }));
    // The camera pauses until the engine reports from its canvas (a sanitizer build takes long
    // to fill it), then goes on: the run is stopped with frames coming and the engine busy.
    fake.pauseStream(true);
    ASSERT_TRUE(waitUntil([&] { return reports >= 1; }, 120000))
        << "no report " << streamMs(startAt, Clock::now()) << " ms after the start";
    EXPECT_GT(stitcher->pushed(), 0);
    fake.pauseStream(false);
    const int resumed = written();
    ASSERT_TRUE(waitUntil([&] { return written() >= resumed + 5; }));
    const int beforeStop = written();
    const Clock::time_point stopAt = Clock::now();
    window->advBar->stitchAction()->trigger();
    const double stopHeld = streamMs(stopAt, Clock::now());
    ASSERT_FALSE(cam->isProcessing());
    ASSERT_TRUE(waitUntil([&] { return written() >= beforeStop + 5; }));
    fake.stopStream();
    ASSERT_TRUE(waitUntil([&] { return fake.streamQueued() == 0; }));
    QCoreApplication::processEvents();
    WxUCameraTestAccess::record(*cam); // stops the recording
    ASSERT_FALSE(WxCameraTestAccess::recording(*cam));

    // The longest pause of the recording around each of the two moments.
    const auto longestGap = [&](int from, int to) {
        double gap = 0;
        for (int i = std::max(1, from); i < std::min(to, written()); ++i)
            gap = std::max(gap, streamMs(writtenAt()[size_t(i - 1)], writtenAt()[size_t(i)]));
        return gap;
    };
    std::cout << "GUI thread held " << startHeld << " ms when stitching started and " << stopHeld
              << " ms when it stopped; the longest pause between recorded frames "
              << longestGap(beforeStart - 2, beforeStart + 5) << " ms at the start and "
              << longestGap(beforeStop - 2, beforeStop + 5) << " ms at the stop (a frame every "
              << 1000 / kFps << " ms, three wait)\n";

    EXPECT_EQ(0u, fake.streamLost()) << "frames lost in the library's queue";
    const int made = int(fake.streamMade());
    std::vector<int> expected(static_cast<size_t>(made));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(expected, writtenFrames()) << writtenFrames().size() << " of " << made;

    const QStringList files = QDir(movies).entryList({"*.ser"}, QDir::Files);
    ASSERT_EQ(1, files.size());
    QFile f(movies + "/" + files[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(178);
    ASSERT_EQ(178, header.size());
    const quint32 count =
        serReadLe<quint32>(reinterpret_cast<const uint8_t *>(header.constData()), 38);
    EXPECT_EQ(quint32(made), count);
    EXPECT_EQ(178 + qint64(kW) * kH * 3 * count + 8 * qint64(count), f.size());
}

}  // namespace wxucamera_stitch_test
} // namespace
} // namespace calvex::test
