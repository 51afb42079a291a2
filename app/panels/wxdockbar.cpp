#include "app/panels/wxdockbar.h"

#include <QAction>
#include <QActionGroup>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/panels/wxhistpanel.h"
#include "app/panels/wxpanel.h"

WxDockBar::WxDockBar(QWidget *parent) : QToolBar(parent)
{
    group_ = new QActionGroup(this);
    connect(group_, &QActionGroup::triggered, this, &WxDockBar::onActionTriggered);
    createToolBar();
    // The pop-up belongs to the main window so that it can lie over the views.
    popup_ = new QWidget(parent);
    popupLayout_ = new QVBoxLayout(popup_);
    popupLayout_->setSizeConstraint(QLayout::SetFixedSize);
    popupLayout_->setContentsMargins(1, 1, 1, 1);
    popup_->hide();
    setStyleSheet(";border-bottom: none;");
}

void WxDockBar::createToolBar()
{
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
}

void WxDockBar::addItem(WxPanel *panel)
{
    if (!panel)
        return;
    QIcon icon;
    icon.addFile(panel->iconPath, QSize(), QIcon::Normal);
    // The tool bar shows the title as the tool tip, which drops a single "&".
    auto *action = new QAction(icon, escapeMnemonic(panel->title), group_);
    action->setCheckable(true);
    action->setChecked(false);
    panels_.append(panel);
    insertAction(endAction_, action);
}

void WxDockBar::resetBar()
{
    popup_->hide();
    for (QAction *a : group_->actions()) {
        group_->removeAction(a);
        removeAction(a);
        delete a;
    }
    panels_.clear();
    current_ = nullptr;
}

void WxDockBar::onActionTriggered(QAction *action)
{
    const int b = group_->actions().indexOf(action);
    if (b < 0 || b >= panels_.size())
        return;
    for (WxPanel *panel : panels_)
        panel->hide();
    action->setChecked(false);
    popup_->hide();
    WxPanel *panel = panels_[b];
    if (panel == current_) {
        // The second click on an action closes its pop-up.
        current_ = nullptr;
    } else {
        action->setChecked(true);
        popup_->show();
        popupLayout_->addWidget(panel);
        panel->show();
        popupLayout_->activate(); // the pop-up takes its panel's size now, not on the next pass
        QPoint at(width() + 2, actionGeometry(action).top());
        if (at.y() + popup_->height() > height())
            at.setY(height() - popup_->height());
        popup_->move(popup_->parentWidget() ? mapTo(popup_->parentWidget(), at) : mapToGlobal(at));
        popup_->raise();
        current_ = panel;
    }
    // The container decides again whether histogram data is needed.
    if (auto *hist = qobject_cast<WxHistPanel *>(panel))
        emit hist->histPanelHideStatusChanged(9);
}

void WxDockBar::onHide()
{
    for (QAction *a : group_->actions())
        a->setChecked(false);
    hide();
    // The panel goes back to the dock with the others: no empty pop-up may stay behind.
    popup_->hide();
    current_ = nullptr;
    emit sideBarHidden(false);
}
