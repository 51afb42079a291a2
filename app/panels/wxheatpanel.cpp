#include "app/panels/wxheatpanel.h"

#include <QGroupBox>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxHeatPanel::WxHeatPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxHeatPanel::initNavBar()
{
    makeNavBar(":/images/heat.png", "ids_heat", parent_);
}

void WxHeatPanel::initGroupBox()
{
    slider_ = slider(0, 10, 0);
    connect(slider_, &QSlider::valueChanged, this, &WxHeatPanel::heatvalchanged);
    auto *column = new QVBoxLayout;
    column->addWidget(slider_);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxHeatPanel::setHeatValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(slider_, int(value), int(min), int(max));
}

int WxHeatPanel::heatValue() const
{
    return slider_->value();
}
