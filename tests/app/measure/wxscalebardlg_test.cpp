// The scale-bar dialog: which lengths it takes, the unit it answers, and the bar the main
// window then adds.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mainwindow.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxscalebardlg.h"
#include "app/measure/wxshape.h"
#include "app/views/wximageview.h"
#include "tests/app/measure/calibration_strings.h"
#include "tests/app/support/message_box_script.h"
#include "tests/app/support/modal_script.h"
#include "tests/support/app/main_window_fixture.h"

// Gives the tests the dialog's own input fields. unit() returns null for a dialog made without
// calibration, so check it before use.
struct WxScaleBarDlgTestAccess {
    static QLineEdit *length(WxScaleBarDlg &d) { return d.m_lengthEdit; }
    static QComboBox *unit(WxScaleBarDlg &d) { return d.m_unitCombo; }
};
using S = WxScaleBarDlgTestAccess;

namespace calvex::test
{
namespace
{

class ScaleBarDialog : public ::testing::Test
{
protected:
    // With these strings installed the dialog shows string ids such as ids_inputv, and the tests
    // compare against the ids instead of translated text.
    void SetUp() override { calibrationStrings(); }
};

// A length is taken only if it reads as a finite float above zero. Anything else brings up one
// message and leaves the dialog open.
TEST_F(ScaleBarDialog, WhichLengthsAreTaken)
{
    // length is compared only where accepted is true; for the refused rows it is not checked.
    struct Case {
        QString text;
        bool accepted;
        float length;
    };
    // The full-width digits five and zero, as an East Asian input method types them; they must
    // read as 50.
    const QString fullWidthFifty = QString(QChar(0xFF15)) + QChar(0xFF10);
    // 1e-40 is above zero as a double but lies below the smallest normal float, about 1.2e-38, and
    // is refused like 0.
    const Case cases[] = {
        {"100", true, 100}, {fullWidthFifty, true, 50}, {"0.5", true, 0.5f}, {"0", false, 0},
        {"-1", false, -1},  {"1e-40", false, 0},        {"abc", false, 0},   {"inf", false, 0},
        {"", false, 0},     {"1e39", false, 0}, // beyond float: no number
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        WxScaleBarDlg d(true, 2, nullptr);
        QSignalSpy accepted(&d, &QDialog::accepted);
        S::length(d)->setText(c.text);
        // Has to be in place before the click, because the message box opens inside it.
        MessageBoxScript boxes({128});
        d.findChild<QPushButton *>("ok")->click(); // pressed and released
        if (c.accepted) {
            EXPECT_EQ(0u, boxes.seen.size());
            EXPECT_EQ(1, accepted.size());
            EXPECT_EQ(c.length, d.getLength());
            EXPECT_EQ(2, d.getUnit());
        } else {
            ASSERT_EQ(1u, boxes.seen.size());
            EXPECT_EQ("ids_inputv", boxes.seen[0].text.toStdString());
            EXPECT_EQ(std::vector<unsigned>{128}, boxes.seen[0].ids);
            EXPECT_EQ(0, accepted.size());
            EXPECT_EQ(c.text, S::length(d)->text()); // the input stays for correction
        }
    }
}

// The message about a length that is no length opens beside the dialog: the length field
// it is about stays in view.
TEST_F(ScaleBarDialog, MessageLeavesTheLengthInView)
{
    WxScaleBarDlg d(true, 2, nullptr);
    d.show();
    // The frame geometry compared below is reliable only once the window is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    const QRect screen = d.screen()->availableGeometry();
    // In the middle of the screen the dialog sits where a centred message box would cover it, so
    // the check below cannot pass by chance.
    d.move(screen.center() - QPoint(d.width() / 2, d.height() / 2));
    S::length(d)->setText("0");
    MessageBoxScript boxes({128});
    d.findChild<QPushButton *>("ok")->click();
    ASSERT_EQ(1u, boxes.seen.size());
    EXPECT_FALSE(boxes.seen[0].frame.intersects(d.frameGeometry()));
    // Moving aside must not push the box off the screen either.
    EXPECT_TRUE(screen.contains(boxes.seen[0].frame));
}

// Without calibration the dialog has a fixed pixel label in place of the unit list, whatever unit
// the caller asks for.
TEST_F(ScaleBarDialog, UnitChoiceOnlyWhenCalibrated)
{
    WxScaleBarDlg plain(false, 3, nullptr);
    EXPECT_EQ("ids_scalebar", plain.windowTitle().toStdString());
    EXPECT_FALSE(plain.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(plain.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(plain.minimumSize(), plain.maximumSize());
    EXPECT_EQ(nullptr, plain.findChild<QComboBox *>());
    ASSERT_NE(nullptr, plain.findChild<QLabel *>());
    EXPECT_EQ("IDD_CALIBRATE.pi", plain.findChild<QLabel *>()->text().toStdString());
    // Unit 3 was asked for, but without calibration the answer is 0, the pixel entry.
    EXPECT_EQ(0, plain.getUnit());

    WxScaleBarDlg metres(true, 5, nullptr);
    EXPECT_EQ(nullptr, metres.findChild<QLabel *>());
    QComboBox *unit = S::unit(metres);
    ASSERT_NE(nullptr, unit);
    QStringList texts;
    for (int i = 0; i < unit->count(); ++i)
        texts << unit->itemText(i);
    // The position in this list is the unit number that getUnit returns, so the order matters: 0
    // is pixels, 2 microns, 5 metres.
    EXPECT_EQ((QStringList{"IDD_CALIBRATE.pi", "ids_nm(nm)", "ids_um(ids_abbrum)", "ids_mm(mm)",
                           "ids_cm(cm)", "ids_m(m)", "ids_in(in)"}),
              texts);
    EXPECT_EQ(5, unit->currentIndex());
    EXPECT_EQ("ids_m(m)", unit->currentText().toStdString());
    // lineEdit() is null unless the combo box is editable, so this checks an editable box whose
    // text still cannot be typed over.
    EXPECT_TRUE(unit->lineEdit()->isReadOnly());
    EXPECT_EQ(5, metres.getUnit());
    // Only ok may act as the automatic default, so that Enter does not cancel the dialog.
    EXPECT_FALSE(metres.findChild<QPushButton *>("cancel")->autoDefault());
    EXPECT_TRUE(metres.findChild<QPushButton *>("ok")->autoDefault());
}

TEST_F(ScaleBarDialog, ButtonsActOnThePress)
{
    for (const char *button : {"ok", "cancel"}) {
        SCOPED_TRACE(button);
        WxScaleBarDlg d(false, 0, nullptr);
        d.show();
        S::length(d)->setText("10");
        QSignalSpy finished(&d, &QDialog::finished);
        // Sends a press without a release. A button wired to clicked would leave finished without
        // a signal here.
        QTest::mousePress(d.findChild<QPushButton *>(button), Qt::LeftButton);
        ASSERT_EQ(1, finished.size());
        EXPECT_EQ(std::string(button) == "ok" ? QDialog::Accepted : QDialog::Rejected,
                  finished.at(0).at(0).toInt());
    }
}

// ---- through the main window ---------------------------------------------------------------

class ScaleBarRoad : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        calibrationStrings();
    }
    // Opens a white 1000 x 800 still in a new tab and returns that view's manager. The resolution
    // is in pixels per metre; 0 means not calibrated.
    WxMeasureManager *still(MainWindow &w, double resolution)
    {
        WxImageView *v = w.createImageView(true);
        QImage img(1000, 800, QImage::Format_RGB888);
        img.fill(Qt::white);
        v->present(img);
        w.addViewTab(v, "still", 1000, 800, resolution, true);
        return v->getMManager();
    }
    // Makes the script step that fills in the dialog and presses ok. It runs later, while the
    // dialog is open, so the two pointers must stay valid until then. The unit is read before the
    // press, which closes the dialog.
    static ModalScript::Step type(const QString &length, bool *hadCombo, int *comboUnit)
    {
        return [=](QWidget *w) {
            auto *d = static_cast<WxScaleBarDlg *>(w);
            *hadCombo = S::unit(*d) != nullptr;
            *comboUnit = *hadCombo ? S::unit(*d)->currentIndex() : -1;
            S::length(*d)->setText(length);
            QTest::mousePress(d->findChild<QPushButton *>("ok"), Qt::LeftButton);
        };
    }
};

TEST_F(ScaleBarRoad, CalibratedBarInTheChosenUnit)
{
    MainWindow w;
    w.calibrations = {{"10X", 2e6, 2}};
    w.measureBar->addCalibrations(w.calibrations);
    // Selects the calibration just added; its unit, 2, is what the dialog must offer first.
    w.measureBar->setMagnifyIndex(1);
    WxMeasureManager *m = still(w, 2e6);
    bool hadCombo = false;
    int comboUnit = -1;
    ModalScript script({{"WxScaleBarDlg", type("100", &hadCombo, &comboUnit)}});
    // Does not return until the script has closed the dialog, so the results can be read right
    // after.
    w.onScaleBarClicked();
    EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join("; ").toStdString();
    EXPECT_TRUE(hadCombo);
    EXPECT_EQ(2, comboUnit);
    ASSERT_EQ(1, m->getShapeListRef().size());
    WxShape *bar = m->getShapeListRef()[0];
    EXPECT_EQ(eScaleBar, bar->getType());
    // 100 µm at 2e6 px/m is 200 px, centred on the image.
    EXPECT_NEAR(200, bar->getLength(), 1e-3);
    // Half of 1000 x 800: point 0 of the bar is its centre.
    EXPECT_EQ(QPointF(500, 400), bar->getPt(0));
}

TEST_F(ScaleBarRoad, UncalibratedBarInPixelsAndCancelAddsNothing)
{
    MainWindow w;
    WxMeasureManager *m = still(w, 0);
    // Starts as true so that only the step itself can turn it to false.
    bool hadCombo = true;
    int comboUnit = -1;
    // One step for each of the three clicks below, in this order: accept, Escape, then the cancel
    // button.
    ModalScript script({{"WxScaleBarDlg", type("50", &hadCombo, &comboUnit)},
                        {"WxScaleBarDlg", ModalScript::escape()},
                        {"WxScaleBarDlg", [](QWidget *w) {
                             QTest::mousePress(w->findChild<QPushButton *>("cancel"),
                                               Qt::LeftButton);
                         }}});
    w.onScaleBarClicked();
    EXPECT_FALSE(hadCombo);
    ASSERT_EQ(1, m->getShapeListRef().size());
    // With no resolution the 50 typed is a length in pixels and is used unscaled.
    EXPECT_NEAR(50, m->getShapeListRef()[0]->getLength(), 1e-6);
    w.onScaleBarClicked();
    w.onScaleBarClicked();
    // Both ways of cancelling leave the first bar as the only shape.
    EXPECT_EQ(1, m->getShapeListRef().size());
    EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join("; ").toStdString();
}

} // namespace
} // namespace calvex::test
