/*
 * Wraps one slider for the heater level between an "off" and a "high" label. Levels enter through
 * setHeatValue and leave through heatvalchanged.
 */
#include "app/panels/wxheatpanel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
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
    // The starting range; setHeatValue passes on the camera's own.
    slider_ = slider(0, 5, 0);
    slider_->setTickInterval(1);
    slider_->setTickPosition(QSlider::TicksAbove);
    // Signal to signal: valueChanged does not tell a drag from a change made in code, so both are
    // passed on.
    connect(slider_, &QSlider::valueChanged, this, &WxHeatPanel::heatvalchanged);
    auto *ends = new QHBoxLayout;
    ends->addWidget(label(text("ids_off")));
    ends->addStretch();
    ends->addWidget(label(text("ids_high")));
    auto *column = new QVBoxLayout;
    column->addLayout(ends);
    column->addWidget(slider_);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxHeatPanel::setHeatValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(slider_, static_cast<int>(value), static_cast<int>(min), static_cast<int>(max));
}

int WxHeatPanel::heatValue() const
{
    return slider_->value();
}
