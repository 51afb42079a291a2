// The measurement tool bar: its entries, the two lists, the calibration refill, the tools with
// alternatives and the layer switch.

#include <QActionGroup>
#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/measure/infotable.h"
#include "app/measure/wxaction.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "tests/app/support/measure_strings.h"
#include "tests/app/support/measure_test_access.h"


namespace calvex::test
{
namespace
{
namespace wxmeasurebar_test
{
using A = WxMeasureBarTestAccess;

// Pins the bar as a user first meets it: the order of the entries, the texts at the start and what
// is still disabled. The entry positions are checked by kind first and then by identity, so a
// moved action fails here before it confuses the index-based tests below.
TEST(WxMeasureBar, EntriesInBarOrderAndStartState)
{
    measureStrings();
    WxMeasureBar bar;
    const QList<QAction *> entries = bar.actions();
    ASSERT_EQ(27, entries.size());
    // s separator, w list, t tool, a other action
    QString shape;
    // Separators are tested first, then the more specific action types, so each entry gets exactly
    // one letter.
    for (QAction *a : entries)
        shape += a->isSeparator()                   ? 's'
                 : qobject_cast<WxAction *>(a)      ? 't'
                 : qobject_cast<QWidgetAction *>(a) ? 'w'
                                                    : 'a';
    // Two lists, the select tool on its own between separators, 15 more tools, then the actions at
    // 20, 22, 24 and 25 that are identified below.
    EXPECT_EQ("wwststttttttttttttttasasaas", shape.toStdString());
    EXPECT_EQ(bar.unitList(), bar.widgetForAction(entries[0]));
    EXPECT_EQ(bar.calibrationList(), bar.widgetForAction(entries[1]));
    QList<int> types;
    for (WxAction *t : A::tools(bar))
        types << t->actType();
    // The types are not consecutive: 18, for instance, has no button of its own and is reached
    // through the menu of tool 16.
    EXPECT_EQ((QList<int>{0, 1, 4, 2, 5, 8, 10, 12, 13, 14, 15, 16, 19, 21, 22, 23}), types);
    EXPECT_EQ(A::scaleBar(bar), entries[20]);
    EXPECT_EQ(A::calibrate(bar), entries[22]);
    EXPECT_EQ(A::layer(bar), entries[24]);
    EXPECT_EQ(A::exportCsv(bar), entries[25]);
    // The delete-all action belongs to the bar object but is not one of its entries.
    EXPECT_FALSE(entries.contains(A::deleteAll(bar)));

    EXPECT_EQ(Qt::TopToolBarArea, bar.allowedAreas());
    EXPECT_FALSE(bar.isFloatable());
    EXPECT_EQ(QSize(TOOLBARSIZE, TOOLBARSIZE), bar.iconSize());
    EXPECT_FALSE(bar.isEnabled());
    for (WxAction *t : A::tools(bar))
        EXPECT_FALSE(t->isChecked());
    EXPECT_EQ("ids_pixel", bar.unitList()->currentText().toStdString());
    // Pixels come first and the six length units follow, so a unit's index here is one higher than
    // in the calibration dialog.
    EXPECT_EQ(7, bar.unitList()->count());
    EXPECT_EQ("ids_um(ids_abbrum)", bar.unitList()->itemText(2).toStdString());
    EXPECT_EQ("NA", bar.calibrationList()->currentText().toStdString());
    EXPECT_EQ("Layer Mode", A::layer(bar)->toolTip().toStdString());
    EXPECT_FALSE(A::exportCsv(bar)->isEnabled());
    EXPECT_FALSE(A::deleteAll(bar)->isEnabled());
    EXPECT_EQ(DpiScale(90), bar.calibrationList()->width());
}

TEST(WxMeasureBar, ListsClampAndEmitOnlyOnChange)
{
    measureStrings();
    WxMeasureBar bar;
    QSignalSpy unit(&bar, &WxMeasureBar::curUnitChanged);
    QSignalSpy magnify(&bar, &WxMeasureBar::curMagnifyChanged);
    // Seven entries, so 9 is clamped to the last index, 6, and -3 below to 0.
    bar.setUnitIndex(9);
    EXPECT_EQ(6, bar.unitList()->currentIndex());
    bar.setUnitIndex(-3);
    EXPECT_EQ(0, bar.unitList()->currentIndex());
    bar.setUnitIndex(0);
    // 9 and -3 each changed the index; setting 0 again did not, so it emits nothing.
    EXPECT_EQ(2, unit.count());
    bar.addCalibrations({{"10x", 1e6, 2}, {"40x", 4e6, 2}});
    // Refilling the list emits index changes of its own, which must not be counted below.
    magnify.clear();
    // "NA" plus two calibrations makes three entries, so 5 is clamped to 2. Setting 2 again is
    // then no change, which leaves one signal.
    bar.setMagnifyIndex(5);
    EXPECT_EQ(2, bar.calibrationList()->currentIndex());
    bar.setMagnifyIndex(2);
    EXPECT_EQ(1, magnify.count());
}

TEST(WxMeasureBar, CalibrationRefillClimbsBackToTheChosenEntry)
{
    measureStrings();
    WxMeasureBar bar;
    bar.addCalibrations({{"4x", 4e5, 2}, {"10x", 1e6, 2}, {"40x", 4e6, 2}});
    // Index 0 is "NA", so 2 is "10x".
    bar.setMagnifyIndex(2);
    QSignalSpy magnify(&bar, &WxMeasureBar::curMagnifyChanged);
    bar.addCalibrations({{"a", 1, 1}, {"b", 2, 2}, {"c", 3, 3}});
    QList<int> emitted;
    for (const QList<QVariant> &m : magnify)
        emitted << m[0].toInt();
    // Clearing the list gives -1 and the new "NA" entry gives 0; the bar then steps up one index
    // at a time to the old position. Listeners see each step, so they must cope with -1 and with
    // the passing indexes.
    EXPECT_EQ((QList<int>{-1, 0, 1, 2}), emitted);
    EXPECT_EQ(2, bar.calibrationList()->currentIndex());
    // The choice is kept by position, not by name: the second calibration was "10x" and is now
    // "b".
    EXPECT_EQ("b", bar.calibrationList()->currentText().toStdString());
    // With no calibrations left the old index 2 cannot be reached again, so the list ends on "NA".
    bar.addCalibrations({});
    EXPECT_EQ(1, bar.calibrationList()->count());
    EXPECT_EQ(0, bar.calibrationList()->currentIndex());
}

TEST(WxMeasureBar, ToolsAlternativesLayerAndSelectMode)
{
    measureStrings();
    WxMeasureBar bar;
    bar.setEnabled(true);
    QSignalSpy clicked(&bar, &WxMeasureBar::clicked);
    WxAction *circle = A::tools(bar)[11];
    ASSERT_EQ(16, circle->actType());
    ASSERT_NE(nullptr, circle->menu());
    // The third alternative of tool 16 is type 18. Choosing it emits at once and makes it the
    // tool's current type.
    circle->menu()->actions()[2]->trigger();
    // Pressing the button itself now repeats the chosen 18 instead of going back to 16.
    circle->trigger();
    ASSERT_EQ(2, clicked.count());
    EXPECT_EQ(18, clicked[0][0].toInt());
    EXPECT_EQ(18, clicked[1][0].toInt());
    EXPECT_TRUE(circle->isChecked());
    // The button keeps its family icon: compare the pixels of the bar's resource image.
    EXPECT_EQ(QIcon(":/images/measure/circle.svg").pixmap(22).toImage(),
              circle->icon().pixmap(22).toImage());

    A::tools(bar)[1]->trigger();
    EXPECT_EQ(1, clicked.last()[0].toInt());
    EXPECT_FALSE(circle->isChecked()); // one tool at a time

    QSignalSpy layer(&bar, &WxMeasureBar::saveWithLayer);
    A::layer(bar)->trigger();
    A::layer(bar)->trigger();
    ASSERT_EQ(2, layer.count());
    // The bar starts in layer mode, so the first press switches it off and the second on again.
    EXPECT_FALSE(layer[0][0].toBool());
    EXPECT_TRUE(layer[1][0].toBool());
    EXPECT_EQ("Layer Mode", A::layer(bar)->toolTip().toStdString());
    // Setting the mode from code updates tooltip and icon but emits nothing, so the count stays at
    // 2.
    bar.setWithLayer(false);
    EXPECT_EQ(2, layer.count());
    EXPECT_EQ("Burn Mode", A::layer(bar)->toolTip().toStdString());
    EXPECT_EQ(QIcon(":/images/measure/layerburn.svg").pixmap(22).toImage(),
              A::layer(bar)->icon().pixmap(22).toImage());

    clicked.clear();
    // Checks the select tool without a clicked signal, unlike trigger(), so callers can reset the
    // bar without being called back.
    bar.setSelectMode();
    EXPECT_TRUE(A::tools(bar)[0]->isChecked());
    EXPECT_FALSE(A::tools(bar)[1]->isChecked());
    EXPECT_EQ(0, clicked.count());
}

TEST(WxMeasureBar, TwoEnableSetsWorkApart)
{
    measureStrings();
    WxMeasureBar bar;
    // setEnable() governs export, delete-all and layer; enableBtn() governs the tools, scale bar,
    // calibrate and both lists. Neither touches the other's set, and setEnable() is not
    // QWidget::setEnabled().
    bar.setEnable(true);
    EXPECT_TRUE(A::exportCsv(bar)->isEnabled());
    EXPECT_TRUE(A::deleteAll(bar)->isEnabled());
    EXPECT_TRUE(A::layer(bar)->isEnabled());
    bar.enableBtn(false);
    EXPECT_TRUE(A::exportCsv(bar)->isEnabled());
    for (WxAction *t : A::tools(bar))
        EXPECT_FALSE(t->isEnabled());
    EXPECT_FALSE(A::scaleBar(bar)->isEnabled());
    EXPECT_FALSE(A::calibrate(bar)->isEnabled());
    EXPECT_FALSE(bar.unitList()->isEnabled());
    EXPECT_FALSE(bar.calibrationList()->isEnabled());
    // The reverse mix: the layer switch stays off although enableBtn() turns its own set on.
    bar.setEnable(false);
    bar.enableBtn(true);
    EXPECT_FALSE(A::layer(bar)->isEnabled());
    EXPECT_TRUE(A::calibrate(bar)->isEnabled());
}

TEST(WxMeasureInfo, ColumnStatesNeedOneFlagPerColumn)
{
    measureStrings();
    WxMeasureInfo info;
    QList<bool> states;
    // One flag for each of the 19 columns, true for shown; columns 3 and 9 are to be hidden.
    for (int i = 0; i < 19; ++i)
        states << (i != 3 && i != 9);
    info.setShapeItemStates(states);
    auto hiddenColumns = [&] {
        QList<int> hidden;
        for (int i = 0; i < 19; ++i)
            if (WxMeasureInfoTestAccess::table(info)->isColumnHidden(i))
                hidden << i;
        return hidden;
    };
    EXPECT_EQ((QList<int>{3, 9}), hiddenColumns());
    // A list one too long, one too short or empty is dropped whole. The flags are all false, so if
    // even part of a list were applied more columns would vanish and the check below would fail.
    for (int n : {20, 18, 0}) // ignored
        info.setShapeItemStates(QVector<bool>(n, false).toList());
    EXPECT_EQ((QList<int>{3, 9}), hiddenColumns());
}

}  // namespace wxmeasurebar_test
} // namespace
} // namespace calvex::test
