// Stills written and images opened while the camera streams: time-lapse shots (one per interval
// and one per frame), trigger-sequence images saved to file and an image file opened into a tab
// go to the save worker's threads, so that a recording beside them keeps every frame however
// slowly the stills are encoded; shots the writes cannot keep up with are skipped and told; and
// stopping, closing the camera or quitting with writes queued leaves every file whole.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include <gtest/gtest.h>

#include "app/camera/wxucamera.h"
#include "app/map_loader.h"
#include "app/panels/wxsavepanel.h"
#include "app/program_end.h"
#include "app/save_worker.h"
#include "app/views/wximageview.h"
#include "app/wxautocapturedlg.h"
#include "app/wxtabwidget.h"
#include "app/wxtriggeroptiondlg.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/app/support/modal_script.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/queued_saves.h"
#include "tests/support/app/record_stream.h"

namespace calvex::test
{
namespace
{
namespace wxucamera_stills_test
{

// Holds every job of the save worker until the recording has `frames` more frames than when
// the job began (at most 20 s each): an encoder or a disk slower than the camera. Counts the
// jobs the frames went on for, and those they did not. Lives as long as the test.
class SlowJobs
{
public:
    explicit SlowJobs(int frames)
    {
        SaveWorker::setJobHook([this, frames] {
            const int goal = int(writtenSoFar().size()) + frames;
            QElapsedTimer waited;
            waited.start();
            while (int(writtenSoFar().size()) < goal && waited.elapsed() < 20000)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++(int(writtenSoFar().size()) >= goal ? held_ : stalled_);
        });
    }
    ~SlowJobs() { SaveWorker::setJobHook(nullptr); }
    int held() const { return held_; }
    int stalled() const { return stalled_; }

private:
    std::atomic<int> held_{0};
    std::atomic<int> stalled_{0};
};

// The time-lapse dialog's answers: PNG stills numbered in folder, one every intervalS seconds
// (0: every frame), count of them (0: no limit).
ModalScript::Step timeLapseAnswers(const QString &folder, int intervalS, int count)
{
    return [=](QWidget *w) {
        auto *d = static_cast<WxAutoCaptureDlg *>(w);
        SSParam p = d->savePanel()->getParams();
        p.imagePath = folder;
        p.imagePrefix = "t";
        p.imageRule = 4;
        p.imageType = 1; // png
        d->savePanel()->setParams(p);
        d->intervalBox()->setEnabled(intervalS > 0);
        if (intervalS > 0)
            d->intervalBox()->setValue(intervalS);
        d->countBox()->setEnabled(count > 0);
        if (count > 0)
            d->countBox()->setValue(count);
        d->findChild<QPushButton *>("ok")->click();
    };
}

// The texts of the time-lapse dialog and tool bar as their ids, and the ends of a run with their
// counts.
void timeLapseTexts()
{
    identityStrings({"IDD_AUTO.tl", "IDD_AUTO.cm", "IDD_AUTO.ef", "IDD_AUTO.time", "IDD_AUTO.tt",
                     "ids_cancel", "ids_ok", "ids_videostoptimelapse", "ids_videostarttimelapse"});
    g_ml->insert("ids_timelapsedone", "ended: %d", false);
    g_ml->insert("ids_timelapseskipped", "ended: %d, skipped: %d", false);
    g_ml->insert("ids_writesleft", "left: %d", false);
}

// The PNG files of folder, each checked to read back whole at size.
QStringList wholePngs(const QString &folder, QSize size)
{
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : files) {
        EXPECT_TRUE(name.endsWith(".png")) << name.toStdString() << " (a staging file left?)";
        QImageReader reader(folder + "/" + name);
        const QImage back = reader.read();
        EXPECT_EQ(size, back.size())
            << name.toStdString() << ": " << reader.errorString().toStdString();
    }
    return files;
}

class StillsBesideARecording : public RecordAStream
{
protected:
    void SetUp() override
    {
        RecordAStream::SetUp();
        timeLapseTexts();
        lapse = movies + "/lapse";
    }
    void TearDown() override
    {
        SaveWorker::setQueueLimit(0);
        RecordAStream::TearDown();
    }
    void startTimeLapse(int intervalS, int count)
    {
        ModalScript script({{"QDialog", timeLapseAnswers(lapse, intervalS, count)}});
        window->onAutoCap();
        EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join(";").toStdString();
        ASSERT_TRUE(cam->isAutoCapturing());
    }
    // The run has ended and every shot it queued has told its end.
    bool timeLapseOver(qint64 timeoutMs)
    {
        return waitUntil([&] { return !cam->isAutoCapturing() && SaveWorker::pending() == 0; },
                         timeoutMs);
    }
    std::string message() const { return window->statusBar()->currentMessage().toStdString(); }

    QString lapse;
};

// A time-lapse of three PNG shots a second apart, each taking longer to write than the interval
// (a noisy 2 MP frame takes most of a second to encode as PNG): written on the GUI thread, each
// shot left a hole in the recording. The frames go on while every shot is written, the three
// files are whole, and the end counts them once they are.
TEST_F(StillsBesideARecording, TimeLapseShotsWrittenSlowlyLoseNoFrame)
{
    startStream(pace(10));
    SlowJobs slow(12);
    startTimeLapse(1, 3);
    ASSERT_TRUE(timeLapseOver(120000)) << message();
    EXPECT_EQ(3, slow.held()) << "a shot held the frames";
    EXPECT_EQ(0, slow.stalled());
    EXPECT_EQ("ended: 3", message());
    // The stream ends before the files are read back here, on the thread that takes frames.
    expectEveryFrameRecorded();
    EXPECT_EQ(3, wholePngs(lapse, QSize(int(kW), int(kH))).size());
}

// Every frame a shot, 20 of them, written three times slower than the frames come, into a queue
// of three frames: the shots that find the queue full are skipped, never waited for, and the end
// says how many were written and how many skipped; the count the dialog set is the shots taken.
TEST_F(StillsBesideARecording, EveryFrameShotsTheWritesCannotKeepUpWithAreSkippedAndTold)
{
    SaveWorker::setQueueLimit(
        3 * qint64(QImage(int(kW), int(kH), QImage::Format_RGB888).sizeInBytes()));
    startStream(pace(10));
    SlowJobs slow(3);
    startTimeLapse(0, 20);
    ASSERT_TRUE(timeLapseOver(120000)) << message();
    const std::string end = message(); // before the recording's end takes the status bar
    EXPECT_EQ(0, slow.stalled());
    expectEveryFrameRecorded();
    const int written = int(wholePngs(lapse, QSize(int(kW), int(kH))).size());
    EXPECT_EQ(written, slow.held());
    const int skipped = 20 - written;
    EXPECT_GT(skipped, 0) << "the writes kept up";
    EXPECT_GE(written, 3) << "the queue holds three";
    EXPECT_EQ(QString("ended: %1, skipped: %2").arg(written).arg(skipped).toStdString(), end);
}

// Images of a trigger sequence saved to file while the stream is recorded, each written slowly:
// they are written one after another on the save worker, in order, and the frames go on.
TEST_F(StillsBesideARecording, TriggeredImagesSavedToFileLoseNoFrame)
{
    startStream(pace(10));
    window->triggerShowMode = 2; // save to file
    SSParam p;
    p.imagePath = movies + "/trig";
    p.imagePrefix = "g";
    p.imageRule = 4;
    p.imageType = 1; // png
    window->triggerOptionDlg->savePanel()->setParams(p);
    QImage image(int(kW), int(kH), QImage::Format_RGB888);
    image.fill(QColor(30, 60, 90));
    SlowJobs slow(10);
    for (int i = 0; i < 3; ++i)
        window->onMultiTrigger(image);
    ASSERT_TRUE(queuedSavesDone(120000));
    EXPECT_EQ(3, slow.held()) << "an image held the frames";
    expectEveryFrameRecorded();
    EXPECT_EQ((QStringList{"g0001.png", "g0002.png", "g0003.png"}),
              wholePngs(movies + "/trig", image.size()));
    EXPECT_EQ(image, QImage(movies + "/trig/g0003.png").convertToFormat(QImage::Format_RGB888));
}

// An 8000 x 6000 PNG opened from disk while recording: decoded on the GUI thread it left a
// hole of a third of a second; here its read is held until ten more frames are recorded, and
// the tab shows the image once it is read.
TEST_F(StillsBesideARecording, AnImageOpenedWhileRecordingLosesNoFrame)
{
    const QString path = dir.file("big.png");
    {
        QImage big(8000, 6000, QImage::Format_RGB888);
        ASSERT_FALSE(big.isNull());
        big.fill(QColor(200, 120, 40));
        ASSERT_TRUE(big.save(path));
    }
    startStream(pace(10));
    const int tabs = window->tabWidget->count();
    SlowJobs slow(10);
    window->onShowImage(QFileInfo(path));
    EXPECT_EQ(tabs, window->tabWidget->count()) << "the tab waits for the read";
    ASSERT_TRUE(queuedSavesDone(60000));
    EXPECT_EQ(1, slow.held()) << "the read held the frames";
    ASSERT_EQ(tabs + 1, window->tabWidget->count());
    auto *view = qobject_cast<WxImageView *>(window->tabWidget->currentWidget());
    ASSERT_NE(nullptr, view);
    EXPECT_EQ("big.png",
              window->tabWidget->tabText(window->tabWidget->currentIndex()).toStdString());
    EXPECT_EQ(QSize(8000, 6000), view->presented().size());
    expectEveryFrameRecorded();
}

// Held on the save worker until opened (at most 20 s each), but for the first `pass` jobs.
class HeldJobs
{
public:
    explicit HeldJobs(int pass = 0)
    {
        SaveWorker::setJobHook([this, pass] {
            if (passed_++ < pass)
                return;
            QElapsedTimer waited;
            waited.start();
            while (!open_ && waited.elapsed() < 20000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~HeldJobs()
    {
        open();
        SaveWorker::setJobHook(nullptr);
    }
    void open() { open_ = true; }

private:
    std::atomic<int> passed_{0};
    std::atomic<bool> open_{false};
};

// Time-lapses of every frame, with frames delivered one at a time.
class EveryFrameShots : public ContainerFixture
{
protected:
    void SetUp() override
    {
        ContainerFixture::SetUp();
        timeLapseTexts();
        cam = qobject_cast<WxUCamera *>(openColourCamera());
        ASSERT_NE(nullptr, cam);
        lapse = dir.file("lapse");
    }
    // A run of count shots (0: no limit) into lapse, started from the tool bar.
    void startRun(int count)
    {
        ModalScript script({{"QDialog", timeLapseAnswers(lapse, 0, count)}});
        window->onAutoCap();
        ASSERT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join(";").toStdString();
        ASSERT_TRUE(cam->isAutoCapturing());
    }
    // n frames through the camera's road, each pulled (and its shot queued) before the next.
    void deliver(int n)
    {
        for (int i = 0; i < n; ++i) {
            const unsigned before = fake.frameNumber;
            fake.fire(EVT_IMAGE);
            ASSERT_TRUE(waitUntil([&] { return fake.frameNumber > before; }));
        }
    }
    std::string message() const { return window->statusBar()->currentMessage().toStdString(); }

    WxUCamera *cam = nullptr;
    QString lapse;
};

// A second run started while the first one's last shots are still queued goes on after the
// numbers they took: no name is handed out twice, and no "(1)" copy is made of a name whose
// file is still to come.
TEST_F(EveryFrameShots, ASecondRunGoesOnAfterTheNumbersTheFirstStillHasQueued)
{
    HeldJobs hold(10); // the disk keeps up with the first ten shots only
    ASSERT_NO_FATAL_FAILURE(startRun(20));
    ASSERT_NO_FATAL_FAILURE(deliver(20));
    ASSERT_FALSE(cam->isAutoCapturing()) << "ended by its count";
    ASSERT_TRUE(waitUntil([] { return SaveWorker::pending() == 10; }));
    ASSERT_NO_FATAL_FAILURE(startRun(20));
    ASSERT_NO_FATAL_FAILURE(deliver(20));
    ASSERT_FALSE(cam->isAutoCapturing());
    hold.open();
    ASSERT_TRUE(queuedSavesDone());
    QStringList numbered;
    for (int i = 1; i <= 40; ++i)
        numbered << QString::asprintf("t%04d.png", i);
    EXPECT_EQ(numbered.join(" ").toStdString(),
              wholePngs(lapse, QSize(640, 480)).join(" ").toStdString());
    EXPECT_EQ("ended: 20", message());
}

// A time-lapse of every frame with the writes held: what stopping, closing the camera and
// quitting do with the shots still queued.
class QueuedShots : public EveryFrameShots
{
protected:
    void SetUp() override
    {
        EveryFrameShots::SetUp();
        ASSERT_NO_FATAL_FAILURE(startRun(0));
    }
};

// Stopped with three shots queued: the run stops at once, its files are all written, and the
// end that counts them comes once they are.
TEST_F(QueuedShots, AStopLetsTheQueuedShotsFinishAndThenTellsThem)
{
    HeldJobs hold;
    ASSERT_NO_FATAL_FAILURE(deliver(3));
    EXPECT_EQ(3, SaveWorker::pending());
    window->onAutoCap(); // the tool bar's stop
    EXPECT_FALSE(cam->isAutoCapturing());
    ASSERT_NO_FATAL_FAILURE(deliver(2));
    EXPECT_EQ(3, SaveWorker::pending()) << "a frame after the stop took a shot";
    EXPECT_NE("ended: 3", message()) << "told before the files were written";
    hold.open();
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ("ended: 3", message());
    EXPECT_EQ((QStringList{"t0001.png", "t0002.png", "t0003.png"}),
              wholePngs(lapse, QSize(640, 480)));
}

// The camera's tab closed with two shots queued: the camera goes, the shots are written, and
// the end counts them.
TEST_F(QueuedShots, ClosingTheCameraLetsTheQueuedShotsFinish)
{
    HeldJobs hold;
    ASSERT_NO_FATAL_FAILURE(deliver(2));
    window->tabWidget->closeWidgetAt(window->tabWidget->indexOf(window->videoView()));
    ASSERT_EQ(nullptr, panel->curCamera());
    hold.open();
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ("ended: 2", message());
    EXPECT_EQ((QStringList{"t0001.png", "t0002.png"}), wholePngs(lapse, QSize(640, 480)));
}

// The program quit with two shots queued: the window closes and goes, the shots are written
// whole before the program ends, and their ends reach no panel that is gone.
TEST_F(QueuedShots, QuittingWaitsForTheQueuedShotsAndTellsNoWindowThatIsGone)
{
    HeldJobs hold;
    ASSERT_NO_FATAL_FAILURE(deliver(2));
    {
        MessageBoxScript boxes({});
        ASSERT_TRUE(window->close());
        EXPECT_TRUE(boxes.seen.empty());
    }
    window.reset();
    EXPECT_EQ(2, SaveWorker::pending());
    hold.open();
    SaveWorker::finish(); // as the program does once its event loop has ended
    EXPECT_EQ((QStringList{"t0001.png", "t0002.png"}), wholePngs(lapse, QSize(640, 480)));
    ASSERT_TRUE(queuedSavesDone());
}

// The program quit while shots were being skipped: the status bar goes with the window, so the
// run's end is told before the window closes, with the files written so far, the shots skipped
// and the shots still queued, counted together. With writes left it is not a box, which would
// hide the window that counts them: it is kept for that window. A run that had ended by its count
// with its end still waiting for its writes is told the same way.
TEST_F(EveryFrameShots, QuittingAfterSkippedShotsTellsThemBeforeTheWindowGoes)
{
    const qint64 frame = QImage(640, 480, QImage::Format_RGB888).sizeInBytes();
    struct Case {
        const char *what;
        int count; // shots the run takes (0: until the quit)
    };
    const Case cases[] = {{"running", 0}, {"ended by its count", 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!window) {
            makeWindow();
            cam = qobject_cast<WxUCamera *>(openColourCamera());
            ASSERT_NE(nullptr, cam);
        }
        QDir(lapse).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(startRun(c.count));
        SaveWorker::setQueueLimit(2 * frame);
        HeldJobs hold;
        ASSERT_NO_FATAL_FAILURE(deliver(5)); // two queued, three skipped
        ASSERT_EQ(2, SaveWorker::pending());
        ASSERT_EQ(c.count == 0, cam->isAutoCapturing());
        {
            MessageBoxScript boxes({});
            ASSERT_TRUE(window->close());
            EXPECT_TRUE(boxes.seen.empty()) << "a box hides the window of the writes left";
            EXPECT_EQ(QStringList{"ended: 0, skipped: 3\nleft: 2"}, takeTextsForTheWindow())
                << "the skipped shots were told to nobody";
        }
        window.reset();
        hold.open();
        SaveWorker::finish();
        SaveWorker::setQueueLimit(0);
        EXPECT_EQ((QStringList{"t0001.png", "t0002.png"}), wholePngs(lapse, QSize(640, 480)));
        ASSERT_TRUE(queuedSavesDone());
    }
}

} // namespace wxucamera_stills_test
} // namespace
} // namespace calvex::test
