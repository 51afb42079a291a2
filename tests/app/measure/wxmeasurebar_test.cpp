// The measurement tool bar's lists and the result table's column states.

#include <QComboBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "app/measure/wxmeasurebar.h"
#include "app/measure/infotable.h"
#include "app/measure/wxmeasureinfo.h"
#include "tests/app/support/string_table_fixture.h"

struct WxMeasureInfoTestAccess {
    static bool hidden(const WxMeasureInfo &info, int column)
    {
        return info.m_table->isColumnHidden(column);
    }
};

namespace calvex::test
{
namespace
{

TEST(WxMeasureBar, ListsAndClampedSelection)
{
    identityStrings({});
    WxMeasureBar bar;
    EXPECT_EQ(7, bar.unitList()->count());
    bar.addCalibrations({{"10x", 1e6, 2}, {"40x", 4e6, 2}});
    ASSERT_EQ(3, bar.calibrationList()->count());
    EXPECT_EQ("40x", bar.calibrationList()->itemText(2).toStdString());
    struct Case {
        int asked, magnify, unit;
    };
    for (const Case c : {Case{-5, 0, 0}, Case{1, 1, 1}, Case{2, 2, 2}, Case{99, 2, 6}}) {
        bar.setMagnifyIndex(c.asked);
        bar.setUnitIndex(c.asked);
        EXPECT_EQ(c.magnify, bar.calibrationList()->currentIndex()) << c.asked;
        EXPECT_EQ(c.unit, bar.unitList()->currentIndex()) << c.asked;
    }
    bar.addCalibrations({});
    EXPECT_EQ(1, bar.calibrationList()->count());
}

TEST(WxMeasureInfo, ColumnStatesNeedOneFlagPerColumn)
{
    identityStrings({});
    WxMeasureInfo info;
    QList<bool> states;
    for (int i = 0; i < 19; ++i)
        states << (i != 3);
    info.setShapeItemStates(states);
    auto hiddenColumns = [&] {
        QList<int> hidden;
        for (int i = 0; i < 19; ++i)
            if (WxMeasureInfoTestAccess::hidden(info, i))
                hidden << i;
        return hidden;
    };
    EXPECT_EQ(QList<int>{3}, hiddenColumns());
    for (int n : {20, 18, 0}) // ignored
        info.setShapeItemStates(QVector<bool>(n, false).toList());
    EXPECT_EQ(QList<int>{3}, hiddenColumns());
    tagShapeItem row;
    row.name = "n";
    info.addShapeItem(row);
    info.addShapeItem(row);
    EXPECT_EQ(2, info.rowCount());
    info.rmShapeItem(5); // out of range: nothing
    EXPECT_EQ(2, info.rowCount());
    info.rmShapeItem(-1);
    EXPECT_EQ(0, info.rowCount());
}

} // namespace
} // namespace calvex::test
