/*
 * Builds a slider from 0 to 31 under its value and range labels and passes each value change on as
 * sliderValChanged. The slider is not connected to the labels, so moving it leaves valueLabel
 * unchanged until other code sets it.
 */
#include "app/panels/wxblacklevelpanel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxBlackLevelPanel::WxBlackLevelPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxBlackLevelPanel::initNavBar()
{
    makeNavBar(":/images/blacklevel.png", "ids_bl", parent_);
}

void WxBlackLevelPanel::initGroupBox()
{
    valueLabel = label("0");
    maxLabel = label("31");
    // The full name is needed because the member slider hides the helper function of the same name
    // here.
    slider = calvex::panels::slider(0, 31, 0);
    slider->setTickInterval(1);
    connect(slider, &QSlider::valueChanged, this, &WxBlackLevelPanel::sliderValChanged);
    auto *top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(valueLabel);
    auto *ends = new QHBoxLayout;
    ends->addWidget(label("0"));
    ends->addStretch();
    ends->addWidget(maxLabel);
    auto *column = new QVBoxLayout;
    column->addLayout(top);
    column->addLayout(ends);
    column->addWidget(slider);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}
