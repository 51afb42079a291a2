// The property dialog: which rows a record shows, what OK hands back, locks and clamping; a
// point at the image's origin against an absent one, in the dialog, the result table and the
// CSV row.

#include <memory>
#include <optional>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "app/measure/infodialog.h"
#include "app/measure/infotable.h"
#include "app/measure/measure_cells.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasureitem.h"
#include "app/measure/wxshape.h"
#include "app/shape_vocabulary.h"
#include "tests/app/support/fake_measure_host.h"
#include "tests/app/support/measure_strings.h"
#include "tests/app/support/measure_test_access.h"

// Fills the property dialog with records, works its widgets from code and checks which rows appear
// and what comes back. A test passes a record to setShapeItem, edits through the widgets that
// InfoDialogTestAccess reaches, and then reads curShapeItem, or calls onAccepted and looks at the
// result code and m_shapeItem. The last test follows real shapes from the factory through getInfo
// into the dialog, the result table and the CSV row, which must agree on the points a shape has.
// The limits for typed coordinates come from static members of WxShape, so the fixture sets and
// restores them.
struct InfoDialogTestAccess {
    static InfoTable *table(InfoDialog &d) { return d.m_table; }
    static QLineEdit *name(InfoDialog &d) { return d.m_nameEdit; }
    static QCheckBox *visible(InfoDialog &d) { return d.m_visibleBox; }
    static QCheckBox *lock(InfoDialog &d) { return d.m_lockBox; }
    static PenWidthItem *width(InfoDialog &d) { return d.m_widthItem; }
    static PenColorItem *color(InfoDialog &d) { return d.m_colorItem; }
    static PenStyleItem *style(InfoDialog &d) { return d.m_styleItem; }
    static WxMeasureItem *cell(InfoDialog &d, int row) { return d.cell(row); }
};

namespace calvex::test
{
namespace
{
namespace infodialog_test
{
using A = InfoDialogTestAccess;

// Every value absent, as a kind without text, points or measured values gives it.
tagShapeItem bare()
{
    tagShapeItem r;
    // Not zero, so that an index lost on the way through the dialog is noticed;
    // OkGivesAcceptedOnlyForAChange expects the 2 back.
    r.index = 2;
    r.type = 7;
    r.name = "Point1";
    r.visible = true;
    r.penColor = QColor("blue");
    r.penWidth = 1;
    r.labels = {0x10};
    r.showLabels = {0x10};
    // -1 marks a measured value as absent and keeps its row hidden. The points need no such mark:
    // they are optionals and stay empty here.
    r.angle = r.diameter = r.perimeter = r.area = r.distance = r.width = -1;
    return r;
}

// Asks for the hidden state of each row, not for what is on screen, so the dialog need not be
// shown.
QList<int> shownRows(InfoDialog &d)
{
    QList<int> rows;
    for (int r = 0; r < A::table(d)->rowCount(); ++r)
        if (!A::table(d)->isRowHidden(r))
            rows << r;
    return rows;
}

class PropertyDialog : public ::testing::Test
{
protected:
    // The image size is static and shared with the other tests in the process, so the old values
    // are kept and put back in TearDown. Typed coordinates are clamped to these 640 by 480.
    void SetUp() override
    {
        measureStrings();
        savedW = WxShape::m_fW;
        savedH = WxShape::m_fH;
        WxShape::m_fW = 640;
        WxShape::m_fH = 480;
    }
    void TearDown() override
    {
        WxShape::m_fW = savedW;
        WxShape::m_fH = savedH;
    }
    double savedW = 0, savedH = 0;
};

TEST_F(PropertyDialog, RecordsShowOnlyTheirRows)
{
    // One dialog takes the three records in turn, so rows must also disappear again: row 2, shown
    // for the record with a centre, has to be gone for the text record after it.
    InfoDialog d(nullptr);
    ASSERT_EQ(12, A::table(d)->rowCount());
    d.setShapeItem(bare());
    EXPECT_EQ(QList<int>{0}, shownRows(d));

    tagShapeItem centre = bare();
    centre.center = QPointF(5, 6);
    d.setShapeItem(centre);
    EXPECT_EQ((QList<int>{0, 2}), shownRows(d));
    EXPECT_TRUE(A::cell(d, 2)->isEditable());

    tagShapeItem text = bare();
    text.text = "note";
    text.length = "12.5";
    text.area = 3;
    d.setShapeItem(text);
    EXPECT_EQ((QList<int>{0, 1, 7, 8}), shownRows(d));
    EXPECT_TRUE(A::cell(d, 1)->isEditable());
    EXPECT_FALSE(A::cell(d, 8)->isEditable()); // a length is measured, never typed
}

TEST_F(PropertyDialog, OkGivesAcceptedOnlyForAChange)
{
    // changed tests the record after OK. A null pointer stands for the case without an edit, where
    // OK must end as Rejected.
    struct Case {
        const char *what;
        void (*edit)(InfoDialog &);
        bool (*changed)(const tagShapeItem &);
    };
    const Case cases[] = {
        {"nothing", [](InfoDialog &) {}, nullptr},
        {"colour", [](InfoDialog &d) { A::color(d)->setCurrentIndex(9); },
         [](const tagShapeItem &r) { return r.penColor == QColor("gold"); }},
        {"width", [](InfoDialog &d) { A::width(d)->setValue(4); },
         [](const tagShapeItem &r) { return r.penWidth == 4; }},
        {"style", [](InfoDialog &d) { A::style(d)->setCurrentIndex(3); },
         [](const tagShapeItem &r) { return r.penStyle == 3; }},
        {"name", [](InfoDialog &d) { A::name(d)->setText("Edge"); },
         [](const tagShapeItem &r) { return r.name == "Edge"; }},
        {"visibility", [](InfoDialog &d) { A::visible(d)->setChecked(false); },
         [](const tagShapeItem &r) { return !r.visible; }},
        {"lock", [](InfoDialog &d) { A::lock(d)->setChecked(true); },
         [](const tagShapeItem &r) { return r.lock; }},
        {"label",
         [](InfoDialog &d) {
             // Entry 0 of the label box turns the labels off: the flags go from 0x10 to 0.
             static_cast<LabelItem *>(A::cell(d, 0)->innerWidget())->setCurrentIndex(0);
         },
         [](const tagShapeItem &r) { return r.showLabels.flags == 0; }},
    };
    for (const Case &c : cases) {
        InfoDialog d(nullptr);
        d.setShapeItem(bare());
        c.edit(d);
        // Called directly in place of a click on OK; the result code can then be read without
        // running the dialog's event loop.
        d.onAccepted();
        if (!c.changed) {
            EXPECT_EQ(QDialog::Rejected, d.result()) << c.what;
            continue;
        }
        EXPECT_EQ(QDialog::Accepted, d.result()) << c.what;
        EXPECT_TRUE(c.changed(d.m_shapeItem)) << c.what;
        // The same check must fail on the untouched record. Otherwise it would hold without the
        // edit and prove nothing.
        EXPECT_FALSE(c.changed(bare())) << c.what;
        EXPECT_EQ(2, d.m_shapeItem.index) << c.what;
    }
}

TEST_F(PropertyDialog, LockDisablesTheEditorsAndFollowsEachRecord)
{
    InfoDialog d(nullptr);
    // The six widgets that the lock governs. They are fetched anew on each call, and the lock box
    // itself is left out.
    auto editors = [&] {
        return QList<QWidget *>{A::name(d),  A::visible(d), A::table(d),
                                A::width(d), A::color(d),   A::style(d)};
    };
    auto enabledCount = [&] {
        int n = 0;
        for (QWidget *w : editors())
            n += w->isEnabled();
        return n;
    };
    d.setShapeItem(bare());
    EXPECT_EQ(6, enabledCount());
    A::lock(d)->setChecked(true);
    EXPECT_EQ(0, enabledCount());
    // The box must stay usable while the rest is disabled, or a locked shape could not be unlocked
    // here.
    EXPECT_TRUE(A::lock(d)->isEnabled());
    A::lock(d)->setChecked(false);
    EXPECT_EQ(6, enabledCount());

    tagShapeItem locked = bare();
    locked.lock = true;
    // The order runs through the four possible steps between two records: locked to locked, locked
    // to unlocked, unlocked to unlocked and unlocked to locked. The state must come from the new
    // record, not from the one before.
    for (const bool lock : {true, true, false, false, true}) {
        d.setShapeItem(lock ? locked : bare());
        EXPECT_EQ(lock ? 0 : 6, enabledCount()) << lock;
    }
}

TEST_F(PropertyDialog, TypedCentreIsClampedAndForeignColourBecomesRed)
{
    struct Case {
        const char *x;
        QPointF read;
    };
    // With x limited to 0 through 640, -3 becomes 0 and 900 becomes 640, while 12.5 lies inside
    // and keeps its fraction. y stays at 7 throughout.
    for (const Case c : {Case{"-3", QPointF(0, 7)}, Case{"900", QPointF(640, 7)},
                         Case{"12.5", QPointF(12.5, 7)}}) {
        InfoDialog d(nullptr);
        tagShapeItem r = bare();
        r.center = QPointF(20, 7);
        d.setShapeItem(r);
        auto *point = static_cast<InfoPointItem *>(A::cell(d, 2)->innerWidget());
        // The cell must be in its edit state before text is typed, and the Return key commits the
        // text; curShapeItem is read only after that.
        point->xItem()->setEditState(true);
        point->xItem()->lineEdit()->setText(c.x);
        QTest::keyClick(point->xItem()->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(c.read, d.curShapeItem().center) << c.x;
    }
    InfoDialog d(nullptr);
    tagShapeItem foreign = bare();
    foreign.penColor = QColor("#123456");
    d.setShapeItem(foreign);
    // The colour is not among the entries of the box, so the box shows entry 0, red. OK then
    // reports a change although nobody edited anything, because red differs from the colour in the
    // record.
    EXPECT_EQ(0, A::color(d)->currentIndex());
    d.onAccepted();
    EXPECT_EQ(QDialog::Accepted, d.result());
    EXPECT_EQ(QColor("red"), d.m_shapeItem.penColor);
}

// Shapes with a point at the image's origin and shapes without such a point. The origin is a
// point: its CSV cell holds "(0.00,0.00)", and its row in the property dialog and its cell in
// the result table show it and can be edited. A point the kind does not have leaves its cell
// empty, as files written before have it, and its row hidden.
TEST_F(PropertyDialog, APointAtTheOriginIsShownAndAnAbsentOneIsNot)
{
    FakeMeasureHost host; // uncalibrated: the record is in pixels
    struct Case {
        const char *what;
        eShapeType type;
        QList<QPointF> pts;
        // The centre, start and end cells of the CSV row; empty for an absent point.
        const char *cells[3];
    };
    const Case cases[] = {
        {"point at the origin", ePoint, {{0, 0}}, {"\"(0.00,0.00)\"", "", ""}},
        {"point elsewhere", ePoint, {{3, 4}}, {"\"(3.00,4.00)\"", "", ""}},
        {"line from the origin",
         eLine,
         {{0, 0}, {30, 40}},
         {"\"(15.00,20.00)\"", "\"(0.00,0.00)\"", "\"(30.00,40.00)\""}},
        {"line to the origin",
         eLine,
         {{30, 40}, {0, 0}},
         {"\"(15.00,20.00)\"", "\"(30.00,40.00)\"", "\"(0.00,0.00)\""}},
        {"rectangle from the origin",
         eRect,
         {{0, 0}, {600, 400}},
         {"\"(300.00,200.00)\"", "\"(0.00,0.00)\"", "\"(600.00,400.00)\""}},
        {"circle: no start, no end", eCircle, {{10, 10}, {13, 14}}, {"\"(10.00,10.00)\"", "", ""}},
    };
    // The rows of the dialog and the columns of the result table that hold the three points.
    const int dialogRows[3] = {2, 3, 4};
    const int tableColumns[3] = {6, 7, 8};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<WxShape> shape(WxShapeFactory::createShape(c.type));
        ASSERT_NE(nullptr, shape);
        shape->setPts(c.pts);
        shape->updateExternShape();
        shape->updateDistPts();
        tagShapeItem record;
        // The record is taken last, after the points are set and both update calls have run, so it
        // describes the shape in its final state.
        shape->getInfo(0, &record);
        // The optional carries the difference this test is about: an absent point has no value,
        // while the origin has the value (0, 0).
        const std::optional<QPointF> points[3] = {record.center, record.start, record.end};

        // The quoted pairs hold a comma each: the cells are taken from the front.
        const QStringList parts = formatShapeItem(record).split(',');
        QStringList cells;
        // Three cells come before the centre. For a line from (0, 0) to (30, 40), parts 3 and 4
        // are the two halves of the centre; they are joined with the comma that split removed, and
        // i moves on by two. An empty cell moves it by one. value() gives an empty string past the
        // end, so a short row fails the comparison instead of the access.
        for (int i = 3; cells.size() < 3;) {
            const bool pair = parts.value(i).startsWith('"');
            cells << (pair ? parts.value(i) + ',' + parts.value(i + 1) : parts.value(i));
            i += pair ? 2 : 1;
        }
        InfoDialog dialog(nullptr);
        dialog.setShapeItem(record);
        const QList<int> shown = shownRows(dialog);
        WxMeasureInfo table;
        table.addShapeItem(record);
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(p);
            // The expected cell text also says whether the point exists: an empty string starts
            // with its terminating zero.
            const bool present = *c.cells[p] != 0;
            EXPECT_EQ(c.cells[p], cells[p].toStdString());
            EXPECT_EQ(present, points[p].has_value());
            EXPECT_EQ(present, shown.contains(dialogRows[p]));
            EXPECT_EQ(present, A::cell(dialog, dialogRows[p])->isEditable());
            // Starts empty, so for an absent point getContent must leave it without a value or
            // clear it.
            std::optional<QPointF> inDialog;
            A::cell(dialog, dialogRows[p])->getContent(&inDialog);
            EXPECT_EQ(points[p], inDialog);
            // qobject_cast gives null if the column holds another kind of widget, which the
            // assertion below reports before the cell is used.
            auto *cell = qobject_cast<WxMeasureItem *>(
                WxMeasureInfoTestAccess::table(table)->cellWidget(0, tableColumns[p]));
            ASSERT_NE(nullptr, cell);
            EXPECT_EQ(present, cell->isEditable());
            std::optional<QPointF> inTable;
            cell->getContent(&inTable);
            EXPECT_EQ(points[p], inTable);
        }
    }
}

}  // namespace infodialog_test
} // namespace
} // namespace calvex::test
