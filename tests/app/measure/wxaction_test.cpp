// The tool actions: a drop-down family picks its tool from its menu, and the menu's style
// draws icon-only entries with their highlight.

#include "app/measure/wxaction.h"

#include <QApplication>
#include <QCommonStyle>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <gtest/gtest.h>

namespace calvex::test
{
namespace
{

// Exercises tool actions that carry a drop-down menu, and the style that draws this menu.
// Triggering a menu entry hands its type to the family action, which becomes checked and emits
// triggered itself, so listeners need to watch the family alone. The menu, its style and its
// entries live as long as the family action. The style tests call IconProxyStyle directly, once
// over a stub application style and once onto an image whose pixels are read back.
TEST(WxAction, DropDownEntryPicksTheTool)
{
    const QList<eActType> types = {eActType(16), eActType(17), eActType(18)};
    WxAction family(eActType(16), types, {QIcon(), QIcon(), QIcon()}, nullptr);
    EXPECT_EQ(16, family.actType());
    ASSERT_NE(nullptr, family.menu());
    const QList<QAction *> entries = family.menu()->actions();
    ASSERT_EQ(3, entries.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(entries[i]->isCheckable()) << i;
        EXPECT_EQ(i == 0, entries[i]->isChecked()) << i;
        EXPECT_EQ(types[i], static_cast<WxAction *>(entries[i])->actType());
    }
    QSignalSpy triggered(&family, &QAction::triggered);
    entries[2]->trigger();
    EXPECT_EQ(18, family.actType());
    EXPECT_TRUE(family.isChecked());
    EXPECT_EQ(1, triggered.count());
    EXPECT_TRUE(entries[2]->isChecked());
    EXPECT_FALSE(entries[0]->isChecked()); // exclusive

    // An action made without a list of types has no menu.
    WxAction plain(eActType(1), nullptr);
    EXPECT_EQ(1, plain.actType());
    EXPECT_EQ(nullptr, plain.menu());
}

TEST(WxAction, DropDownOwnsItsMenuStyleAndEntries)
{
    // One family per measurement bar and main window: nothing of it may outlive the action.
    auto *family =
        new WxAction(eActType(19), {eActType(19), eActType(20)}, {QIcon(), QIcon()}, nullptr);
    QPointer<QMenu> menu = family->menu();
    ASSERT_FALSE(menu.isNull());
    // QWidget::setStyle does not take ownership, so the style needs an owner of its own to go away
    // with the menu.
    QPointer<QStyle> style = menu->style();
    ASSERT_NE(nullptr, qobject_cast<IconProxyStyle *>(style.data()));
    QList<QPointer<QAction>> entries;
    // The entries are gathered before the delete; each QPointer turns null once its object is
    // destroyed.
    for (QAction *entry : menu->actions())
        entries << entry;
    ASSERT_EQ(2, entries.size());
    delete family;
    EXPECT_TRUE(menu.isNull());
    EXPECT_TRUE(style.isNull());
    for (const QPointer<QAction> &entry : entries)
        EXPECT_TRUE(entry.isNull());
}

// An application style whose menu entries are 10 x 30.
class StubStyle : public QCommonStyle
{
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        if (type == CT_MenuItem)
            return QSize(10, 30);
        return QCommonStyle::sizeFromContents(type, option, size, widget);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        // An unusual value, so that finding 77 later proves the metric came from this style.
        if (metric == PM_ToolBarIconSize)
            return 77;
        return QCommonStyle::pixelMetric(metric, option, widget);
    }
};

TEST(IconProxyStyle, SizesAndMetricsOverTheApplicationStyle)
{
    const QString before = QApplication::style()->objectName();
    // QApplication::setStyle deletes the style it replaces, so only the name is kept and the style
    // is created anew at the end.
    QApplication::setStyle(new StubStyle);
    {
        IconProxyStyle style;
        QStyleOptionMenuItem opt;
        // The height of 30 comes from the application style, while the width is 45 instead of the
        // stub's 10.
        EXPECT_EQ(QSize(45, 30), style.sizeFromContents(QStyle::CT_MenuItem, &opt, {5, 5}, nullptr));
        // The small icon size is overridden; the tool bar icon size passes through to the stub.
        EXPECT_EQ(24, style.pixelMetric(QStyle::PM_SmallIconSize, nullptr, nullptr));
        EXPECT_EQ(77, style.pixelMetric(QStyle::PM_ToolBarIconSize, nullptr, nullptr));
    }
    QApplication::setStyle(QStyleFactory::create(before.isEmpty() ? "fusion" : before));
}

TEST(IconProxyStyle, EntriesAreIconsOnTheirHighlight)
{
    QPixmap red(24, 24);
    red.fill(Qt::red);
    struct Case {
        bool selected;
        bool checked;
        QColor corner;
    };
    // Selection wins over the check mark: an entry that is both gets the selection colour. With
    // neither, the ground stays untouched.
    const Case cases[] = {
        {true, false, QColor(85, 185, 252)},
        {true, true, QColor(85, 185, 252)},
        {false, true, QColor(198, 198, 198)},
        {false, false, QColor(Qt::white)},
    };
    IconProxyStyle style;
    for (const Case &cs : cases) {
        QImage img(45, 30, QImage::Format_RGB32);
        img.fill(Qt::white);
        QStyleOptionMenuItem opt;
        opt.rect = QRect(0, 0, 45, 30);
        opt.icon = QIcon(red);
        opt.checked = cs.checked;
        opt.state = cs.selected ? QStyle::State_Selected : QStyle::State_None;
        {
            // The inner scope ends the painter before the image is read.
            QPainter p(&img);
            style.drawControl(QStyle::CE_MenuItem, &opt, &p, nullptr);
        }
        const QColor c = img.pixelColor(2, 2);
        EXPECT_NEAR(cs.corner.red(), c.red(), 2) << cs.selected << cs.checked;
        EXPECT_NEAR(cs.corner.green(), c.green(), 2) << cs.selected << cs.checked;
        EXPECT_NEAR(cs.corner.blue(), c.blue(), 2) << cs.selected << cs.checked;
        // x = 20 lies within the icon and x = 5 beside it, so the icon is not stretched over the
        // entry.
        EXPECT_EQ(QColor(Qt::red), img.pixelColor(20, 13));
        EXPECT_NE(QColor(Qt::red), img.pixelColor(5, 13));
    }
}

} // namespace
} // namespace calvex::test
