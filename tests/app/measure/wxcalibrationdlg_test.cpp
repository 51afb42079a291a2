// The magnification calibration dialog: the resolution computed from the segment and the typed
// length, when OK may be pressed, what it reports when it finishes, and duplicate names.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/format_id_text.h"
#include "app/mainwindow.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxcalibrationdlg.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/views/wximageview.h"
#include "tests/app/measure/calibration_strings.h"
#include "tests/app/support/measure_test_access.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/main_window_fixture.h"

// Drives the calibration dialog through its own widgets: fill() sets name, segment length, unit
// and actual length, and each test then reads the field texts, the state of OK and the emitted
// signals. The dialog deletes itself when it finishes, so tests hold it in a QPointer and call
// flushDeletes() before asking whether it is gone; where it stays open they delete it themselves.
// The last test opens the same dialog from the main window, where the canvas supplies the segment
// length and the result ends in the calibration list, the tool bar and the measured lengths.
struct WxCalibrationDlgTestAccess {
    static QComboBox *magnification(WxCalibrationDlg &d) { return d.m_magnificationCombo; }
    static QComboBox *unit(WxCalibrationDlg &d) { return d.m_unitCombo; }
    static QLineEdit *actual(WxCalibrationDlg &d) { return d.m_actualEdit; }
    static QLineEdit *pixels(WxCalibrationDlg &d) { return d.m_pixelEdit; }
    static QLineEdit *resolution(WxCalibrationDlg &d) { return d.m_resolutionEdit; }
    static QPushButton *ok(WxCalibrationDlg &d) { return d.m_okBtn; }
    static QPushButton *cancel(WxCalibrationDlg &d) { return d.m_cancelBtn; }
    static QPushButton *apply(WxCalibrationDlg &d) { return d.m_applyBtn; }
};

namespace calvex::test
{
namespace
{
namespace wxcalibrationdlg_test
{
using A = WxCalibrationDlgTestAccess;

// deleteLater() just posts an event, and these tests run no event loop that would deliver it.
// Sending the DeferredDelete events by hand (a null receiver means every object) makes d.isNull()
// meaningful right after a click.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Unpacks the Calibration carried by the i-th recorded signal. The index must be below spy.size(),
// so callers assert the count first.
Calibration completed(const QSignalSpy &spy, int i = 0)
{
    return spy.at(i).at(0).value<Calibration>();
}

class CalibrationDialog : public ::testing::Test
{
protected:
    void SetUp() override { calibrationStrings(); }
    void TearDown() override { restoreCalibrationStrings(); }

    // A dialog as the main window makes it (modeless, deleting itself), guarded.
    QPointer<WxCalibrationDlg> open(const QList<Calibration> &existing = {}, bool apply = false)
    {
        // With a null parent nothing else owns the dialog: either it finishes and deletes itself,
        // or the test has to delete it.
        return new WxCalibrationDlg(existing, apply, nullptr);
    }
    // Name, segment length, unit index and actual length, in the order a user gives them.
    static void fill(WxCalibrationDlg &d, const QString &name, double pixels, int unitIndex,
                     const QString &actual)
    {
        A::magnification(d)->setEditText(name);
        // Has to come before the typed length: a new segment length clears the resolution, and
        // typing is what computes it again.
        d.onLengthChanged(pixels);
        A::unit(d)->setCurrentIndex(unitIndex);
        // Last, so that the resolution and the state of OK are worked out with the name, segment
        // and unit already in place.
        A::actual(d)->setText(actual);
    }
};

TEST_F(CalibrationDialog, ResolutionFromSegmentAndTypedLength)
{
    struct Case {
        double pixels;
        QString actual;
        int unitIndex;          // eUnit - 1
        const char *resolution; // nullptr: not checked
        bool ok;
    };
    // Full-width "10" (U+FF11, U+FF10), as an East Asian input method may type it; it must read
    // the same as the ASCII digits.
    const QString fullWidthTen = QString(QChar(0xFF11)) + QChar(0xFF10);
    // Resolution is pixels per metre, whatever the unit. 100 px over 10 um is 10 px/um, so 1e7;
    // 254 px over 1 in is 254 / 0.0254 = 10000. A zero length divides to infinity, and 1e-300 nm
    // is 1e-309 m, which takes 100 px past the largest double (about 1.8e308), so both show "inf"
    // and keep OK disabled.
    const Case cases[] = {
        {100, "10", 1, "10000000.00", true},
        {254, "1", 5, "10000.00", true},
        {123.456, "1", 4, "123.46", true}, // computed from the shown 123.46
        {100, fullWidthTen, 1, "10000000.00", true},
        {100, "0", 1, "inf", false},
        {100, "-5", 1, nullptr, false},  // a negative calibration is refused
        {100, "nan", 1, nullptr, false}, // "nan" reads as a number but is none
        {100, "1e-300", 0, "inf", false},
        {100, "abc", 1, "inf", false}, // no number reads 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.actual.toStdString());
        // A new dialog for each case, so no length or resolution carries over from the case
        // before.
        QPointer<WxCalibrationDlg> d = open();
        fill(*d, "10X", c.pixels, c.unitIndex, c.actual);
        if (c.pixels == 123.456) {
            EXPECT_EQ("123.46", A::pixels(*d)->text().toStdString());
        }
        if (c.resolution) {
            EXPECT_EQ(c.resolution, A::resolution(*d)->text().toStdString());
        }
        EXPECT_EQ(c.ok, A::ok(*d)->isEnabled());
        delete d;
    }
}

TEST_F(CalibrationDialog, OkReportsOnceAndTheDialogGoes)
{
    // The existing entry has another name, so the duplicate check does not get in the way here.
    QPointer<WxCalibrationDlg> d = open({{"4X", 4e5, 2}});
    QSignalSpy complete(d.data(), &WxCalibrationDlg::calibrationComplete);
    fill(*d, "10X", 100, 1, "10");
    A::ok(*d)->click();
    flushDeletes();
    ASSERT_EQ(1, complete.size());
    // The spy keeps its own record of the arguments, so the result can still be read after the
    // dialog has been deleted.
    const Calibration c = completed(complete);
    EXPECT_EQ("10X", c.magnification.toStdString());
    EXPECT_DOUBLE_EQ(1e7, c.resolution);
    // The reported unit is the eUnit value, one more than the combo index: index 1 (um) comes out
    // as 2.
    EXPECT_EQ(2, c.unit);
    EXPECT_TRUE(d.isNull());
}

TEST_F(CalibrationDialog, CancelAndCloseReportNoCalibration)
{
    for (bool viaClose : {false, true}) {
        SCOPED_TRACE(viaClose);
        QPointer<WxCalibrationDlg> d = open();
        // QDialog turns a close into a reject() only while it is visible, so the dialog is shown
        // before close() is tried.
        d->show();
        // Valid values are filled in, so the empty result below comes from cancelling and not from
        // empty fields.
        fill(*d, "10X", 100, 1, "10");
        QSignalSpy complete(d.data(), &WxCalibrationDlg::calibrationComplete);
        if (viaClose)
            d->close();
        else
            A::cancel(*d)->click();
        flushDeletes();
        // Exactly one report on either way out, so a listener hears that the dialog has ended
        // without hearing it twice.
        ASSERT_EQ(1, complete.size());
        const Calibration c = completed(complete);
        // An empty name marks "no calibration"; the resolution 1.0 and unit 0 that come with it
        // are fixed values, not the 1e7 and 2 that were filled in.
        EXPECT_TRUE(c.magnification.isEmpty());
        EXPECT_EQ(1.0, c.resolution);
        EXPECT_EQ(0, c.unit);
        EXPECT_TRUE(d.isNull());
    }
}

TEST_F(CalibrationDialog, ApplySendsTheStoredResolution)
{
    QPointer<WxCalibrationDlg> plain = open();
    // Without the apply flag the button is not created at all, rather than hidden or disabled, so
    // code touching m_applyBtn has to allow for null.
    EXPECT_EQ(nullptr, A::apply(*plain));
    EXPECT_EQ(nullptr, plain->findChild<QPushButton *>("apply"));
    delete plain;

    QPointer<WxCalibrationDlg> d = open({}, true);
    ASSERT_NE(nullptr, A::apply(*d));
    QSignalSpy applied(d.data(), &WxCalibrationDlg::calibrationApply);
    // Pressed before anything has been computed: Apply still emits, with a resolution of 0.
    A::apply(*d)->click();
    fill(*d, "10X", 100, 1, "10");
    A::apply(*d)->click();
    // A moved segment clears the field but Apply still sends the last computed value.
    d->onLengthChanged(200);
    A::apply(*d)->click();
    ASSERT_EQ(3, applied.size());
    EXPECT_EQ(0.0, applied.at(0).at(0).toDouble());
    EXPECT_DOUBLE_EQ(1e7, applied.at(1).at(0).toDouble());
    EXPECT_DOUBLE_EQ(1e7, applied.at(2).at(0).toDouble());
    // Delivers any pending deletion, so that the dialog still being there proves Apply did not ask
    // for one.
    flushDeletes();
    ASSERT_FALSE(d.isNull()); // Apply does not finish the dialog
    EXPECT_EQ(0, d->result());
    delete d;
}

TEST_F(CalibrationDialog, LengthReportsAndUnitChanges)
{
    QPointer<WxCalibrationDlg> d = open();
    fill(*d, "10X", 100, 1, "10");
    ASSERT_TRUE(A::ok(*d)->isEnabled());

    // The same length again, within 1e-6: nothing changes.
    d->onLengthChanged(100 + 5e-7);
    EXPECT_EQ("10000000.00", A::resolution(*d)->text().toStdString());
    EXPECT_TRUE(A::ok(*d)->isEnabled());

    // A new length: the resolution goes and OK with it, the typed length stays on show.
    d->onLengthChanged(150);
    EXPECT_EQ("150.00", A::pixels(*d)->text().toStdString());
    EXPECT_TRUE(A::resolution(*d)->text().isEmpty());
    EXPECT_FALSE(A::ok(*d)->isEnabled());
    EXPECT_EQ("10", A::actual(*d)->text().toStdString());

    // With the actual length cleared a unit change computes nothing.
    A::unit(*d)->setCurrentIndex(2);
    // The field still shows "10", yet the unit change does not pick it up; it takes new typing to
    // compute again.
    EXPECT_TRUE(A::resolution(*d)->text().isEmpty());

    // Retyping brings it back, and a unit change then recomputes it.
    A::actual(*d)->setText("15");
    EXPECT_EQ("10000.00", A::resolution(*d)->text().toStdString()); // 10 px/mm
    EXPECT_TRUE(A::ok(*d)->isEnabled());
    // The same 15 is now read as um: 150 px / 15e-6 m = 1e7.
    A::unit(*d)->setCurrentIndex(1);
    EXPECT_EQ("10000000.00", A::resolution(*d)->text().toStdString());

    // An empty name disables OK; the name follows the combo's text.
    A::magnification(*d)->setEditText("");
    EXPECT_FALSE(A::ok(*d)->isEnabled());
    // Picking a preset fills the edit text, here "100X", which counts as a name just like a typed
    // one.
    A::magnification(*d)->setCurrentIndex(4);
    EXPECT_TRUE(A::ok(*d)->isEnabled());
    QSignalSpy complete(d.data(), &WxCalibrationDlg::calibrationComplete);
    A::ok(*d)->click();
    ASSERT_EQ(1, complete.size());
    EXPECT_EQ("100X", completed(complete).magnification.toStdString());
    flushDeletes();
}

TEST_F(CalibrationDialog, DuplicateNamesAreRefusedCaseSensitively)
{
    // Gives the message a placeholder, so the test can see the refused name put into the text.
    g_ml->insert("ids_calibratedlgmagnificationexists", "\"%s\" exists", false);
    // The stored 10X has resolution 1e6 while the new one computes to 1e7: the clash is judged by
    // name alone.
    QPointer<WxCalibrationDlg> d = open({{"4X", 4e5, 2}, {"10X", 1e6, 2}});
    QSignalSpy complete(d.data(), &WxCalibrationDlg::calibrationComplete);
    fill(*d, "10X", 100, 1, "10");
    {
        MessageBoxScript boxes({128});
        A::ok(*d)->click();
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_EQ(formatIdText("\"%s\" exists", {"10X"}), boxes.seen[0].text);
        EXPECT_EQ("\"10X\" exists", boxes.seen[0].text.toStdString());
        EXPECT_EQ(std::vector<unsigned>{128}, boxes.seen[0].ids);
    }
    flushDeletes();
    // A refusal leaves the dialog open with its values and emits nothing, so the user can correct
    // just the name.
    ASSERT_FALSE(d.isNull());
    EXPECT_EQ(0, complete.size());
    EXPECT_EQ("10000000.00", A::resolution(*d)->text().toStdString());

    // Differs from the stored "10X" in case only, which is enough to be accepted.
    A::magnification(*d)->setEditText("10x");
    A::ok(*d)->click();
    ASSERT_EQ(1, complete.size());
    EXPECT_EQ("10x", completed(complete).magnification.toStdString());
    flushDeletes();
    EXPECT_TRUE(d.isNull());
}

TEST_F(CalibrationDialog, NamedOkWithAnUnusableResolutionIsRefused)
{
    // A unit change recomputes the resolution without re-judging OK: 1e-300 m is fine, the same
    // in nm overflows to infinity while OK is still enabled.
    QPointer<WxCalibrationDlg> d = open();
    QSignalSpy complete(d.data(), &WxCalibrationDlg::calibrationComplete);
    // 100 px / 1e-300 m = 1e302, still a finite double, so OK becomes enabled.
    fill(*d, "10X", 100, 4, "1e-300");
    ASSERT_TRUE(A::ok(*d)->isEnabled());
    // Now 1e-300 nm = 1e-309 m, and 100 / 1e-309 is beyond the range of a double.
    A::unit(*d)->setCurrentIndex(0);
    ASSERT_EQ("inf", A::resolution(*d)->text().toStdString());
    {
        MessageBoxScript boxes({128});
        // The enabled button is not enough: the resolution is checked again on the press, and a
        // named calibration with an infinite one is refused with a message while the dialog stays
        // open.
        A::ok(*d)->click();
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_EQ("ids_inputv", boxes.seen[0].text.toStdString());
        EXPECT_EQ(std::vector<unsigned>{128}, boxes.seen[0].ids);
    }
    flushDeletes();
    ASSERT_FALSE(d.isNull());
    EXPECT_EQ(0, complete.size());
    delete d;
}

TEST_F(CalibrationDialog, UnnamedOkOnAFreshDialogAddsNothing)
{
    QPointer<WxCalibrationDlg> d = open();
    QSignalSpy complete(d.data(), &WxCalibrationDlg::calibrationComplete);
    // OK is enabled from the start although the name is empty. The press skips the resolution
    // check that a named calibration gets and finishes with an empty name, as Cancel does.
    A::ok(*d)->click();
    ASSERT_EQ(1, complete.size());
    EXPECT_TRUE(completed(complete).magnification.isEmpty());
    flushDeletes();
    EXPECT_TRUE(d.isNull());
}

TEST_F(CalibrationDialog, Widgets)
{
    QPointer<WxCalibrationDlg> d = open();
    EXPECT_EQ("ids_calibrate", d->windowTitle().toStdString());
    const Qt::WindowFlags f = d->windowFlags();
    EXPECT_FALSE(f & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(d->testAttribute(Qt::WA_DeleteOnClose));
    // Equal minimum and maximum sizes make the dialog fixed in size.
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    EXPECT_TRUE(A::ok(*d)->isEnabled());
    EXPECT_TRUE(A::ok(*d)->autoDefault());

    QComboBox *mag = A::magnification(*d);
    EXPECT_TRUE(mag->isEditable());
    QStringList presets;
    for (int i = 0; i < mag->count(); ++i)
        presets << mag->itemText(i);
    EXPECT_EQ((QStringList{"4X", "10X", "20X", "40X", "100X"}), presets);
    // No preset is chosen at the start, so a calibration gets a name only when the user gives one.
    EXPECT_EQ(-1, mag->currentIndex());
    EXPECT_TRUE(mag->currentText().isEmpty());

    QComboBox *unit = A::unit(*d);
    QStringList units;
    for (int i = 0; i < unit->count(); ++i)
        units << unit->itemText(i);
    // The order matters: the combo index plus one is taken as the eUnit value, so a unit inserted
    // in the middle would shift the reported units.
    EXPECT_EQ((QStringList{"ids_nm (nm)", "ids_um (ids_abbrum)", "ids_mm (mm)", "ids_cm (cm)",
                           "ids_m (m)", "ids_in (in)"}),
              units);
    EXPECT_EQ(0, unit->currentIndex());
    // lineEdit() is null on a combo that is not editable, hence the ASSERT before the next line.
    // Editable with a read-only line means the unit can be picked but not typed.
    ASSERT_TRUE(unit->isEditable());
    EXPECT_TRUE(unit->lineEdit()->isReadOnly());

    EXPECT_TRUE(A::actual(*d)->isEnabled());
    // Segment length and resolution are outputs; the user types just the actual length.
    EXPECT_FALSE(A::pixels(*d)->isEnabled());
    EXPECT_FALSE(A::resolution(*d)->isEnabled());
    for (QLineEdit *e : {A::actual(*d), A::pixels(*d), A::resolution(*d)})
        EXPECT_TRUE(e->text().isEmpty());
    QStringList labels;
    // findChildren returns the labels in child order, so this list also fixes the order in which
    // they are added.
    for (QLabel *l : d->findChildren<QLabel *>())
        labels << l->text();
    EXPECT_EQ((QStringList{"ids_beilv", "IDD_CALIBRATE.ac", "IDD_CALIBRATE.pi", "ids_res",
                           "IDD_CALIBRATE.pm"}),
              labels);
    delete d;
}

// ---- through the main window ---------------------------------------------------------------

class CalibrationRoad : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // Set after the base SetUp, so these strings are in place when the test builds its window.
        calibrationStrings();
    }
};

TEST_F(CalibrationRoad, SegmentTypedLengthApplyAndOk)
{
    MainWindow w;
    w.resize(1600, 1200); // the 1000 x 800 still fits whole at 100 %
    w.show();
    WxImageView *v = w.createImageView(true);
    QImage img(1000, 800, QImage::Format_RGB888);
    img.fill(Qt::white);
    v->present(img);
    w.addViewTab(v, "still", 1000, 800, 0, true);
    v->updateScale(100);
    WxMeasureManager *m = v->getMManager();

    WxMeasureBarTestAccess::calibrate(*w.measureBar)->trigger();
    QPointer<WxCalibrationDlg> d = qobject_cast<WxCalibrationDlg *>(w.calibrationDlg.data());
    ASSERT_FALSE(d.isNull());
    ASSERT_NE(nullptr, A::apply(*d)); // a still: Apply is offered
    // The canvas reports the segment (0.3 of the width each side of the centre) as it paints.
    for (int i = 0; i < 500 && A::pixels(*d)->text().isEmpty(); ++i)
        QTest::qWait(5);
    // 0.3 of the width on each side is 0.6 x 1000 = 600 image pixels.
    EXPECT_EQ("600.00", A::pixels(*d)->text().toStdString());

    A::magnification(*d)->setEditText("10X");
    A::unit(*d)->setCurrentIndex(1);
    // 600 px over 60 um is 10 px/um, the same 1e7 as in the dialog tests.
    A::actual(*d)->setText("60");
    EXPECT_EQ("10000000.00", A::resolution(*d)->text().toStdString());
    A::apply(*d)->click();
    // Apply reaches the view's measure manager at once, before OK has stored any calibration.
    EXPECT_EQ(1e7, m->getResolution());

    A::ok(*d)->click();
    flushDeletes();
    EXPECT_TRUE(d.isNull());
    ASSERT_EQ(1, w.calibrations.size());
    EXPECT_EQ("10X", w.calibrations[0].magnification.toStdString());
    EXPECT_EQ(1e7, w.calibrations[0].resolution);
    EXPECT_EQ(2, w.calibrations[0].unit);
    EXPECT_EQ("10X", w.measureBar->calibrationList()->currentText().toStdString());
    // The bar's unit list starts with pixels, so um is index 2 here but index 1 in the dialog.
    EXPECT_EQ(2, w.measureBar->unitList()->currentIndex());
    // Finishing the dialog also removes the calibration segment from the view.
    EXPECT_EQ(nullptr, m->calibrationShape());

    WxShape *line = WxShapeFactory::createShape(eLine);
    // A line of 100 px at 1e7 px/m is 1e-5 m, which the table shows as 10.00 um.
    line->setPts({QPointF(100, 100), QPointF(200, 100)});
    m->addShape(line);
    ASSERT_EQ(1, w.measureInfo->rowCount());
    EXPECT_EQ("10.00", w.measureInfo->getShapeItem(0).length.toStdString());
}

}  // namespace wxcalibrationdlg_test
} // namespace
} // namespace calvex::test
