// The result table: rows, the choice by clicks and keys, edits read back from the cells, column
// states and locks.

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/measure/infodialog.h"
#include "app/measure/infotable.h"
#include "app/measure/measure_cells.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasureitem.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "tests/app/support/measure_strings.h"
#include "tests/app/support/measure_test_access.h"
#include "tests/app/support/modal_script.h"

namespace calvex::test
{
namespace
{
namespace wxmeasureinfo_test
{
using A = WxMeasureInfoTestAccess;

// Builds a record with two end points 20 apart, in step with the length text "20", and with -1 in
// the measures that do not apply. An index of -1 asks the table to append the row; a real index
// picks the row to insert at or to update.
tagShapeItem row(const QString &name, int index = -1)
{
    tagShapeItem r;
    r.index = index;
    r.type = 5;
    r.name = name;
    r.visible = true;
    r.penColor = QColor("red");
    r.labels = {0x08};
    r.showLabels = {0x08};
    r.start = QPointF(10, 20);
    r.end = QPointF(30, 20);
    r.length = "20";
    r.angle = r.diameter = r.perimeter = r.area = r.distance = r.width = -1;
    return r;
}

// The table, the modifier state and the image size meet here: g_iMulti and the two WxShape sizes
// are shared by the whole process, so the fixture sets them before a test and puts them back after
// it. Otherwise one test's modifiers or image size would reach the next.
class ResultTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        measureStrings();
        g_iMulti = 0;
        savedW = WxShape::m_fW;
        savedH = WxShape::m_fH;
        WxShape::m_fW = 1000;
        WxShape::m_fH = 800;
    }
    void TearDown() override
    {
        // A test that stops between a key press and its release would leave a modifier bit set,
        // and the next plain click would then count as a ctrl or shift click.
        g_iMulti = 0;
        WxShape::m_fW = savedW;
        WxShape::m_fH = savedH;
    }
    void fill(int n)
    {
        // The records carry index -1 and so are appended in turn. On an empty table this puts "S0"
        // in row 0, "S1" in row 1 and so on, which the tests rely on when they name rows.
        for (int i = 0; i < n; ++i)
            info.addShapeItem(row(QString("S%1").arg(i)));
    }
    QStringList names() const
    {
        QStringList n;
        for (const tagShapeItem &r : info.m_shapeItems)
            n << r.name;
        return n;
    }
    // The cast is unchecked: it holds because the table puts a WxMeasureItem into its cells. The
    // row and column must exist, since a missing cell gives null and the callers use the result at
    // once.
    WxMeasureItem *cell(int r, int c)
    {
        return static_cast<WxMeasureItem *>(table()->cellWidget(r, c));
    }
    InfoTable *table() { return A::table(info); }
    // The slot takes an index and no modifiers, so ctrl and shift have to reach the table as key
    // events before the call. They are released afterwards, which brings g_iMulti back to 0 for
    // the next click.
    void click(int r, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        if (mods & Qt::ControlModifier)
            QTest::keyPress(&info, Qt::Key_Control);
        if (mods & Qt::ShiftModifier)
            QTest::keyPress(&info, Qt::Key_Shift);
        // Calling the slot directly leaves out the view's own mouse handling, so a selection seen
        // afterwards was made by the slot's code and not by Qt.
        info.onCellSingleClicked(table()->model()->index(r, 3));
        if (mods & Qt::ControlModifier)
            QTest::keyRelease(&info, Qt::Key_Control);
        if (mods & Qt::ShiftModifier)
            QTest::keyRelease(&info, Qt::Key_Shift);
    }
    QList<int> selectedRows()
    {
        QList<int> rows;
        // The selection model promises no order for its rows, so they are sorted before they are
        // compared with a fixed list.
        for (const QModelIndex &i : table()->selectionModel()->selectedRows())
            rows << i.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Posted messages as "code:value" since the last call.
    QStringList take(QSignalSpy &spy)
    {
        QStringList out;
        for (const QList<QVariant> &m : spy)
            out << QString("%1:%2").arg(m[0].toInt()).arg(m[1].toInt());
        spy.clear();
        return out;
    }

    // Members are built in the order of their declaration and before SetUp runs, so the call in
    // SetUp alone would come too late for info. Keep this member above it.
    struct Strings {
        Strings() { measureStrings(); }
    } strings; // before the table, which reads its headers at construction
    WxMeasureInfo info;
    double savedW = 0, savedH = 0;
};

// Insertion goes by the record's index. With S0 S1 S2 in place, index 1 puts "at1" before S1;
// index 4 equals the row count by then and appends; -5 is out of range and appends as well.
TEST_F(ResultTable, RowsAppendInsertRemoveAndWidths)
{
    QSignalSpy posted(&info, &WxMeasureInfo::postTableMsg);
    fill(3);
    info.addShapeItem(row("at1", 1));
    info.addShapeItem(row("end", 4));
    info.addShapeItem(row("neg", -5));
    EXPECT_EQ("S0 at1 S1 S2 end neg", names().join(" ").toStdString());
    for (int r = 0; r < info.rowCount(); ++r)
        EXPECT_EQ(r, info.getShapeItem(r).index); // records follow their rows
    EXPECT_EQ(6, table()->rowCount());
    // The label column (4) is as wide as its longest choice; -1 stands for that width.
    const int widths[19] = {60,  60,  100, 100, -1,  100, 140, 140, 140, 100,
                            100, 100, 100, 100, 100, 100, 90,  90,  90};
    // A cell made without a table gives the width that the column should have taken. The check
    // against 90 makes sure the strings really widen it; at the bare minimum the column test could
    // not tell a fitted width from a fixed one.
    const int labelWidth = WxMeasureItem(eItemLabel, nullptr).minimumWidth();
    EXPECT_LT(90, labelWidth) << "the ids of these strings are longer than 90 pixels";
    for (int c = 0; c < 19; ++c)
        EXPECT_EQ(widths[c] < 0 ? labelWidth : widths[c], table()->columnWidth(c)) << c;

    // The record's own index chooses the row: index 2 replaces S1, which "at1" had pushed down
    // from row 1.
    tagShapeItem changed = row("renamed", 2);
    info.updateShapeItem(changed);
    QString shown;
    cell(2, 3)->getContent(&shown);
    EXPECT_EQ("renamed", shown.toStdString());
    info.updateShapeItem(row("far", 99)); // nothing
    EXPECT_TRUE(posted.isEmpty());        // refills post nothing

    // A row out of range gives a default record instead of failing. Its area is 0, not the -1 that
    // marks a measure without a value, so callers must not take it for a real row.
    const tagShapeItem empty = info.getShapeItem(99);
    EXPECT_TRUE(empty.name.isNull());
    EXPECT_FALSE(empty.penColor.isValid());
    EXPECT_EQ(0, empty.area);

    info.rmShapeItem(6); // past the end
    EXPECT_EQ(6, info.rowCount());
    // Removing row 0 moves the rest up by one, so "at1" becomes the first row.
    info.rmShapeItem(0);
    EXPECT_EQ("at1 renamed S2 end neg", names().join(" ").toStdString());
    // For removal -1 means the whole table, while for insertion it means the end.
    info.rmShapeItem(-1);
    EXPECT_EQ(0, info.rowCount());
    EXPECT_EQ(0, table()->rowCount());
    EXPECT_TRUE(posted.isEmpty());
}

// The steps share one table and run in order, so each starts from the choice and the anchor that
// the one before it left. Moving a step changes what the later ones should expect.
TEST_F(ResultTable, ChoiceByClicksAndKeys)
{
    fill(5);
    QSignalSpy posted(&info, &WxMeasureInfo::postTableMsg);
    struct Step {
        const char *what;
        std::function<void()> act;
        QList<int> chosen;
        QStringList messages;
    };
    // Message 6 carries a row chosen alone, 7 a row switched by ctrl and 8 a range. The first
    // shift click has no anchor to reach from, so it chooses nothing and posts nothing.
    const Step steps[] = {
        {"first shift click", [&] { click(3, Qt::ShiftModifier); }, {}, {}},
        {"click 2", [&] { click(2); }, {2}, {"6:2"}},
        {"ctrl 4, ctrl 2",
         [&] {
             // Ctrl switches a row either way: from {2} the first click gives {2, 4} and the
             // second takes 2 out again, leaving {4}. Both post message 7, so the message does not
             // say which way the row went.
             click(4, Qt::ControlModifier);
             click(2, Qt::ControlModifier);
         },
         {4},
         {"7:4", "7:2"}},
        {"click 2, shift 4",
         [&] {
             // The plain click moves the anchor to 2 and the shift click reaches from there to 4.
             // The range travels as one number, 4 in the upper half and 2 in the lower: 4 * 65536
             // + 2 = 262146.
             click(2);
             click(4, Qt::ShiftModifier);
         },
         {2, 3, 4},
         {"6:2", QString("8:%1").arg((4 << 16) | 2)}},
        {"ctrl+a",
         [&] {
             // The A key is sent without a modifier of its own, so the table must know ctrl from
             // the key press that it saw earlier. With five rows the message holds 5 in the upper
             // half and 0 in the lower, 327680.
             QTest::keyPress(&info, Qt::Key_Control);
             QTest::keyClick(&info, Qt::Key_A);
             QTest::keyRelease(&info, Qt::Key_Control);
         },
         {0, 1, 2, 3, 4},
         {QString("8:%1").arg(5 << 16)}},
        {"a alone", [&] { QTest::keyClick(&info, Qt::Key_A); }, {0, 1, 2, 3, 4}, {}},
        {"escape", [&] { QTest::keyClick(&info, Qt::Key_Escape); }, {}, {"8:-1"}},
        {"chosen from outside",
         [&] {
             // The call with false adds row 3 and keeps row 1, and -1 leaves the choice as it is.
             // Nothing is posted for choices that come in this way, so they do not echo back to
             // whoever made them.
             info.choseShapeItem(1, true);
             info.choseShapeItem(3, false);
             info.choseShapeItem(-1, true);
         },
         {1, 3},
         {}},
    };
    for (const Step &s : steps) {
        s.act();
        EXPECT_EQ(s.chosen, info.chosenRows()) << s.what;
        EXPECT_EQ(s.messages, take(posted)) << s.what;
        EXPECT_EQ(0, g_iMulti) << s.what;
    }
    // The chosen rows and the view's selection are held apart, so both are compared: the list
    // could be right while the highlighted rows are not.
    EXPECT_EQ((QList<int>{1, 3}), selectedRows());

    // Ctrl is bit 1 and shift is bit 2, so both together give 3. A release clears its own bit and
    // leaves the other: 3 becomes 2 when ctrl goes up first.
    QTest::keyPress(&info, Qt::Key_Control);
    EXPECT_EQ(1, g_iMulti);
    QTest::keyPress(&info, Qt::Key_Shift);
    EXPECT_EQ(3, g_iMulti);
    QTest::keyRelease(&info, Qt::Key_Control);
    EXPECT_EQ(2, g_iMulti);
    QTest::keyRelease(&info, Qt::Key_Shift);
    EXPECT_EQ(0, g_iMulti);

    // With no rows the range is 0 in both halves, so "8:0" is still posted although nothing gets
    // chosen. It differs from the "8:-1" of the escape key.
    WxMeasureInfo empty;
    QSignalSpy emptyPosted(&empty, &WxMeasureInfo::postTableMsg);
    QTest::keyPress(&empty, Qt::Key_Control);
    QTest::keyClick(&empty, Qt::Key_A);
    QTest::keyRelease(&empty, Qt::Key_Control);
    EXPECT_EQ(QStringList{"8:0"}, take(emptyPosted));
    EXPECT_TRUE(empty.chosenRows().isEmpty());
}

// The choice is kept as row numbers, which have to move with the rows. From {1, 3}, removing row 1
// drops it and turns 3 into 2; inserting at row 0 turns that 2 into 3.
TEST_F(ResultTable, ChoiceFollowsInsertedAndRemovedRows)
{
    fill(5);
    click(1);
    click(3, Qt::ControlModifier);
    ASSERT_EQ((QList<int>{1, 3}), info.chosenRows());
    info.rmShapeItem(1);
    EXPECT_EQ(QList<int>{2}, info.chosenRows());
    EXPECT_EQ(-1, A::anchor(info)); // the anchor's row went
    info.addShapeItem(row("new", 0));
    EXPECT_EQ(QList<int>{3}, info.chosenRows());

    // Gives the table a choice and an anchor again, so that emptying it has both to clear.
    click(2);
    info.rmShapeItem(-1);
    EXPECT_TRUE(info.chosenRows().isEmpty());
    fill(5);
    QSignalSpy posted(&info, &WxMeasureInfo::postTableMsg);
    click(4, Qt::ShiftModifier); // no anchor after emptying: only sets it
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(info.chosenRows().isEmpty());
    // The anchor is now row 4 and the click lies above it: a range works upwards as well as
    // downwards.
    click(2, Qt::ShiftModifier);
    EXPECT_EQ((QList<int>{2, 3, 4}), info.chosenRows());
}

TEST_F(ResultTable, EditsAreReadBackFromTheCells)
{
    fill(3);
    tagShapeItem centred = row("C", 2);
    // The records from row() have no centre, and a point cell without a point cannot be edited
    // into one. Row 2 therefore gets a centre before its x is typed.
    centred.center = QPointF(50, 60);
    info.updateShapeItem(centred);
    QSignalSpy posted(&info, &WxMeasureInfo::postTableMsg);

    // Typing into the line editor and pressing Return takes the path of a real edit: the cell
    // reports, the table reads the row back into its record and posts message 1 with the row.
    auto *name = static_cast<InfoBaseItem *>(cell(1, 3)->innerWidget());
    name->setEditState(true);
    name->lineEdit()->setText("Edge");
    QTest::keyClick(name->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(QStringList{"1:1"}, take(posted));
    EXPECT_EQ("Edge", info.getShapeItem(1).name.toStdString());

    auto *point = static_cast<InfoPointItem *>(cell(2, 6)->innerWidget());
    point->xItem()->setEditState(true);
    point->xItem()->lineEdit()->setText("-5");
    QTest::keyClick(point->xItem()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(QStringList{"1:2"}, take(posted));
    // The typed -5 lies left of the image and comes back as 0, while y keeps its 60.
    EXPECT_EQ(QPointF(0, 60), info.getShapeItem(2).center);

    // The same width again: equal record, nothing posted.
    static_cast<PenWidthItem *>(cell(0, 16)->innerWidget())->setValue(0);
    EXPECT_TRUE(take(posted).isEmpty());
    // Entry 9 of the colour list is gold. Row 0 starts at red, entry 0, so the record really
    // changes and the edit is posted.
    static_cast<PenColorItem *>(cell(0, 17)->innerWidget())->setCurrentIndex(9);
    EXPECT_EQ(QStringList{"1:0"}, take(posted));
    EXPECT_EQ(QColor("gold"), info.getShapeItem(0).penColor);

    // Double click: the row becomes current, and an accepted dialog posts the edit.
    ModalScript script({{"InfoDialog",
                         [](QWidget *w) {
                             w->findChild<QLineEdit *>()->setText("Dialog");
                             // The button is found by its text, which is the bare id because the
                             // test strings stand in for a language. Pressing it accepts the
                             // dialog with the text set just before.
                             for (QPushButton *b : w->findChildren<QPushButton *>())
                                 if (b->text() == "ids_ok")
                                     QTest::mouseClick(b, Qt::LeftButton);
                         }},
                        {"InfoDialog", ModalScript::escape()}});
    // The order of the two messages matters: the row is made current first, and the edit follows
    // once the dialog is accepted. The second dialog is left with escape, so row 0 posts just its
    // choice.
    info.onCellDoubleClicked(table()->model()->index(1, 4));
    EXPECT_EQ((QStringList{"6:1", "1:1"}), take(posted));
    EXPECT_EQ("Dialog", info.getShapeItem(1).name.toStdString());
    info.onCellDoubleClicked(table()->model()->index(0, 4));
    EXPECT_EQ(QStringList{"6:0"}, take(posted));
    info.onCellDoubleClicked(table()->model()->index(7, 4)); // no such row
    EXPECT_TRUE(take(posted).isEmpty());
    EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join("; ").toStdString();
}

// The lock is column 1. Locking disables the other 18 editors of that row and leaves the button
// working, as nothing else in the row could undo the lock.
TEST_F(ResultTable, LockedRowKeepsOnlyItsLockButton)
{
    fill(2);
    auto enabledColumns = [&](int r) {
        QList<int> on;
        for (int c = 0; c < 19; ++c)
            if (cell(r, c)->innerWidget()->isEnabled())
                on << c;
        return on;
    };
    QList<int> all;
    for (int c = 0; c < 19; ++c)
        all << c;
    EXPECT_EQ(all, enabledColumns(1));
    QSignalSpy posted(&info, &WxMeasureInfo::postTableMsg);
    QTest::mouseClick(static_cast<QPushButton *>(cell(1, 1)->innerWidget()), Qt::LeftButton);
    EXPECT_EQ(QStringList{"1:1"}, take(posted));
    EXPECT_TRUE(info.getShapeItem(1).lock);
    EXPECT_EQ(QList<int>{1}, enabledColumns(1)); // at once, before the manager answers
    // Feeding the record back plays the manager's answer. The refill must keep the editors
    // disabled and must not touch row 0.
    tagShapeItem locked = info.getShapeItem(1);
    info.updateShapeItem(locked);
    EXPECT_EQ(QList<int>{1}, enabledColumns(1));
    EXPECT_EQ(all, enabledColumns(0));
    // This click works only while the lock button is enabled, because Qt gives a disabled widget
    // no mouse clicks.
    QTest::mouseClick(static_cast<QPushButton *>(cell(1, 1)->innerWidget()), Qt::LeftButton);
    EXPECT_EQ(all, enabledColumns(1));
}

}  // namespace wxmeasureinfo_test
} // namespace
} // namespace calvex::test
