#include "app/panels/wxncapturepanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

WxNCapturePanel::WxNCapturePanel(QWidget *parent) : WxCapturePanel(parent)
{
    initPanel();
}

void WxNCapturePanel::initGroupBox()
{
    groupBox_ = new QGroupBox;
    auto *layout = new QVBoxLayout(groupBox_);
    layout->addWidget(buildCommonControls());
}
