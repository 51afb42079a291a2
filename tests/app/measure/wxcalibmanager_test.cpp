// The calibration page with its edit dialog, and the dialog that sets a still's resolution:
// what they show, what they accept, and what reaches the main window's list and manager.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "app/format_id_text.h"
#include "app/mainwindow.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxcalibmanager.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/views/wximageview.h"
#include "app/wxstatusbaritem.h"
#include "tests/app/measure/calibration_strings.h"
#include "tests/app/support/message_box_script.h"
#include "tests/app/support/modal_script.h"
#include "tests/support/app/main_window_fixture.h"

// Drives the calibration page, its edit dialog and the resolution dialog through their real
// widgets, which the access structs hand out. Message boxes and modal dialogs are answered by
// scripts that must exist before the click that opens them, and that record what was shown. The
// page tests compare the table with getCalibrations() after each step, since both have to change
// together. The dialog tests call onAccept() directly and watch the accepted signal. The last test
// goes the whole way: a double click in the status bar, the dialog, then the manager's resolution
// and the measured lengths.
struct WxCalibManagerPanelTestAccess {
    static QTableWidget *table(WxCalibManagerPanel &p) { return p.m_table; }
    static QPushButton *edit(WxCalibManagerPanel &p) { return p.m_editBtn; }
    static QPushButton *del(WxCalibManagerPanel &p) { return p.m_deleteBtn; }
    static QPushButton *clear(WxCalibManagerPanel &p) { return p.m_clearBtn; }
};
struct WxCalibEditDlgTestAccess {
    static QComboBox *magnification(WxCalibEditDlg &d) { return d.m_magnificationCombo; }
    static QLineEdit *resolution(WxCalibEditDlg &d) { return d.m_resolutionEdit; }
    static QComboBox *unit(WxCalibEditDlg &d) { return d.m_unitCombo; }
};
struct WxReadCalibDlgTestAccess {
    static QComboBox *combo(WxReadCalibDlg &d) { return d.m_combo; }
    static QLineEdit *edit(WxReadCalibDlg &d) { return d.m_edit; }
};
using P = WxCalibManagerPanelTestAccess;
using E = WxCalibEditDlgTestAccess;
using R = WxReadCalibDlgTestAccess;

namespace calvex::test
{
namespace
{

// The third resolution has more digits than the others, which shows the two-decimal format at
// work. Units count from 1 while the unit combo counts from 0, so unit 3 is shown as index 2.
const QList<Calibration> kThree = {{"4X", 4e5, 2}, {"10X", 1e6, 2}, {"40X", 4.123456e6, 3}};

QStringList rowTexts(QTableWidget *t, int row)
{
    return {t->item(row, 0)->text(), t->item(row, 1)->text()};
}

// visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
// table. A real click is needed because Edit and Delete are enabled by it, not by the selection
// that a fill makes.
void clickRow(QTableWidget *t, int row)
{
    const QRect r = t->visualItemRect(t->item(row, 0));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
}

class CalibrationPage : public ::testing::Test
{
protected:
    // The string table has to be there before the panel is made.
    struct Strings {
        Strings()
        {
            calibrationStrings();
            // The format takes the magnification, so a clash with 40X reads "40X" exists, quotes
            // included.
            g_ml->insert("ids_calibratedlgmagnificationexists", "\"%s\" exists", false);
        }
        ~Strings() { restoreCalibrationStrings(); }
    };
    void SetUp() override
    {
        panel.resize(400, 300);
        // The table needs a laid-out, visible viewport for the mouse clicks to land on a row.
        panel.show();
    }
    QTableWidget *table() { return P::table(panel); }
    // Members are built in the order of declaration and destroyed in reverse, so the strings are
    // also restored after the panel has gone.
    Strings strings;
    WxCalibManagerPanel panel;
};

TEST_F(CalibrationPage, FillShowsRowsWithTheLastSelected)
{
    // Clear is enabled on a page that was never filled; a fill with an empty list is what disables
    // it, as the end of this test shows.
    EXPECT_TRUE(P::clear(panel)->isEnabled());
    panel.setCalibrations(kThree);
    ASSERT_EQ(3, table()->rowCount());
    EXPECT_EQ((QStringList{"10X", "1000000.00"}), rowTexts(table(), 1));
    EXPECT_EQ((QStringList{"40X", "4123456.00"}), rowTexts(table(), 2));
    EXPECT_EQ(Qt::AlignHCenter | Qt::AlignVCenter, table()->item(0, 1)->textAlignment());
    QList<int> selected;
    for (QTableWidgetItem *item : table()->selectedItems())
        selected << item->row();
    // Row 2 appears twice because a selected row counts one item for each of its two columns.
    EXPECT_EQ((QList<int>{2, 2}), selected);
    EXPECT_EQ(2, table()->columnCount());
    EXPECT_EQ("ids_name", table()->horizontalHeaderItem(0)->text().toStdString());
    EXPECT_EQ("ids_res", table()->horizontalHeaderItem(1)->text().toStdString());
    // The row selected by the fill does not enable Edit and Delete; they wait for a click.
    EXPECT_FALSE(P::edit(panel)->isEnabled());
    EXPECT_FALSE(P::del(panel)->isEnabled());

    clickRow(table(), 0);
    EXPECT_TRUE(P::edit(panel)->isEnabled());
    EXPECT_TRUE(P::del(panel)->isEnabled());
    EXPECT_EQ(3, panel.getCalibrations().size());

    // A second fill replaces the rows.
    panel.setCalibrations(kThree.mid(0, 1));
    EXPECT_EQ(1, table()->rowCount());
    EXPECT_EQ("4X", panel.getCalibrations()[0].magnification.toStdString());
    panel.setCalibrations({});
    EXPECT_EQ(0, table()->rowCount());
    EXPECT_FALSE(P::clear(panel)->isEnabled());
}

// Answer 128 confirms the deletion. Clear does not look at the row count: a second click on the
// emptied page asks again, which is why the script holds two answers.
TEST_F(CalibrationPage, ClearAsksEveryTimeAndStaysEnabled)
{
    panel.setCalibrations(kThree);
    {
        MessageBoxScript boxes({128, 128});
        P::clear(panel)->click();
        EXPECT_EQ(0, table()->rowCount());
        EXPECT_TRUE(panel.getCalibrations().isEmpty());
        EXPECT_TRUE(P::clear(panel)->isEnabled());
        P::clear(panel)->click();
        ASSERT_EQ(2u, boxes.seen.size());
        EXPECT_EQ("ids_deleteallitem", boxes.seen[1].text.toStdString());
        EXPECT_EQ((std::vector<unsigned>{64, 128}), boxes.seen[1].ids);
        EXPECT_TRUE(boxes.faults.isEmpty());
    }
    EXPECT_EQ(0, table()->rowCount());
}

// Emptying the page through Delete disables Clear, unlike emptying it through Clear itself. Edit
// and Delete stay enabled with no row left, so their handlers have to cope with a missing current
// row.
TEST_F(CalibrationPage, DeletingTheLastRowDisablesClear)
{
    panel.setCalibrations(kThree.mid(1, 1));
    clickRow(table(), 0);
    {
        MessageBoxScript boxes({128});
        P::del(panel)->click();
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_EQ("ids_deleteitem", boxes.seen[0].text.toStdString());
    }
    EXPECT_EQ(0, table()->rowCount());
    EXPECT_TRUE(panel.getCalibrations().isEmpty());
    EXPECT_FALSE(P::clear(panel)->isEnabled());
    EXPECT_TRUE(P::edit(panel)->isEnabled());
    EXPECT_TRUE(P::del(panel)->isEnabled());
    // No current row: Edit opens nothing.
    ModalScript none({});
    // The script expects no dialog, so one that opened here would be recorded as a fault.
    P::edit(panel)->click();
    EXPECT_TRUE(none.allFaults().isEmpty()) << none.allFaults().join("; ").toStdString();
}

TEST_F(CalibrationPage, DeleteRemovesTheCurrentRowOnly)
{
    panel.setCalibrations(kThree);
    clickRow(table(), 1);
    MessageBoxScript boxes({128});
    P::del(panel)->click();
    ASSERT_EQ(2, table()->rowCount());
    // 40X moves up from row 2 to row 1. The list is checked as well, because removing the wrong
    // index there would leave the table looking right.
    EXPECT_EQ("40X", table()->item(1, 0)->text().toStdString());
    ASSERT_EQ(2, panel.getCalibrations().size());
    EXPECT_EQ("4X", panel.getCalibrations()[0].magnification.toStdString());
    EXPECT_EQ("40X", panel.getCalibrations()[1].magnification.toStdString());
    EXPECT_TRUE(P::clear(panel)->isEnabled());
}

TEST_F(CalibrationPage, CancelledConfirmationsChangeNothing)
{
    // Two buttons times two ways to decline, button 64 and Escape. The page is filled afresh for
    // each pair, so a wrong deletion in one does not spoil the next.
    for (QPushButton *button : {P::del(panel), P::clear(panel)}) {
        for (unsigned answer : {64u, MessageBoxScript::kEscape}) {
            panel.setCalibrations(kThree);
            clickRow(table(), 1);
            MessageBoxScript boxes({answer});
            button->click();
            EXPECT_EQ(1u, boxes.seen.size());
            EXPECT_EQ(3, table()->rowCount());
            EXPECT_EQ(3, panel.getCalibrations().size());
            EXPECT_TRUE(P::clear(panel)->isEnabled());
        }
    }
}

TEST_F(CalibrationPage, EditUpdatesTheRowAndTheList)
{
    panel.setCalibrations(kThree);
    QString shownName;
    QString shownResolution;
    int shownUnit = -1;
    // The first dialog is edited and accepted, the second is left with Escape. What the dialog
    // showed is stored here and checked later, since the dialog no longer exists by then.
    ModalScript script({{"WxCalibEditDlg",
                         [&](QWidget *w) {
                             auto *d = static_cast<WxCalibEditDlg *>(w);
                             shownName = E::magnification(*d)->currentText();
                             shownResolution = E::resolution(*d)->text();
                             shownUnit = E::unit(*d)->currentIndex();
                             E::magnification(*d)->setEditText("20X");
                             E::resolution(*d)->setText("2000000");
                             // Index 2 is stored as unit 3.
                             E::unit(*d)->setCurrentIndex(2);
                             d->onAccept();
                         }},
                        {"WxCalibEditDlg", ModalScript::escape()}});
    // A double click edits as well; the second edit is cancelled.
    // As the window system delivers it: press, release, double click, release.
    const QPoint at = table()->visualItemRect(table()->item(1, 0)).center();
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(table()->viewport(), Qt::LeftButton, {}, at);
    // Row 1 was opened, so the fields start with the 10X record; its unit 2 is shown as index 1.
    EXPECT_EQ("10X", shownName.toStdString());
    EXPECT_EQ("1000000.00", shownResolution.toStdString());
    EXPECT_EQ(1, shownUnit);
    EXPECT_EQ((QStringList{"20X", "2000000.00"}), rowTexts(table(), 1));
    const Calibration c = panel.getCalibrations()[1];
    EXPECT_EQ("20X", c.magnification.toStdString());
    EXPECT_EQ(2e6, c.resolution);
    EXPECT_EQ(3, c.unit);

    // The row is still current after the first edit, so Edit opens the dialog again without
    // another click. Escape must leave both the row and the stored unit as they were.
    P::edit(panel)->click();
    EXPECT_EQ((QStringList{"20X", "2000000.00"}), rowTexts(table(), 1));
    EXPECT_EQ(3, panel.getCalibrations()[1].unit);
    EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join("; ").toStdString();
}

// Inherits the page fixture for its string table; the dialogs under test are built directly,
// without the panel.
class CalibrationEditDialog : public CalibrationPage
{
};

TEST_F(CalibrationEditDialog, WhatOkAccepts)
{
    struct Case {
        const char *label;
        QString name;
        QString resolution;
        const char *message; // nullptr: accepted
    };
    const QString fullWidthTen = QString(QChar(0xFF11)) + QChar(0xFF10);
    const Case cases[] = {
        {"keep the name", "10X", "1000000.00", nullptr},
        {"another's name", "40X", "1000000.00", "\"40X\" exists"},
        {"differs in case", "4x", "1000000.00", nullptr},
        {"new name", "20X", "1000000.00", nullptr},
        {"empty name", "", "1000000.00", "ids_inputv"},
        {"zero", "10X", "0", "ids_inputv"},
        {"negative", "10X", "-5", "ids_inputv"},
        {"empty", "10X", "", "ids_inputv"},
        {"letters", "10X", "abc", "ids_inputv"},
        {"nan", "10X", "nan", "ids_inputv"},
        {"inf", "10X", "inf", "ids_inputv"},
        {"full width", "10X", fullWidthTen, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        WxCalibEditDlg d(kThree[1], kThree, nullptr);
        QSignalSpy accepted(&d, &QDialog::accepted);
        E::magnification(d)->setEditText(c.name);
        E::resolution(d)->setText(c.resolution);
        // The answer is prepared for accepted input too; there the script must have seen no box.
        MessageBoxScript boxes({128});
        d.onAccept();
        if (c.message) {
            ASSERT_EQ(1u, boxes.seen.size());
            EXPECT_EQ(c.message, boxes.seen[0].text.toStdString());
            EXPECT_EQ(std::vector<unsigned>{128}, boxes.seen[0].ids);
            // A refused input leaves the dialog open: the message is shown and accepted is not
            // emitted.
            EXPECT_EQ(0, accepted.size());
        } else {
            EXPECT_EQ(0u, boxes.seen.size());
            EXPECT_EQ(1, accepted.size());
        }
    }
}

TEST_F(CalibrationEditDialog, ShowsTheRecordAndHandsBackTheEdit)
{
    WxCalibEditDlg d(kThree[2], kThree, nullptr);
    EXPECT_EQ("ids_edit", d.windowTitle().toStdString());
    EXPECT_FALSE(d.windowFlags() & Qt::WindowContextHelpButtonHint);
    // Equal minimum and maximum mean that the dialog cannot be resized.
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    // The name is free text in an editable combo: 40X is shown although no entry is selected,
    // hence index -1.
    EXPECT_EQ(-1, E::magnification(d)->currentIndex());
    EXPECT_EQ("40X", E::magnification(d)->currentText().toStdString());
    EXPECT_EQ(5, E::magnification(d)->count());
    EXPECT_EQ("4123456.00", E::resolution(d)->text().toStdString());
    QStringList units;
    for (int i = 0; i < E::unit(d)->count(); ++i)
        units << E::unit(d)->itemText(i);
    EXPECT_EQ((QStringList{"ids_nm(nm)", "ids_um(ids_abbrum)", "ids_mm(mm)", "ids_cm(cm)",
                           "ids_m(m)", "ids_in(in)"}),
              units);
    EXPECT_EQ(2, E::unit(d)->currentIndex());
    // lineEdit() is null for a combo that is not editable, so the unit combo has to be editable
    // with a read-only field.
    EXPECT_TRUE(E::unit(d)->lineEdit()->isReadOnly());
    auto *cancel = d.findChild<QPushButton *>("cancel");
    ASSERT_NE(nullptr, cancel);
    // A QPushButton in a dialog is autoDefault unless told otherwise, and Enter could then press
    // Cancel.
    EXPECT_FALSE(cancel->autoDefault());

    E::unit(d)->setCurrentIndex(5);
    const Calibration c = d.getCalibration();
    EXPECT_EQ("40X", c.magnification.toStdString());
    EXPECT_EQ(4123456.0, c.resolution); // what the field shows, two decimals
    EXPECT_EQ(6, c.unit);
}

class ReadCalibrationDialog : public CalibrationPage
{
};

// The custom entry comes first, so calibration i sits at index i + 1 and two records give three
// entries. The starting resolution of 0 is shown in the custom entry.
TEST_F(ReadCalibrationDialog, EntriesAndTheCustomValue)
{
    WxReadCalibDlg d(kThree.mid(0, 2), 0, nullptr);
    EXPECT_EQ("ids_res", d.windowTitle().toStdString());
    QComboBox *combo = R::combo(d);
    QLineEdit *edit = R::edit(d);
    ASSERT_EQ(3, combo->count());
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(0, combo->currentIndex());
    EXPECT_EQ("ids_customize", combo->itemText(0).toStdString());
    EXPECT_EQ("10X", combo->itemText(2).toStdString());
    EXPECT_EQ("0.00", edit->text().toStdString());
    EXPECT_TRUE(edit->isEnabled());

    // Choosing a calibration fills the field and locks it, so the value cannot drift from the
    // chosen name.
    combo->setCurrentIndex(2);
    EXPECT_EQ("1000000.00", edit->text().toStdString());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(1e6, d.getResolution());
    // Going back to the custom entry unlocks the field but keeps the last value as a starting
    // point. The cases below need this entry, since they type into the field.
    combo->setCurrentIndex(0);
    EXPECT_EQ("1000000.00", edit->text().toStdString());
    EXPECT_TRUE(edit->isEnabled());

    struct Case {
        QString text;
        bool accepted;
        double resolution;
    };
    // Zero is accepted here, whereas the edit dialog refuses it. Negative, empty and non-finite
    // texts are refused in both.
    const Case cases[] = {
        {"abc", false, 0}, {"nan", false, 0}, {"inf", false, 0},      {"-1", false, 0},
        {"", false, 0},    {"0", true, 0},    {"2.5e6", true, 2.5e6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The dialog is reused for all cases, so a new spy in each round keeps the signal count at
        // 0 or 1.
        QSignalSpy accepted(&d, &QDialog::accepted);
        edit->setText(c.text);
        MessageBoxScript boxes({128});
        d.onAccept();
        EXPECT_EQ(c.accepted ? 0u : 1u, boxes.seen.size());
        if (!boxes.seen.empty()) {
            EXPECT_EQ("ids_inputv", boxes.seen[0].text.toStdString());
        }
        EXPECT_EQ(c.accepted ? 1 : 0, accepted.size());
        if (c.accepted) {
            EXPECT_EQ(c.resolution, d.getResolution());
        }
    }
}

// ---- through the main window ---------------------------------------------------------------

class ReadCalibrationRoad : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        calibrationStrings();
    }
};

// Follows a changed resolution from the status bar to the measurement table, including the focus
// that the shapes have while the dialog is open.
TEST_F(ReadCalibrationRoad, DoubleClickOnTheResolutionSetsTheChosenCalibration)
{
    MainWindow w;
    w.calibrations = {{"10X", 1e7, 2}, {"40X", 4e7, 2}};
    w.measureBar->addCalibrations(w.calibrations);
    WxImageView *v = w.createImageView(true);
    QImage img(1000, 800, QImage::Format_RGB888);
    img.fill(Qt::white);
    v->present(img);
    // The still starts at 2e6 px/m, the value the dialog later shows in its field.
    w.addViewTab(v, "still", 1000, 800, 2e6, true);
    WxMeasureManager *m = v->getMManager();
    for (double y : {100.0, 300.0}) {
        WxShape *s = WxShapeFactory::createShape(eLine);
        s->setPts({QPointF(100, y), QPointF(200, y)});
        m->addShape(s);
    }
    // Unit index 2 gives lengths in micrometres: 100 px / 2e6 px/m = 5e-5 m, shown as 50.00.
    w.measureBar->setUnitIndex(2);
    ASSERT_EQ(2, w.measureInfo->rowCount());
    EXPECT_EQ("50.00", w.measureInfo->getShapeItem(0).length.toStdString()); // 100 px at 2e6 px/m

    QList<bool> focusedInDialog;
    ModalScript script({{"WxReadCalibDlg", [&](QWidget *d) {
                             // Focus is sampled while the dialog is open, because it is gone again
                             // once the dialog has closed.
                             for (WxShape *s : m->getShapeListRef())
                                 focusedInDialog << s->isFocused();
                             auto *dialog = static_cast<WxReadCalibDlg *>(d);
                             EXPECT_EQ("2000000.00", R::edit(*dialog)->text().toStdString());
                             // Index 0 is the custom entry, so index 1 is the 10X calibration with
                             // 1e7 px/m.
                             R::combo(*dialog)->setCurrentIndex(1);
                             dialog->onAccept();
                         }}});
    w.resize(1200, 900);
    w.show();
    // The double click needs a visible status bar item, so the window is shown and this is checked
    // first.
    ASSERT_TRUE(w.resItem->isVisible());
    QTest::mouseDClick(w.resItem, Qt::LeftButton);
    EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join("; ").toStdString();
    // Both lines were focused during the dialog, and neither is afterwards.
    EXPECT_EQ((QList<bool>{true, true}), focusedInDialog);
    EXPECT_EQ(1e7, m->getResolution());
    for (WxShape *s : m->getShapeListRef())
        EXPECT_FALSE(s->isFocused());
    // The existing lines are measured again, not just new ones: 100 px / 1e7 px/m = 1e-5 m, which
    // is 10.00 micrometres.
    EXPECT_EQ("10.00", w.measureInfo->getShapeItem(0).length.toStdString());
    // The status bar has to follow the view too, so its text is compared with what the view
    // reports now.
    EXPECT_EQ(v->getCanvResInfo(), w.resItem->text());
}

} // namespace
} // namespace calvex::test
