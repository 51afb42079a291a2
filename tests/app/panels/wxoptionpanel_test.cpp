// The options page of the measurement table's columns.

#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panels/wxoptionpanel.h"
#include "app/shape_vocabulary.h"
#include "tests/app/support/measure_strings.h"

// Checks the column list of the options page through real mouse clicks and through its getStates()
// and setStates() pair. The access struct supplies the list widget, and the expected row texts
// come from getInfoList(), so rows and states share one index.
struct WxOptionPanelTestAccess {
    static QListWidget *list(WxOptionPanel &p) { return p.m_list; }
};

namespace calvex::test
{
namespace
{

TEST(WxOptionPanel, ColumnsAreCheckedAndOnlyMeasuredOnesToggle)
{
    measureStrings();
    WxOptionPanel panel;
    QListWidget *list = WxOptionPanelTestAccess::list(panel);
    const QStringList columns = getInfoList(true);
    // Fatal, because the loop below indexes 19 rows.
    ASSERT_EQ(19, list->count());
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(columns[i], list->item(i)->text()) << i;
    EXPECT_EQ(QList<bool>() << QVector<bool>(19, true).toList(), panel.getStates());
    EXPECT_TRUE(list->alternatingRowColors());

    panel.resize(300, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    auto clickRow = [&](const QString &name) {
        QListWidgetItem *item = list->findItems(name, Qt::MatchExactly).value(0);
        ASSERT_NE(nullptr, item);
        // A row outside the viewport could not be hit by a click at its rectangle.
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
    };
    // These two rows are fixed: a click leaves them checked.
    clickRow("ids_lock");
    clickRow("ids_type");
    EXPECT_EQ(QVector<bool>(19, true).toList(), panel.getStates());
    clickRow("ids_sheet3");
    QList<bool> expected = QVector<bool>(19, true).toList();
    // "ids_sheet3" is row 9, so only that state flips.
    expected[9] = false;
    EXPECT_EQ(expected, panel.getStates());
    clickRow("ids_sheet3");
    EXPECT_EQ(QVector<bool>(19, true).toList(), panel.getStates());

    // A list of 18 states does not fit 19 rows and must be ignored as a whole.
    panel.setStates(QVector<bool>(18, false).toList());
    EXPECT_EQ(QVector<bool>(19, true).toList(), panel.getStates());
    panel.setStates(expected);
    EXPECT_EQ(expected, panel.getStates());
}

} // namespace
} // namespace calvex::test
