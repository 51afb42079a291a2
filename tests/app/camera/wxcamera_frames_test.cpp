// The frame road of the camera objects: showing, recording, quick save and time-lapse.

#include <cerrno>
#include <cstring>
#include <thread>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>
#include <QStatusBar>

#include "app/camera/wxlibloader.h"
#include "app/measure/wxexiv2manager.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxshape.h"
#include "app/panels/wxsavepanel.h"
#include "app/views/cfits.h"
#include "app/wxsetdlg.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/counting_view.h"
#include "tests/support/app/fits_reader.h"
#include "tests/support/app/gated_video_writer.h"
#include "tests/support/app/small_disk.h"
#include "tests/support/task_limit.h"

namespace calvex::test
{
namespace
{
namespace wxcamera_frames_test
{

using Access = WxCameraTestAccess;

struct RatioCamera : WxCamera {
    // Index i is (i + 1) / 2 of the sensor.
    double getResolutionRatio(uint index) override { return (index + 1) * 0.5; }
};

// What the recording functions of the network library were asked.
struct RecLog {
    // Written by the recording's writer thread too: read it once the recording has stopped.
    std::vector<std::string> calls;
    std::thread::id writerThread;
    void *handle = reinterpret_cast<void *>(0x1234);
};
RecLog &recLog()
{
    static RecLog log;
    return log;
}

// The resolution the file's maker note holds, -1 without a note.
double storedResolution(const QString &path)
{
    double r = -1;
    qDeleteAll(WxExiv2Manager::sharedInstance()->load(path, r));
    return r;
}

class FrameRoad : public CameraFixture
{
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        live = new CountingView(eVideoView);
        window->curView = live;
        SSParam p;
        p.imagePath = dir.file("pictures");
        p.imagePrefix = "q";
        p.imageType = 1;
        p.videoPath = dir.file("movies");
        p.videoPrefix = "v";
        p.videoType = 1;
        window->setDlg->savePanel()->setParams(p);
        Access::setSize(cam, 5, 3);
        for (int i = 0; i < 3 * 16; ++i)
            Access::frame(cam)[i] = uchar(i * 5 + 1);
    }
    void TearDown() override
    {
        cam.stopRec();
        Access::freeFrame(cam);
        window->curView = nullptr;
        delete live;
        CameraFixture::TearDown();
    }
    void setImageType(int type)
    {
        SSParam p = window->setDlg->savePanel()->getParams();
        p.imageType = type;
        window->setDlg->savePanel()->setParams(p);
    }
    void recordingFake()
    {
        recLog() = RecLog{};
        loader.Nam_OpenVideo = [](int w, int h, int fps, int rate, int gop, const char *path,
                                  int flags) noexcept -> void * {
            recLog().calls.push_back("open " + std::to_string(w) + " " + std::to_string(h) + " " +
                                     std::to_string(fps) + " " + std::to_string(rate) + " " +
                                     std::to_string(gop) + " " + path + " " +
                                     std::to_string(flags));
            return recLog().handle;
        };
        loader.Nam_WriteVideo = [](void *, const void *, int64_t ms) noexcept {
            recLog().writerThread = std::this_thread::get_id();
            recLog().calls.push_back("write " + std::to_string(ms >= 0));
            return 0;
        };
        loader.Nam_CloseVideo = [](void *) noexcept {
            recLog().calls.push_back("close");
            return 0;
        };
    }

    RatioCamera cam;
    CountingView *live = nullptr;
};

TEST_F(FrameRoad, ShowingSkipsStills)
{
    for (eViewType type : {eVideoView, eImageView, eProView}) {
        CountingView view(type);
        window->curView = &view;
        cam.doImageShow(Access::frame(cam), 5, 3);
        EXPECT_EQ(type == eImageView ? 0 : 1, view.presented) << type;
    }
    window->curView = nullptr;
    cam.doImageShow(Access::frame(cam), 5, 3); // no view: nothing
    window->curView = live;
}

// A recording whose frame could not be written ends by itself, at once, as a stop would: the
// writer thread only tells, the stop runs on this thread, and its failed-stop report carries
// the file, the OS cause and the frames the file holds, as the writer tells them after the
// failure and before the close (an MP4 holds fewer than were written; a writer that cannot
// tell leaves the count of frames written). One whose file could not be closed reports the
// same at the stop, with the frames written. Frames offered after the failure go nowhere.
TEST_F(FrameRoad, AFailedWriteEndsTheRecordingAndAFailedCloseIsReportedAtTheStop)
{
    g_ml->insert("ids_recordfail2", "file %s, cause %s, frames %d", false);
    struct Case {
        const char *what;
        int failAt;     // 0: every write succeeds
        int closeCause; // 0: the close succeeds
        int cause;      // told in the report; 0: none (saved)
        int inFile;     // what _VideoFrames answers; -1: it cannot tell
        int frames;     // told in the report
    } cases[] = {{"all written", 0, 0, 0, 5, 5},
                 {"the first write fails", 1, 0, ENOSPC, 0, 0},
                 {"the third write fails", 3, 0, ENOSPC, 2, 2},
                 {"the fifth write fails, the file holds two", 5, 0, ENOSPC, 2, 2},
                 {"the fifth write fails, the writer cannot tell", 5, 0, ENOSPC, -1, 4},
                 {"the close fails", 0, EFBIG, EFBIG, 3, 5}};
    GatedVideoWriter &gate = GatedVideoWriter::get();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        recordingFake();
        gate.reset();
        gate.failFrom(c.failAt, ENOSPC);
        gate.tellFrames(c.inFile);
        loader.Nam_WriteVideo = &GatedVideoWriter::write;
        loader.Nam_VideoFrames = &GatedVideoWriter::frames;
        static int closeCause;
        closeCause = c.closeCause;
        loader.Nam_CloseVideo = [](void *) noexcept {
            GatedVideoWriter::close(nullptr);
            errno = closeCause;
            return closeCause ? -1 : 0;
        };
        QSignalSpy stopped(&cam, &WxCamera::stopedRecVideo);
        Access::frameClock(cam).start();
        cam.doRecVideo(5, 3);
        ASSERT_TRUE(Access::recording(cam));
        // The name the writer was opened with ("open w h fps rate gop path flags").
        const QString file = QString::fromStdString(recLog().calls.at(0)).split(' ').at(6);
        // Five frames, or up to the failing one, each handed over once the one before has
        // reached the writer.
        for (int i = 0; i < (c.failAt ? c.failAt : 5); ++i) {
            cam.doImageRecord(Access::frame(cam), 5, 3);
            ASSERT_TRUE(waitFor([&] { return int(gate.numbers().size()) == i + 1; }));
        }
        if (c.failAt) {
            ASSERT_TRUE(waitFor([&] { return stopped.count() == 1; }))
                << "the recording ends without a stop";
            EXPECT_FALSE(Access::recording(cam));
            EXPECT_TRUE(cam.recordInfo().isEmpty()) << "the status bar's time stops";
            cam.doImageRecord(Access::frame(cam), 5, 3);
            EXPECT_EQ(size_t(c.failAt), gate.numbers().size()) << "nothing after the failure";
            cam.doRecVideo(5, 3); // the next click starts a new recording
            ASSERT_TRUE(Access::recording(cam));
            cam.stopRec();
            ASSERT_EQ(2, stopped.count());
            EXPECT_EQ(0, stopped[1][0].toInt());
        } else {
            EXPECT_EQ(0, stopped.count());
            cam.doRecVideo(5, 3);
            ASSERT_EQ(1, stopped.count());
        }
        EXPECT_EQ(c.cause ? 1 : 0, stopped[0][0].toInt());
        const QString told = c.cause ? QString("file %1, cause %2, frames %3")
                                           .arg(QDir::toNativeSeparators(file),
                                                QString::fromLocal8Bit(std::strerror(c.cause)))
                                           .arg(c.frames)
                                     : file;
        EXPECT_EQ(told.toStdString(), stopped[0][1].toString().toStdString());
        EXPECT_EQ(c.failAt ? 2 : 1, gate.closes()) << "each file closed once";
        // Asked once after the failed write, before its file was closed; never otherwise.
        EXPECT_EQ(c.failAt ? std::vector<int>{0} : std::vector<int>{}, gate.frameAsks());
    }
}

// A recording whose file holds no frame (stopped before the first frame came, or its first
// write failed) leaves no file behind, and the stop says so; one that holds frames keeps its
// file. Only a plain file the writer made goes: a name that is a link is left alone.
TEST_F(FrameRoad, ARecordingWhoseFileHoldsNoFrameIsRemoved)
{
    g_ml->insert("ids_recordfail2", "file %s, cause %s, frames %d", false);
    g_ml->insert("ids_recordremoved", "removed %s", false);
    struct Case {
        const char *what;
        int frames; // offered before the stop
        int failAt; // 0: every write succeeds
        int inFile; // what _VideoFrames answers after a failure
        bool link;  // the file's name is a link to a file elsewhere
        bool removed;
    } cases[] = {{"stopped before a frame", 0, 0, -1, false, true},
                 {"the first write fails", 1, 1, 0, false, true},
                 {"the third write fails, two in the file", 3, 3, 2, false, false},
                 {"two frames written", 2, 0, -1, false, false},
                 {"stopped before a frame, the name a link", 0, 0, -1, true, false}};
    GatedVideoWriter &gate = GatedVideoWriter::get();
    static decltype(loader.Nam_OpenVideo) logged;
    static QString linkTo; // the writer's file is a link to this one when not empty
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        recordingFake();
        // The writer makes its file at open, as the real one does.
        logged = loader.Nam_OpenVideo;
        loader.Nam_OpenVideo = [](int w, int h, int fps, int rate, int gop, const char *path,
                                  int flags) noexcept -> void * {
            const QString name = QString::fromUtf8(path);
            if (!linkTo.isEmpty() && !QFile::link(linkTo, name))
                return nullptr;
            QFile made(name);
            if (!made.open(QIODevice::WriteOnly) || made.write("header") != 6)
                return nullptr;
            return logged(w, h, fps, rate, gop, path, flags);
        };
        gate.reset();
        gate.failFrom(c.failAt, ENOSPC);
        gate.tellFrames(c.inFile);
        loader.Nam_WriteVideo = &GatedVideoWriter::write;
        loader.Nam_VideoFrames = &GatedVideoWriter::frames;
        loader.Nam_CloseVideo = &GatedVideoWriter::close;
        QDir(dir.file("movies")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.file("movies")));
        const QString target = dir.file("elsewhere.ser");
        QFile::remove(target);
        linkTo = c.link ? target : QString();
        QSignalSpy stopped(&cam, &WxCamera::stopedRecVideo);
        Access::frameClock(cam).start();
        cam.doRecVideo(5, 3);
        ASSERT_TRUE(Access::recording(cam));
        const QString file = QString::fromStdString(recLog().calls.at(0)).split(' ').at(6);
        for (int i = 0; i < c.frames; ++i) {
            cam.doImageRecord(Access::frame(cam), 5, 3);
            ASSERT_TRUE(waitFor([&] { return int(gate.numbers().size()) == i + 1; }));
        }
        if (c.failAt)
            ASSERT_TRUE(waitFor([&] { return stopped.count() == 1; }));
        else
            cam.stopRec();
        ASSERT_EQ(1, stopped.count());
        const QString native = QDir::toNativeSeparators(file);
        QString told = c.failAt ? QString("file %1, cause %2, frames %3")
                                      .arg(native, QString::fromLocal8Bit(std::strerror(ENOSPC)))
                                      .arg(c.inFile)
                                : file;
        if (c.removed)
            told = c.failAt ? told + "\nremoved " + native : "removed " + native;
        EXPECT_EQ(told.toStdString(), stopped[0][1].toString().toStdString());
        EXPECT_EQ(c.failAt ? 1 : 0, stopped[0][0].toInt());
        EXPECT_EQ(!c.removed, QFileInfo(file).exists() || QFileInfo(file).isSymLink());
        if (c.link) {
            EXPECT_TRUE(QFileInfo(file).isSymLink());
            EXPECT_TRUE(QFileInfo::exists(target)) << "the file the link names stays";
        }
    }
    linkTo.clear();
}

// A recording whose writer thread the system refuses (a low task limit) does not start: the
// user is told, the file the writer opened is closed and, holding no frame, goes. With threads
// to be had again the next click records.
TEST_F(FrameRoad, ARecordingThatGetsNoWriterThreadDoesNotStart)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    recordingFake();
    static decltype(loader.Nam_OpenVideo) logged;
    logged = loader.Nam_OpenVideo;
    // The writer makes its file at open, as the real one does.
    loader.Nam_OpenVideo = [](int w, int h, int fps, int rate, int gop, const char *path,
                              int flags) noexcept -> void * {
        QFile made(QString::fromUtf8(path));
        if (!made.open(QIODevice::WriteOnly) || made.write("header") != 6)
            return nullptr;
        return logged(w, h, fps, rate, gop, path, flags);
    };
    ASSERT_TRUE(QDir().mkpath(dir.file("movies")));
    QSignalSpy started(&cam, &WxCamera::startedRecVideo);
    Access::frameClock(cam).start();
    {
        CALVEX_NO_NEW_TASKS(noTasks);
        cam.doRecVideo(5, 3);
    }
    ASSERT_EQ(1, started.count());
    EXPECT_EQ(1, started[0][0].toInt()) << "told as a recording that could not start";
    EXPECT_FALSE(Access::recording(cam));
    ASSERT_EQ(2u, recLog().calls.size());
    EXPECT_EQ("close", recLog().calls[1]);
    const QString file = QString::fromStdString(recLog().calls[0]).split(' ').at(6);
    EXPECT_FALSE(QFileInfo::exists(file)) << "the empty file stayed";
    cam.doImageRecord(Access::frame(cam), 5, 3); // no recording to take it

    cam.doRecVideo(5, 3);
    ASSERT_EQ(2, started.count());
    EXPECT_EQ(0, started[1][0].toInt());
    EXPECT_TRUE(Access::recording(cam));
    cam.stopRec();
}

TEST_F(FrameRoad, Recording)
{
    recordingFake();
    QSignalSpy started(&cam, &WxCamera::startedRecVideo);
    QSignalSpy stopped(&cam, &WxCamera::stopedRecVideo);
    Access::measuredFrameRate(cam) = 12.7f;
    Access::frameClock(cam).start();
    cam.doRecVideo(5, 3);
    const std::string name = dir.file("movies").toStdString() + "/v0001.ser";
    ASSERT_EQ(1u, recLog().calls.size());
    EXPECT_EQ("open 5 3 12 10000000 100 " + name + " 0", recLog().calls[0]);
    ASSERT_EQ(1, started.count());
    EXPECT_EQ(0, started[0][0].toInt());

    // Frames are recorded also while a still is the current tab; a frame of another size
    // than the file's is counted as dropped.
    CountingView still(eImageView);
    window->curView = &still;
    cam.doImageRecord(Access::frame(cam), 5, 3);
    window->curView = live;
    cam.doImageRecord(Access::frame(cam), 5, 3);
    cam.doImageRecord(Access::frame(cam), 4, 3);
    EXPECT_EQ(1u, cam.droppedFrames());

    // The same action stops it, once the writer thread has written both frames.
    cam.doRecVideo(5, 3);
    EXPECT_EQ((std::vector<std::string>{recLog().calls[0], "write 1", "write 1", "close"}),
              recLog().calls);
    EXPECT_NE(std::this_thread::get_id(), recLog().writerThread) << "written off this thread";
    EXPECT_EQ(1u, cam.droppedFrames()) << "the last recording's count stays";
    ASSERT_EQ(1, stopped.count());
    EXPECT_EQ(0, stopped[0][0].toInt());
    EXPECT_EQ(name, stopped[0][1].toString().toStdString());
    cam.doImageRecord(Access::frame(cam), 5, 3);
    EXPECT_EQ("close", recLog().calls.back());

    // The writer cannot be made.
    recLog().handle = nullptr;
    cam.doRecVideo(5, 3);
    ASSERT_EQ(2, started.count());
    EXPECT_EQ(1, started[1][0].toInt());
    EXPECT_FALSE(Access::recording(cam));

    // No name: nothing starts, nothing is emitted (the window has said why).
    SSParam p = window->setDlg->savePanel()->getParams();
    p.videoPath.clear();
    window->setDlg->savePanel()->setParams(p);
    const size_t calls = recLog().calls.size();
    {
        MessageBoxScript script({MessageBoxScript::kEscape});
        cam.doRecVideo(5, 3);
        ASSERT_TRUE(script.settle());
        EXPECT_EQ(1u, script.seen.size());
    }
    EXPECT_EQ(calls, recLog().calls.size());
    EXPECT_EQ(2, started.count());
}

TEST_F(FrameRoad, TenRecordedFramesMakeASerFile)
{
    Access::frameClock(cam).start();
    cam.doRecVideo(5, 3);
    ASSERT_TRUE(Access::recording(cam));
    for (int i = 0; i < 10; ++i)
        cam.doImageRecord(Access::frame(cam), 5, 3);
    cam.stopRec();
    QFile f(dir.file("movies") + "/v0001.ser");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(178);
    ASSERT_EQ(178, header.size());
    const auto b = [&](int i) { return uint32_t(uint8_t(header[i])); };
    EXPECT_EQ(10u, b(38) | b(39) << 8 | b(40) << 16 | b(41) << 24);
}

TEST_F(FrameRoad, QuickSave)
{
    const QImage frame = WxCamera::createImage(Access::frame(cam), 5, 3, QImage::Format_RGB888);
    window->calibrations = {Calibration{"10x", 2000, 0}};
    QComboBox *calList = window->measureBar->calibrationList();
    calList->clear();
    calList->addItems({"none", "10x"});
    calList->setCurrentIndex(1);
    const QString pictures = dir.file("pictures") + "/";
    g_ml->insert("ids_quicksaved", "saved %s", false);
    // The status bar names each file a quick save wrote.
    auto confirmed = [&](const QString &name) {
        return "saved " + QDir::toNativeSeparators(pictures + name) ==
               window->statusBar()->currentMessage();
    };

    // Not the live view: nothing.
    CountingView pro(eProView);
    window->curView = &pro;
    cam.quickSaveFrame(frame);
    EXPECT_FALSE(QFile::exists(pictures + "q0001.png"));
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    window->curView = live;

    // FITS: the padded rows are packed first.
    setImageType(3);
    cam.quickSaveFrame(frame);
    const FitsImage fits = readFits(pictures + "q0001.fits");
    EXPECT_TRUE(confirmed("q0001.fits"));
    ASSERT_EQ(0, fits.status);
    EXPECT_EQ(5, fits.axes[0]);
    EXPECT_EQ(planesOf(packRgb888(frame), 3), fits.pixels);

    // Layer mode: the image, then its maker note with the live resolution.
    setImageType(1);
    live->watermark = "WM";
    const QImage big = QImage(200, 100, QImage::Format_RGB888);
    QImage plain = big;
    plain.fill(Qt::white);
    window->withLayer = true;
    cam.quickSaveFrame(plain);
    const QString layered = pictures + "q0002.png";
    EXPECT_TRUE(confirmed("q0002.png"));
    EXPECT_EQ(2000, storedResolution(layered));
    EXPECT_NE(plain, QImage(layered).convertToFormat(QImage::Format_RGB888));

    // Burn mode: no maker note, the watermark still in the pixels.
    window->withLayer = false;
    cam.quickSaveFrame(plain);
    EXPECT_EQ(-1, storedResolution(pictures + "q0003.png"));
    EXPECT_TRUE(confirmed("q0003.png"));
    EXPECT_NE(plain, QImage(pictures + "q0003.png").convertToFormat(QImage::Format_RGB888));

    // A still of another resolution: the resolution scaled by r2 / r1, no shapes.
    Access::cur(cam)[0].value = 0;
    Access::cur(cam)[1].value = 1;
    window->withLayer = true;
    cam.quickSaveFrame(plain);
    EXPECT_EQ(4000, storedResolution(pictures + "q0004.png"));
    EXPECT_NE(plain, QImage(pictures + "q0004.png").convertToFormat(QImage::Format_RGB888));
    EXPECT_TRUE(confirmed("q0004.png"));

    // A still that cannot be written is said so and not confirmed: the last word goes.
    live->watermark.clear();
    g_ml->insert("ids_savefilefail2", "not saved %s", false);
    {
        MessageBoxScript boxes({0x80});
        cam.quickSaveFrame(QImage());
        ASSERT_TRUE(boxes.settle());
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_TRUE(boxes.seen[0].text.startsWith("not saved " +
                                                  QDir::toNativeSeparators(pictures + "q0005.png")))
            << boxes.seen[0].text.toStdString();
    }
    EXPECT_FALSE(QFile::exists(pictures + "q0005.png"));
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
}

// Four quick saves of the simulated camera's 2048 x 1534 frames into a 5 MB file system, in
// each type the save panel offers: every file on the disk is whole, each save that did not fit
// says so once (its file and the system's reason) and leaves nothing, and the numbers go on
// without a gap: a number that was not written is the next save's.
TEST_F(FrameRoad, QuickSavesOnAFullDisk)
{
    std::string whyNot;
    const int w = 2048, h = 1534;
    Access::setSize(cam, w, h);
    // A smooth picture with a little noise, as a microscope gives: a few JPEGs fit the disk.
    const int stride = ((24 * w + 31) / 32) * 4;
    quint32 seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            seed = seed * 1103515245u + 12345u;
            Access::frame(cam)[y * stride + x] = uchar((x / 3 + y) / 16 + (seed >> 28));
        }
    g_ml->insert("ids_quicksaved", "saved %s", false);
    g_ml->insert("ids_savefilefail2", "not saved %s", false);
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    struct Case {
        const char *suffix;
        int type;
    };
    for (const Case c : {Case{"jpg", 0}, Case{"png", 1}, Case{"tif", 2}, Case{"fits", 3}}) {
        SCOPED_TRACE(c.suffix);
        auto disk = QtSmallDisk::make(5 << 20, whyNot);
        if (!disk)
            GTEST_SKIP() << "no small file system to fill: " << whyNot;
        SSParam p;
        p.imagePath = disk->path();
        p.imageRule = 4;
        p.imageType = c.type;
        window->setDlg->savePanel()->setParams(p);
        window->setDlg->savePanel()->resetNameCounter();

        QStringList written, failed;
        MessageBoxScript boxes({0x80, 0x80, 0x80, 0x80});
        for (int i = 0; i < 4; ++i) {
            const size_t before = boxes.seen.size();
            Access::quickSaveArmed(cam) = true;
            cam.doQuickSave(Access::frame(cam), w, h);
            EXPECT_FALSE(Access::quickSaveArmed(cam));
            QCoreApplication::sendPostedEvents(&cam); // the save, once the frame road returned
            const QString message = window->statusBar()->currentMessage();
            ASSERT_TRUE(boxes.settle());
            if (boxes.seen.size() == before) {
                ASSERT_TRUE(message.startsWith("saved ")) << message.toStdString();
                written << QDir::fromNativeSeparators(message.mid(6));
                continue;
            }
            ASSERT_EQ(before + 1, boxes.seen.size()) << "one message a failed save";
            EXPECT_EQ("", message.toStdString()) << "no earlier save is confirmed";
            const QStringList lines = boxes.seen.back().text.split('\n');
            ASSERT_EQ(2, lines.size()) << boxes.seen.back().text.toStdString();
            EXPECT_TRUE(lines[0].startsWith("not saved ")) << lines[0].toStdString();
            failed << QDir::fromNativeSeparators(lines[0].mid(10));
            EXPECT_EQ(noSpace.toStdString(), lines[1].toStdString());
        }
        EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
        if (c.type == 0) {
            EXPECT_GE(written.size(), 1) << "some JPEGs fit";
            EXPECT_GE(failed.size(), 1) << "four do not";
        }
        // Whole files only, numbered from 0001 on without a gap; every failure named the first
        // number that was not written.
        QStringList names;
        for (int i = 1; i <= written.size(); ++i)
            names << QString::asprintf("%04d.", i) + c.suffix;
        EXPECT_EQ(names, disk->files());
        for (int i = 0; i < written.size(); ++i)
            EXPECT_EQ(disk->file(names[i]).toStdString(), written[i].toStdString());
        for (const QString &f : failed)
            EXPECT_EQ(disk->file(QString::asprintf("%04d.", int(written.size()) + 1) + c.suffix)
                          .toStdString(),
                      f.toStdString());
        for (const QString &name : names) {
            SCOPED_TRACE(name.toStdString());
            if (c.type == 3) {
                const FitsImage f = readFits(disk->file(name));
                EXPECT_EQ(0, f.status);
                EXPECT_EQ(w, f.axes[0]);
                continue;
            }
            QImageReader reader(disk->file(name));
            const QImage back = reader.read();
            EXPECT_EQ(QSize(w, h), back.size()) << reader.errorString().toStdString();
        }
    }
}

TEST_F(FrameRoad, TimeLapseByCount)
{
    QSignalSpy images(&cam, &WxCamera::imageAutoCaptured);
    window->capNum = 5;
    window->capTime = 2;
    cam.enableAutoCapture(true);
    ASSERT_NE(nullptr, Access::autoCapTimer(cam));
    EXPECT_EQ(2000, Access::autoCapTimer(cam)->interval());
    EXPECT_TRUE(Access::autoCapTimer(cam)->isActive());
    for (int i = 0; i < 5; ++i)
        cam.doImageAutoCap();
    ASSERT_EQ(6, images.count());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(QSize(5, 3), images[i][0].value<QImage>().size()) << i;
    EXPECT_TRUE(images[5][0].value<QImage>().isNull());
    EXPECT_EQ(10, Access::autoCapSeconds(cam));
    cam.enableAutoCapture(false);
    EXPECT_EQ(nullptr, Access::autoCapTimer(cam));
    cam.doImageAutoCap();
    EXPECT_EQ(6, images.count());
}

TEST_F(FrameRoad, TimeLapseEveryFrameAndByTotalTime)
{
    QSignalSpy images(&cam, &WxCamera::imageAutoCaptured);
    window->capNum = 3;
    window->capTime = 0;
    cam.enableAutoCapture(true);
    EXPECT_EQ(nullptr, Access::autoCapTimer(cam));
    for (int i = 0; i < 5; ++i)
        cam.doImageAutoCap();
    // Three captures, the end at once after the third, then the end for each later frame.
    ASSERT_EQ(6, images.count());
    EXPECT_FALSE(images[2][0].value<QImage>().isNull());
    EXPECT_TRUE(images[3][0].value<QImage>().isNull());
    cam.enableAutoCapture(false);

    // Total time 10 s with an interval of 3 s: captures while seconds < 10 - 3.
    images.clear();
    window->capNum = 0;
    window->capTime = 3;
    window->capTotal = 10;
    cam.enableAutoCapture(true);
    for (int i = 0; i < 4; ++i)
        cam.doImageAutoCap();
    // Seconds 0, 3 and 6 are below 7: three captures, the third (reaching 9) ends it.
    std::vector<bool> nulls;
    for (const QList<QVariant> &a : images)
        nulls.push_back(a[0].value<QImage>().isNull());
    EXPECT_EQ((std::vector<bool>{false, false, false, true, true}), nulls);
    cam.enableAutoCapture(false);
}

TEST_F(FrameRoad, TimeLapseLightCompensation)
{
    struct LightCamera : WxCamera {
        std::vector<bool> light;
        void setLightStatus(const bool &on) override { light.push_back(on); }
    } light;
    Access::setSize(light, 4, 4);
    window->capNum = 0;
    window->capTime = 3;
    window->capComp = 1;
    light.enableAutoCapture(true);
    // The light comes on c seconds before the next capture: 2000 ms from now.
    EXPECT_EQ(nullptr, Access::lightTimer(light));
    ASSERT_TRUE(waitFor([&] { return !light.light.empty(); }));
    EXPECT_EQ(std::vector<bool>{true}, light.light);
    ASSERT_NE(nullptr, Access::lightTimer(light));
    EXPECT_EQ(3000, Access::lightTimer(light)->interval());
    // And off again 2 c seconds later.
    ASSERT_TRUE(waitFor([&] { return light.light.size() >= 2; }));
    EXPECT_EQ((std::vector<bool>{true, false}), light.light);
    light.enableAutoCapture(false);
    EXPECT_EQ(nullptr, Access::lightTimer(light));
    Access::freeFrame(light);
}

}  // namespace wxcamera_frames_test
} // namespace
} // namespace calvex::test
