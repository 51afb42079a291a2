// The capture panel interface as the standard panel carries it: the fresh state, the enable
// codes, the operations it does not serve, the record button's two states and the index
// signals of the resolution lists.

#include <memory>
#include <vector>

#include <QMetaMethod>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/panels/wxncapturepanel.h"
#include "tests/app/support/capture_panel_test_access.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{
namespace wxcapturepanel_test
{

using A = WxCapturePanelTestAccess;

// A WxNCapturePanel is put through the WxCapturePanel interface and judged by its widgets and
// signals. The two buttons are reached through the test access, the two resolution lists through
// previewBox and snapBox. Both buttons start disabled, so a test that clicks them has to call
// enableUI first. The helpers in StandardPanel record the interface's signals and the enabled
// states, so a test can also show that a call changed nothing.
struct CaptureStrings : ::testing::Test {
    CaptureStrings()
    {
        identityStrings(
            {"ids_capres", "ids_snap", "ids_reco", "ids_stop", "IDD_CAMERATRIGGER.live"});
    }
};

// The base constructor runs before the panel member is built, so the texts are in the string table
// when the panel is constructed.
struct StandardPanel : CaptureStrings {
    // A spy on every signal the capture panel interface declares.
    std::vector<std::unique_ptr<QSignalSpy>> spyAll()
    {
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        // The base class's meta object together with methodOffset limits the loop to signals
        // declared in WxCapturePanel itself, without those inherited or added by the derived
        // panel.
        const QMetaObject &mo = WxCapturePanel::staticMetaObject;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod m = mo.method(i);
            // The leading "2" is what Qt's SIGNAL macro puts before a signature; with it a signal
            // found at run time can be handed to QSignalSpy as a string. The spies sit behind
            // unique_ptr because a QObject cannot be copied.
            if (m.methodType() == QMetaMethod::Signal)
                spies.push_back(
                    std::make_unique<QSignalSpy>(&panel, ("2" + m.methodSignature()).constData()));
        }
        return spies;
    }
    static int emitted(const std::vector<std::unique_ptr<QSignalSpy>> &spies)
    {
        int n = 0;
        for (const auto &s : spies)
            n += s->count();
        return n;
    }
    // Enabled state of snap button, record button, snap list, preview list.
    std::vector<bool> enabled()
    {
        // The order follows enable codes 0 to 3, so position n is the control that code n
        // switches.
        return {A::snap(panel)->isEnabled(), A::record(panel)->isEnabled(),
                panel.snapBox()->isEnabled(), panel.previewBox()->isEnabled()};
    }
    // QIcon has no comparison of its own, so icons are compared as images rendered at one fixed
    // size.
    static QImage iconImage(const QIcon &icon) { return icon.pixmap(32, 32).toImage(); }

    WxNCapturePanel panel;
};

TEST_F(StandardPanel, FreshPanelHasEmptyListsAndDisabledButtons)
{
    EXPECT_EQ(0, panel.previewBox()->count());
    EXPECT_EQ(0, panel.snapBox()->count());
    for (QPushButton *b : {A::snap(panel), A::record(panel)}) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_FALSE(b->isEnabled());
        // Equal minimum and maximum fix the button's height at 48.
        EXPECT_EQ(48, b->minimumHeight());
        EXPECT_EQ(48, b->maximumHeight());
    }
    EXPECT_EQ(QKeySequence(Qt::Key_F8), A::snap(panel)->shortcut());
    EXPECT_EQ(QKeySequence(Qt::Key_F9), A::record(panel)->shortcut());
    EXPECT_EQ("ids_snap", A::snap(panel)->text().toStdString());
    EXPECT_EQ("ids_reco", A::record(panel)->text().toStdString());
    EXPECT_EQ("ids_capres", panel.title.toStdString());
    EXPECT_FALSE(panel.expTimeEditable);
}

TEST_F(StandardPanel, EnableCodesReachOneControlEach)
{
    struct Case {
        int code;
        std::vector<bool> on; // snap, record, snap list, preview list after enableUI(code, true)
    } cases[] = {
        {0, {true, false, false, false}},   {1, {false, true, false, false}},
        {2, {false, false, true, false}},   {3, {false, false, false, true}},
        {4, {false, false, false, false}},  {6, {false, false, false, false}},
        {11, {false, false, false, false}}, {15, {false, false, false, false}},
        {99, {false, false, false, false}}, {-1, {false, false, false, false}},
    };
    for (const Case &c : cases) {
        // Everything is switched off before each case, so a true in the result can only come from
        // the code under test. Codes outside 0 to 3, -1 and 99 included, must leave all four off.
        for (int code = 0; code < 4; ++code)
            panel.enableUI(code, false);
        panel.enableUI(c.code, true);
        EXPECT_EQ(c.on, enabled()) << "code " << c.code;
    }
    // The reverse direction: with all four controls on, an unserved code must not switch one off
    // either.
    for (int code = 0; code < 4; ++code)
        panel.enableUI(code, true);
    panel.enableUI(4, false);
    EXPECT_EQ(std::vector<bool>(4, true), enabled()) << "4 off leaves the common controls";
}

TEST_F(StandardPanel, OperationsOfOtherPanelsDoNothing)
{
    for (int code = 0; code < 4; ++code)
        panel.enableUI(code, true);
    const auto spies = spyAll();
    // Pins the number of signals watched; with an empty list of spies the sum of 0 further down
    // would prove nothing.
    ASSERT_EQ(23u, spies.size());
    CameraParam param{};
    // The calls go through the base type, so they use the interface's signatures and default
    // arguments.
    WxCapturePanel &cap = panel;
    cap.setAutoExp(true);
    cap.setExpTgtValue(100, 16, 220);
    cap.setExpGainValue(200, 100, 300);
    cap.setExpTimeValue(50, 0, 100);
    cap.setExpTgtLabel(7);
    cap.setExpTimeLabel(1500);
    cap.setExpGainLabel(100);
    cap.enableTriggerPanel(false, param);
    cap.setVideoModeOn(false);
    cap.triggerDone();
    cap.setTriggerTimeValue(1500, 5000000);
    cap.initTriggerSource(0x180000, 1);
    cap.setTriggerSourceValue(3, true);
    cap.setTriggerNumberValue(5, true);
    cap.setFocusValue(5, 0, 1000);
    cap.setLightSourceValue(40, 0, 255);
    cap.setAutoCapStatus(true);
    // The getters keep answering false or 0 although the setters were given other values:
    // setExpTimeValue(50, 0, 100) leaves getExpTimeSliderPos at 0.
    EXPECT_FALSE(cap.isAutoExp());
    EXPECT_FALSE(cap.isTriggerMode());
    EXPECT_EQ(0, cap.getExpTimeSliderPos());
    EXPECT_EQ(0, cap.getExpGainSliderPos());
    EXPECT_EQ(0, cap.getTriggerTimeValue());
    EXPECT_EQ(0, cap.getCapTime());
    EXPECT_EQ(0, cap.getCapNum());
    EXPECT_EQ(0, cap.getCapTotalTime());
    EXPECT_EQ(0, cap.getLightCompTime());
    EXPECT_EQ(0, emitted(spies));
    EXPECT_EQ(std::vector<bool>(4, true), enabled());
}

TEST_F(StandardPanel, RecordStateSwitchesIconTextAndKeepsF9)
{
    const QImage start = iconImage(QIcon(":/images/record_start.png"));
    const QImage stop = iconImage(QIcon(":/images/record_stop.png"));
    ASSERT_FALSE(start.isNull());
    ASSERT_NE(start, stop) << "the two icons must be told apart";
    // Three steps cover both directions, into recording, back out and in again. The icon member is
    // a reference, so start and stop must outlive the table.
    struct Case {
        bool recording;
        const QImage &icon;
        const char *text;
    } cases[] = {{true, stop, "ids_stop"}, {false, start, "ids_reco"}, {true, stop, "ids_stop"}};
    QPushButton *record = A::record(panel);
    for (const Case &c : cases) {
        panel.setRecordState(c.recording);
        SCOPED_TRACE(c.recording);
        EXPECT_EQ(c.text, record->text().toStdString());
        EXPECT_EQ(c.icon, iconImage(record->icon()));
        // QAbstractButton::setText replaces or clears the shortcut whenever the text changes, so
        // F9 has to be set again after each new text. Checking it after every switch catches a
        // wrong order.
        EXPECT_EQ(QKeySequence(Qt::Key_F9), record->shortcut());
    }
}

TEST_F(StandardPanel, ListIndexSignalsOnlyOnChange)
{
    for (const char *res : {"1280 x 960", "640 x 480"}) {
        panel.appendPreviewRes(res);
        panel.appendSnapRes(res);
    }
    // The spies come after the lists are filled, because the first item added to an empty combo
    // box becomes current and moves the index from -1 to 0.
    QSignalSpy preview(&panel, &WxCapturePanel::curPrevResIndexChanged);
    QSignalSpy snap(&panel, &WxCapturePanel::curSnapResIndexChanged);
    panel.setPreviewBoxIndex(0);
    panel.setSnapBoxIndex(0);
    EXPECT_EQ(0, preview.count() + snap.count()) << "already current";
    // Moves from 0 to 1, a real change, so one signal with the new index is due.
    panel.setPreviewBoxIndex(1);
    ASSERT_EQ(1, preview.count());
    EXPECT_EQ(1, preview[0][0].toInt());
    EXPECT_EQ(0, snap.count()) << "the preview list alone";
    panel.setSnapBoxIndex(1);
    ASSERT_EQ(1, snap.count());
    EXPECT_EQ(1, snap[0][0].toInt());

    panel.clearComBox();
    EXPECT_EQ(0, panel.previewBox()->count());
    EXPECT_EQ(0, panel.snapBox()->count());
}

TEST_F(StandardPanel, ButtonClicksPassTheirSignalsOn)
{
    // click() does nothing on a disabled button, and a fresh panel has both disabled.
    panel.enableUI(0, true);
    panel.enableUI(1, true);
    QSignalSpy snap(&panel, &WxCapturePanel::clickedBtnCapture);
    QSignalSpy record(&panel, &WxCapturePanel::clickedBtnRecord);
    A::snap(panel)->click();
    A::record(panel)->click();
    // The second click must pass on as well, although setRecordState was not called in between:
    // each click gives one signal, whatever the button shows.
    A::record(panel)->click();
    EXPECT_EQ(1, snap.count());
    EXPECT_EQ(2, record.count());
}

}  // namespace wxcapturepanel_test
} // namespace
} // namespace calvex::test
