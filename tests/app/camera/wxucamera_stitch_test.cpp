// Live stitching from end to end: a library camera panning over a textured scene, the tool
// bar starting and stopping the run, and the cropped panorama left in the result tab; and a
// recording that keeps every frame while stitching and depth of field run on its stream.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "app/camera/wxlibloader.h"
#include "app/camera/wxucamera.h"
#include "app/format_id_text.h"
#include "app/map_loader.h"
#include "app/panels/wxadvbar.h"
#include "app/panels/wxsavepanel.h"
#include "app/save_worker.h"
#include "app/views/wximageview.h"
#include "app/views/wxstitchview.h"
#include "app/views/wxstitchwidget.h"
#include "app/wxsetdlg.h"
#include "app/wxtabwidget.h"
#include "imagepro/liveedf/edfpro.h"
#include "imagepro/livestitch/wxprocessor.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/app/support/message_box_script.h"
#include "tests/calvexnam/ser_file.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/counting_view.h"
#include "tests/support/app/record_stream.h"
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
    EXPECT_TRUE(
        window->tabWidget->tabText(window->tabWidget->currentIndex()).startsWith("ids_stitch1"));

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

// Holds every stitch canvas build at the end of its first band until released: the state of a
// run stopped right after its start, whose canvas of 8 x 8 frames is still being built.
class BuildHold
{
public:
    BuildHold()
    {
        CWxBlend::setBuildBandHook([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            entered_ = true;
            cv_.wait(lock, [this] { return open_; });
        });
    }
    ~BuildHold()
    {
        release();
        CWxBlend::setBuildBandHook(nullptr);
    }
    // Holds the next build.
    void arm()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entered_ = false;
        open_ = false;
    }
    bool entered()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return entered_;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool open_ = false;
};

// Quick starts and stops of the stitcher from the tool bar, with the main window's tabs: what
// a run leaves for the user to keep.
class QuickStitch : public ContainerFixture
{
protected:
    void SetUp() override
    {
        ContainerFixture::SetUp();
        identityStrings({"ids_stitch", "ids_edf", "ids_promptsavetab"});
        fake.setFrameSource([this](unsigned char *dst, unsigned w, unsigned h, unsigned) {
            const cv::Point p = place;
            const std::vector<uint8_t> crop = scene.crop(p.x, p.y, int(w), int(h));
            std::copy(crop.begin(), crop.end(), dst);
        });
        cam = qobject_cast<WxUCamera *>(openColourCamera());
        ASSERT_NE(nullptr, cam);
        QObject::connect(cam, &WxCamera::showStitchImage, cam, [this] { ++reports; });
    }
    void TearDown() override
    {
        fake.setFrameSource(nullptr);
        ContainerFixture::TearDown();
    }
    QStringList tabTexts() const
    {
        QStringList texts;
        for (int i = 0; i < window->tabWidget->count(); ++i)
            texts << window->tabWidget->tabText(i);
        return texts;
    }
    // One frame through the camera's road, pulled before this returns.
    bool deliver()
    {
        const unsigned before = fake.frameNumber;
        fake.fire(EVT_IMAGE);
        return waitUntil([&] { return fake.frameNumber > before; });
    }

    SyntheticScene scene{1100, 700, 97};
    cv::Point place{40, 40};
    WxUCamera *cam = nullptr;
    int reports = 0;
};

// Started and stopped three times while frames come and the canvas is still being built (as
// at 0.2 s with a 2 MP camera): no run leaves a tab, nothing is left unsaved, and the program
// closes without asking.
TEST_F(QuickStitch, RunsStoppedBeforeAnyFrameIsPaintedLeaveNoTab)
{
    const QStringList before = tabTexts();
    ASSERT_EQ(1, before.size()) << "the live view";
    BuildHold hold;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        hold.arm();
        window->advBar->stitchAction()->trigger();
        CWxProcessor *engine = WxCameraTestAccess::stitcher(*cam);
        ASSERT_NE(nullptr, engine);
        ASSERT_EQ(before.size() + 1, tabTexts().size()) << "the run's tab";
        EXPECT_TRUE(tabTexts().last().startsWith("ids_stitch"));
        ASSERT_TRUE(waitUntil([&] { return hold.entered(); }));
        for (int i = 0; i < 3; ++i) {
            place.x += 40;
            ASSERT_TRUE(deliver());
        }
        EXPECT_EQ(3, engine->pushed()) << "the frames wait for the canvas";
        window->advBar->stitchAction()->trigger();
        EXPECT_FALSE(cam->isProcessing());
        hold.release();
        EXPECT_EQ(before, tabTexts());
        EXPECT_EQ(0, reports);
        ASSERT_TRUE(waitUntil([] { return CWxProcessor::retiring() == 0; }));
    }
    EXPECT_EQ(window->videoView(), window->curView);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the dropped views go
    EXPECT_TRUE(window->findChildren<WxStitchView *>().isEmpty());
    // Only the live view is left: closing asks nothing.
    MessageBoxScript script({});
    ASSERT_TRUE(window->close());
    EXPECT_TRUE(script.seen.empty()) << script.seen.front().text.toStdString();
}

// A run with a painted frame keeps it: the tab holds the painted frame alone, although the
// next frame was reported 30 pixels on (too close to be painted), is marked unsaved and is
// asked about at exit.
TEST_F(QuickStitch, ARunWithAPaintedFrameLeavesATabOfThePaintedPart)
{
    window->advBar->stitchAction()->trigger();
    CWxProcessor *engine = WxCameraTestAccess::stitcher(*cam);
    ASSERT_NE(nullptr, engine);
    const QString name = tabTexts().last();
    EXPECT_EQ("ids_stitch1*", name.toStdString());
    const cv::Point first = place;
    ASSERT_TRUE(deliver());
    const auto paintedSome = [&] {
        int x, y, w, h;
        engine->blender.getPaintedRect(x, y, w, h);
        return w > 0;
    };
    ASSERT_TRUE(waitUntil([&] { return reports >= 1 && paintedSome(); }, 60000));
    place.x += 30;
    ASSERT_TRUE(deliver());
    ASSERT_TRUE(waitUntil([&] { return reports >= 2; }, 60000));
    window->advBar->stitchAction()->trigger();
    ASSERT_FALSE(cam->isProcessing());

    ASSERT_EQ(2, tabTexts().size());
    EXPECT_EQ(name, tabTexts().last()) << "unsaved";
    auto *view = qobject_cast<WxStitchView *>(window->tabWidget->widget(1));
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(view->hasResult());
    EXPECT_TRUE(view->saveEnabled());
    const QImage &result = view->canvas()->image();
    ASSERT_EQ(QSize(640, 480), result.size());
    EXPECT_LE(meanDifference(result, scene.image(), first), 3.0);
    {
        // Asked about at exit; cancelled, the program stays.
        MessageBoxScript script({64});
        EXPECT_FALSE(window->close());
        EXPECT_EQ(1u, script.seen.size());
    }
    // Saved with its transparency: the painted part has no empty pixel.
    const QString path = dir.file("stitch.png");
    ASSERT_TRUE(view->saveWithFilePath(path, true));
    const QImage back = QImage(path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(QSize(640, 480), back.size());
    int empty = 0;
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x)
            empty += qAlpha(back.pixel(x, y)) == 0;
    EXPECT_EQ(0, empty);
    EXPECT_FALSE(view->saveEnabled()) << "saved";
}

// Previews of a run whose read-outs of the panorama get no memory (the scaling's buffers are
// refused) are skipped, and the run's end says how many, in the status bar; the panorama keeps
// the frames. The next run, whose read-outs get memory, says nothing of the kind.
TEST_F(QuickStitch, PreviewsSkippedForLackOfMemoryAreToldAtTheRunsEnd)
{
    g_ml->insert("ids_stitchpreviewskipped", "previews skipped: %d", false);
    std::atomic<bool> refuse{true};
    std::atomic<int> refused{0}, readOuts{0};
    CWxBlend::setReadOutHook([&] {
        ++readOuts;
        if (refuse) {
            ++refused;
            throw std::bad_alloc();
        }
    });
    struct Unhook {
        ~Unhook() { CWxBlend::setReadOutHook(nullptr); }
    } unhook;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        window->statusBar()->clearMessage();
        refuse = run == 0;
        window->advBar->stitchAction()->trigger();
        CWxProcessor *engine = WxCameraTestAccess::stitcher(*cam);
        ASSERT_NE(nullptr, engine);
        const int before = readOuts;
        // Frames far enough apart to be painted, until three reports have read the canvas out.
        while (readOuts < before + 3) {
            const int seen = reports;
            place.x = 40 + (place.x + 150) % 400;
            ASSERT_TRUE(deliver());
            ASSERT_TRUE(waitUntil([&] { return reports > seen; }, 60000));
        }
        int x, y, w, h;
        engine->blender.getPaintedRect(x, y, w, h);
        EXPECT_GT(w, 0) << "the panorama was painted";
        window->advBar->stitchAction()->trigger();
        ASSERT_FALSE(cam->isProcessing());
        const std::string message = window->statusBar()->currentMessage().toStdString();
        if (run == 0) {
            ASSERT_GE(refused, 3);
            EXPECT_EQ(QString("previews skipped: %1").arg(int(refused)).toStdString(), message);
        } else {
            EXPECT_EQ(std::string::npos, message.find("previews skipped")) << message;
        }
        ASSERT_TRUE(waitUntil([] { return CWxProcessor::retiring() == 0; }));
    }
}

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
    auto *cam = qobject_cast<WxUCamera *>(openColourCamera());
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

// The stitcher starts and stops in a stream: starting used to build and fill the canvas of
// 8 x 8 frames on the GUI thread (0.65 s here), stopping to wait for the engine's threads and
// to give the canvas's memory back (0.25 s): the file had holes at both. Ten frames a second
// leave the GUI thread room for its work on each frame on a busy machine, and three of them
// cover 0.2 to 0.3 s.
TEST_F(RecordAStream, AStreamAtTheCameraRateLosesNoFrameAcrossAStitcherStartAndStop)
{
    constexpr double kFps = pace(10);
    startStream(kFps);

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

    std::cout << "GUI thread held " << startHeld << " ms when stitching started and " << stopHeld
              << " ms when it stopped; the longest pause between recorded frames "
              << longestGap(beforeStart - 2, beforeStart + 5) << " ms at the start and "
              << longestGap(beforeStop - 2, beforeStop + 5) << " ms at the stop (a frame every "
              << 1000 / kFps << " ms, three wait)\n";
    expectEveryFrameRecorded();
}

// Started and stopped 100 ms apart, five times in a row, in a stream at the rate of the 2 MP
// camera: each stop comes while the canvas is still being built (it used to wait for that,
// 0.35 to 1.2 s), and the recording keeps every frame.
TEST_F(RecordAStream, QuickStitcherStartsAndStopsLoseNoFrame)
{
    constexpr double kFps = pace(29);
    startStream(kFps);
    using Clock = std::chrono::steady_clock;
    double longestStart = 0, longestStop = 0;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        const Clock::time_point startAt = Clock::now();
        window->advBar->stitchAction()->trigger();
        longestStart = std::max(longestStart, streamMs(startAt, Clock::now()));
        ASSERT_NE(nullptr, WxCameraTestAccess::stitcher(*cam));
        const Clock::time_point startedAt = Clock::now();
        // The frames keep coming meanwhile.
        waitUntil([&] { return Clock::now() - startedAt >= std::chrono::milliseconds(100); });
        const Clock::time_point stopAt = Clock::now();
        window->advBar->stitchAction()->trigger();
        longestStop = std::max(longestStop, streamMs(stopAt, Clock::now()));
        ASSERT_FALSE(cam->isProcessing());
        const int stopped = written();
        ASSERT_TRUE(waitUntil([&] { return written() >= stopped + 2; }));
    }
    std::cout << "the longest start held the GUI thread " << longestStart
              << " ms, the longest stop " << longestStop
              << " ms; the longest pause between recorded frames " << longestGap(0, written())
              << " ms (a frame every " << 1000 / kFps << " ms, three wait)\n";
    expectEveryFrameRecorded();
}

// A still saved while the stream is recorded, from its tab and by Quick Save. Encoding and
// writing it held the GUI thread that pulls the frames (3.8 s for a 12400 x 7464 PNG), and the
// library's queue of three let the rest go. Here each save is held until the recording has ten
// frames more: the frames go on meanwhile, and the still is whole once the save is done.
TEST_F(RecordAStream, AStillSavedWhileRecordingLosesNoFrame)
{
    constexpr double kFps = pace(10);
    startStream(kFps);
    const QImage image = QImage(QString(CALVEX_SOURCE_DIR) + "/app/vortelis.png")
                             .convertToFormat(QImage::Format_RGB888)
                             .scaled(1500, 1000);
    ASSERT_FALSE(image.isNull());
    WxImageView *view = window->createImageView(true);
    window->addViewTab(view, QString(), image.width(), image.height(), 0.0, false);
    view->present(image);
    {
        SCOPED_TRACE("from its tab");
        HeldSave hold(&RecordAStream::written);
        const int before = written();
        const QString path = movies + "/still.png";
        ASSERT_TRUE(view->saveWithFilePath(path, true));
        EXPECT_TRUE(hold.held()) << "no frame was recorded while the still was written";
        EXPECT_EQ(image, QImage(path).convertToFormat(QImage::Format_RGB888));
        EXPECT_FALSE(view->saveEnabled());
        std::cout << "the longest pause between recorded frames while the still was saved "
                  << longestGap(before, written()) << " ms (a frame every " << 1000 / kFps
                  << " ms)\n";
        QFile::remove(path);
    }
    {
        SCOPED_TRACE("by Quick Save");
        SSParam p = window->setDlg->savePanel()->getParams();
        p.imagePath = movies + "/quick";
        p.imagePrefix = "q";
        p.imageRule = 4;
        p.imageType = 1; // png
        window->setDlg->savePanel()->setParams(p);
        window->setDlg->savePanel()->resetNameCounter();
        HeldSave hold(&RecordAStream::written);
        window->updateQuickSave();
        ASSERT_TRUE(window->quickSaveAction->isEnabled());
        window->quickSaveAction->trigger();
        const QString path = movies + "/quick/q0001.png";
        ASSERT_TRUE(waitUntil([&] { return hold.tried() && QFileInfo::exists(path); }, 60000));
        EXPECT_TRUE(hold.held()) << "no frame was recorded while the still was written";
        EXPECT_EQ(QSize(int(kW), int(kH)), QImage(path).size());
        QFile::remove(path);
    }
    expectEveryFrameRecorded();
}

// Frames the library let go anyway, while the GUI thread was held (here until it had let three
// go, in the library's real-time way: the oldest queued frame goes, the newest is announced),
// are told as dropped at the end of the recording, one for one.
TEST_F(RecordAStream, FramesTheLibraryLetGoAreToldAsDroppedAtTheEnd)
{
    constexpr double kFps = pace(10);
    fake.startStream(kFps, 3, true);
    ASSERT_TRUE(waitUntil([&] { return written() >= 5; }));
    QElapsedTimer held;
    held.start();
    while (fake.streamLost() < 3 && held.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(fake.streamLost(), 3u);
    const int after = written();
    ASSERT_TRUE(waitUntil([&] { return written() >= after + 5; }));
    ASSERT_NO_FATAL_FAILURE(endRecording());

    const unsigned lost = fake.streamLost();
    EXPECT_EQ(uint64_t(lost), cam->droppedFrames());
    EXPECT_EQ(int(fake.streamMade()), written() + int(lost));
    const QString told = formatIdText(g_ml->value("ids_recorddropped"), {qulonglong(lost)});
    EXPECT_TRUE(window->statusBar()->currentMessage().endsWith(", " + told))
        << window->statusBar()->currentMessage().toStdString();
}

// What the user did when the recording lost seconds, at a 2 MP camera's 30 frames a second:
// record, stitch a pan of a second, stop the stitch, save the mosaic as PNG, save a still of
// 6200 x 3732 as PNG (a second or more of encoding; a quarter of the user's 12400 x 7464, so
// that the run stays short), close both tabs, stop the recording. The stream goes through the
// library's queue of three in its real-time way, so that a frame the GUI thread is too late for
// is announced and gone: every such frame is told as dropped, and the GUI thread's hold at the
// stop and the longest pauses between recorded frames are printed (a figure, held to nothing:
// the frames go to a writer that only notes them, as seconds of 2 MP frames fill the memory).
TEST_F(RecordAStream, ThirtyFramesAcrossAStitchAndLargeSavesTellEveryFrameLost)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a figure of the plain build";
#endif
    constexpr double kFps = 30;
    g_realWrite = [](void *, const void *, int64_t) noexcept { return 0; };
    // 30 frames in two rows of 15, 40 px apart.
    SyntheticScene scene(2048 + 15 * 40, 1534 + 300, 1213);
    const std::vector<cv::Point> path = serpentinePath({0, 0}, 40, 15, 300, 30);
    std::atomic<bool> panning{false};
    std::atomic<unsigned> first{0};
    fake.setFrameSource([&](unsigned char *dst, unsigned w, unsigned h, unsigned n) {
        if (!panning)
            first = n;
        const cv::Point p = path[std::min(size_t(n - first), path.size() - 1)];
        const std::vector<uint8_t> crop = scene.crop(p.x, p.y, int(w), int(h), 0);
        std::copy(crop.begin(), crop.end(), dst);
        dst[0] = uchar(n & 0xff);
        dst[1] = uchar(n >> 8);
        dst[2] = 0xA5;
    });
    QImage large(6200, 3732, QImage::Format_RGB888);
    ASSERT_FALSE(large.isNull());
    large.fill(Qt::black);
    for (int y = 0; y < large.height(); ++y) {
        const cv::Point p = path[size_t(y) % path.size()];
        std::memcpy(large.scanLine(y), scene.image().ptr(p.y + y % 1000) + 3 * (p.x % 400),
                    size_t(std::min(large.width(), scene.width() - p.x % 400)) * 3);
    }
    const auto shownAt = std::chrono::steady_clock::now();
    WxImageView *view = window->createImageView(true);
    window->addViewTab(view, QString(), large.width(), large.height(), 0.0, false);
    view->present(large);
    const double shownMs = streamMs(shownAt, std::chrono::steady_clock::now());
    fake.startStream(kFps, 3, true);
    ASSERT_TRUE(waitUntil([&] { return written() >= 5; }));
    using Clock = std::chrono::steady_clock;
    window->advBar->stitchAction()->trigger();
    CWxProcessor *engine = WxCameraTestAccess::stitcher(*cam);
    ASSERT_NE(nullptr, engine);
    panning = true;
    const int panStart = written();
    ASSERT_TRUE(waitUntil([&] { return written() >= panStart + int(path.size()); }, 60000));
    // The stop leaves a mosaic to save only once the engine has painted into its canvas, which
    // it builds first: on a loaded machine the pan's frames may all have come before that.
    const auto painted = [&] {
        int x, y, w, h;
        engine->blender.getPaintedRect(x, y, w, h);
        return reports > 0 && w > 0;
    };
    ASSERT_TRUE(waitUntil(painted, 120000)) << "the engine painted nothing";
    const int beforeStop = written();
    const Clock::time_point stopAt = Clock::now();
    window->advBar->stitchAction()->trigger();
    const double stopHeld = streamMs(stopAt, Clock::now());
    ASSERT_FALSE(cam->isProcessing());
    const QList<WxStitchView *> results = window->findChildren<WxStitchView *>();
    ASSERT_EQ(1, results.size());
    WxStitchView *mosaic = results[0];
    ASSERT_TRUE(waitUntil([&] { return written() >= beforeStop + 10; }));

    const int beforeMosaic = written();
    const QString mosaicPath = movies + "/mosaic.png";
    ASSERT_TRUE(mosaic->saveWithFilePath(mosaicPath, true));
    const int afterMosaic = written();
    const QSize mosaicSize = mosaic->canvas()->image().size();

    const int beforeLarge = written();
    const Clock::time_point largeAt = Clock::now();
    const QString largePath = movies + "/large.png";
    ASSERT_TRUE(view->saveWithFilePath(largePath, true));
    const double largeMs = streamMs(largeAt, Clock::now());
    const int afterLarge = written();
    ASSERT_TRUE(waitUntil([&] { return written() >= afterLarge + 5; }));
    // Both tabs are saved: they close without a question.
    const int beforeClose = written();
    const Clock::time_point closeAt = Clock::now();
    window->tabWidget->closeWidgetAt(window->tabWidget->indexOf(mosaic));
    window->tabWidget->closeWidgetAt(window->tabWidget->indexOf(view));
    const double closeHeld = streamMs(closeAt, Clock::now());
    ASSERT_EQ(1, window->tabWidget->count());
    ASSERT_TRUE(waitUntil([&] { return written() >= beforeClose + 5; }));

    std::cout << "the stitch stop held the GUI thread " << stopHeld
              << " ms; the longest pause between recorded frames: "
              << longestGap(beforeStop - 2, beforeStop + 10) << " ms at the stop, "
              << longestGap(beforeMosaic + 1, afterMosaic + 2) << " ms while the "
              << mosaicSize.width() << " x " << mosaicSize.height() << " mosaic was saved as PNG, "
              << longestGap(beforeLarge + 1, afterLarge + 2) << " ms while the " << large.width()
              << " x " << large.height() << " still was saved as PNG (" << largeMs
              << " ms; its tab opened in " << shownMs << " ms); closing both tabs held it "
              << closeHeld << " ms, the longest pause "
              << longestGap(beforeClose + 1, beforeClose + 5) << " ms; over the whole recording "
              << longestGap(0, written()) << " ms (a frame every " << 1000 / kFps << " ms)\n";
    ASSERT_NO_FATAL_FAILURE(endRecording());
    const unsigned lost = fake.streamLost();
    std::cout << lost << " of " << fake.streamMade() << " frames lost in the library's queue\n";
    EXPECT_EQ(uint64_t(lost), cam->droppedFrames()) << "every frame lost is told";
    EXPECT_EQ(int(fake.streamMade()), written() + int(lost));
    EXPECT_EQ(mosaicSize, QImage(mosaicPath).size());
    EXPECT_EQ(large.size(), QImage(largePath).size());
}

} // namespace wxucamera_stitch_test
} // namespace
} // namespace calvex::test
