#include "app/panels/wxpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/panels/wxnavbar.h"

WxPanel::WxPanel(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    // Docked panels never grow past this; bar mode halves it.
    setMaximumWidth(DpiScale(640));
}

void WxPanel::makeNavBar(const QString &icon, const char *titleId, QWidget *parent)
{
    iconPath = icon;
    title = g_ml ? g_ml->value(titleId) : QString::fromLatin1(titleId);
    navBar_ = new WxNavBar(initIcon(iconPath), title, parent);
}

void WxPanel::initPanel()
{
    initNavBar();
    if (navBar_)
        connect(navBar_, &WxNavBar::switchHideStatus, this, &WxPanel::hideGroupBox);
    initGroupBox();
    bodyLayout_ = new QVBoxLayout;
    if (navBar_) {
        navBar_->setStyleSheet("background-color: rgb(190, 190, 190);");
        bodyLayout_->addWidget(navBar_);
    }
    if (groupBox_) {
        groupBox_->setAlignment(Qt::AlignTop);
        groupBox_->setStyleSheet(";");
        bodyLayout_->addWidget(groupBox_);
    }
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(0);
    setLayout(bodyLayout_);
    setStyleSheet("color:rgb(38, 38, 38);");
}

void WxPanel::hideGroupBox()
{
    if (barMode_)
        return;
    collapsed_ = !collapsed_;
    if (groupBox_)
        groupBox_->setVisible(!collapsed_);
    if (navBar_)
        navBar_->swithIcon(collapsed_);
    hideStatusChanged();
}

void WxPanel::applyBarMode()
{
    if (groupBox_)
        groupBox_->setVisible(barMode_ || !collapsed_);
    setMaximumWidth(DpiScale(barMode_ ? 320 : 640));
}

void WxPanel::reset(bool barMode)
{
    barMode_ = barMode;
    if (navBar_)
        navBar_->reset(barMode);
    applyBarMode();
}

void WxPanel::switchNavBar()
{
    barMode_ = !barMode_;
    applyBarMode();
    if (navBar_)
        navBar_->switchNavBar();
}

void WxPanel::setEnable(bool enable)
{
    if (groupBox_)
        groupBox_->setEnabled(enable);
}

QIcon WxPanel::initIcon(const QString &path)
{
    QIcon icon;
    icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(path, QSize(), QIcon::Disabled, QIcon::Off);
    return icon;
}
