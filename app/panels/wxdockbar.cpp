#include "app/panels/wxdockbar.h"

#include <QAction>
#include <QActionGroup>

#include "app/app_globals.h"
#include "app/panels/wxpanel.h"

WxDockBar::WxDockBar(QWidget *parent) : QToolBar(parent), group_(new QActionGroup(this))
{
    connect(group_, &QActionGroup::triggered, this, &WxDockBar::onActionTriggered);
    setIconSize(QSize(DpiScale(20), DpiScale(20)));
    setFloatable(false);
    setMovable(false);
    setAllowedAreas(Qt::LeftToolBarArea);
    setOrientation(Qt::Vertical);
    QAction *show = addAction(QIcon(":/images/show.png"), QString());
    connect(show, &QAction::triggered, this, &WxDockBar::onHide);
    addSeparator();
    endAction_ = addAction(QString());
    endAction_->setEnabled(false);
    setStyleSheet(";border-bottom: none;");
}

void WxDockBar::addItem(WxPanel *panel)
{
    if (!panel)
        return;
    auto *action = new QAction(WxPanel::initIcon(panel->iconPath), panel->title, group_);
    action->setCheckable(true);
    action->setChecked(false);
    panels_.append(panel);
    insertAction(endAction_, action);
}

void WxDockBar::resetBar()
{
    for (QAction *a : group_->actions()) {
        removeAction(a);
        group_->removeAction(a);
        delete a;
    }
    panels_.clear();
}

void WxDockBar::onHide()
{
    emit sideBarHidden(false);
}

void WxDockBar::onActionTriggered(QAction *) {}
