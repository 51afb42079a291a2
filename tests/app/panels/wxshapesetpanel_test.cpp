// The options page of the shape kinds' default pens.

#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/measure/measure_cells.h"
#include "app/measure/wxmeasureitem.h"
#include "app/panels/wxshapesetpanel.h"
#include "app/shape_vocabulary.h"
#include "tests/app/support/measure_strings.h"

// Compares the panel's shapeProps list with an expected list, both turned to text by describe(),
// after the default button, an editor or setProps has acted on it. The access struct opens the
// private tree and the per-kind items, so the tests can drive the same editors a user would. The
// expected lists start from defaults() and change single fields, so a write to a wrong kind shows
// up as a difference.
struct WxShapeSetPanelTestAccess {
    static QTreeWidget *tree(WxShapeSetPanel &p) { return p.m_tree; }
    static PropTreeItem *item(WxShapeSetPanel &p, int kind) { return p.item(kind); }
};

namespace calvex::test
{
namespace
{
namespace wxshapesetpanel_test
{
using A = WxShapeSetPanelTestAccess;

// Gives one word per entry, such as "1:3:2:#00ff00" for kind 1, width 3, style 2 and lime, so a
// failed comparison prints the whole list. The colour name carries no alpha, so alpha is not
// compared.
QString describe(const QList<tagShapeProperty> &props)
{
    QStringList rows;
    for (const tagShapeProperty &p : props)
        rows << QString("%1:%2:%3:%4").arg(p.type).arg(p.width).arg(p.style).arg(p.color.name());
    return rows.join(" ");
}

// Entry i has type i, so a list index and a shape kind are interchangeable in these tests.
QList<tagShapeProperty> defaults()
{
    QList<tagShapeProperty> rows;
    for (int i = 0; i < 25; ++i)
        rows << tagShapeProperty{i, 0, 0, getDefColor(eShapeType(i))};
    return rows;
}

TEST(WxShapeSetPanel, OneRowPerKindAndTheDefaultButton)
{
    measureStrings();
    WxShapeSetPanel panel;
    QTreeWidget *tree = A::tree(panel);
    ASSERT_EQ(25, tree->topLevelItemCount());
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(typeToStringFull(eShapeType(i)), tree->topLevelItem(i)->text(0)) << i;
        EXPECT_TRUE(tree->topLevelItem(i)->isExpanded()) << i;
        ASSERT_NE(nullptr, A::item(panel, i)) << i;
    }
    // The button is found by its caption, here the string id. If no button matched, shapeProps
    // would stay empty and the comparison below would fail.
    for (QPushButton *b : panel.findChildren<QPushButton *>())
        if (b->text() == "ids_default")
            b->click();
    EXPECT_EQ(describe(defaults()), describe(panel.shapeProps));
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(getDefColor(eShapeType(i)), A::item(panel, i)->getColor()) << i;
}

TEST(WxShapeSetPanel, EditorsWriteOnlyTheirOwnKind)
{
    measureStrings();
    WxShapeSetPanel panel;
    QList<tagShapeProperty> props = defaults();
    props[1].width = 3;
    props[1].style = 2;
    props[1].color = QColor("lime");
    panel.setProps(props);
    EXPECT_EQ(describe(props), describe(panel.shapeProps)); // filling writes nothing back
    EXPECT_EQ(3, A::item(panel, 1)->getWidth());
    EXPECT_EQ(ePenDot, A::item(panel, 1)->getStyle());

    auto *colour = A::item(panel, 1)->findChildren<PenColorItem *>().value(0);
    ASSERT_NE(nullptr, colour);
    // Index 9 of the colour list is gold. The whole list is compared afterwards, so width 3 and
    // style 2 of kind 1 must survive the colour edit too.
    colour->setCurrentIndex(9);
    props[1].color = QColor("gold");
    EXPECT_EQ(describe(props), describe(panel.shapeProps));
}

TEST(WxShapeSetPanel, ShortListsArePaddedWithDefaults)
{
    measureStrings();
    WxShapeSetPanel panel;
    // Three entries are given for 25 kinds: 3 to 24 must be filled with defaults, while the width
    // 5 of entry 2 is kept.
    QList<tagShapeProperty> props = defaults().mid(0, 3);
    props[2].width = 5;
    panel.setProps(props);
    ASSERT_EQ(25, panel.shapeProps.size());
    QList<tagShapeProperty> expected = defaults();
    expected[2].width = 5;
    EXPECT_EQ(describe(expected), describe(panel.shapeProps));
    // The last kind's editor is listened to and writes within the list.
    auto *width = A::item(panel, 24)->findChildren<PenWidthItem *>().value(0);
    width->setValue(6);
    EXPECT_EQ(6, panel.shapeProps[24].width);

    WxShapeSetPanel unfilled; // never given a list: an edit writes nothing
    // Index 24 lies past the end of an empty list, so the panel has to check the list's size
    // before it writes.
    A::item(unfilled, 24)->findChildren<PenWidthItem *>().value(0)->setValue(2);
    EXPECT_TRUE(unfilled.shapeProps.isEmpty());
}

}  // namespace wxshapesetpanel_test
} // namespace
} // namespace calvex::test
