// Clicks on the result grid: the click timer tells single from double clicks, and a click on
// the current row edits the clicked cell.

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/measure/infotable.h"
#include "app/measure/wxmeasureitem.h"
#include "tests/app/support/measure_strings.h"

namespace calvex::test
{
namespace
{

// Drives a three-row InfoTable with mouse events and direct slot calls, then reads back the click
// timer, the current row, the emitted signals and the edit state of the point cells. Each test
// gets a fresh table, which SetUp fills and shows before cell positions are asked for. A left
// press on a cell starts the timer; the tests then let a double click cancel it or call
// onSingleClicked themselves instead of waiting for the timeout.
class InfoTableClicks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        measureStrings();
        table.setRowCount(3);
        table.setColumnWidth(0, 60);
        table.setColumnWidth(1, 200);
        // The cell widgets are made without a parent because setCellWidget hands them to the
        // table, which then owns them.
        for (int r = 0; r < 3; ++r) {
            table.setCellWidget(r, 0, new WxMeasureItem(eItemNumber, nullptr));
            auto *p = new WxMeasureItem(eItemPoint, nullptr);
            p->setEditable(true);
            p->setContent(QPointF(1 + r, 2));
            table.setCellWidget(r, 1, p);
        }
        table.resize(400, 200);
        table.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    }
    // dx counts from the cell's left edge, so in the 200 pixel wide point column 10 lies in the
    // left half (x) and 190 in the right half (y).
    QPoint inCell(int row, int column, int dx) const
    {
        const QRect r = table.visualRect(table.model()->index(row, column));
        return QPoint(r.left() + dx, r.center().y());
    }
    // QTest takes a null position for the widget's centre, so presses are sent as they are.
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseButtonPress, at, table.viewport()->mapToGlobal(at), button,
                      button, Qt::NoModifier);
        QApplication::sendEvent(table.viewport(), &e);
    }
    // Both casts are unchecked, so row must be 0 to 2, where SetUp put an eItemPoint widget in
    // column 1.
    InfoPointItem *point(int row) const
    {
        return static_cast<InfoPointItem *>(
            static_cast<WxMeasureItem *>(table.cellWidget(row, 1))->innerWidget());
    }

    InfoTable table{{"ids_sheet4", "ids_sheet2"}, true, nullptr};
};

TEST_F(InfoTableClicks, TimerStartsOnlyForALeftPressOnACell)
{
    table.setCurrentCell(1, 0);
    press(QPoint(0, 0));
    EXPECT_FALSE(table.clickTimer()->isActive());
    // The press at (0, 0) also drops the current row, which was 1 before it.
    EXPECT_EQ(-1, table.currentRow());
    press(inCell(1, 0, 10), Qt::RightButton);
    EXPECT_FALSE(table.clickTimer()->isActive());
    press(QPoint(390, 190)); // below the rows
    EXPECT_FALSE(table.clickTimer()->isActive());
    press(inCell(1, 0, 10));
    EXPECT_TRUE(table.clickTimer()->isActive());
    EXPECT_EQ(200, table.clickTimer()->interval());
}

TEST_F(InfoTableClicks, DoubleClickReplacesTheSingleClick)
{
    QSignalSpy single(&table, &InfoTable::tableCellSingleClicked);
    QSignalSpy dbl(&table, &InfoTable::tableCellDoubleClicked);
    const QPoint at = inCell(2, 0, 10);
    press(at);
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, at);
    // The first press started the timer, so the double click has to stop it; otherwise a timeout
    // could still report a single click after the count below was taken.
    EXPECT_FALSE(table.clickTimer()->isActive());
    ASSERT_EQ(1, dbl.count());
    EXPECT_EQ(2, dbl[0][0].toModelIndex().row());
    EXPECT_EQ(0, single.count());
    EXPECT_EQ(2, table.currentRow());
}

TEST_F(InfoTableClicks, ClickOnTheCurrentRowEditsTheCellOtherwiseSelects)
{
    QSignalSpy single(&table, &InfoTable::tableCellSingleClicked);
    // Another row: selected only.
    press(inCell(1, 1, 190));
    table.onSingleClicked();
    EXPECT_EQ(1, table.currentRow());
    EXPECT_FALSE(point(1)->xItem()->isEditing() || point(1)->yItem()->isEditing());
    // The current row: the clicked half of the point cell.
    press(inCell(1, 1, 190));
    table.onSingleClicked();
    EXPECT_TRUE(point(1)->yItem()->isEditing());
    EXPECT_FALSE(point(1)->xItem()->isEditing());
    press(inCell(1, 1, 10));
    table.onSingleClicked();
    EXPECT_TRUE(point(1)->xItem()->isEditing());
    EXPECT_FALSE(table.clickTimer()->isActive());
    // One signal per onSingleClicked call, whether the call selected a row or opened an editor.
    EXPECT_EQ(3, single.count());
}

} // namespace
} // namespace calvex::test
