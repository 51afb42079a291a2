/*
 * A panel's title bar: a title button and an arrow button which, like the bar itself, ask for the
 * panel to be folded or unfolded when released. The bar only emits switchHideStatus; its owner
 * does the folding and calls swithIcon to update the arrow. In narrow form the arrow is hidden,
 * the title is centred and the bar no longer reacts to the mouse.
 */
#include "app/panels/wxnavbar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>

#include "app/app_globals.h"
#include "app/panels/wxtoolbutton.h"

namespace
{
const char kCollapseIcon[] = ":/images/collapse.png";
const char kExpansionIcon[] = ":/images/expansion.png";
} // namespace

WxNavBar::WxNavBar(const QIcon &icon, const QString &title, QWidget *parent) : QToolBar(parent)
{
    initBar(icon, title);
    setAttribute(Qt::WA_MouseTracking, true);
    // The bar filters its own events too, so one function handles the bar and both buttons.
    installEventFilter(this);
}

void WxNavBar::initBar(QIcon icon, QString label)
{
    barLayout_ = new QHBoxLayout;
    barLayout_->setMargin(2);
    barLayout_->setContentsMargins(0, 0, 0, 0);
    titleButton_ = new WxToolButton(icon, label, this);
    titleButton_->installEventFilter(this);
    arrowButton_ = new QPushButton;
    arrowButton_->setIcon(QIcon(kCollapseIcon));
    arrowButton_->setFlat(true);
    arrowButton_->setStyleSheet(
        "QPushButton{border:0px;background-color: qlineargradient(spread:reflect, x1:0, y1:0, "
        "x2:0, y2:1, stop:0 rgba(90, 90, 90, 0), stop:1 rgba(50, 50, 50, 0));}");
    arrowButton_->installEventFilter(this);
    // A push button ignores releases of other buttons than the left one, which would then
    // reach the bar as well: one release must ask only once.
    arrowButton_->setAttribute(Qt::WA_NoMousePropagation, true);
    barWidget_ = new QWidget;
    // Needs both buttons and the layout, so it comes after their creation. Setting the layout on
    // barWidget_ next makes that widget the buttons' parent.
    setBarStyle(false);
    barWidget_->setLayout(barLayout_);
    addWidget(barWidget_);
    setFixedHeight(DpiScale(28));
    setAutoFillBackground(true);
}

void WxNavBar::setBarStyle(bool narrow)
{
    // The layout items go; the two buttons stay and are placed again.
    while (QLayoutItem *item = barLayout_->takeAt(0))
        delete item;
    if (narrow) {
        // Equal stretches on both sides centre the title; the arrow is left out of the layout.
        barLayout_->addStretch();
        barLayout_->addWidget(titleButton_, 0, Qt::AlignLeft | Qt::AlignVCenter);
        barLayout_->addStretch();
    } else {
        barLayout_->addWidget(titleButton_, 0, Qt::AlignLeft | Qt::AlignVCenter);
        barLayout_->addStretch();
        barLayout_->addWidget(arrowButton_, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void WxNavBar::reset(bool narrow)
{
    narrow_ = narrow;
    titleButton_->hideIcon(narrow);
    // Taking the arrow out of the layout does not hide it, so this has to.
    arrowButton_->setVisible(!narrow);
    setBarStyle(narrow);
}

void WxNavBar::switchNavBar()
{
    reset(!narrow_);
}

void WxNavBar::swithIcon(bool collapsed)
{
    // The icon shows what a click will do, not the present state.
    arrowButton_->setIcon(QIcon(collapsed ? kExpansionIcon : kCollapseIcon));
}

bool WxNavBar::eventFilter(QObject *watched, QEvent *event)
{
    // Not consumed, only ignored: the widgets still get their events.
    if (narrow_)
        return false;
    const QEvent::Type type = event->type();
    if (watched == titleButton_ || watched == arrowButton_) {
        if (type == QEvent::MouseButtonRelease)
            emit switchHideStatus();
    } else if (watched == this) {
        // Override cursors form a stack shared by the whole application, so what Enter pushes
        // Leave has to pop.
        if (type == QEvent::MouseButtonRelease)
            emit switchHideStatus();
        else if (type == QEvent::Enter)
            QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
        else if (type == QEvent::Leave)
            QGuiApplication::restoreOverrideCursor();
    }
    // Lets the event continue to its widget, so the buttons still draw and release normally.
    return false;
}
