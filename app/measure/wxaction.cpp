/*
 * Gives a measurement tool an action, and lets one action stand for several tools through a
 * drop-down menu. Picking an entry makes the exclusive group call onTriggered, which takes over
 * the entry's type before it emits triggered, so a listener that reads actType sees the new tool.
 * The menu's style sizes and paints menu items itself and passes the other elements to the
 * application's style.
 */
#include "app/measure/wxaction.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

WxAction::WxAction(eActType type, QWidget *parent) : QAction(parent), m_type(type) {}

WxAction::~WxAction() = default;

WxAction::WxAction(eActType current, const QList<eActType> &types, const QList<QIcon> &icons,
                   QWidget *parent)
    : QAction(parent), m_type(current)
{
    // A widget does not own the style it is given: the action does, and outlives the menu.
    menu_ = std::make_unique<QMenu>();
    auto *style = new IconProxyStyle;
    style->setParent(this);
    menu_->setStyle(style);
    auto *group = new QActionGroup(this);
    for (int i = 0; i < types.size(); ++i) {
        auto *entry = new WxAction(types[i], menu_.get());
        entry->setCheckable(true);
        if (i < icons.size())
            entry->setIcon(icons[i]);
        entry->setChecked(types[i] == current);
        group->addAction(entry);
    }
    menu_->addActions(group->actions());
    connect(group, &QActionGroup::triggered, this, &WxAction::onTriggered);
    // A family is one tool of the bar's exclusive group: picking an entry selects it.
    setCheckable(true);
    setMenu(menu_.get());
}

void WxAction::onTriggered(QAction *action)
{
    if (auto *entry = qobject_cast<WxAction *>(action))
        m_type = entry->actType();
    // setChecked does not emit triggered, so the signal is sent by hand once the type is up to
    // date.
    setChecked(true);
    emit triggered(false);
}

IconProxyStyle::IconProxyStyle() : appStyle_(QApplication::style()) {}

QSize IconProxyStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                       const QSize &size, const QWidget *widget) const
{
    // The application's style can be replaced and deleted while the menu lives; the QPointer is
    // then null and the proxy's own base style steps in.
    const QStyle *base = appStyle_ ? appStyle_.data() : baseStyle();
    QSize s = base->sizeFromContents(type, option, size, widget);
    // Only an icon is drawn, so the width follows the height and not the text: an item 26 high
    // becomes 39 wide.
    if (type == CT_MenuItem)
        s.setWidth(int(1.5 * s.height()));
    return s;
}

int IconProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                                const QWidget *widget) const
{
    if (metric == PM_SmallIconSize)
        return 24;
    const QStyle *base = appStyle_ ? appStyle_.data() : baseStyle();
    return base->pixelMetric(metric, option, widget);
}

void IconProxyStyle::drawControl(ControlElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const
{
    if (element != CE_MenuItem) {
        const QStyle *base = appStyle_ ? appStyle_.data() : baseStyle();
        base->drawControl(element, option, painter, widget);
        return;
    }
    painter->save();
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (item) {
        const QRect r = item->rect;
        if (item->state & State_Selected)
            painter->fillRect(r, QColor(0, 150, 250, 170));
        else if (item->checked)
            painter->fillRect(r, QColor(170, 170, 170, 170));
        if (!item->icon.isNull()) {
            const int s = pixelMetric(PM_SmallIconSize, option, widget);
            const QPixmap pm = item->icon.pixmap(s, s, QIcon::Active, QIcon::Off);
            // Centres an icon two pixels lower than the row: in an item 39 wide and 26 high, x is
            // (39 - 26 + 2) / 2 = 7 and y is 1, which leaves 24 rows for the icon.
            painter->drawPixmap(r.left() + (r.width() - r.height() + 2) / 2, r.top() + 1, pm);
        }
    }
    painter->restore();
}
