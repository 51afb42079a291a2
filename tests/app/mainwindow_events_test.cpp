// Error and warning boxes of the main window, its keys, the application-wide event filter (wheel
// and dock sizes), the about box, the close, and the capture queries it answers.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include "app/camera/wxcamera.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/panels/wxctrlpanel.h"
#include "app/views/wximageview.h"
#include "app/wxtabwidget.h"
#include "tests/app/support/ctrl_panel_test_access.h"
#include "tests/app/support/measure_strings.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{

using MainWindowEvents = MainWindowFixture;

// A camera whose exposure runs from 100 µs to 2 s, so the range texts are known.
class RangeCamera : public WxCamera
{
public:
    // The values are in microseconds, so 2000000 is the 2 s. The two ends differ, which lets the
    // warning test notice if they are swapped.
    RangeCamera() { cur_[41] = stParam{1000, 100, 2000000, true}; }
};

// The main window's protected handlers, reached as the toolkit reaches them.
struct Probe : MainWindow {
    using MainWindow::nativeEvent;
};

// The delta goes into the vertical angle, with the pixel delta left empty as for an ordinary mouse
// wheel, where 120 is one notch.
QWheelEvent wheel(int delta)
{
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
}

// eventFilter() is public in QObject, so the cast makes it callable whatever access the window
// gives its override, and the virtual call still lands there. True means the event is swallowed
// and the target never gets it.
bool filtered(MainWindow &w, QObject *target, QEvent *event)
{
    return static_cast<QObject &>(w).eventFilter(target, event);
}

// Asking QSettings for the path keeps the tests on the very file named by the application's
// organisation and configuration names, wherever the platform puts it.
QString iniPath()
{
    return QSettings(get__APP_ORG_NAME(), get__CFG_NAME()).fileName();
}

TEST_F(MainWindowEvents, ErrorsAndWarningsShowOneOkBox)
{
    identityStrings(
        {"ids_previewfail", "ids_surpriseremoval", "ids_captureerror", "ids_recordfail1"});
    MainWindow w;
    {
        // Nothing told yet: a failed stop has no text of its own to show.
        MessageBoxScript answers({0x80});
        w.handleError(eErrRecordStop);
        // The list of seen boxes is read only after settle() has succeeded, so that an empty list
        // means no box and not one still to come.
        ASSERT_TRUE(answers.settle());
        EXPECT_TRUE(answers.seen.empty());
        // A recording that could not be finished is told as the camera put it (file, cause,
        // frames); the open failure's text is for a failed start only.
        ASSERT_TRUE(QMetaObject::invokeMethod(w.ctrlPanel, "onStopedRecVideo", Q_ARG(int, 1),
                                              Q_ARG(QString, "told by the camera")));
        ASSERT_TRUE(answers.settle());
        ASSERT_EQ(1u, answers.seen.size());
        EXPECT_EQ("told by the camera", answers.seen[0].text.toStdString());
    }
    // Indexed by error code, 0 to 6. The last text is the one passed to onStopedRecVideo above, so
    // that block has to run before the loop.
    const char *const texts[] = {"ids_previewfail",   "ids_previewfail",  "ids_surpriseremoval",
                                 "ids_previewfail",   "ids_captureerror", "ids_recordfail1",
                                 "told by the camera"};
    // Code 7 is one past the table; its branch continues before texts[code] would be read out of
    // bounds.
    for (int code = 0; code <= 7; ++code) {
        SCOPED_TRACE(code);
        MessageBoxScript answers({0x80});
        w.handleError(eErrors(code));
        ASSERT_TRUE(answers.settle());
        if (code == 7) {
            EXPECT_TRUE(answers.seen.empty()) << "codes above 6 show nothing";
            continue;
        }
        ASSERT_EQ(1u, answers.seen.size());
        EXPECT_EQ(texts[code], answers.seen[0].text.toStdString());
        EXPECT_EQ(std::vector<unsigned>{0x80}, answers.seen[0].ids);
        EXPECT_EQ(std::vector<unsigned>{0x80}, answers.seen[0].autoDefault);
    }
    MessageBoxScript answers({0x80});
    // This text is a fixed string and not an id from the string table.
    w.handleWarning(eWarnMakePath);
    ASSERT_TRUE(answers.settle());
    ASSERT_EQ(1u, answers.seen.size());
    EXPECT_EQ("Failed to make path", answers.seen[0].text.toStdString());
}

TEST_F(MainWindowEvents, ExposureWarningFillsTheRangeIntoTheTableText)
{
    MapLoader &table = identityStrings({"ids_us"});
    MainWindow w;
    RangeCamera camera;
    // The camera is a local declared after the window and so is destroyed first; the panel has to
    // let go of it at the end of the test, before either goes.
    WxCtrlPanelTestAccess::setCamera(*w.ctrlPanel, &camera);
    QString minText, maxText;
    w.ctrlPanel->getTriggerTimeString(minText, maxText);
    // Empty or equal texts would let a missing or swapped value pass unnoticed in the cases below.
    ASSERT_FALSE(minText.isEmpty());
    ASSERT_NE(minText, maxText);
    // Control characters mark where the two range texts belong in the expected strings, since they
    // cannot be mistaken for ordinary wording.
    const QString kMin = "\x01", kMax = "\x02";
    struct Case {
        const char *text, *shown;
    };
    // The first place takes the minimum and every later one the maximum, so "%s %s %s" shows min,
    // max, max. Markup and a bare "<" around the places must come through unchanged, and a text
    // without places is shown as it is.
    for (const Case c : {Case{"between %s and %s.", "between \x01 and \x02."},
                         Case{"<b>%s</b> to <b>%s</b>", "<b>\x01</b> to <b>\x02</b>"},
                         Case{"%s %s %s", "\x01 \x02 \x02"}, Case{"%s<%s %s", "\x01<\x02 \x02"},
                         Case{"no places", "no places"}}) {
        table.insert("ids_exptimeoutofrange", c.text, false);
        MessageBoxScript answers({0x80});
        w.handleWarning(eWarnExpRange);
        ASSERT_TRUE(answers.settle());
        ASSERT_EQ(1u, answers.seen.size()) << c.text;
        const QString expected = QString(c.shown).replace(kMin, minText).replace(kMax, maxText);
        EXPECT_EQ(expected.toStdString(), answers.seen[0].text.toStdString()) << c.text;
        EXPECT_EQ(std::vector<unsigned>{0x80}, answers.seen[0].ids);
    }
    WxCtrlPanelTestAccess::setCamera(*w.ctrlPanel, nullptr);
}

TEST_F(MainWindowEvents, KeysReachTheChosenShapeOrTheTable)
{
    measureStrings();
    identityStrings({"ids_deleteitem", "ids_ok", "ids_cancel"});
    // The flags are global and outlive the window, so they are cleared here and again at the end.
    g_iMulti = 0;
    MainWindow w;
    WxImageView *v = w.createImageView(true);
    QImage img(400, 300, QImage::Format_RGB888);
    img.fill(Qt::white);
    v->present(img);
    w.addViewTab(v, "still", 400, 300, 0, true);
    WxMeasureManager *m = v->getMManager();
    // Two horizontal lines at y = 100 and y = 150. Only the first is chosen, so a later Ctrl+A has
    // something to add.
    for (int i = 0; i < 2; ++i) {
        WxShape *s = WxShapeFactory::createShape(eLine);
        s->setPts({QPointF(100, 100 + 50 * i), QPointF(200, 100 + 50 * i)});
        m->addShape(s);
    }
    m->choseShape(0, false);
    WxShape *first = m->getShapeListRef()[0];

    {
        // The script answers 64, the Cancel button, so the key raises the question but deletes
        // nothing and the pointer to the first shape stays valid.
        MessageBoxScript boxes({64});
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(&w, &back);
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_EQ("ids_deleteitem", boxes.seen[0].text.toStdString());
        EXPECT_EQ(2, m->getShapeListRef().size()) << "Cancel keeps the shape";
    }
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // A new key event starts out accepted, so it is set to ignored first; otherwise the check
    // after sending would pass even if nobody had handled it.
    up.ignore();
    QApplication::sendEvent(&w, &up);
    EXPECT_TRUE(up.isAccepted());
    // One press moves the line up by one unit, from y = 100 to 99.
    EXPECT_EQ(QPointF(100, 99), first->getPts()[0]);
    EXPECT_EQ(0, g_iMulti) << "the table never saw the key";

    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(&w, &ctrl);
    // Bit 0 of the flags follows the Ctrl key: set by the press, cleared by the release further
    // down. The mask leaves other bits out of the check.
    EXPECT_EQ(1, g_iMulti & 1);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(&w, &a);
    for (WxShape *s : m->getShapeListRef())
        EXPECT_TRUE(s->isFocused());
    QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(&w, &ctrlUp);
    EXPECT_EQ(0, g_iMulti & 1);
    g_iMulti = 0;
}

TEST_F(MainWindowEvents, WheelStepsTheZoomAndNeverMovesASlider)
{
    MainWindow w;
    // Installed on the application, the filter sees the wheel before the slider does.
    qApp->installEventFilter(&w);
    QSlider *slider = w.ctrlPanel->findChild<QSlider *>();
    ASSERT_NE(nullptr, slider);
    slider->setRange(0, 100);
    slider->setValue(50);
    QWheelEvent up = wheel(120);
    QApplication::sendEvent(slider, &up);
    EXPECT_EQ(50, slider->value());
    EXPECT_TRUE(filtered(w, slider, &up));
    // The same event is sent again without the filter to prove that the slider would react, so the
    // unchanged value above really is the filter's doing.
    qApp->removeEventFilter(&w);
    QApplication::sendEvent(slider, &up);
    EXPECT_NE(50, slider->value()) << "without the filter the wheel would move it";

    w.initZoomComboBox();
    ASSERT_EQ(13, w.zoomCombo->count());
    struct Case {
        int from, delta, to;
    };
    // Only the sign of the delta counts: 1 moves from 11 to 12 just as 120 would. Entries run from
    // 0 to 12, and at either end the index stays put while the event is still swallowed.
    for (const Case c : {Case{5, -120, 4}, Case{5, 120, 6}, Case{0, -120, 0}, Case{12, 120, 12},
                         Case{11, 1, 12}, Case{1, -1, 0}}) {
        w.zoomCombo->setCurrentIndex(c.from);
        QWheelEvent e = wheel(c.delta);
        EXPECT_TRUE(filtered(w, w.tabWidget, &e)) << c.from << " " << c.delta;
        EXPECT_EQ(c.to, w.zoomCombo->currentIndex()) << c.from << " " << c.delta;
    }
    QWheelEvent e = wheel(-120);
    EXPECT_FALSE(filtered(w, w.tabWidget->tabBar(), &e)) << "only the tab widget itself";
    // With a single entry there is nothing to step through, so the filter lets the event pass.
    w.zoomCombo->clear();
    w.zoomCombo->addItem("100%");
    EXPECT_FALSE(filtered(w, w.tabWidget, &e));
    EXPECT_EQ(0, w.zoomCombo->currentIndex());
}

TEST_F(MainWindowEvents, DocksKeepTheSizesTheUserDragged)
{
    {
        MainWindow w;
        qApp->installEventFilter(&w);
        w.resize(1400, 1000);
        w.show();
        // Docks get their real sizes only once the window is laid out and on screen, and the width
        // checks below depend on that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.onInfoBtnClicked(); // the measurement dock shows
        ASSERT_TRUE(w.measureDock->isVisible());

        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // The press goes to the status bar, yet the window notes it through the application-wide
        // filter. While the button counts as held, dock resizes are taken as the user's dragging
        // and remembered.
        QApplication::sendEvent(w.statusBar(), &press);
        EXPECT_TRUE(w.mousePressed);
        w.resizeDocks({w.cameraDock}, {500}, Qt::Horizontal);
        w.resizeDocks({w.measureDock}, {260}, Qt::Vertical);
        QApplication::processEvents();
        EXPECT_EQ(500, w.cameraDock->width());
        EXPECT_EQ(500, w.panelWidth);
        // The height is compared with what the dock really got and not with the 260 asked for,
        // since the layout may settle on another value.
        EXPECT_EQ(w.measureDock->height(), w.measureDockHeight);
        // Copied, because the member itself could change during the window resize that follows.
        const int height = w.measureDockHeight;
        QApplication::sendEvent(w.statusBar(), &release);
        EXPECT_FALSE(w.mousePressed);

        // Without a held button a resize of the window puts the dragged sizes back.
        w.resize(1300, 900);
        QApplication::processEvents();
        EXPECT_EQ(500, w.cameraDock->width());
        EXPECT_EQ(500, w.panelWidth);
        EXPECT_EQ(height, w.measureDock->height());
        EXPECT_EQ(height, w.measureDockHeight);
        qApp->removeEventFilter(&w);
        ASSERT_TRUE(w.close());
    }
    // Read from the file after the window is gone, which shows that the dragged width was saved
    // and not just held in memory.
    EXPECT_EQ(500, QSettings(iniPath(), QSettings::IniFormat).value("PanelWidth").toInt());
}

TEST_F(MainWindowEvents, CloseKeepsAnUnsavedTabOrWritesAndEnds)
{
    identityStrings({"ids_promptsavetab", "ids_yes", "ids_no", "ids_cancel"});
    {
        MainWindow w;
        WxImageView *v = w.createImageView(true);
        QImage img(64, 48, QImage::Format_RGB888);
        img.fill(Qt::gray);
        v->present(img);
        w.addViewTab(v, "unsaved", 64, 48, 0, true);
        // Without an unsaved image the close would raise no question, and both halves of this test
        // rely on one.
        ASSERT_TRUE(v->saveEnabled());
        w.show();
        // Returns the raw bytes, or a marker if there is no file yet, so the comparison also
        // catches a cancelled close that creates the file.
        auto stored = [] {
            QFile f(iniPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
        };
        const QByteArray before = stored();
        {
            MessageBoxScript boxes({64});
            EXPECT_FALSE(w.close());
            EXPECT_EQ(1u, boxes.seen.size());
        }
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(1, w.tabWidget->count());
        EXPECT_EQ(before, stored()) << "nothing written";
        EXPECT_EQ(0, libCalls().finis);
        // Now the tab goes unsaved, and the close goes through.
        MessageBoxScript discard({1});
        // Set directly to a value that can be recognised in the file after the close.
        w.panelWidth = 333;
        EXPECT_TRUE(w.close());
        EXPECT_EQ(1u, discard.seen.size());
        EXPECT_EQ(1, libCalls().finis);
        EXPECT_EQ(333, QSettings(iniPath(), QSettings::IniFormat).value("PanelWidth").toInt());
    }
    // The window has been destroyed at the end of the block, after its close had already ended the
    // library, so the count must still be one.
    EXPECT_EQ(1, libCalls().finis) << "the window's end does not end the library again";
}

TEST_F(MainWindowEvents, AboutBoxAndNativeEvents)
{
    identityStrings({"ids_built", "ids_version"});
    Probe w;
    MessageBoxScript boxes({0x80});
    w.onOpenAbout();
    ASSERT_EQ(1u, boxes.seen.size());
    EXPECT_EQ(std::vector<unsigned>{0x80}, boxes.seen[0].ids);
    EXPECT_EQ(std::vector<unsigned>{0x80}, boxes.seen[0].autoDefault);
    // The whole text has to match, not just a part. The build stamp is checked by shape only
    // because it changes with each build; the day may be padded with a space, as in "Jan  5 2025
    // 09:07:03".
    const QRegularExpression about(QRegularExpression::anchoredPattern(
        "<p>CALVEX <p>ids_built: [A-Z][a-z]{2} [ \\d]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d"
        "<p>ids_version: Linux x64 2\\.1\\.27501\\.20250112"
        "<p><a href = calvex\\.example\\.org >calvex\\.example\\.org</a>"));
    EXPECT_TRUE(about.match(boxes.seen[0].text).hasMatch()) << boxes.seen[0].text.toStdString();

    long result = 0;
    // False leaves the event to Qt. The message pointer is null here, so the handler must not rely
    // on it for this event type.
    EXPECT_FALSE(w.nativeEvent("xcb_generic_event_t", nullptr, &result));
}

TEST_F(MainWindowEvents, CaptureQueriesOfAFreshWindow)
{
    MainWindow w;
    // No base folder for time-lapse stills yet, and the dialog's own defaults.
    EXPECT_EQ("", w.getCaptureName().toStdString());
    EXPECT_EQ(10, w.getCaptureNum());
    EXPECT_EQ(5.0, w.getCaptureTime());
    // Both times are -1 as long as no capture panel has taken over the capture parameters.
    EXPECT_EQ(-1, w.getCaptureTotalTime());
    EXPECT_EQ(-1, w.getCaptureCompTime());
    w.enableAutoCap(true);
    EXPECT_TRUE(w.timeLapseAction->isEnabled());
    // Switching both ways shows that the action follows the argument and is not simply left in its
    // starting state.
    w.enableAutoCap(false);
    EXPECT_FALSE(w.timeLapseAction->isEnabled());
}

} // namespace
} // namespace calvex::test
