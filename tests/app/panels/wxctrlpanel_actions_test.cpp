// The container's capture, exposure and correction actions with a spy camera: exposure snapping
// and the step, black balance and black level against the bit depth, the precise frame rate and
// pixel formats, correction progress, triggers and their range texts, stills, time-lapse
// results, recording and the time-lapse switch.

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ostream>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/camera/wxdfc.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/panels/wxexptimeeditdialog.h"
#include "app/panels/wxsavepanel.h"
#include "app/program_end.h"
#include "app/save_worker.h"
#include "app/views/wximageview.h"
#include "app/views/wxvideoview.h"
#include "app/wxautocapturedlg.h"
#include "app/wxtabwidget.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/app/support/message_box_script.h"
#include "tests/app/support/modal_script.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/fits_reader.h"
#include "tests/support/app/grid_capture_panel.h"
#include "tests/support/app/noise_image.h"
#include "tests/support/app/queued_saves.h"
#include "tests/support/app/small_disk.h"
#include "tests/support/app/spy_camera.h"
#include "tests/support/app/test_segment_shape.h"

namespace calvex::test
{
namespace
{
namespace wxctrlpanel_actions_test
{
using A = WxCtrlPanelTestAccess;

// A capture panel that logs what the container asks of it.
class SpyCapturePanel : public GridCapturePanel
{
public:
    SpyCapturePanel() { initPanel(); }
    QStringList calls;
    int lightComp = 0;
    void enableUI(int code, bool on) override
    {
        calls << QString("enableUI(%1,%2)").arg(code).arg(on);
        WxCapturePanel::enableUI(code, on);
    }
    void enableTriggerPanel(bool on, const CameraParam &) override
    {
        calls << QString("enableTriggerPanel(%1)").arg(on);
    }
    void triggerDone() override { calls << "triggerDone"; }
    void setAutoCapStatus(const bool &on) override
    {
        calls << QString("setAutoCapStatus(%1)").arg(on);
    }
    void setExpTimeValue(int p, int, int) override
    {
        calls << QString("setExpTimeValue(%1)").arg(p);
    }
    int getLightCompTime() const override { return lightComp; }
};

// A window whose time-lapse still names a test chooses.
class NamingWindow : public MainWindow
{
public:
    QString nextName;
    QString getCaptureName() override { return nextName; }
};

class Actions : public ContainerFixture
{
protected:
    void SetUp() override
    {
        ContainerFixture::SetUp();
        identityStrings({"ids_stop", "ids_capture", "ids_us", "ids_reco", "ids_expti", "ids_range",
                         "ids_cancel", "ids_ok", "ids_nodevice", "ids_video"});
        QObject::disconnect(panel, &WxCtrlPanel::openTriggerOptionDlg, window.get(), nullptr);
        camera = new SpyCamera(1);
        camera->offer(5, 20000, 100, 1000000);
        camera->offer(7, 100, 100, 300);
        camera->offer(3, 120, 16, 235);
        camera->offer(23, 1);
        camera->setResList({QSize(640, 480)});
        A::adopt(*panel, camera);
        A::prevPixelMode() = 0;
        ownCapture = A::capture(*panel);
    }
    void TearDown() override
    {
        A::setCapture(*panel, ownCapture);
        capture.reset();
        panel->closeDevice();
        ContainerFixture::TearDown();
    }
    template <typename... Args> void call(const char *slot, Args... args)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(panel, slot, Qt::DirectConnection, args...)) << slot;
    }
    SpyCapturePanel *spyCapture()
    {
        capture = std::make_unique<SpyCapturePanel>();
        A::setCapture(*panel, capture.get());
        return capture.get();
    }
    void step(float ms) { call("onExpTimeStepChanged", Q_ARG(float, ms)); }

    SpyCamera *camera = nullptr;
    WxCapturePanel *ownCapture = nullptr;
    std::unique_ptr<SpyCapturePanel> capture;
};

TEST_F(Actions, FormatExpTime)
{
    step(10.0f);
    ASSERT_EQ(10000, A::expStep(*panel));
    const std::pair<long, long> plain[] = {
        {14999, 10000}, {15000, 20000}, {4000, 10000}, {999999, 1000000}};
    for (auto [t, r] : plain)
        EXPECT_EQ(r, panel->formatExpTime(t)) << t;
    // With the trigger record the top is 5 s, whatever the exposure maximum.
    camera->offer(41, 1000, 1, 5000000);
    camera->params()[5].max = 10000000;
    for (long t : {5004000L, 5006000L})
        EXPECT_EQ(5000000, panel->formatExpTime(t)) << t;
    for (int kind : {3, 4, 5, 6}) {
        camera->kind_ = kind;
        EXPECT_EQ(14999, panel->formatExpTime(14999)) << kind;
    }
}

TEST_F(Actions, ExposureStepFromThePowerPanel)
{
    const std::pair<float, qint64> cases[] = {{10.0f, 10000}, {8.333333f, 8333}, {0.001f, 1}};
    for (auto [ms, us] : cases) {
        step(ms);
        EXPECT_EQ(us, A::expStep(*panel)) << ms;
    }
    // Video4Linux2 kinds 3, 4 and 5 keep theirs.
    for (int kind : {3, 4, 5}) {
        camera->kind_ = kind;
        step(10.0f);
        EXPECT_EQ(1, A::expStep(*panel)) << kind;
    }
    camera->kind_ = 1;

    // A drag sends the snapped time without moving the slider; the release puts the slider on
    // the snapped position.
    step(10.0f);
    WxExpPanel *exp = A::exp(*panel);
    const int before = exp->getExpSliderPos();
    const int drag = camera->real2Slider(23456);
    camera->calls.clear();
    call("onSliderExpTimeChanged", Q_ARG(int, drag));
    const long sent = panel->formatExpTime(camera->slider2Real(drag));
    EXPECT_EQ(0, sent % 10000);
    EXPECT_EQ(QStringList{QString("onExpTimeValueChanged(%1)").arg(sent)}, camera->calls);
    EXPECT_EQ(before, exp->getExpSliderPos());
    camera->params()[5].value = 23456;
    camera->calls.clear();
    call("onSliderExpTimeReleased");
    EXPECT_EQ(camera->real2Slider(20000), exp->getExpSliderPos());
    EXPECT_EQ(QStringList{"onExpTimeValueChanged(20000)"}, camera->calls);
}

TEST_F(Actions, BlackLevelFollowsTheBitDepth)
{
    QSlider *s = A::bl(*panel)->slider;
    s->setRange(0, 31);
    s->setValue(10);
    call("UpdateBlackLevelRange", Q_ARG(int, 12), Q_ARG(int, 1), Q_ARG(bool, false));
    EXPECT_EQ(496, s->maximum());
    EXPECT_EQ(160, s->value());
    EXPECT_EQ("496", A::bl(*panel)->maxLabel->text().toStdString());
    call("UpdateBlackLevelRange", Q_ARG(int, 12), Q_ARG(int, 0), Q_ARG(bool, false));
    EXPECT_EQ(31, s->maximum());
    EXPECT_EQ(10, s->value());
    EXPECT_EQ("31", A::bl(*panel)->maxLabel->text().toStdString());
    // An unlisted depth keeps the range and still shifts.
    call("UpdateBlackLevelRange", Q_ARG(int, 13), Q_ARG(int, 1), Q_ARG(bool, false));
    EXPECT_EQ(31, s->maximum());
    EXPECT_EQ(31, s->value()) << "10 << 5, held by the range";
    s->setRange(0, 7936);
    s->setValue(3);
    call("UpdateBlackLevelRange", Q_ARG(int, 13), Q_ARG(int, 1), Q_ARG(bool, false));
    EXPECT_EQ(7936, s->maximum());
    EXPECT_EQ(96, s->value());
}

TEST_F(Actions, BlackBalanceFollowsThePixelMode)
{
    WxBBPanel *bb = A::bb(*panel);
    auto values = [bb] {
        return std::vector<int>{bb->GetBBGraySliderVal(), bb->GetBBRedSliderVal(),
                                bb->GetBBGreenSliderVal(), bb->GetBBBlueSliderVal()};
    };
    auto set = [bb](int g, int r, int gr, int b) {
        bb->SetBBGraySliderVal(g);
        bb->SetBBRedSliderVal(r);
        bb->SetBBGreenSliderVal(gr);
        bb->SetBBBlueSliderVal(b);
    };
    set(1, 2, 3, 4);
    call("UpdateBlackBalanceRange", Q_ARG(int, 12), Q_ARG(int, 1), Q_ARG(bool, true));
    EXPECT_EQ((std::vector<int>{16, 32, 48, 64}), values());
    call("UpdateBlackBalanceRange", Q_ARG(int, 12), Q_ARG(int, 1), Q_ARG(bool, true));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), values()) << "the mode did not change";
    set(16, 32, 48, 64);
    call("UpdateBlackBalanceRange", Q_ARG(int, 12), Q_ARG(int, 0), Q_ARG(bool, true));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), values());
    // Without ipf the previous mode is neither read nor written.
    call("UpdateBlackBalanceRange", Q_ARG(int, 12), Q_ARG(int, 1), Q_ARG(bool, false));
    EXPECT_EQ((std::vector<int>{16, 32, 48, 64}), values());
    EXPECT_EQ(0, A::prevPixelMode());

    // The camera's own values come back without a call to it.
    camera->calls.clear();
    unsigned short v[3] = {7, 8, 9};
    A::setBbGray(*panel, false);
    call("onSetBlackBalanceValue", Q_ARG(unsigned short *, v));
    EXPECT_EQ((std::vector<int>{16, 7, 8, 9}), values());
    EXPECT_TRUE(camera->calls.isEmpty()) << camera->calls.join(" ").toStdString();
    A::setBbGray(*panel, true);
    call("onDefBlackBalance", Q_ARG(bool, true));
    EXPECT_EQ((std::vector<int>{0, 7, 8, 9}), values());
}

TEST_F(Actions, FrameRateAndPixelFormats)
{
    WxFramePanel *f = A::frame(*panel);
    call("UpdateFrameRange", Q_ARG(int, 50), Q_ARG(int, 300), Q_ARG(int, 500));
    EXPECT_EQ(50, f->frameRateSlider->minimum());
    EXPECT_EQ(300, f->frameRateSlider->maximum());
    EXPECT_EQ(300, f->frameRateSlider->value());
    EXPECT_EQ("[5.0,30.0]", f->frameRateRangeLabel->text().toStdString());
    EXPECT_EQ("30", f->frameRateValueLabel->text().toStdString());
    EXPECT_EQ(QStringList{"onPFRValueChange(300)"}, camera->callsOf("onPFRValueChange"));
    call("OnPFRValueChange", Q_ARG(int, 125));
    EXPECT_EQ("12.5", f->frameRateValueLabel->text().toStdString());

    QComboBox *box = A::bitdepth(*panel)->pixelFormatBox;
    box->clear();
    for (const char *name : {"RAW8", "RAW12", "RGB888"})
        call("UpdatePixelFormatList", Q_ARG(const char *, name));
    EXPECT_EQ(3, box->count());
    EXPECT_EQ("RGB888", box->itemText(2).toStdString());
    camera->calls.clear();
    call("OnsetPrePixelFormat", Q_ARG(int, 2));
    EXPECT_EQ(2, box->currentIndex());
    EXPECT_TRUE(camera->callsOf("onSetPixelFormat").isEmpty());
    box->setCurrentIndex(1);
    EXPECT_EQ(QStringList{"onSetPixelFormat(1)"}, camera->callsOf("onSetPixelFormat"));
}

QStringList labelTexts(QWidget *w)
{
    QStringList out;
    for (QLabel *l : w->findChildren<QLabel *>())
        out << l->text();
    return out;
}

QStringList buttonTexts(QWidget *w)
{
    QStringList out;
    for (QPushButton *b : w->findChildren<QPushButton *>())
        out << b->text();
    return out;
}

TEST_F(Actions, CorrectionProgress)
{
    WxDfcPanel *dfc = A::dfc(*panel);
    call("onDfcCaptureClicked");
    EXPECT_TRUE(buttonTexts(dfc).contains("ids_stop"));
    call("onDfcCaptureCallback", Q_ARG(int, 3), Q_ARG(int, 10));
    EXPECT_TRUE(labelTexts(dfc).contains("3 / 10"));
    call("onDfcCaptureCallback", Q_ARG(int, 0), Q_ARG(int, 0));
    EXPECT_TRUE(labelTexts(dfc).contains(" "));
    EXPECT_TRUE(buttonTexts(dfc).contains("ids_capture"));
    auto *box = dfc->findChild<QCheckBox *>();
    WxDfc *corrector = camera->dfcObject();
    EXPECT_EQ(corrector && corrector->isDfcReady(), box->isEnabled());

    for (WxCorrectionPanel *p : {static_cast<WxCorrectionPanel *>(A::ffc(*panel)),
                                 static_cast<WxCorrectionPanel *>(A::fpnc(*panel))}) {
        const char *slot = p == A::ffc(*panel) ? "onFfcCapture" : "onFpncCapture";
        p->setCheckBoxEnabled(false);
        call(slot, Q_ARG(int, 2), Q_ARG(int, 8));
        EXPECT_TRUE(labelTexts(p).contains("2 / 8")) << slot;
        EXPECT_FALSE(p->findChild<QCheckBox *>()->isEnabled()) << slot;
        call(slot, Q_ARG(int, 8), Q_ARG(int, 0));
        EXPECT_FALSE(labelTexts(p).contains("2 / 8")) << slot;
        EXPECT_TRUE(p->findChild<QCheckBox *>()->isEnabled()) << slot;
    }
}

// The end of a dark-field or flat-field capture is said in the status bar. The library's end
// report of a flat field also comes when it drops the data: without a capture asked for, or a
// second time, nothing is said.
TEST_F(Actions, CorrectionCapturesSayWhenTheyAreDone)
{
    identityStrings({"ids_dfcdone", "ids_ffcdone"});
    QStatusBar *bar = window->statusBar();
    auto message = [&] { return bar->currentMessage().toStdString(); };
    bar->clearMessage();
    call("onDfcCaptureClicked");
    call("onDfcCaptureCallback", Q_ARG(int, 3), Q_ARG(int, 10));
    EXPECT_EQ("", message()) << "still running";
    call("onDfcCaptureCallback", Q_ARG(int, 0), Q_ARG(int, 0));
    EXPECT_EQ("ids_dfcdone", message());

    WxFfcPanel *ffc = A::ffc(*panel);
    struct Case {
        const char *what;
        bool asked;
        int progress; // frames reported before the end; 0: the end comes first
        const char *said;
    } cases[] = {
        {"a capture of eight frames", true, 8, "ids_ffcdone"},
        {"a capture of one frame", true, 0, "ids_ffcdone"},
        {"data dropped without a capture", false, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bar->clearMessage();
        if (c.asked)
            emit ffc->clickedFfcCapture(c.progress ? c.progress : 1);
        for (int i = 1; i < c.progress; ++i)
            call("onFfcCapture", Q_ARG(int, i), Q_ARG(int, c.progress));
        EXPECT_EQ("", message());
        call("onFfcCapture", Q_ARG(int, 0), Q_ARG(int, 0));
        EXPECT_EQ(c.said, message());
        bar->clearMessage();
        call("onFfcCapture", Q_ARG(int, 0), Q_ARG(int, 0));
        EXPECT_EQ("", message()) << "a second end report";
    }
}

TEST_F(Actions, TriggerStartsAndStops)
{
    SpyCapturePanel *cap = spyCapture();
    QSignalSpy trig(panel, &WxCtrlPanel::eventTrigger);
    QSignalSpy warn(panel, &WxCtrlPanel::warnOccured);
    // Not offered, or offered with 0: nothing.
    call("onTrigger", Q_ARG(eTriggerType, eTriggerOne));
    camera->offer(41, 0, 1, 5000000);
    call("onTrigger", Q_ARG(eTriggerType, eTriggerOne));
    EXPECT_EQ(0, trig.count());
    EXPECT_TRUE(cap->calls.isEmpty());

    camera->offer(41, 1000, 1, 5000000);
    call("onTrigger", Q_ARG(eTriggerType, eTriggerOne));
    EXPECT_EQ((QStringList{"enableUI(1,0)", "enableUI(3,0)", "enableUI(8,0)",
                           "enableTriggerPanel(0)", "enableUI(11,1)"}),
              cap->calls);
    ASSERT_EQ(1, trig.count());
    EXPECT_EQ(eTriggerOne, trig.at(0).at(0).value<eTriggerType>());
    cap->calls.clear();
    call("onTrigger", Q_ARG(eTriggerType, eTriggerStop));
    EXPECT_EQ(
        (QStringList{"enableUI(1,1)", "enableUI(3,1)", "enableUI(8,1)", "enableTriggerPanel(1)"}),
        cap->calls);
    cap->calls.clear();
    call("onTrigger", Q_ARG(eTriggerType, eTriggerSeq));
    EXPECT_EQ("enableUI(13,1)", cap->calls.last().toStdString());
    cap->calls.clear();
    call("onTrigger", Q_ARG(eTriggerType, eTriggerCont));
    EXPECT_EQ("enableUI(12,1)", cap->calls.last().toStdString());

    // Out of range: refused with the warning (which the window shows), never emitted.
    camera->offer(41, 9000000, 1, 5000000);
    trig.clear();
    cap->calls.clear();
    MessageBoxScript answers({0x80});
    call("onTrigger", Q_ARG(eTriggerType, eTriggerOne));
    EXPECT_EQ(0, trig.count());
    ASSERT_EQ(1, warn.count());
    EXPECT_EQ(eWarnExpRange, warn.at(0).at(0).value<eWarnings>());
    EXPECT_EQ(QStringList{"triggerDone"}, cap->calls);
    ASSERT_TRUE(answers.settle());
    EXPECT_EQ(1u, answers.seen.size());
    // Stopping is never refused.
    call("onTrigger", Q_ARG(eTriggerType, eTriggerStop));
    EXPECT_EQ(1, trig.count());
}

TEST_F(Actions, TriggerTimeTexts)
{
    QString a = "min ", b = "max ";
    camera->offer(41, 1000, 90000000, 1500);
    panel->getTriggerTimeString(a, b);
    EXPECT_EQ("min 1m30s", a.toStdString());
    EXPECT_EQ("max 1ms500ids_us", b.toStdString());
    A::setCamera(*panel, nullptr);
    panel->getTriggerTimeString(a, b);
    EXPECT_EQ("min 1m30s", a.toStdString());
    A::setCamera(*panel, camera);
}

TEST_F(Actions, RangeWarningNamesTheTriggerTimes)
{
    identityStrings({}).insert("ids_exptimeoutofrange", "Between %s and %s.", false);
    camera->offer(41, 1000, 90000000, 1500);
    MessageBoxScript answers({0x80});
    window->handleWarning(eWarnExpRange);
    ASSERT_TRUE(answers.settle());
    ASSERT_EQ(1u, answers.seen.size());
    EXPECT_EQ("Between 1m30s and 1ms500ids_us.", answers.seen[0].text.toStdString());
}

TEST_F(Actions, ExposureDefaults)
{
    step(10.0f);
    WxExpPanel *exp = A::exp(*panel);
    exp->setAutoExp(false);
    camera->calls.clear();
    call("onExpDftClicked", Q_ARG(bool, true));
    // The spy's default block is all zeros: the time snaps one step above the minimum.
    EXPECT_EQ(QStringList{"onExpTimeValueChanged(10000)"},
              camera->callsOf("onExpTimeValueChanged"));
    EXPECT_EQ(camera->real2Slider(10000), exp->getExpSliderPos());
    exp->setAutoExp(true);
    camera->calls.clear();
    call("onExpDftClicked", Q_ARG(bool, true));
    EXPECT_TRUE(camera->callsOf("onExpTimeValueChanged").isEmpty()) << "auto exposure keeps it";
}

TEST_F(Actions, WatermarkReachesTheLiveView)
{
    WxVideoView *live = window->createVideoView();
    window->addViewTab(live, "live", 640, 480, 0.0, true);
    window->curView = live;
    call("onShowWatermark", Q_ARG(QString, "note"));
    EXPECT_EQ("note", live->getWatermark().toStdString());
}

TEST_F(Actions, QuickSaveArmsTheCamera)
{
    call("onQuickSaveImage");
    EXPECT_EQ(QStringList{"enableQuickSave(1)"}, camera->callsOf("enableQuickSave"));
}

TEST_F(Actions, SnappedStillsGetTheirTab)
{
    WxVideoView *live = window->createVideoView();
    window->addViewTab(live, "live", 640, 480, 2.0, true);
    live->setWatermark("mark");
    QImage img(64, 48, QImage::Format_RGB888);
    img.fill(Qt::red);
    // Snap at another resolution: no shapes, the resolution scaled by the two ratios.
    camera->offer(0, 0, 0, 2);
    camera->offer(1, 1, 0, 2);
    camera->ratios = {{0, 1.0}, {1, 2.0}};
    const double base = window->getCurCalibration().resolution;
    call("onImageCaptured", Q_ARG(QImage, img));
    ASSERT_EQ(2, window->tabWidget->count());
    EXPECT_EQ(0, window->tabWidget->currentIndex()) << "the new tab is not made current";
    EXPECT_EQ("1*", window->tabWidget->tabText(1).toStdString());
    auto *still = qobject_cast<WxImageView *>(window->tabWidget->widget(1));
    ASSERT_NE(nullptr, still);
    EXPECT_EQ("mark", still->getWatermark().toStdString());
    EXPECT_EQ(img, still->getCurImage().convertToFormat(QImage::Format_RGB888));
    EXPECT_TRUE(still->getMManager()->getShapeListRef().isEmpty());
    (void)base;
}

TEST_F(Actions, StillsAtThePreviewResolutionCarryTheShapesAndFlipsMirrorThem)
{
    WxVideoView *live = window->createVideoView();
    window->addViewTab(live, "live", 640, 480, 2.0, true);
    window->curView = live;
    auto *segment = new TestSegmentShape;
    segment->setPts({QPointF(10, 20), QPointF(30, 40)});
    live->getMManager()->addExifShapes({segment});
    camera->offer(0, 1, 0, 2);
    camera->offer(1, 1, 0, 2);
    camera->ratios = {{0, 1.0}, {1, 2.0}};
    QImage img(64, 48, QImage::Format_RGB888);
    img.fill(Qt::blue);
    call("onImageCaptured", Q_ARG(QImage, img));
    ASSERT_EQ(2, window->tabWidget->count());
    auto *still = qobject_cast<WxImageView *>(window->tabWidget->widget(1));
    ASSERT_NE(nullptr, still);
    EXPECT_EQ(1, still->getMManager()->getShapeListRef().size());

    const QList<QPointF> before = live->getMManager()->getShapeListRef().at(0)->getPts();
    call("onHFlipClicked", Q_ARG(bool, true));
    EXPECT_NE(before, live->getMManager()->getShapeListRef().at(0)->getPts());
    // Only the live view is mirrored.
    window->curView = still;
    const QList<QPointF> kept = still->getMManager()->getShapeListRef().at(0)->getPts();
    call("onVFlipClicked", Q_ARG(bool, true));
    EXPECT_EQ(kept, still->getMManager()->getShapeListRef().at(0)->getPts());
    window->curView = live;
}

TEST_F(Actions, TimeLapseResults)
{
    SpyCapturePanel *cap = spyCapture();
    QSignalSpy finished(panel, &WxCtrlPanel::autoCaptureFinished);
    // A null image while nothing runs changes nothing; while running it ends the run.
    call("onImageAutoCaptured", Q_ARG(QImage, QImage()));
    EXPECT_EQ(0, finished.count());
    WxCameraTestAccess::autoCapOn(*camera) = true;
    QObject::disconnect(panel, &WxCtrlPanel::autoCaptureFinished, window.get(), nullptr);
    call("onImageAutoCaptured", Q_ARG(QImage, QImage()));
    EXPECT_EQ(1, finished.count());
    EXPECT_EQ(QStringList{"setAutoCapStatus(0)"}, cap->calls);
    WxCameraTestAccess::autoCapOn(*camera) = false;
}

class NamedActions : public Actions
{
protected:
    void SetUp() override
    {
        Actions::SetUp();
        panel->closeDevice();
        window.reset();
        auto w = std::make_unique<NamingWindow>();
        named = w.get();
        window = std::move(w);
        panel = window->ctrlPanel;
        camera = new SpyCamera(1);
        camera->setResList({QSize(640, 480)});
        A::adopt(*panel, camera);
        ownCapture = A::capture(*panel);
    }
    void TearDown() override
    {
        SaveWorker::setQueueLimit(0); // a test that stopped midway leaves no small queue
        Actions::TearDown();
    }
    NamingWindow *named = nullptr;
    AppTempDir dir;
};

TEST_F(NamedActions, TimeLapseFilesByName)
{
    // Rows of 5 pixels are padded to 16 bytes in the image: the file must hold 15 per row.
    QImage img(5, 2, QImage::Format_RGB888);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            img.setPixelColor(x, y, QColor(10 * x, 100 + y, 200));
    WxCameraTestAccess::autoCapOn(*camera) = true;
    named->nextName = dir.file("a.FITS");
    call("onImageAutoCaptured", Q_ARG(QImage, img));
    ASSERT_TRUE(queuedSavesDone()); // written on the save worker
    const FitsImage back = readFits(dir.file("a.FITS"));
    ASSERT_EQ(0, back.status);
    EXPECT_EQ(5, back.axes[0]);
    EXPECT_EQ(2, back.axes[1]);
    EXPECT_EQ(3, back.axes[2]);
    // Built by hand: five pixels a row, three bytes each, no padding.
    QByteArray packed;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            packed.append(char(10 * x)).append(char(100 + y)).append(char(200));
    EXPECT_EQ(planesOf(packed, 3), back.pixels);

    named->nextName = dir.file("b.png");
    call("onImageAutoCaptured", Q_ARG(QImage, img));
    ASSERT_TRUE(queuedSavesDone());
    EXPECT_EQ(img, QImage(dir.file("b.png")).convertToFormat(QImage::Format_RGB888));

    // No name to be had: the run ends there, rather than losing every later shot unsaid.
    named->nextName.clear();
    const int files = int(QDir(dir.path()).entryList(QDir::Files).size());
    call("onImageAutoCaptured", Q_ARG(QImage, img));
    EXPECT_EQ(files, int(QDir(dir.path()).entryList(QDir::Files).size()));
    EXPECT_FALSE(camera->isAutoCapturing());
}

// A time-lapse into a small disk that fills: the shot that cannot be written ends the run at
// once, the end names the files written and the cause, and every file left is whole.
TEST_F(NamedActions, TimeLapseEndsAtAShotThatCannotBeWritten)
{
    g_ml->insert("ids_timelapsedone", "Time-lapse ended, files written: %d", false);
    g_ml->insert("ids_savefilefail2", "The file %s could not be saved.", false);
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // Each still takes about 180 kB in either type.
    const QImage img = noiseImage(300, 200, 3);
    for (const char *suffix : {"png", "fits"}) {
        SCOPED_TRACE(suffix);
        std::string whyNot;
        auto disk = QtSmallDisk::make(1 << 20, whyNot);
        if (!disk)
            GTEST_SKIP() << "no small file system to fill: " << whyNot;
        WxCameraTestAccess::autoCapOn(*camera) = true;
        MessageBoxScript boxes({0x80});
        int shots = 0;
        // Shots a time-lapse takes seconds apart: each is written before the next comes.
        for (; shots < 20 && camera->isAutoCapturing(); ++shots) {
            named->nextName = disk->file(QString::asprintf("%04d.", shots + 1) + suffix);
            call("onImageAutoCaptured", Q_ARG(QImage, img));
            ASSERT_TRUE(queuedSavesDone());
        }
        const QStringList files = disk->files();
        ASSERT_FALSE(camera->isAutoCapturing()) << "a shot failed and ended the run";
        ASSERT_GE(files.size(), 1);
        EXPECT_EQ(files.size() + 1, shots) << "no shot after the one that failed";
        const QString done = QString("Time-lapse ended, files written: %1").arg(files.size());
        EXPECT_EQ(done.toStdString(), window->statusBar()->currentMessage().toStdString());
        ASSERT_TRUE(boxes.settle());
        ASSERT_EQ(1u, boxes.seen.size());
        const QString failedPath = disk->file(QString::asprintf("%04d.", shots) + suffix);
        EXPECT_EQ((done + "\nThe file " + QDir::toNativeSeparators(failedPath) +
                   " could not be saved.\n" + noSpace)
                      .toStdString(),
                  boxes.seen[0].text.toStdString());
        // A shot that comes after the end, as one already on its way would: the run is over,
        // so it is neither written nor told, and the end's count stays true.
        named->nextName = dir.file(QString("late.") + suffix);
        call("onImageAutoCaptured", Q_ARG(QImage, img));
        ASSERT_TRUE(queuedSavesDone());
        ASSERT_TRUE(boxes.settle());
        EXPECT_FALSE(QFile::exists(named->nextName)) << "a shot of the ended run was written";
        EXPECT_EQ(files, disk->files());
        EXPECT_EQ(1u, boxes.seen.size());
        EXPECT_EQ(done.toStdString(), window->statusBar()->currentMessage().toStdString());
        for (int i = 0; i < files.size(); ++i) {
            const QString name = QString::asprintf("%04d.", i + 1) + suffix;
            ASSERT_EQ(name, files[i]);
            if (QString(suffix) == "fits") {
                const FitsImage back = readFits(disk->file(name));
                EXPECT_EQ(0, back.status) << name.toStdString();
            } else {
                EXPECT_EQ(img, QImage(disk->file(name)).convertToFormat(QImage::Format_RGB888))
                    << name.toStdString();
            }
        }
    }
}

// The ends of a run as the English table words them.
void timeLapseEndTexts()
{
    g_ml->insert("ids_timelapsedone", "Time-lapse ended, files written: %d", false);
    g_ml->insert("ids_timelapseskipped",
                 "Time-lapse ended, files written: %d, shots skipped because the disk could not "
                 "keep up: %d",
                 false);
    g_ml->insert("ids_timelapsefailed",
                 "Time-lapse ended, files written: %d, shots that could not be saved: %d (%s)",
                 false);
    g_ml->insert("ids_timelapseskippedfailed",
                 "Time-lapse ended, files written: %d, shots skipped because the disk could not "
                 "keep up: %d, shots that could not be saved: %d (%s)",
                 false);
    g_ml->insert("ids_savefilefail2", "The file %s could not be saved.", false);
}

// Shots that come faster than they are written (every frame) are queued behind each other on a
// small disk that fills: the first that cannot be written ends the run and is the one the end
// names; those queued behind it are written where they fit or fail, and the end accounts for
// every shot taken, each once: written + skipped + failed, with the first failure's cause.
TEST_F(NamedActions, ShotsQueuedBehindAFailedOneAreNeitherLostNorCountedTwice)
{
    timeLapseEndTexts();
    const QImage img = noiseImage(300, 200, 3); // about 180 kB as PNG
    struct Case {
        const char *what;
        int queueHolds; // shots the queue has room for (0: all twelve)
        int skipped;
    } cases[] = {{"every shot queued", 0, 0}, {"a queue of eight", 8, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string whyNot;
        auto disk = QtSmallDisk::make(1 << 20, whyNot);
        if (!disk)
            GTEST_SKIP() << "no small file system to fill: " << whyNot;
        SaveWorker::setQueueLimit(c.queueHolds * img.sizeInBytes());
        WxCameraTestAccess::autoCapOn(*camera) = true;
        MessageBoxScript boxes({0x80});
        // All twelve come before the first is written: the run still runs for each.
        for (int shot = 1; shot <= 12; ++shot) {
            ASSERT_TRUE(camera->isAutoCapturing());
            named->nextName = disk->file(QString::asprintf("%04d.png", shot));
            call("onImageAutoCaptured", Q_ARG(QImage, img));
        }
        ASSERT_TRUE(queuedSavesDone());
        SaveWorker::setQueueLimit(0);
        EXPECT_FALSE(camera->isAutoCapturing()) << "the failed shot ended the run";
        const QStringList files = disk->files();
        const int written = int(files.size());
        const int failed = 12 - c.skipped - written;
        ASSERT_GE(written, 1);
        ASSERT_GE(failed, 2) << "the disk took the shots queued behind the first that failed";
        for (int i = 0; i < written; ++i) {
            const QString name = QString::asprintf("%04d.png", i + 1);
            ASSERT_EQ(name, files[i]) << "no gap, no staging file";
            EXPECT_EQ(img, QImage(disk->file(name)).convertToFormat(QImage::Format_RGB888)) << i;
        }
        const QString first =
            QDir::toNativeSeparators(disk->file(QString::asprintf("%04d.png", written + 1))) +
            ": " + QString::fromLocal8Bit(std::strerror(ENOSPC));
        const QString done =
            c.skipped > 0
                ? QString("Time-lapse ended, files written: %1, shots skipped because the disk "
                          "could not keep up: %2, shots that could not be saved: %3 (%4)")
                      .arg(written)
                      .arg(c.skipped)
                      .arg(failed)
                      .arg(first)
                : QString("Time-lapse ended, files written: %1, shots that could not be saved: "
                          "%2 (%3)")
                      .arg(written)
                      .arg(failed)
                      .arg(first);
        EXPECT_EQ(done.toStdString(), window->statusBar()->currentMessage().toStdString());
        ASSERT_TRUE(boxes.settle());
        ASSERT_EQ(1u, boxes.seen.size()) << "one end, told once";
        EXPECT_EQ(done.toStdString(), boxes.seen[0].text.toStdString());
    }
}

// Every way a shot can be lost is counted in the run's end, once: a shot the camera could not
// take, a shot that found no name, a write that failed (also one that fails after the run has
// ended), and a shot that found the queue full.
TEST_F(NamedActions, EveryShotOfARunIsCountedOnceWhateverBecameOfIt)
{
    timeLapseEndTexts();
    QImage img(8, 4, QImage::Format_RGB888);
    img.fill(Qt::green);
    dir.write("file", "a file where a folder should be");
    enum Shot { Good, Unwritable, NotTaken, NoName, QueueFull };
    struct Case {
        const char *what; // also the folder of its files
        std::vector<Shot> shots;
        // With $F for the case's folder, $D for the test's, $N and $M for the system's words
        // for "not a directory" and "no memory"; the box's "=" is the end's text.
        const char *end;
        const char *box; // empty: no box
    } cases[] = {
        {"written", {Good, Good}, "Time-lapse ended, files written: 2", ""},
        {"skipped",
         {Good, QueueFull, Good},
         "Time-lapse ended, files written: 2, shots skipped because the disk could not keep up: 1",
         ""},
        {"not taken",
         {Good, NotTaken},
         "Time-lapse ended, files written: 1",
         "Time-lapse ended, files written: 1\nThe file $F/s2.png could not be saved.\n$M"},
        {"no name",
         {Good, Good, NoName},
         "Time-lapse ended, files written: 2, shots that could not be saved: 1 (Failed to make "
         "path)",
         ""},
        {"not written, also after the end",
         {Good, Unwritable, Unwritable, Good},
         "Time-lapse ended, files written: 2, shots that could not be saved: 2 "
         "($D/file/s2.png: $N)",
         "="},
        {"all of them",
         {Good, Unwritable, QueueFull, Good, NoName},
         "Time-lapse ended, files written: 2, shots skipped because the disk could not keep up: "
         "1, shots that could not be saved: 2 ($D/file/s2.png: $N)",
         "="},
    };
    const auto filled = [&](QString text, const Case &c) {
        return text.replace("$F", QDir::toNativeSeparators(dir.file(c.what)))
            .replace("$D", QDir::toNativeSeparators(dir.path()))
            .replace("$N", QString::fromLocal8Bit(std::strerror(ENOTDIR)))
            .replace("$M", QString::fromLocal8Bit(std::strerror(ENOMEM)));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(dir.file(c.what)));
        MessageBoxScript boxes({0x80});
        WxCameraTestAccess::autoCapOn(*camera) = true;
        int shot = 0;
        for (Shot kind : c.shots) {
            ASSERT_TRUE(camera->isAutoCapturing()) << "every shot comes before a write is told";
            ++shot;
            named->nextName = kind == NoName ? QString()
                              : kind == Unwritable
                                  ? dir.file(QString("file/s%1.png").arg(shot))
                                  : dir.file(QString("%1/s%2.png").arg(c.what).arg(shot));
            if (kind == QueueFull)
                SaveWorker::setQueueLimit(1); // no room beside the shots queued before it
            if (kind == NotTaken)
                WxCameraTestAccess::autoCapFailure(*camera) = ENOMEM;
            call("onImageAutoCaptured", Q_ARG(QImage, kind == NotTaken ? QImage() : img));
            SaveWorker::setQueueLimit(0);
        }
        if (camera->isAutoCapturing())
            call("onImageAutoCaptured", Q_ARG(QImage, QImage())); // ended by its count
        ASSERT_TRUE(queuedSavesDone());
        EXPECT_FALSE(camera->isAutoCapturing());
        const QString end = filled(c.end, c);
        EXPECT_EQ(end.toStdString(), window->statusBar()->currentMessage().toStdString());
        ASSERT_TRUE(boxes.settle());
        const QString box = QString(c.box) == "=" ? end : filled(c.box, c);
        if (box.isEmpty()) {
            EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
        } else {
            ASSERT_EQ(1u, boxes.seen.size());
            EXPECT_EQ(box.toStdString(), boxes.seen[0].text.toStdString());
        }
    }
}

// Holds the queued writes on the save worker: each waits (at most 20 s) until let() has let as
// many through as came before it.
class HeldWrites
{
public:
    HeldWrites()
    {
        SaveWorker::setJobHook([this] {
            const int me = started_++;
            waitOnJob([&] { return me < let_.load(); });
        });
    }
    ~HeldWrites()
    {
        let(1 << 20);
        // The hook holds this: none may be in it any more.
        waitOnJob([] { return SaveWorker::writesLeft() == 0; });
        SaveWorker::setJobHook(nullptr);
    }
    void let(int writes) { let_ += writes; }

private:
    std::atomic<int> started_{0};
    std::atomic<int> let_{0};
};

// Runs of time-lapse shots one after the other, each started while the one before still has
// writes held, into a queue of three shots.
class BackToBackRuns : public NamedActions
{
protected:
    void SetUp() override
    {
        NamedActions::SetUp();
        timeLapseEndTexts();
        g_ml->insert("ids_writesleft", "Files still to be written: %d", false);
        g_ml->insert("ids_timelapseruns",
                     "Time-lapse runs ended: %d, in the order they were started:", false);
        img = QImage(8, 4, QImage::Format_RGB888);
        img.fill(Qt::green);
        SaveWorker::setQueueLimit(3 * img.sizeInBytes());
        dir.write("file", "a file where a folder should be");
        QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                         [this](const QString &m) {
                             if (!m.isEmpty())
                                 told << m;
                         });
    }
    // A run of shots, each under its own name (a name under "file" cannot be written); ended by
    // its count unless running is asked for.
    void run(const QStringList &names, bool running = false)
    {
        WxCameraTestAccess::autoCapOn(*camera) = true;
        for (const QString &name : names) {
            ASSERT_TRUE(camera->isAutoCapturing());
            named->nextName = dir.file(name);
            call("onImageAutoCaptured", Q_ARG(QImage, img));
        }
        if (!running)
            call("onImageAutoCaptured", Q_ARG(QImage, QImage()));
        ASSERT_EQ(running, camera->isAutoCapturing());
    }
    // Lets writes through and waits until their ends are told, so that pending are left.
    void letUntil(HeldWrites &held, int writes, int pending)
    {
        held.let(writes);
        QElapsedTimer t;
        t.start();
        while (SaveWorker::pending() != pending && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(pending, SaveWorker::pending());
    }
    QString notWritten(const QString &name) const
    {
        return "\nThe file " + QDir::toNativeSeparators(dir.file(name)) + " could not be saved.\n" +
               QString::fromLocal8Bit(std::strerror(ENOTDIR));
    }

    QImage img;
    QStringList told; // what the status bar said, in order
};

QString skippedEnd(int written, int skipped)
{
    return QString("Time-lapse ended, files written: %1, shots skipped because the disk could not "
                   "keep up: %2")
        .arg(written)
        .arg(skipped);
}

// Three runs of five, five and four shots, the first of each not writable: the queue has room
// for three, then for the two the one before left. Each run's end comes once its own last write is
// told, on the status bar and in its box with the file that failed; a box still up (the user away
// from the microscope) does not swallow the ends of the runs after it. Each run's account adds up
// to its shots: written + skipped + failed.
TEST_F(BackToBackRuns, EachRunTellsItsOwnEndOnceWhateverRunsCameAfterIt)
{
    MessageBoxScript boxes({0x80, 0x80, 0x80});
    boxes.holdUntil([] { return SaveWorker::pending() == 0; });
    {
        HeldWrites held;
        ASSERT_NO_FATAL_FAILURE(run({"file/a1.png", "a2.png", "a3.png", "a4.png", "a5.png"}));
        ASSERT_NO_FATAL_FAILURE(letUntil(held, 2, 1)); // a1 failed, a2 written, a3 held
        ASSERT_NO_FATAL_FAILURE(run({"file/b1.png", "b2.png", "b3.png", "b4.png", "b5.png"}));
        ASSERT_NO_FATAL_FAILURE(letUntil(held, 2, 1)); // a3 written, b1 failed, b2 held
        ASSERT_NO_FATAL_FAILURE(run({"file/c1.png", "c2.png", "c3.png", "c4.png"}));
        held.let(1 << 20);
        ASSERT_TRUE(queuedSavesDone());
    }
    ASSERT_TRUE(boxes.settle());
    EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
    const QStringList ends = {skippedEnd(2, 2), skippedEnd(1, 3), skippedEnd(1, 2)};
    EXPECT_EQ(ends.join(" | ").toStdString(), told.join(" | ").toStdString());
    QStringList seen;
    for (const MessageBoxScript::Seen &s : boxes.seen)
        seen << s.text;
    QStringList expected = {ends[0] + notWritten("file/a1.png"),
                            ends[1] + notWritten("file/b1.png"),
                            ends[2] + notWritten("file/c1.png")};
    seen.sort(); // the last box opened is answered first
    expected.sort();
    EXPECT_EQ(expected.join(" | ").toStdString(), seen.join(" | ").toStdString());
    EXPECT_EQ((QStringList{"a2.png", "a3.png", "b2.png", "c2.png"}),
              QDir(dir.path()).entryList({"*.png"}, QDir::Files));
}

// The program ends while three runs wait for their writes, the last one still running or
// ended by its count: every run is told, in one text for the window that counts the writes
// left (on stderr when nobody is there to answer), first run first, each with its files written,
// shots skipped and shots still queued, adding up to its shots; the status bar goes with the
// window. Their writes, finished afterwards, tell nothing more.
struct ProgramEndCase {
    const char *name;
    bool lastRunning;
    bool unattended; // a signal's close
};
void PrintTo(const ProgramEndCase &c, std::ostream *os)
{
    *os << c.name;
}

class RunsAtTheProgramsEnd : public BackToBackRuns,
                             public ::testing::WithParamInterface<ProgramEndCase>
{
};

TEST_P(RunsAtTheProgramsEnd, EveryRunStillWaitingIsTold)
{
    const ProgramEndCase &c = GetParam();
    MessageBoxScript boxes({});
    const QString left = "\nFiles still to be written: 1";
    const QString ends = "Time-lapse runs ended: 3, in the order they were started:\n\n" +
                         skippedEnd(2, 2) + left + "\n\n" + skippedEnd(0, 3) + left + "\n\n" +
                         skippedEnd(0, 1) + left;
    {
        HeldWrites held;
        ASSERT_NO_FATAL_FAILURE(run({"a1.png", "a2.png", "a3.png", "a4.png", "a5.png"}));
        ASSERT_NO_FATAL_FAILURE(letUntil(held, 1, 2)); // a1 written
        ASSERT_NO_FATAL_FAILURE(run({"b1.png", "b2.png", "b3.png", "b4.png"}));
        ASSERT_NO_FATAL_FAILURE(letUntil(held, 1, 2)); // a2 written; a3 and b1 held
        ASSERT_NO_FATAL_FAILURE(run({"c1.png", "c2.png"}, c.lastRunning));
        ASSERT_EQ(3, SaveWorker::pending());
        if (c.unattended) {
            ::testing::internal::CaptureStderr();
            const bool closed = window->closeUnattended();
            const QString said =
                QString::fromLocal8Bit(::testing::internal::GetCapturedStderr().c_str());
            ASSERT_TRUE(closed);
            QString lines;
            for (const QString &line : ends.split('\n', Qt::SkipEmptyParts))
                lines += QString(get__APP_NAME()) + ": " + line + "\n";
            EXPECT_TRUE(said.contains(lines)) << said.toStdString();
        } else {
            ASSERT_TRUE(window->close());
        }
        EXPECT_FALSE(camera->isAutoCapturing());
        ASSERT_TRUE(boxes.settle());
        EXPECT_TRUE(boxes.seen.empty()) << "a box hides the window of the writes left";
        if (!c.unattended) {
            EXPECT_EQ(QStringList{ends}, takeTextsForTheWindow())
                << "the runs' ends were told to nobody";
        }
        held.let(1 << 20);
        ASSERT_TRUE(queuedSavesDone());
    }
    ASSERT_TRUE(boxes.settle());
    EXPECT_TRUE(boxes.seen.empty()) << "an end was told twice";
    EXPECT_TRUE(takeTextsForTheWindow().isEmpty()) << "an end was told twice";
    EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
    EXPECT_EQ((QStringList{"a1.png", "a2.png", "a3.png", "b1.png", "c1.png"}),
              QDir(dir.path()).entryList({"*.png"}, QDir::Files));
}

INSTANTIATE_TEST_SUITE_P(Ends, RunsAtTheProgramsEnd,
                         ::testing::Values(ProgramEndCase{"CloseWhileTheLastRuns", true, false},
                                           ProgramEndCase{"CloseAfterTheLastEnded", false, false},
                                           ProgramEndCase{"SignalWhileTheLastRuns", true, true}),
                         [](const ::testing::TestParamInfo<ProgramEndCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Actions, RecordingState)
{
    QSignalSpy errors(panel, &WxCtrlPanel::errorOccured);
    QObject::disconnect(panel, &WxCtrlPanel::errorOccured, window.get(), nullptr);
    WxCapturePanel *cap = A::capture(*panel);
    WxFramePanel *frame = A::frame(*panel);
    cap->previewBox()->setEnabled(true);
    call("onStartedRecVideo", Q_ARG(int, 1));
    ASSERT_EQ(1, errors.count());
    EXPECT_EQ(5, errors.at(0).at(0).toInt());
    EXPECT_TRUE(cap->previewBox()->isEnabled());
    call("onStartedRecVideo", Q_ARG(int, 0));
    EXPECT_FALSE(cap->previewBox()->isEnabled());
    EXPECT_FALSE(frame->groupBox()->isEnabled());
    call("onStopedRecVideo", Q_ARG(int, 1), Q_ARG(QString, "x"));
    ASSERT_EQ(2, errors.count());
    EXPECT_EQ(6, errors.at(1).at(0).toInt());
    EXPECT_EQ("x", panel->recordFailure().toStdString()) << "kept for the window's message";
    EXPECT_TRUE(cap->previewBox()->isEnabled()) << "switched back although stopping failed";
    EXPECT_TRUE(frame->groupBox()->isEnabled());
    call("onStopedRecVideo", Q_ARG(int, 0), Q_ARG(QString, "/v/0002.mp4"));
    EXPECT_EQ(2, errors.count());
    EXPECT_EQ("/v/0002.mp4", window->statusBar()->currentMessage().toStdString());
    // The next recording replaces the ended one's path (its own shows in the record field).
    call("onStartedRecVideo", Q_ARG(int, 0));
    EXPECT_EQ("", window->statusBar()->currentMessage().toStdString());
    call("onStopedRecVideo", Q_ARG(int, 0), Q_ARG(QString, "/v/0003.mp4"));
    EXPECT_EQ("/v/0003.mp4", window->statusBar()->currentMessage().toStdString());
}

TEST_F(Actions, TimeLapseSwitchOfACapturePanel)
{
    SpyCapturePanel *cap = spyCapture();
    cap->lightComp = 3;
    window->enableAutoCap(true);
    call("onStartCapture", Q_ARG(bool, true));
    EXPECT_TRUE(window->capOem);
    EXPECT_FALSE(window->timeLapseAction->isEnabled());
    EXPECT_TRUE(camera->isAutoCapturing());
    EXPECT_EQ(QStringList{"setLightStatus(0)"}, camera->callsOf("setLightStatus"));
    EXPECT_FALSE(A::exp(*panel)->isAutoExp());
    // Stopping clears capOem once the camera has stopped.
    call("onStartCapture", Q_ARG(bool, false));
    EXPECT_FALSE(camera->isAutoCapturing());
    EXPECT_FALSE(window->capOem);
    EXPECT_TRUE(window->timeLapseAction->isEnabled());
    EXPECT_EQ("setLightStatus(1)", camera->callsOf("setLightStatus").last().toStdString());
}

TEST_F(Actions, ExactExposureEntry)
{
    step(10.0f);
    camera->offer(41, 1000, 1, 5000000);
    camera->params()[5].max = 10000000;
    camera->params()[5].value = 20000;
    long seenValue = 0, seenMin = 0, seenMax = 0;
    bool seenMs = true;
    ModalScript script({{"QDialog", [&](QWidget *w) {
                             auto *d = static_cast<WxExpTimeEditDialog *>(w);
                             seenValue = long(d->value);
                             seenMin = long(d->minValue);
                             seenMax = long(d->maxValue);
                             seenMs = d->msUnit;
                             d->findChild<QDoubleSpinBox *>()->setValue(34.0);
                             d->onAccepted();
                         }}});
    camera->calls.clear();
    call("onValueExpTimeEdit");
    EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join(";").toStdString();
    EXPECT_EQ(20000, seenValue);
    EXPECT_EQ(100, seenMin);
    EXPECT_EQ(5000000, seenMax);
    EXPECT_FALSE(seenMs);
    EXPECT_EQ(QStringList{"onExpTimeValueChanged(30000)"},
              camera->callsOf("onExpTimeValueChanged"));
    EXPECT_EQ(camera->real2Slider(30000), A::exp(*panel)->getExpSliderPos());
}

} // namespace wxctrlpanel_actions_test
} // namespace
} // namespace calvex::test
