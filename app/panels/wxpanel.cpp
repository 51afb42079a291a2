#include "app/panels/wxpanel.h"

WxPanel::WxPanel(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

void WxPanel::reset(bool barMode)
{
    barMode_ = barMode;
}

void WxPanel::switchNavBar()
{
    barMode_ = !barMode_;
}

QIcon WxPanel::initIcon(const QString &path)
{
    QIcon icon;
    icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(path, QSize(), QIcon::Disabled, QIcon::Off);
    return icon;
}
