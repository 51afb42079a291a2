// The auto-capture dialog and the main window's capture coordination: time-lapse from the tool
// bar, the parameter queries from the dialog or a capture panel, capOem around a capture
// panel's own run, and the trigger options.

#include <cstring>

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>

#include <gtest/gtest.h>

#include "app/appclock.h"
#include "app/camera/wxcamera.h"
#include "app/mainwindow.h"
#include "app/panels/wxcapturepanel.h"
#include "app/panels/wxctrlpanel.h"
#include "app/panels/wxsavepanel.h"
#include "app/save_worker.h"
#include "app/wxautocapturedlg.h"
#include "app/wxsetdlg.h"
#include "app/wxtriggeroptiondlg.h"
#include "tests/app/support/ctrl_panel_test_access.h"
#include "tests/app/support/modal_script.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/grid_capture_panel.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{
namespace mainwindow_capture_test
{
using A = WxCtrlPanelTestAccess;

class LogCamera : public WxCamera
{
public:
    QStringList calls;
    IOParam io;
    void setIOControl(const IOParam &p) override
    {
        io = p;
        calls << "setIOControl";
    }
    void resetCounter() override { calls << "resetCounter"; }
    void setLightStatus(const bool &on) override { calls << QString("light(%1)").arg(on); }
};

class TimedPanel : public GridCapturePanel
{
public:
    TimedPanel() { initPanel(); }
    int getCapTime() const override { return 7; }
    int getCapNum() const override { return 3; }
    int getCapTotalTime() const override { return 600; }
    int getLightCompTime() const override { return 2; }
};

class Coordination : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        identityStrings({"IDD_AUTO.tl", "IDD_AUTO.cm", "IDD_AUTO.ef", "IDD_AUTO.time",
                         "IDD_AUTO.tt", "ids_cancel", "ids_ok", "ids_videostoptimelapse",
                         "ids_videostarttimelapse"});
        window = std::make_unique<MainWindow>();
        ownCapture = A::capture(*window->ctrlPanel);
        camera = new LogCamera;
        A::setCamera(*window->ctrlPanel, camera);
        window->enableAutoCap(true);
        SSParam p;
        p.imagePath = dir.file("lapse");
        window->saveParams = p;
    }
    void TearDown() override
    {
        camera->enableAutoCapture(false);
        A::setCamera(*window->ctrlPanel, nullptr);
        A::setCapture(*window->ctrlPanel, ownCapture);
        delete camera;
        window.reset();
        MainWindowFixture::TearDown();
    }
    static ModalScript::Step ok()
    {
        return [](QWidget *w) {
            auto *dlg = static_cast<WxAutoCaptureDlg *>(w);
            dlg->findChild<QPushButton *>("ok")->click();
        };
    }
    std::string tip() const { return window->timeLapseAction->toolTip().toStdString(); }

    std::unique_ptr<MainWindow> window;
    LogCamera *camera = nullptr;
    WxCapturePanel *ownCapture = nullptr;
    AppTempDir dir;
};

TEST_F(Coordination, AutoCaptureDialogControls)
{
    WxAutoCaptureDlg &d = *window->autoCaptureDlg;
    EXPECT_EQ(5, d.getInterval());
    EXPECT_EQ(10, d.getCount());
    QRadioButton *every = nullptr, *timed = nullptr;
    for (QRadioButton *r : d.findChildren<QRadioButton *>()) {
        if (r->text() == "IDD_AUTO.ef")
            every = r;
        if (r->text() == "IDD_AUTO.time")
            timed = r;
    }
    ASSERT_TRUE(every && timed);
    every->click();
    EXPECT_EQ(0, d.getInterval());
    d.intervalBox()->setValue(9);
    timed->click();
    EXPECT_EQ(9, d.getInterval());
    d.findChild<QCheckBox *>()->click();
    EXPECT_EQ(0, d.getCount());
    d.show();
    d.hide();
    EXPECT_EQ(0, d.getCount());
    EXPECT_EQ(9, d.getInterval());
    EXPECT_EQ(0, window->getCaptureNum());
    EXPECT_EQ(9.0, window->getCaptureTime());
}

TEST_F(Coordination, TimeLapseFromTheToolBar)
{
    // Cancelling keeps the save parameters and starts nothing.
    const SSParam before = window->saveParams;
    {
        ModalScript script({{"QDialog", [](QWidget *w) {
                                 auto *d = static_cast<WxAutoCaptureDlg *>(w);
                                 SSParam p = d->savePanel()->getParams();
                                 p.imagePrefix = "changed";
                                 d->savePanel()->setParams(p);
                                 d->findChild<QPushButton *>("cancel")->click();
                             }}});
        window->onAutoCap();
        EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join(";").toStdString();
    }
    EXPECT_EQ("ids_videostarttimelapse", tip());
    EXPECT_EQ(before.imagePrefix, window->saveParams.imagePrefix);
    EXPECT_FALSE(camera->isAutoCapturing());

    {
        ModalScript script({{"QDialog", [](QWidget *w) {
                                 auto *d = static_cast<WxAutoCaptureDlg *>(w);
                                 SSParam p = d->savePanel()->getParams();
                                 p.imagePrefix = "L";
                                 d->savePanel()->setParams(p);
                                 ok()(w);
                             }}});
        window->onAutoCap();
        EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join(";").toStdString();
    }
    EXPECT_EQ("ids_videostoptimelapse", tip());
    EXPECT_EQ("L", window->saveParams.imagePrefix.toStdString());
    EXPECT_TRUE(camera->isAutoCapturing());
    EXPECT_TRUE(window->getCaptureName().endsWith("lapse/L0001.jpg"));
    EXPECT_TRUE(window->getCaptureName().endsWith("lapse/L0002.jpg"));
    // While it runs, a capture panel cannot take the parameters over.
    window->setCapOem(true);
    EXPECT_FALSE(window->capOem);
    EXPECT_TRUE(window->timeLapseAction->isEnabled());

    window->onAutoCap();
    EXPECT_EQ("ids_videostarttimelapse", tip());
    EXPECT_FALSE(camera->isAutoCapturing());
    EXPECT_TRUE(window->getCaptureName().endsWith("lapse/L0001.jpg")) << "the counter restarts";
}

TEST_F(Coordination, QueriesFollowCapOem)
{
    TimedPanel timed;
    A::setCapture(*window->ctrlPanel, &timed);
    EXPECT_EQ(-1, window->getCaptureTotalTime());
    EXPECT_EQ(-1, window->getCaptureCompTime());
    EXPECT_EQ(10, window->getCaptureNum());
    EXPECT_EQ(5.0, window->getCaptureTime());
    window->setCapOem(true);
    EXPECT_TRUE(window->capOem);
    EXPECT_FALSE(window->timeLapseAction->isEnabled());
    EXPECT_EQ(600, window->getCaptureTotalTime());
    EXPECT_EQ(2, window->getCaptureCompTime());
    EXPECT_EQ(3, window->getCaptureNum());
    EXPECT_EQ(7.0, window->getCaptureTime());
    window->setCapOem(false);
    EXPECT_TRUE(window->timeLapseAction->isEnabled());
    EXPECT_EQ(-1, window->getCaptureTotalTime());
}

TEST_F(Coordination, CapOemClearsWhenAPanelRunEnds)
{
    TimedPanel timed;
    A::setCapture(*window->ctrlPanel, &timed);
    WxCtrlPanel *panel = window->ctrlPanel;
    // Ended by the camera (a null image after the last still).
    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "onStartCapture", Q_ARG(bool, true)));
    EXPECT_TRUE(window->capOem);
    EXPECT_TRUE(camera->isAutoCapturing());
    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "onImageAutoCaptured", Q_ARG(QImage, QImage())));
    EXPECT_FALSE(camera->isAutoCapturing());
    EXPECT_FALSE(window->capOem);
    EXPECT_TRUE(window->timeLapseAction->isEnabled());
    EXPECT_EQ("ids_videostarttimelapse", tip());
    // Ended by the panel's stop button.
    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "onStartCapture", Q_ARG(bool, true)));
    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "onStartCapture", Q_ARG(bool, false)));
    EXPECT_FALSE(window->capOem);
    EXPECT_TRUE(window->timeLapseAction->isEnabled());
    // From the tool bar's stop while a panel runs.
    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "onStartCapture", Q_ARG(bool, true)));
    window->onAutoCap();
    EXPECT_FALSE(camera->isAutoCapturing());
    EXPECT_FALSE(window->capOem);
}

// A time-lapse that ends says so in the status bar with the number of files it wrote: at its
// last shot, at the tool bar's stop and at a capture panel's stop. The tool bar's run numbers
// its files after those the folder already holds.
TEST_F(Coordination, AnEndedTimeLapseSaysHowManyFilesItWrote)
{
    identityStrings({}).insert("ids_timelapsedone", "ended: %d", false);
    WxCtrlPanel *panel = window->ctrlPanel;
    QImage shot(4, 2, QImage::Format_RGB888);
    shot.fill(Qt::red);
    auto take = [&](const QImage &img) {
        ASSERT_TRUE(QMetaObject::invokeMethod(panel, "onImageAutoCaptured", Q_ARG(QImage, img)));
    };
    auto message = [&] { return window->statusBar()->currentMessage().toStdString(); };
    auto start = [&] {
        ModalScript script({{"QDialog", ok()}});
        window->onAutoCap();
        EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join(";").toStdString();
        ASSERT_TRUE(camera->isAutoCapturing());
    };
    dir.write("lapse/0002.jpg", "a quick save");

    // Ended by its last shot (the null image after it).
    start();
    EXPECT_EQ("", message());
    for (int i = 0; i < 3; ++i)
        take(shot);
    EXPECT_EQ("", message()) << "still running";
    take(QImage());
    EXPECT_FALSE(camera->isAutoCapturing());
    // The shots are written on the save worker: the end is told once they are.
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ("ended: 3", message());
    for (const char *name : {"lapse/0003.jpg", "lapse/0004.jpg", "lapse/0005.jpg"})
        EXPECT_EQ(QSize(4, 2), QImage(dir.file(name)).size()) << name;

    // Stopped from the tool bar; the count starts again with each run, and the last run's
    // message goes when the next one starts.
    start();
    EXPECT_EQ("", message());
    take(shot);
    window->onAutoCap();
    EXPECT_FALSE(camera->isAutoCapturing());
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ("ended: 1", message());
    EXPECT_TRUE(QFile::exists(dir.file("lapse/0006.jpg")));

    // A capture panel's own run, stopped by its button.
    SSParam p;
    p.imagePath = dir.file("panel");
    window->setDlg->savePanel()->setParams(p);
    TimedPanel timed;
    A::setCapture(*panel, &timed);
    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "onStartCapture", Q_ARG(bool, true)));
    EXPECT_EQ("", message());
    take(shot);
    take(shot);
    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "onStartCapture", Q_ARG(bool, false)));
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ("ended: 2", message());
    EXPECT_TRUE(QFile::exists(dir.file("panel/0002.jpg")));
}

// A run's end that comes while the dialog of the next run is up (its last write finished
// meanwhile) stays on the status bar when the next run starts: only what the user had seen
// before asking for the run is done with.
TEST_F(Coordination, AnEndToldWhileTheNextRunsDialogIsUpIsKept)
{
    identityStrings({}).insert("ids_timelapsedone", "ended: %d", false);
    QImage shot(4, 2, QImage::Format_RGB888);
    shot.fill(Qt::red);
    auto take = [&](const QImage &img) {
        ASSERT_TRUE(QMetaObject::invokeMethod(window->ctrlPanel, "onImageAutoCaptured",
                                              Q_ARG(QImage, img)));
    };
    // The writes wait for the gate, until the test is done with it whatever happens.
    struct HeldWrites {
        Gate gate;
        HeldWrites()
        {
            SaveWorker::setJobHook([this] { gate.wait(); });
        }
        ~HeldWrites()
        {
            gate.open();
            queuedSavesDone();
            SaveWorker::setJobHook(nullptr);
        }
    } held;
    {
        ModalScript script({{"QDialog", ok()}});
        window->onAutoCap();
    }
    take(shot);
    take(shot);
    take(QImage()); // ended by its count, its two writes held
    ASSERT_FALSE(camera->isAutoCapturing());
    {
        ModalScript script({{"QDialog", [this, &held](QWidget *w) {
                                 // The first run's writes finish while the user fills the dialog.
                                 held.gate.open();
                                 ASSERT_TRUE(queuedSavesDone());
                                 ASSERT_EQ("ended: 2",
                                           window->statusBar()->currentMessage().toStdString());
                                 ok()(w);
                             }}});
        window->onAutoCap();
        EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join(";").toStdString();
    }
    ASSERT_TRUE(camera->isAutoCapturing());
    EXPECT_EQ("ended: 2", window->statusBar()->currentMessage().toStdString());
    window->onAutoCap();
    ASSERT_TRUE(queuedSavesDone());
}

TEST_F(Coordination, TriggerOptions)
{
    IOParam io;
    qint32 *f = reinterpret_cast<qint32 *>(&io);
    for (int i = 0; i < 16; ++i)
        f[i] = 100 + i;
    bool supp = true;
    ModalScript script({{"WxTriggerOptionDlg", [&](QWidget *w) {
                             auto *d = static_cast<WxTriggerOptionDlg *>(w);
                             supp = d->ioSupp();
                             d->setIOParam(io);
                             d->accept();
                         }}});
    window->onOpenTriggerOptionDlg();
    EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join(";").toStdString();
    EXPECT_FALSE(supp) << "no camera-library device chosen";
    EXPECT_EQ(QStringList{"setIOControl"}, camera->calls);
    EXPECT_EQ(0, std::memcmp(&io, &camera->io, sizeof(io)));
    EXPECT_EQ(0, std::memcmp(&io, &window->ioParam, sizeof(io)));
    camera->calls.clear();
    emit window->triggerOptionDlg->counterReset();
    EXPECT_EQ(QStringList{"resetCounter"}, camera->calls);
}

}  // namespace mainwindow_capture_test
} // namespace
} // namespace calvex::test
