#include "app/panels/wxncapturepanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

WxNCapturePanel::WxNCapturePanel(QWidget *parent) : WxCapturePanel(parent)
{
    initPanel();
}

void WxNCapturePanel::initGroupBox()
{
    groupBox_ = new QGroupBox;
    auto *layout = new QVBoxLayout(groupBox_);
    layout->addLayout(buildButtonRow());
    layout->addLayout(buildResolutionGrid(5));
}
